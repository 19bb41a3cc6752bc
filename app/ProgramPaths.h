#pragma once

#include <QString>

// The folders the program keeps its files in: the program folder, with a trailing "/" (host.dat, the
// sounds, the help file), and that folder + "logs/" (the run records).
struct ProgramPaths {
    QString ProgramFolder;
    QString LogsFolder;
};

// Worked out once, at start-up, from the program file's own path; main hands them to the windows.
ProgramPaths programPaths();
