#pragma once

#include "monitor/WatchList.h"
#include "monitor/WatchedTarget.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The state of a watched host as the many-hosts window shows it.
enum class WatchState : std::uint8_t { Waiting, Up, Degraded, Down, Paused };

// "Disponible", "Dégradé", "Coupé", "En attente", "En pause".
QString watchStateText(WatchState state);

// One host of the many-hosts window: what the user set for it, the address its name stands for, its
// state and since when, and the watched target that its probes fold into (chart, figures, alert rules).
// Times are on a monotonic clock, in ms.
class WatchTarget {
public:
    WatchTarget(const WatchEntry& entry, const WatchHostSettings& settings, const AlertSettings& preferences,
                std::int64_t nowMs);

    // A probe's outcome: answered in rttUs, or lost; sent at sentAtMs (any clock counting ms), its
    // outcome known at nowMs. The alerts it fires, and whether the state changed. A probe of a paused
    // host (one that was in flight) is not taken.
    struct ProbeEffect {
        std::vector<Alert> alerts;
        bool stateChanged = false;
    };
    ProbeEffect addProbe(bool lost, std::uint32_t rttUs, std::int64_t sentAtMs, std::int64_t nowMs);

    // A pause breaks any streak of losses: after it the host's alert rules start anew; its chart and
    // figures go on. A host whose rules start anew is waiting until a probe is answered or its rules
    // find it down or degraded.
    void pause(std::int64_t nowMs);
    void resume(std::int64_t nowMs);
    void setPace(int intervalMs, int timeoutMs);
    // The host's own alert rules, or none to take the Preferences'. Either starts its rules anew.
    void setAlerts(const std::optional<AlertSettings>& own, const AlertSettings& preferences, std::int64_t nowMs);
    void setPreferences(const AlertSettings& preferences, std::int64_t nowMs);
    void setAddress(const QString& address) { address_ = address; }

    const WatchEntry& entry() const { return entry_; }
    const WatchHostSettings& settings() const { return settings_; }
    const AlertSettings& alertSettings() const { return alertSettings_; }
    const QString& address() const { return address_; }
    WatchState state() const { return state_; }
    std::int64_t stateSinceMs() const { return stateSinceMs_; }
    // Of the latest probe taken, answered or not.
    std::uint32_t latestRttUs() const { return latestRttUs_; }
    const WatchedTarget& target() const { return target_; }
    // The lost probes of the last RecentMs whose outcome came at or after fromMs, which is at most
    // RecentMs ago, so that the table can sum up and sort by the recent losses of many hosts at once.
    static constexpr std::int64_t RecentMs = 10 * 60 * 1000;
    std::int64_t lossesSince(std::int64_t fromMs) const;
    // The target's figures, worked out once after each probe, since a table sorts by them often.
    const RecordStats& figures() const;

private:
    void startRules();
    // Takes the state the host is in now; whether it changed.
    bool updateState(std::int64_t nowMs);

    WatchEntry entry_;
    WatchHostSettings settings_;
    AlertSettings alertSettings_;
    QString address_;
    WatchedTarget target_;
    bool settled_ = false; // since the rules started: a probe answered, or the rules found the host bad
    WatchState state_ = WatchState::Waiting;
    std::int64_t stateSinceMs_ = 0;
    std::uint32_t latestRttUs_ = 0;
    mutable std::optional<RecordStats> figures_;
    std::deque<std::int64_t> recentLossesMs_; // when the lost probes of the last RecentMs came
};
