#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// Every value a run writes into its record, told event by event as the run goes. Each value is written
// at once through WriteIniString, so that the record holds what the run has done so far; a value that
// cannot be written raises "Impossible d'écrire dans %s" and ends the run at that point.
class RecordWriter {
public:
    // The record of a run that starts at moment: LogsFolder + RecordFileName(moment).
    RecordWriter(const QString& logsFolder, const QDateTime& moment);

    // "date" and "nb".
    void runStarted(const QString& dateText, std::int32_t passes);
    // "rtt" + pass.
    void passAnswered(std::int64_t pass, std::uint32_t rttMs);
    // "rtt" + pass, then "status" + pass: a round-trip time alone cannot tell a lost echo apart.
    void passLost(std::int64_t pass, std::uint32_t rttMs, std::uint32_t status);
    // "domaine", "ip" and "octets".
    void runFinished(const QString& reverseName, const QString& address, std::int32_t size);

private:
    void writeRtt(std::int64_t pass, std::uint32_t rttMs) const;
    void write(const QString& key, const QString& value) const;

    const QString fileName_;
};
