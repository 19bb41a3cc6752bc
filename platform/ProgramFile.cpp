#include "platform/ProgramFile.h"

#include "platform/Service.h"

#include <QCoreApplication>

namespace platform {

namespace {

class RunningProgramFile : public ProgramFile {
public:
    // The executable as the system loaded it (/proc/self/exe), whatever folder it was started from.
    QString path() override { return QCoreApplication::applicationFilePath(); }
};

} // namespace

template <>
ProgramFile& realService<ProgramFile>()
{
    static RunningProgramFile programFile;
    return programFile;
}

} // namespace platform
