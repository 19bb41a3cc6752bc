#pragma once

#include <QString>

// Where an installed copy keeps each user's files. A program folder that holds the marker file (the
// install lays it there) belongs to the system and is shared by every user, so host.dat and logs/ go
// to the user's data folder instead, laid out there on first start. A program folder without the
// marker (the build folder, a portable copy) keeps them beside the program file.
namespace platform {

// The file whose presence beside the program file says that the program is installed system-wide.
inline const QString InstalledMarkerName = QStringLiteral("installed-system-wide");

// $XDG_DATA_HOME/Ambrevo/Echomir/, or home/.local/share/Ambrevo/Echomir/ when XDG_DATA_HOME is unset or
// not an absolute path, as the XDG base directory rules say.
QString userDataFolder(const QString& xdgDataHome, const QString& home);

struct ProgramFolderChoice {
    QString folder; // with a trailing "/"
    QString error;  // empty, or what went wrong in laying out the user's data folder, in French
};

// programFileFolder is the program file's folder with a trailing "/". With the marker in it, the user's
// data folder is laid out (logs/, an empty host.dat, links to the installed sounds and help) wherever
// something of that name is missing; nothing that is already there is ever replaced or removed.
ProgramFolderChoice chooseProgramFolder(const QString& programFileFolder, const QString& xdgDataHome,
                                        const QString& home);

// The same for this process's own environment.
ProgramFolderChoice chooseProgramFolder(const QString& programFileFolder);

} // namespace platform
