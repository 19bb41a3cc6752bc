/*
 * Passes the program file's folder, with '/', to chooseProgramFolder and puts "logs/" under
 * whichever folder it chooses.
 */
#include "app/ProgramPaths.h"

#include "platform/DataFolder.h"
#include "platform/ProgramFile.h"
#include "platform/Service.h"

#include <QFileInfo>

ProgramPaths programPaths()
{
    const QString programFile = platform::Service<platform::ProgramFile>::current().path();
    const platform::ProgramFolderChoice choice =
        platform::chooseProgramFolder(QFileInfo(programFile).absolutePath() + QLatin1Char('/'));
    return {choice.folder, choice.folder + QStringLiteral("logs/"), choice.error};
}
