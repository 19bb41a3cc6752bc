#include "records/RunningFigures.h"

#include <algorithm>
#include <cmath>

void RunningFigures::clear()
{
    *this = RunningFigures();
}

void RunningFigures::add(std::uint32_t rttMs, bool lost)
{
    addTime(std::uint64_t{rttMs} * 1000, lost);
}

void RunningFigures::addMicroseconds(std::uint32_t rttUs, bool lost)
{
    addTime(rttUs, lost);
}

std::size_t RunningFigures::counterOf(std::uint64_t us)
{
    if (us < 1000)
        return std::size_t(us);
    if (us < 10'000)
        return std::size_t(1000 + (us - 1000) / 10);
    return std::size_t(1900 + (us / 1000 - 10));
}

std::uint64_t RunningFigures::lowestOf(std::size_t counter)
{
    if (counter < 1000)
        return counter;
    if (counter < 1900)
        return 1000 + (counter - 1000) * 10;
    return (counter - 1900 + 10) * 1000;
}

void RunningFigures::addTime(std::uint64_t us, bool lost)
{
    ++sent_;
    if (lost)
        return;
    if (received_ > 0)
        jitterSumUs_ += us > latestAnsweredUs_ ? us - latestAnsweredUs_ : latestAnsweredUs_ - us;
    minUs_ = received_ > 0 ? std::min(minUs_, us) : us;
    maxUs_ = std::max(maxUs_, us);
    ++received_;
    latestAnsweredUs_ = us;
    sumUs_ += us;
    sumOfSquares_ += static_cast<Wide>(us) * us;
    if (us <= std::uint64_t{CountedMs} * 1000 + 999)
        ++counts_[counterOf(us)];
    else
        ++countBeyond_[us];
}

std::uint64_t RunningFigures::answeredTime(std::int64_t index) const
{
    for (std::size_t counter = 0; counter < Counters; ++counter) {
        index -= counts_[counter];
        if (index < 0)
            return lowestOf(counter);
    }
    for (const auto& [us, count] : countBeyond_) {
        index -= count;
        if (index < 0)
            return us;
    }
    return maxUs_;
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

    // Sums of whole milliseconds are whole in ms too, so that those figures are the graph window's to
    // the last bit.
    const double count = double(received_);
    stats.minMs = double(minUs_) / 1000;
    stats.maxMs = double(maxUs_) / 1000;
    stats.meanMs = double(sumUs_) / 1000 / count;
    // n * sum of squares - sum^2 is n^2 times the population variance, exact in whole numbers.
    const Wide n = static_cast<Wide>(received_);
    const Wide spread = n * sumOfSquares_ - static_cast<Wide>(sumUs_) * sumUs_;
    stats.stdDevMs = std::sqrt(double(spread) / 1e6) / count;
    if (received_ > 1)
        stats.jitterMs = double(jitterSumUs_) / 1000 / (count - 1);
    const std::int64_t middle = received_ / 2;
    stats.medianMs = received_ % 2 == 1
        ? double(answeredTime(middle)) / 1000
        : (double(answeredTime(middle - 1)) / 1000 + double(answeredTime(middle)) / 1000) / 2;
    // The rank ceil(0.95 n), as the graph window takes it.
    stats.p95Ms = double(answeredTime((95 * received_ + 99) / 100 - 1)) / 1000;
    return stats;
}
