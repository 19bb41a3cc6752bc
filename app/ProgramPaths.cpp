#include "app/ProgramPaths.h"

#include "platform/ProgramFile.h"
#include "platform/Service.h"

#include <QFileInfo>

ProgramPaths programPaths()
{
    const QString programFile = platform::Service<platform::ProgramFile>::current().path();
    const QString programFolder = QFileInfo(programFile).absolutePath() + QLatin1Char('/');
    return {programFolder, programFolder + QStringLiteral("logs/")};
}
