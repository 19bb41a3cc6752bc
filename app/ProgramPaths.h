#pragma once

#include <QString>

// The folders the program keeps its files in: the program folder, with a trailing "/" (host.dat, the
// sounds, the help file), and that folder + "logs/" (the run records).
struct ProgramPaths {
    QString ProgramFolder;
    QString LogsFolder;
    // Empty, or why an installed copy could not lay out the user's data folder (French, for the error box).
    QString LayoutError = {};
};

// Worked out once, at start-up, from the program file's own path; main hands them to the windows. An
// installed copy (see platform/DataFolder.h) keeps its files in the user's data folder instead.
ProgramPaths programPaths();
