#pragma once

#include <QString>

// The running program's own file: where its version information is read from and whose folder holds
// host.dat, the sounds, the help file and the folder logs. A test puts another file in its place.
namespace platform {

class ProgramFile {
public:
    virtual ~ProgramFile() = default;

    // The full path of the program file.
    virtual QString path() = 0;
};

} // namespace platform
