#pragma once

#include "monitor/AlertRules.h"
#include "monitor/PassPyramid.h"
#include "monitor/PassStore.h"
#include "records/RunningFigures.h"

#include <QString>

#include <cstdint>
#include <vector>

// One watched target, folded from the passes its runs report: every pass shown of it (the memo and
// the results table), the passes of its latest run as the live chart draws them, that run's figures,
// and its alert rules with the link's state. Views read it; only the passes change it.
class WatchedTarget {
public:
    // A run towards host begins: its alert rules start afresh, the link is normal.
    void startRun(const QString& host, const AlertSettings& settings);
    // A pass of the run, reported at the monotonic time nowNs; the alerts it fires. A run's first pass
    // starts the chart's passes and the figures afresh, its time counted from there.
    std::vector<Alert> add(const PassReport& report, std::int64_t nowNs);
    // A probe of a target whose passes are not shown one by one (a host of the many-hosts window):
    // only the chart, the figures and the alert rules take it, so that its history grows by the chart's
    // pyramid alone; its figures keep the microseconds. The first one starts the chart, its time counted
    // from there.
    std::vector<Alert> addProbe(std::uint32_t rttUs, bool lost, std::int64_t sentAtMs, std::int64_t nowNs);
    // Forgets the passes shown; the latest run's chart and figures stay.
    void clearPasses() { passes_.clear(); }

    const QString& host() const { return host_; }
    const PassStore& passes() const { return passes_; }
    const PassPyramid& runPasses() const { return runPasses_; }
    // The monotonic time of the chart's first pass, from which its times count.
    std::int64_t runStartNs() const { return runStartNs_; }
    RecordStats figures() const { return figures_.figures(); }
    LinkState state() const { return rules_.state(); }
    std::uint32_t latestRttMs() const { return latestRttMs_; }
    std::int64_t latestRttUs() const { return latestRttUs_; } // -1 when not timed to the microsecond
    bool latestLost() const { return latestLost_; }

private:
    // Into the chart, the figures and the alert rules; rttUs is -1 where the time is known in whole ms only.
    std::vector<Alert> fold(std::uint32_t rttMs, std::int64_t rttUs, bool lost, std::int64_t sentAtMs,
                            std::int64_t nowNs);
    void startChart(std::int64_t nowNs);

    QString host_;
    PassStore passes_;
    PassPyramid runPasses_;
    RunningFigures figures_;
    AlertRules rules_{AlertSettings{}};
    std::int64_t runStartNs_ = 0;
    std::uint32_t latestRttMs_ = 0;
    std::int64_t latestRttUs_ = -1;
    bool latestLost_ = false;
};
