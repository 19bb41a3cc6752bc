#pragma once

#include "records/Streak.h"
#include "settings/AlertSettings.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The state of the watched link that the tray icon and the live chart's legend show.
enum class LinkState { Normal, Degraded, Down };

enum class AlertRule { LossRun, LossRate, Slow };

// A rule that fires: its condition has started, or the link has recovered from it.
struct Alert {
    AlertRule rule;
    bool recovery = false;
    std::int64_t firstPass = 0; // the first pass of the condition (the first lost or slow one)
    std::int64_t pass = 0;      // the pass at which the rule fires
    std::int64_t durationMs = 0; // recovery: from the condition's first pass to the first good one
    double lossPercent = 0;     // LossRate: the loss over the window when it fired

    bool operator==(const Alert&) const = default;
};

// The alert rules over the passes of one run. Each rule fires once when its condition starts and
// once more when the link has recovered from it: K answered passes in a row (K of the RTT rule) that
// are under its thresholds. It never repeats while its condition lasts, and a run that ends during a
// condition gives no recovery.
//   LossRun: N lost passes in a row.
//   LossRate: at least X % lost among the last M passes (once M passes have been made).
//   Slow: K answered passes in a row whose round-trip time is at least Y ms.
class AlertRules {
public:
    explicit AlertRules(const AlertSettings& settings);

    // One pass, in order: lost or answered in rttMs, sent at sentAtMs (any clock counting ms).
    std::vector<Alert> pass(bool lost, std::uint32_t rttMs, std::int64_t sentAtMs);
    // Down while the LossRun rule holds, degraded while another one does.
    LinkState state() const;

private:
    struct Rule {
        AlertRule kind;
        bool on = false;
        bool active = false;
        std::int64_t firstBadPass = 0; // of the bad streak that led to the condition
        std::int64_t firstBadAtMs = 0;
        Streak good;                   // of passes under the rule's thresholds, once it is active
    };

    bool holds(const Rule& rule) const;
    bool isGood(const Rule& rule, bool lost, std::uint32_t rttMs) const;
    double windowLossPercent() const;

    AlertSettings settings_;
    std::vector<Rule> rules_;
    std::int64_t passes_ = 0;
    Streak lost_;
    Streak slow_;
    std::deque<bool> window_; // lost or not, the last M passes
    std::int64_t lostInWindow_ = 0;
};
