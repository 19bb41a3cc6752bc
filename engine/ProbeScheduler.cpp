#include "engine/ProbeScheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The n-th target starts this far into its interval: steps of the golden ratio's fraction fill any
// number of targets in evenly, whenever they are added.
double startFraction(TargetId target)
{
    constexpr double GoldenFraction = 0.6180339887498949;
    const double position = double(target) * GoldenFraction;
    return position - double(std::int64_t(position));
}

// Well below the receive buffer's few hundred answers.
constexpr int ProbesPerWakeUp = 64;

// A target's first probe goes within this time of its adding, so that hundreds added at once all show
// a result soon; its next ones keep their place across the whole interval.
constexpr std::int64_t FirstProbeWindowNs = 500'000'000;

} // namespace

ProbeScheduler::ProbeScheduler(ProbeEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ProbeScheduler::sendDue);
}

TargetId ProbeScheduler::addTarget(const ProbeRequest& request, int intervalMs)
{
    const TargetId id = ++lastTarget_;
    const std::int64_t intervalNs = std::int64_t(std::max(intervalMs, 1)) * 1'000'000;
    const std::int64_t nowNs = monotonicNs();
    const double fraction = startFraction(id);
    const std::int64_t dueNs = nowNs + std::int64_t(fraction * double(std::min(intervalNs, FirstProbeWindowNs)));
    const std::int64_t placeNs = nowNs + std::int64_t(fraction * double(intervalNs));
    targets_.emplace(id, Target{request, intervalNs, dueNs, placeNs});
    due_.emplace(dueNs, id);
    armTimer();
    return id;
}

void ProbeScheduler::removeTarget(TargetId target)
{
    const auto found = targets_.find(target);
    if (found == targets_.end())
        return;
    due_.erase({found->second.dueNs, target});
    targets_.erase(found);
    armTimer();
}

void ProbeScheduler::sendDue()
{
    const QPointer<ProbeScheduler> alive(this);
    const std::int64_t nowNs = monotonicNs();
    // The timer counts whole milliseconds and is set short of the time due: what is due within one
    // goes now, not after a timer that would wake up for nothing. After a stall many are due at once:
    // they go a batch at a time, the event loop taking their answers in between, so that a burst's
    // answers never outgrow the socket's receive buffer.
    for (int batch = 0; batch < ProbesPerWakeUp && !due_.empty() && due_.begin()->first <= nowNs + 1'000'000; ++batch) {
        const auto [dueNs, id] = *due_.begin();
        due_.erase(due_.begin());
        Target& target = targets_.at(id);
        // A target that fell behind (a busy machine) keeps its cadence and skips what it missed.
        target.dueNs = std::max(dueNs, target.placeNs) + target.intervalNs;
        if (target.dueNs <= nowNs)
            target.dueNs += (nowNs - target.dueNs) / target.intervalNs * target.intervalNs + target.intervalNs;
        due_.emplace(target.dueNs, id);
        const ProbeSent sent = engine_.send(target.request);
        emit probeSent(id, sent, std::max<std::int64_t>(0, nowNs - dueNs));
        if (!alive)
            return;
    }
    armTimer();
}

void ProbeScheduler::armTimer()
{
    if (due_.empty()) {
        timer_->stop();
        return;
    }
    const std::int64_t remainingNs = due_.begin()->first - monotonicNs();
    timer_->start(int(std::clamp<std::int64_t>(remainingNs / 1'000'000, 0, 1 << 30)));
}
