#pragma once

#include "records/RecordStats.h"

#include <array>
#include <cstdint>
#include <map>

// The figures of a run as its passes come, each pass taken in constant time: counters, sums, and the
// count of each whole millisecond up to the echo's time-out, from which the median and P95 are read
// at the same cost at every pass. They are the graph window's figures for the same passes.
class RunningFigures {
public:
    void clear();
    void add(std::uint32_t rttMs, bool lost);

    RecordStats figures() const;

private:
    static constexpr std::uint32_t CountedMs = 4000;
    // Wide enough for a count of passes times a sum of squared times, exactly.
    __extension__ using Wide = unsigned __int128;

    // The index-th smallest answered time (from 0).
    std::uint32_t answeredTime(std::int64_t index) const;

    std::int64_t sent_ = 0;
    std::int64_t received_ = 0;
    std::uint32_t minMs_ = 0;
    std::uint32_t maxMs_ = 0;
    std::uint64_t sumMs_ = 0;
    Wide sumOfSquares_ = 0;
    std::uint64_t jitterSumMs_ = 0;
    std::uint32_t latestAnsweredMs_ = 0;
    std::array<std::int64_t, CountedMs + 1> countOfMs_{};
    // Times beyond the time-out: rare, so counted one by one.
    std::map<std::uint32_t, std::int64_t> countBeyond_;
};
