#include "records/RecordWriter.h"

#include "platform/Exception.h"
#include "platform/PrivateProfile.h"
#include "records/Outage.h"
#include "records/RecordFile.h"

#include <cerrno>

RecordWriter::RecordWriter(const QString& logsFolder, const QDateTime& moment)
    : logsFolder_(logsFolder), moment_(moment)
{
}

void RecordWriter::runStarted(const QString& dateText, std::int32_t passes)
{
    create(dateText);
    write(QStringLiteral("nb"), QString::number(passes));
}

void RecordWriter::continuousRunStarted(const QString& dateText, const QString& reverseName, const QString& address,
                                        std::int32_t size)
{
    create(dateText);
    write(QStringLiteral("continu"), QStringLiteral("1"));
    runFinished(reverseName, address, size);
}

void RecordWriter::passAnswered(std::int64_t pass, std::uint32_t rttMs)
{
    writeRtt(pass, rttMs);
}

void RecordWriter::passLost(std::int64_t pass, std::uint32_t rttMs, std::uint32_t status)
{
    writeRtt(pass, rttMs);
    write(QStringLiteral("status") + QString::number(pass), QString::number(status));
}

void RecordWriter::runStopped(std::int64_t passesMade, const QString& reverseName, const QString& address,
                              std::int32_t size)
{
    write(QStringLiteral("faites"), QString::number(passesMade));
    runFinished(reverseName, address, size);
}

void RecordWriter::continuousRunStopped(std::int64_t passesMade)
{
    write(QStringLiteral("nb"), QString::number(passesMade));
}

void RecordWriter::outageStarted(std::int64_t firstPass, const QDateTime& at)
{
    write(outageStartKey(firstPass), outageTimeText(at));
}

void RecordWriter::outageEnded(std::int64_t firstPass, const QDateTime& at)
{
    write(outageEndKey(firstPass), outageTimeText(at));
}

void RecordWriter::runFinished(const QString& reverseName, const QString& address, std::int32_t size)
{
    write(QStringLiteral("domaine"), reverseName);
    write(QStringLiteral("ip"), address);
    write(QStringLiteral("octets"), QString::number(size));
}

// Two runs that build their names within one second, in this program or another, each get a file of
// their own: the file is made with its first value only where no file of that name is.
void RecordWriter::create(const QString& dateText)
{
    for (int run = 1;; ++run) {
        const QString fileName = logsFolder_ + RecordFileName(moment_, run);
        const int error = platform::CreatePrivateProfileString(RecordSection, QStringLiteral("date"), dateText, fileName);
        if (error == 0) {
            fileName_ = fileName;
            return;
        }
        if (error != EEXIST)
            throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(logsFolder_ + RecordFileName(moment_)));
    }
}

void RecordWriter::writeRtt(std::int64_t pass, std::uint32_t rttMs) const
{
    write(QStringLiteral("rtt") + QString::number(pass), QString::number(rttMs));
}

void RecordWriter::write(const QString& key, const QString& value) const
{
    WriteIniString(fileName_, RecordSection, key, value);
}
