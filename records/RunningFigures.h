#pragma once

#include "records/RecordStats.h"

#include <array>
#include <cstdint>
#include <map>

// The figures of a run as its passes come, each pass taken in constant time: counters, sums, and the
// count of answered times in bins as fine as the figures show them, from which the median and P95 are
// read at the same cost at every pass. Times are kept in microseconds where the pass was timed so
// finely, in whole milliseconds otherwise.
class RunningFigures {
public:
    void clear();
    // One pass: lost, or answered in rttMs, and in rttUs when that finer time is known (>= 0).
    void add(std::uint32_t rttMs, bool lost, std::int64_t rttUs = -1);

    RecordStats figures() const;

private:
    // The bins: one a microsecond below 1 ms, one every 10 us below 10 ms, one a millisecond up to
    // the echo's time-out; times beyond it are rare, so counted one by one. A median or P95 is exact
    // to the digits the figures show.
    static constexpr std::int64_t MicroBins = 1000;
    static constexpr std::int64_t TenMicroBins = 900;
    static constexpr std::int64_t CountedMs = 4000;
    static constexpr std::int64_t Bins = MicroBins + TenMicroBins + (CountedMs - 9);
    // Wide enough for a count of passes times a sum of squared times, exactly.
    __extension__ using Wide = unsigned __int128;

    static std::int64_t binOf(std::int64_t us);
    static std::int64_t timeOfBin(std::int64_t bin);
    // The index-th smallest answered time (from 0), in us.
    std::int64_t answeredTimeUs(std::int64_t index) const;

    std::int64_t sent_ = 0;
    std::int64_t received_ = 0;
    std::int64_t minUs_ = 0;
    std::int64_t maxUs_ = 0;
    std::uint64_t sumUs_ = 0;
    Wide sumOfSquares_ = 0;
    std::uint64_t jitterSumUs_ = 0;
    std::int64_t latestAnsweredUs_ = 0;
    bool fine_ = false; // some time is known to the microsecond
    std::array<std::int64_t, Bins> countOfBin_{};
    std::map<std::int64_t, std::int64_t> countBeyond_;
};
