#pragma once

#include "engine/ProbeEngine.h"

#include <QObject>

#include <cstdint>
#include <set>
#include <unordered_map>

class QTimer;

// Sends each target's probe at its own interval through one engine, the targets spread across their
// intervals so that they do not all go at once (their first probes within half a second at most). One
// timer stands at the next probe due.
// The results come from the engine's finished().

using TargetId = std::uint64_t; // 0 is no target

class ProbeScheduler : public QObject {
    Q_OBJECT
public:
    explicit ProbeScheduler(ProbeEngine& engine, QObject* parent = nullptr);

    TargetId addTarget(const ProbeRequest& request, int intervalMs);
    void removeTarget(TargetId target);
    int targetCount() const { return int(targets_.size()); }

signals:
    // A target's probe went (sent.probe) or could not go (sent.status); lateNs: how long after its
    // time it went.
    void probeSent(TargetId target, const ProbeSent& sent, std::int64_t lateNs);

private:
    struct Target {
        ProbeRequest request;
        std::int64_t intervalNs;
        std::int64_t dueNs;   // monotonic
        std::int64_t placeNs; // its place in the interval, from which its probes after the first go
    };

    void sendDue();
    void armTimer();

    ProbeEngine& engine_;
    std::unordered_map<TargetId, Target> targets_;
    std::set<std::pair<std::int64_t, TargetId>> due_;
    QTimer* timer_;
    TargetId lastTarget_ = 0;
};
