#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class RecordValues;

// The figures of a run from its record: what was sent and answered, and the round-trip times of the
// answered passes, to the microsecond where the record has it. A pass counts as sent when the record
// holds its rtt (0 or more) or status value, as lost when
// it holds its status (a record written before statuses were recorded has none: every pass answered).
// The time figures are in ms and have no value without an answered pass (the jitter needs two).
struct RecordStats {
    std::int64_t sent = 0;
    std::int64_t received = 0;
    std::optional<double> lossPercent;
    std::optional<double> minMs;
    std::optional<double> meanMs;
    std::optional<double> medianMs; // the mean of the two middle times for an even count
    std::optional<double> p95Ms;    // nearest rank: the smallest time at least 95 % of the times reach
    std::optional<double> maxMs;
    std::optional<double> stdDevMs; // of the population of answered times
    std::optional<double> jitterMs; // mean absolute difference of consecutive answered times
    bool fine = false;              // a time is known to the microsecond

    // Passes 1 to passCount of the record.
    static RecordStats of(const RecordValues& record, std::int32_t passCount);

    // "Envoyés : 3   Reçus : 2   Perte : 33,3 %   Min : 11 ms ..." with "-" for a figure without value:
    // counts and the times Min, P95 and Max whole, the loss and the times computed from means rounded
    // to one decimal, French decimal comma, non-breaking spaces inside each figure. Where a time is
    // known to the microsecond, every time as fineMsText gives it: "Min : 0,047 ms".
    QString line() const;

    bool operator==(const RecordStats&) const = default;
};

// A time in milliseconds to the precision a microsecond stamp gives: three decimals below 1 ms, two
// below 10 ms, whole from 10 ms on; French decimal comma ("0,047", "2,35", "51").
QString fineMsText(double ms);
