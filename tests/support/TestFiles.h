#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

// The whole file, or "<missing>" when it cannot be read, so that a comparison shows which it was.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes the file whole; the calling test fails when it cannot.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs a tool with its arguments and waits for it at most waitMs: its standard output, trimmed, or
// empty text when it did not finish in time.
inline QString runTool(const QStringList& arguments, const QProcessEnvironment& environment, int waitMs)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(arguments.first(), arguments.mid(1));
    if (!tool.waitForFinished(waitMs))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}
