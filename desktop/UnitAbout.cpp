#include "desktop/UnitAbout.h"

#include "platform/Exception.h"
#include "platform/ProgramFile.h"
#include "platform/Service.h"
#include "platform/VersionInfo.h"

QString GetVersionText()
{
    const QString programFile = platform::Service<platform::ProgramFile>::current().path();
    // Version information without its fixed record is as good as none: there is no number to show.
    const auto fixed = platform::fixedFileInfo(platform::fileVersionInfo(programFile));
    if (!fixed)
        throw Exception(QStringLiteral("Les informations de version de sont pas inclues"));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(fixed->fileVersionMS >> 16)
        .arg(fixed->fileVersionMS & 0xFFFF)
        .arg(fixed->fileVersionLS >> 16)
        .arg(fixed->fileVersionLS & 0xFFFF);
}
