#pragma once

#include "platform/PrivateProfile.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Every value a run writes into its record, told event by event as the run goes. Each value is written
// at once, so that the record holds what the run has done so far; a value that cannot be written
// raises "Impossible d'écrire dans %s" and ends the run at that point (a write after the first one
// says why, in the system's words).
// A fixed run that is not stopped writes date, nb, rtt1..rttN (a status after the rtt of a lost
// pass), domaine, ip and octets. A fixed run that is stopped writes "faites", the passes made, before
// domaine. A continuous run writes date, "continu", domaine, ip and octets before its first pass, so
// that a record cut short by a kill names its host, and "nb", the passes made, once it is stopped.
// Each writer owns what it knows of its file, so that records of many runs can be written at once, each
// value at the same cost whatever the size of its record. A record found gone or replaced during the
// run (deleted by another copy of the program, say) is made again, starting with the values written
// before the first pass, then the value at hand.
class RecordWriter {
public:
    // The record of a run whose name is built at moment, in logsFolder. Its file is made by the first
    // value, under the first name for moment that no other record has.
    RecordWriter(const QString& logsFolder, const QDateTime& moment);
    // The run is over: its record is no longer one being written.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // The record's full path, once its file is made.
    QString fileName() const { return file_.fileName(); }

    // "date" and "nb".
    void runStarted(const QString& dateText, std::int32_t passes);
    // "date", "continu", "domaine", "ip" and "octets".
    void continuousRunStarted(const QString& dateText, const QString& reverseName, const QString& address,
                              std::int32_t size);
    // "rtt" + pass; with rttUs known (0 or more), then "us" + pass, the time in microseconds, which the
    // whole milliseconds of rtt cannot tell.
    void passAnswered(std::int64_t pass, std::uint32_t rttMs, std::int64_t rttUs = -1);
    // "rtt" + pass, then "status" + pass: a round-trip time alone cannot tell a lost echo apart.
    void passLost(std::int64_t pass, std::uint32_t rttMs, std::uint32_t status);
    // A fixed run stopped after passesMade: "faites", then as runFinished.
    void runStopped(std::int64_t passesMade, const QString& reverseName, const QString& address, std::int32_t size);
    // A continuous run stopped after passesMade: "nb".
    void continuousRunStopped(std::int64_t passesMade);
    // An outage, the span of lost passes from firstPass on: "debut" + firstPass when its first echo was
    // sent, "fin" + firstPass when the first answer came back (or its last pass ended with the run).
    // Written only for a run with a lost pass, so that a run without loss writes the same bytes as ever.
    void outageStarted(std::int64_t firstPass, const QDateTime& at);
    void outageEnded(std::int64_t firstPass, const QDateTime& at);
    // "domaine", "ip" and "octets".
    void runFinished(const QString& reverseName, const QString& address, std::int32_t size);

private:
    void create(const QString& dateText);
    void writeHeader(const QString& key, const QString& value);
    void writeRtt(std::int64_t pass, std::uint32_t rttMs);
    void write(const QString& key, const QString& value);

    const QString logsFolder_;
    const QDateTime moment_;
    platform::ProfileWriter file_{QString()}; // its name once made
    // The values written before the first pass, which a record made again starts with.
    std::vector<std::pair<QString, QString>> header_;
};
