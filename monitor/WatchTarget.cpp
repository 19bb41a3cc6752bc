/*
 * Carries one host of the many-hosts window through its probes. Each probe is folded into the
 * WatchedTarget (chart, figures and alert rules), then the host's own view is refreshed: the
 * latest time, the recent losses and the cached figures. startRules restarts the alert rules and
 * clears settled_, so after construction, resume or new alert settings the host stays Waiting
 * until a probe is answered or the rules leave Normal. updateState is the only place state_ and
 * stateSinceMs_ change.
 */
#include "monitor/WatchTarget.h"

#include <algorithm>

QString watchStateText(WatchState state)
{
    switch (state) {
    case WatchState::Waiting:
        return QStringLiteral("En attente");
    case WatchState::Up:
        return QStringLiteral("Disponible");
    case WatchState::Degraded:
        return QStringLiteral("Dégradé");
    case WatchState::Down:
        return QStringLiteral("Coupé");
    case WatchState::Paused:
        return QStringLiteral("En pause");
    }
    return {};
}

// The host's own alert settings win over the Preferences through value_or. stateSinceMs_ starts at
// nowMs because state_ already defaults to Waiting, and updateState stamps the time only on a
// change.
WatchTarget::WatchTarget(const WatchEntry& entry, const WatchHostSettings& settings,
                         const AlertSettings& preferences, std::int64_t nowMs)
    : entry_(entry),
      settings_(settings),
      alertSettings_(settings.alerts.value_or(preferences)),
      stateSinceMs_(nowMs)
{
    startRules();
    updateState(nowMs);
}

WatchTarget::ProbeEffect WatchTarget::addProbe(bool lost, std::uint32_t rttUs, std::int64_t sentAtMs,
                                               std::int64_t nowMs)
{
    // A probe still in flight when the host was paused is dropped, with no alerts and stateChanged
    // false.
    if (settings_.paused)
        return {};
    ProbeEffect effect;
    // The watched target counts in nanoseconds, so the millisecond time is scaled up.
    effect.alerts = target_.addProbe(rttUs, lost, sentAtMs, nowMs * 1'000'000);
    latestRttUs_ = lost ? 0 : rttUs;
    // Drops the cached figures so the next figures() call recomputes them from this probe on.
    figures_.reset();
    if (lost)
        recentLossesMs_.push_back(nowMs);
    // nowMs only grows on the monotonic clock, so the deque stays ascending, which lossesSince's
    // lower_bound needs. With RecentMs 600000, at nowMs 700000 every loss before 100000 goes.
    while (!recentLossesMs_.empty() && recentLossesMs_.front() < nowMs - RecentMs)
        recentLossesMs_.pop_front();
    // A run of losses that the rules still call Normal leaves the host Waiting rather than Up.
    settled_ = settled_ || !lost || target_.state() != LinkState::Normal;
    effect.stateChanged = updateState(nowMs);
    return effect;
}

void WatchTarget::pause(std::int64_t nowMs)
{
    settings_.paused = true;
    updateState(nowMs);
}

void WatchTarget::resume(std::int64_t nowMs)
{
    // Resuming a host that is not paused leaves its rules running.
    if (!settings_.paused)
        return;
    settings_.paused = false;
    startRules();
    updateState(nowMs);
}

void WatchTarget::setPace(int intervalMs, int timeoutMs)
{
    settings_.intervalMs = intervalMs;
    settings_.timeoutMs = timeoutMs;
}

void WatchTarget::setAlerts(const std::optional<AlertSettings>& own, const AlertSettings& preferences,
                            std::int64_t nowMs)
{
    settings_.alerts = own;
    alertSettings_ = own.value_or(preferences);
    startRules();
    updateState(nowMs);
}

void WatchTarget::setPreferences(const AlertSettings& preferences, std::int64_t nowMs)
{
    // Only a host without its own rules follows the Preferences, and only when they differ, since
    // setAlerts restarts the rules.
    if (!settings_.alerts && alertSettings_ != preferences)
        setAlerts(std::nullopt, preferences, nowMs);
}

std::int64_t WatchTarget::lossesSince(std::int64_t fromMs) const
{
    // Losses at 100, 200 and 300 with fromMs 200: lower_bound stops at 200, so the result is 2.
    return recentLossesMs_.end() - std::lower_bound(recentLossesMs_.begin(), recentLossesMs_.end(), fromMs);
}

const RecordStats& WatchTarget::figures() const
{
    if (!figures_)
        figures_ = target_.figures();
    return *figures_;
}

void WatchTarget::startRules()
{
    target_.startRun(entry_.host, alertSettings_);
    settled_ = false;
}

bool WatchTarget::updateState(std::int64_t nowMs)
{
    WatchState state = WatchState::Waiting;
    if (settings_.paused) {
        state = WatchState::Paused;
    } else if (settled_) {
        switch (target_.state()) {
        case LinkState::Normal:
            state = WatchState::Up;
            break;
        case LinkState::Degraded:
            state = WatchState::Degraded;
            break;
        case LinkState::Down:
            state = WatchState::Down;
            break;
        }
    }
    // An unchanged state keeps stateSinceMs_, so the time shown counts from entry into the state.
    if (state == state_)
        return false;
    state_ = state;
    stateSinceMs_ = nowMs;
    return true;
}
