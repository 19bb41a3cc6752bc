#pragma once

#include "records/RecordStats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

// The figures of a run as its passes come, each pass taken in constant time: counters, sums, and a
// count of the round-trip times by their value (to the microsecond below 1 ms, to 10 us below 10 ms,
// whole ms up to the echo's time-out), from which the median and P95 are read at the same cost at every
// pass. For whole milliseconds they are the graph window's figures for the same passes.
class RunningFigures {
public:
    void clear();
    void add(std::uint32_t rttMs, bool lost);
    // A finer time, for the figures of a host watched among many; the times under 10 ms keep three
    // significant digits in the median and P95.
    void addMicroseconds(std::uint32_t rttUs, bool lost);

    RecordStats figures() const;

private:
    static constexpr std::uint32_t CountedMs = 4000;
    static constexpr std::size_t Counters = 1000 + 900 + (CountedMs - 10 + 1);
    // Wide enough for a count of passes times a sum of squared times, exactly.
    __extension__ using Wide = unsigned __int128;

    // The counter of a time, and the smallest time it counts.
    static std::size_t counterOf(std::uint64_t us);
    static std::uint64_t lowestOf(std::size_t counter);
    void addTime(std::uint64_t us, bool lost);
    // The index-th smallest answered time (from 0), in us.
    std::uint64_t answeredTime(std::int64_t index) const;

    std::int64_t sent_ = 0;
    std::int64_t received_ = 0;
    std::uint64_t minUs_ = 0;
    std::uint64_t maxUs_ = 0;
    std::uint64_t sumUs_ = 0;
    Wide sumOfSquares_ = 0; // in us^2
    std::uint64_t jitterSumUs_ = 0;
    std::uint64_t latestAnsweredUs_ = 0;
    std::array<std::int64_t, Counters> counts_{};
    // Times beyond the time-out, in us: rare, so counted one by one.
    std::map<std::uint64_t, std::int64_t> countBeyond_;
};
