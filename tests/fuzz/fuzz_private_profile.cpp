// Any file in the logs folder can be hand-edited: the reader must never fail on it, and a write into
// it must give back exactly the value written while leaving the file's other values as they were.

#include "platform/AnsiText.h"
#include "platform/PrivateProfile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

QString profilePath()
{
    // Memory-backed when the system has it: every write is flushed to disk.
    static const QString path = [] {
        const QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return folder + QStringLiteral("/fuzz_private_profile_%1.ecr").arg(QCoreApplication::applicationPid());
    }();
    return path;
}

// A name the program could use: letters and digits only, from one input byte.
QString nameFrom(std::uint8_t byte)
{
    static const char* const names[] = {"Passes", "passes", "nb", "NB", "rtt1", "rtt10", "ip", "domaine", "date", "x"};
    return QString::fromLatin1(names[byte % (sizeof names / sizeof *names)]);
}

QString expectedAfterWrite(const QString& value)
{
    QByteArray bytes = platform::toAnsi(value);
    bytes.replace('\r', ' ').replace('\n', ' ');
    return platform::fromAnsi(bytes.trimmed().left(platform::ProfileValueLength));
}

QString read(const QString& section, const QString& key)
{
    return platform::GetPrivateProfileString(section, key, QStringLiteral("\x01missing"),
                                              platform::ProfileValueLength + 1, profilePath());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QString section = nameFrom(data[0]);
    const QString key = nameFrom(data[1]);
    const std::size_t split = 3 + (size - 3) * data[2] / 256;
    const QByteArray file(reinterpret_cast<const char*>(data) + 3, qsizetype(split - 3));
    const QString value = platform::fromAnsi(QByteArrayView(reinterpret_cast<const char*>(data) + split, qsizetype(size - split)));

    QFile out(profilePath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    out.write(file);
    out.close();

    // Another key of the same section and one of another section, as they read before the write.
    const QString otherKey = key.compare(QStringLiteral("ip"), Qt::CaseInsensitive) == 0 ? QStringLiteral("nb")
                                                                                          : QStringLiteral("ip");
    const QString otherSection = QStringLiteral("Autre");
    const QString otherBefore = read(section, otherKey);
    const QString otherSectionBefore = read(otherSection, key);

    if (!platform::WritePrivateProfileString(section, key, value, profilePath()))
        abort();
    if (read(section, key) != expectedAfterWrite(value))
        abort();
    if (read(section, otherKey) != otherBefore || read(otherSection, key) != otherSectionBefore)
        abort();
    return 0;
}
