#include "records/RecordWriter.h"

#include "records/RecordFile.h"

RecordWriter::RecordWriter(const QString& logsFolder, const QDateTime& moment)
    : fileName_(logsFolder + RecordFileName(moment))
{
}

void RecordWriter::runStarted(const QString& dateText, std::int32_t passes)
{
    write(QStringLiteral("date"), dateText);
    write(QStringLiteral("nb"), QString::number(passes));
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

void RecordWriter::runFinished(const QString& reverseName, const QString& address, std::int32_t size)
{
    write(QStringLiteral("domaine"), reverseName);
    write(QStringLiteral("ip"), address);
    write(QStringLiteral("octets"), QString::number(size));
}

void RecordWriter::writeRtt(std::int64_t pass, std::uint32_t rttMs) const
{
    write(QStringLiteral("rtt") + QString::number(pass), QString::number(rttMs));
}

void RecordWriter::write(const QString& key, const QString& value) const
{
    WriteIniString(fileName_, RecordSection, key, value);
}
