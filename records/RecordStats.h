#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class RecordValues;

// The figures of a run from its record: what was sent and answered, and the round-trip times of the
// answered passes. A pass counts as sent when the record holds its rtt or status value, as lost when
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

    // Passes 1 to passCount of the record.
    static RecordStats of(const RecordValues& record, std::int32_t passCount);

    // "Envoyés : 3   Reçus : 2   Perte : 33,3 %   Min : 11 ms ..." with "-" for a figure without value:
    // counts and the times Min, P95 and Max whole, the loss and the times computed from means rounded
    // to one decimal, French decimal comma, non-breaking spaces inside each figure.
    QString line() const;

    bool operator==(const RecordStats&) const = default;
};
