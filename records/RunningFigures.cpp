#include "records/RunningFigures.h"

#include <algorithm>
#include <cmath>

void RunningFigures::clear()
{
    *this = RunningFigures();
}

void RunningFigures::add(std::uint32_t rttMs, bool lost)
{
    ++sent_;
    if (lost)
        return;
    if (received_ > 0)
        jitterSumMs_ += rttMs > latestAnsweredMs_ ? rttMs - latestAnsweredMs_ : latestAnsweredMs_ - rttMs;
    minMs_ = received_ > 0 ? std::min(minMs_, rttMs) : rttMs;
    maxMs_ = std::max(maxMs_, rttMs);
    ++received_;
    latestAnsweredMs_ = rttMs;
    sumMs_ += rttMs;
    sumOfSquares_ += static_cast<Wide>(std::uint64_t{rttMs} * rttMs);
    if (rttMs <= CountedMs)
        ++countOfMs_[rttMs];
    else
        ++countBeyond_[rttMs];
}

std::uint32_t RunningFigures::answeredTime(std::int64_t index) const
{
    for (std::uint32_t ms = 0; ms <= CountedMs; ++ms) {
        index -= countOfMs_[ms];
        if (index < 0)
            return ms;
    }
    for (const auto& [ms, count] : countBeyond_) {
        index -= count;
        if (index < 0)
            return ms;
    }
    return maxMs_;
}

RecordStats RunningFigures::figures() const
{
    RecordStats stats;
    stats.sent = sent_;
    stats.received = received_;
    if (sent_ > 0)
        stats.lossPercent = 100.0 * double(sent_ - received_) / double(sent_);
    if (received_ == 0)
        return stats;

    const double count = double(received_);
    stats.minMs = minMs_;
    stats.maxMs = maxMs_;
    stats.meanMs = double(sumMs_) / count;
    // n * sum of squares - sum^2 is n^2 times the population variance, exact in whole numbers.
    const Wide n = static_cast<Wide>(received_);
    const Wide spread = n * sumOfSquares_ - static_cast<Wide>(sumMs_) * sumMs_;
    stats.stdDevMs = std::sqrt(double(spread)) / count;
    if (received_ > 1)
        stats.jitterMs = double(jitterSumMs_) / (count - 1);
    const std::int64_t middle = received_ / 2;
    stats.medianMs = received_ % 2 == 1
        ? double(answeredTime(middle))
        : (double(answeredTime(middle - 1)) + double(answeredTime(middle))) / 2;
    // The rank ceil(0.95 n), as the graph window takes it.
    stats.p95Ms = answeredTime((95 * received_ + 99) / 100 - 1);
    return stats;
}
