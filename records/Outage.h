#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class RecordValues;

// A span of consecutive lost passes of a run. A record made since outages are timed holds the clock
// time of each one's start (its first lost echo sent) and end (the first answer after it, or the end
// of its last lost pass when the run ended during it), under keys named by the outage's first pass.
struct Outage {
    std::int32_t firstPass = 0;
    std::int32_t lastPass = 0;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;

    std::int64_t passesLost() const { return std::int64_t{lastPass} - firstPass + 1; }
    // Only when both clock times are known.
    std::optional<std::int64_t> durationMs() const;
};

// The outages among passes 1 to passCount of a record, in pass order. A pass without a value in the
// record breaks a span: nothing says it was lost.
std::vector<Outage> findOutages(const RecordValues& record, std::int32_t passCount);

// The record keys of an outage's clock times, "debut" and "fin" followed by its first pass's number.
QString outageStartKey(std::int64_t firstPass);
QString outageEndKey(std::int64_t firstPass);

// A clock time as the record holds it: ISO 8601 to the millisecond with the offset from UTC, so that
// a duration reads right across a change of daylight saving time and any regional settings.
QString outageTimeText(const QDateTime& moment);
// Nothing for a text that is not such a time.
std::optional<QDateTime> outageTime(const QString& text);

// "12 s", "3 min 05 s", "2 h 03 min 05 s": whole seconds, rounded.
QString durationText(std::int64_t milliseconds);
