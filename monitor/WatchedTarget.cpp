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
    if (report.pass == 1) {
        runPasses_.clear();
        figures_.clear();
        runStartNs_ = nowNs;
    }
    const std::int64_t sinceStartMs = std::clamp<std::int64_t>((nowNs - runStartNs_) / 1'000'000, 0, UINT32_MAX);
    runPasses_.append(std::uint32_t(sinceStartMs), report.roundTripTimeMs, report.lost);
    figures_.add(report.roundTripTimeMs, report.lost);
    latestRttMs_ = report.roundTripTimeMs;
    latestLost_ = report.lost;
    return rules_.pass(report.lost, report.roundTripTimeMs, report.sentAtMs);
}
