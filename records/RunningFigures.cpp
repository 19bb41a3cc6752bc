/*
 * Gathers a run's figures pass by pass without keeping the individual times. add updates counters,
 * sums and a count per time bin, and figures derives a RecordStats from them. Bins are 1 us wide
 * below 1 ms, 10 us wide up to 9,995 us and 1 ms wide above that. Times past the last bin are kept
 * exactly in countBeyond_. The median and P95 are found by walking the bins in order.
 */
#include "records/RunningFigures.h"

#include <algorithm>
#include <cmath>

void RunningFigures::clear()
{
    *this = RunningFigures();
}

// Each time goes to the nearest bin, as the figures round it for showing.
std::int64_t RunningFigures::binOf(std::int64_t us)
{
    if (us < 1000)
        return us;
    if (us < 9995)
        return MicroBins + (us - 1000 + 5) / 10;
    // Example: 1234 us goes to bin MicroBins + 23, which timeOfBin gives back as 1230 us. 9995 us
    // rounds to 10 ms, the first whole-millisecond bin.
    return MicroBins + TenMicroBins + (us + 500) / 1000 - 10;
}

std::int64_t RunningFigures::timeOfBin(std::int64_t bin)
{
    if (bin < MicroBins)
        return bin;
    if (bin < MicroBins + TenMicroBins)
        return 1000 + (bin - MicroBins) * 10;
    return (bin - MicroBins - TenMicroBins + 10) * 1000;
}

void RunningFigures::add(std::uint32_t rttMs, bool lost, std::int64_t rttUs)
{
    ++sent_;
    if (lost)
        return;
    const std::int64_t us = rttUs >= 0 ? rttUs : std::int64_t{rttMs} * 1000;
    // Once any pass brings a microsecond time, the figures stay fine for the rest of the run.
    fine_ = fine_ || rttUs >= 0;
    // The jitter needs an earlier answered time, so the first answered pass adds none. Lost passes
    // in between are skipped, because latestAnsweredUs_ only moves on answers.
    if (received_ > 0)
        jitterSumUs_ += std::uint64_t(std::abs(us - latestAnsweredUs_));
    minUs_ = received_ > 0 ? std::min(minUs_, us) : us;
    maxUs_ = std::max(maxUs_, us);
    ++received_;
    latestAnsweredUs_ = us;
    sumUs_ += std::uint64_t(us);
    sumOfSquares_ += static_cast<Wide>(us) * static_cast<Wide>(us);
    if (binOf(us) < Bins)
        ++countOfBin_[std::size_t(binOf(us))];
    else
        ++countBeyond_[us];
}

std::int64_t RunningFigures::answeredTimeUs(std::int64_t index) const
{
    for (std::int64_t bin = 0; bin < Bins; ++bin) {
        index -= countOfBin_[std::size_t(bin)];
        if (index < 0)
            return std::clamp(timeOfBin(bin), minUs_, maxUs_); // a bin's time may lie past the times in it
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
    stats.fine = fine_;
    if (sent_ > 0)
        stats.lossPercent = 100.0 * double(sent_ - received_) / double(sent_);
    if (received_ == 0)
        return stats;

    const double count = double(received_);
    stats.minMs = double(minUs_) / 1000;
    stats.maxMs = double(maxUs_) / 1000;
    stats.meanMs = double(sumUs_) / count / 1000;
    // n * sum of squares - sum^2 is n^2 times the population variance, exact in whole numbers.
    const Wide n = static_cast<Wide>(received_);
    // Example: 1000 and 3000 us give 2 × 10,000,000 − 4000² = 4,000,000. Its root over 2 is 1000
    // us, a deviation of 1 ms.
    const Wide spread = n * sumOfSquares_ - static_cast<Wide>(sumUs_) * sumUs_;
    stats.stdDevMs = std::sqrt(double(spread)) / count / 1000;
    if (received_ > 1)
        stats.jitterMs = double(jitterSumUs_) / (count - 1) / 1000;
    // With 10 answered times, middle is 5, so the median averages indices 4 and 5. P95 takes index
    // (950 + 99) / 100 − 1 = 9, the largest.
    const std::int64_t middle = received_ / 2;
    stats.medianMs = (received_ % 2 == 1
        ? double(answeredTimeUs(middle))
        : (double(answeredTimeUs(middle - 1)) + double(answeredTimeUs(middle))) / 2) / 1000;
    // The rank ceil(0.95 n), as the graph window takes it.
    stats.p95Ms = double(answeredTimeUs((95 * received_ + 99) / 100 - 1)) / 1000;
    return stats;
}
