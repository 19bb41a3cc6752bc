/*
 * Feeds a target's passes and probes into one place: both paths end in fold, which appends to the
 * chart pyramid, the running figures and the alert rules, and keeps the latest outcome. add also
 * stores the pass for the memo; addProbe does not.
 */
#include "monitor/WatchedTarget.h"

#include <algorithm>
#include <cstdint>

void WatchedTarget::startRun(const QString& host, const AlertSettings& settings)
{
    host_ = host;
    rules_ = AlertRules(settings);
}

std::vector<Alert> WatchedTarget::add(const PassReport& report, std::int64_t nowNs)
{
    passes_.append(report, nowNs);
    if (report.pass == 1)
        startChart(nowNs);
    return fold(report.roundTripTimeMs, report.roundTripTimeUs, report.lost, report.sentAtMs, nowNs);
}

std::vector<Alert> WatchedTarget::addProbe(std::uint32_t rttUs, bool lost, std::int64_t sentAtMs, std::int64_t nowNs)
{
    // An empty chart means this is the first probe, which sets the time the chart counts from.
    if (runPasses_.count() == 0)
        startChart(nowNs);
    // Truncates to whole ms: 1999 µs gives 1 ms.
    return fold(rttUs / 1000, rttUs, lost, sentAtMs, nowNs);
}

void WatchedTarget::startChart(std::int64_t nowNs)
{
    runPasses_.clear();
    figures_.clear();
    runStartNs_ = nowNs;
}

std::vector<Alert> WatchedTarget::fold(std::uint32_t rttMs, std::int64_t rttUs, bool lost, std::int64_t sentAtMs,
                                       std::int64_t nowNs)
{
    // A nowNs before runStartNs_ gives 0; the upper clamp fits the pyramid's 32-bit time.
    const std::int64_t sinceStartMs = std::clamp<std::int64_t>((nowNs - runStartNs_) / 1'000'000, 0, UINT32_MAX);
    // rttUs is -1 for whole-ms times, so ms × 1000 stands in.
    runPasses_.append(std::uint32_t(sinceStartMs), rttUs >= 0 ? rttUs : std::int64_t{rttMs} * 1000, lost);
    figures_.add(rttMs, lost, rttUs);
    latestRttMs_ = rttMs;
    latestRttUs_ = rttUs;
    latestLost_ = lost;
    return rules_.pass(lost, rttMs, sentAtMs);
}
