#include "monitor/WatchedTarget.h"

#include <algorithm>
#include <cstdint>

namespace {

// The time in microseconds, or its whole milliseconds where nothing finer was measured.
std::int64_t finerTimeUs(const PassReport& report)
{
    return report.roundTripTimeUs >= 0 ? report.roundTripTimeUs : std::int64_t{report.roundTripTimeMs} * 1000;
}

} // namespace

void WatchedTarget::startRun(const QString& host, const AlertSettings& settings)
{
    host_ = host;
    rules_ = AlertRules(settings);
}

std::vector<Alert> WatchedTarget::add(const PassReport& report, std::int64_t nowNs)
{
    passes_.append(report, nowNs);
    if (report.pass == 1) {
        runPasses_.clear();
        figures_.clear();
        runStartNs_ = nowNs;
    }
    const std::int64_t sinceStartMs = std::clamp<std::int64_t>((nowNs - runStartNs_) / 1'000'000, 0, UINT32_MAX);
    const std::int64_t rttUs = finerTimeUs(report);
    runPasses_.append(std::uint32_t(sinceStartMs), rttUs, report.lost);
    figures_.add(report.roundTripTimeMs, report.lost, report.roundTripTimeUs);
    latestRttMs_ = report.roundTripTimeMs;
    latestRttUs_ = report.roundTripTimeUs;
    latestLost_ = report.lost;
    return rules_.pass(report.lost, report.roundTripTimeMs, report.sentAtMs);
}
