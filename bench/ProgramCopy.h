#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// The built program copied into a folder of its own with an empty host list and a logs folder, as
// a user lays a copy out: the records and lists a benchmark's run makes stay there.
struct ProgramCopy {
    ProgramCopy()
    {
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../program/");
        QFile::copy(built + QStringLiteral("echomir"), program);
        QFile::copy(built + QStringLiteral("host.dat"), folder.filePath(QStringLiteral("host.dat")));
        QDir(folder.path()).mkdir(QStringLiteral("logs"));
    }

    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("echomir"));
    const QDir logs{folder.filePath(QStringLiteral("logs"))};
};
