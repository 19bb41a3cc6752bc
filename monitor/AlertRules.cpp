/*
 * Runs the alert rules over one run's passes. Each pass call first updates the lost streak, the
 * slow streak and a sliding window of the last lossRateWindow passes. It then walks the enabled
 * rules in the order LossRun, LossRate, Slow. An inactive rule whose condition holds becomes
 * active and yields a start alert. An active rule counts a streak of good passes and yields a
 * recovery once that streak reaches slowPasses.
 */
#include "monitor/AlertRules.h"

AlertRules::AlertRules(const AlertSettings& settings)
    : settings_(settings),
      rules_{{AlertRule::LossRun, settings.lossRunOn},
             {AlertRule::LossRate, settings.lossRateOn},
             {AlertRule::Slow, settings.slowOn}}
{
}

std::vector<Alert> AlertRules::pass(bool lost, std::uint32_t rttMs, std::int64_t sentAtMs)
{
    ++passes_;
    lost_.add(lost, passes_, sentAtMs);
    // A lost pass is never slow; a round-trip time exactly equal to slowMs counts as slow.
    slow_.add(!lost && rttMs >= std::uint32_t(settings_.slowMs), passes_, sentAtMs);
    window_.push_back(lost);
    lostInWindow_ += lost ? 1 : 0;
    // The window holds at most lossRateWindow passes: with a window of 10, the 11th pass drops the
    // oldest one and its loss.
    if (std::int64_t(window_.size()) > settings_.lossRateWindow) {
        lostInWindow_ -= window_.front() ? 1 : 0;
        window_.pop_front();
    }

    std::vector<Alert> alerts;
    for (Rule& rule : rules_) {
        if (!rule.on)
            continue;
        if (!rule.active) {
            if (!holds(rule))
                continue;
            rule.active = true;
            rule.good.reset();
            if (rule.kind == AlertRule::Slow) {
                rule.firstBadPass = slow_.firstPass();
                rule.firstBadAtMs = slow_.firstAtMs();
            } else if (rule.kind == AlertRule::LossRun) {
                rule.firstBadPass = lost_.firstPass();
                rule.firstBadAtMs = lost_.firstAtMs();
            } else {
                // LossRate starts at the pass where the threshold is reached, not at an earlier
                // loss.
                rule.firstBadPass = passes_;
                rule.firstBadAtMs = sentAtMs;
            }
            alerts.push_back({rule.kind, false, rule.firstBadPass, passes_, 0,
                              rule.kind == AlertRule::LossRate ? windowLossPercent() : 0});
            continue;
        }
        rule.good.add(isGood(rule, lost, rttMs), passes_, sentAtMs);
        // Every rule, not only Slow, needs slowPasses good passes before it recovers.
        if (rule.good.length() < settings_.slowPasses)
            continue;
        rule.active = false;
        // The duration runs from the time of the first bad pass to the time of the first good one.
        alerts.push_back({rule.kind, true, rule.firstBadPass, passes_, rule.good.firstAtMs() - rule.firstBadAtMs, 0});
    }
    return alerts;
}

LinkState AlertRules::state() const
{
    LinkState state = LinkState::Normal;
    for (const Rule& rule : rules_) {
        if (rule.active && rule.kind == AlertRule::LossRun)
            return LinkState::Down;
        if (rule.active)
            state = LinkState::Degraded;
    }
    return state;
}

bool AlertRules::holds(const Rule& rule) const
{
    switch (rule.kind) {
    case AlertRule::LossRun:
        return lost_.length() >= settings_.lossRun;
    case AlertRule::LossRate:
        return std::int64_t(window_.size()) == settings_.lossRateWindow
            && lostInWindow_ * 100 >= std::int64_t{settings_.lossRatePercent} * settings_.lossRateWindow;
    case AlertRule::Slow:
        return slow_.length() >= settings_.slowPasses;
    }
    return false;
}

bool AlertRules::isGood(const Rule& rule, bool lost, std::uint32_t rttMs) const
{
    if (lost)
        return false;
    switch (rule.kind) {
    case AlertRule::LossRun:
        return true;
    case AlertRule::LossRate:
        // A LossRate pass counts as good only while the window is below the threshold.
        return !holds(rule);
    case AlertRule::Slow:
        return rttMs < std::uint32_t(settings_.slowMs);
    }
    return false;
}

double AlertRules::windowLossPercent() const
{
    return window_.empty() ? 0 : 100.0 * double(lostInWindow_) / double(window_.size());
}
