#pragma once

#include "engine/ProbeEngine.h"
#include "monitor/HopTable.h"
#include "platform/HostAddress.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <deque>
#include <map>

class QTimer;

// Traces the path to one address: a round of echo probes a second with TTL 1 upwards, folded into a
// hop table, and a direct ping of every hop found every 5 s. Each TTL goes out at most once a round,
// so that a router is never asked more than once a second; beyond the TTL where the destination
// answers nothing is sent. Rounds overlap when a probe waits for its time-out; each goes into the table
// whole, in the order they began.
class RouteTracer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTtl = 30;
    static constexpr int RoundIntervalMs = 1000;
    static constexpr int DirectPingIntervalMs = 5000;
    static constexpr int ProbeTimeoutMs = 4000;
    // Rounds in a row without an answer from the destination, after which the whole range is probed
    // again, in case the path got longer.
    static constexpr int RoundsBeforeFullRange = 5;

    explicit RouteTracer(QObject* parent = nullptr);
    ~RouteTracer() override;

    // Starts afresh towards destination: the table and the route changes begin empty.
    void start(const platform::HostAddress& destination);
    // No probe goes any more, the probes in flight are forgotten; the table stays.
    void stop();
    bool running() const;

    const HopTable& table() const { return table_; }
    const QDateTime& started() const { return started_; }

signals:
    // A probe at ttl came back or timed out; sentAtMs is its send time, realtime.
    void probed(int ttl, const HopProbe& probe, std::int64_t sentAtMs);
    // A round went into the table.
    void roundAdded();
    // No echo socket could be opened: the trace stopped. status is the engine's.
    void refused(platform::IpStatus status);

private:
    struct Round {
        TraceRound trace;
        int outstanding = 0;
    };

    void sendRound();
    void sendDirectPings();
    void probeFinished(const ProbeResult& result);
    void takeCompleteRounds();
    int highestTtl() const;
    ProbeSent send(int ttl, const platform::HostAddress& target);
    void refuse(platform::IpStatus status);

    ProbeEngine* engine_;
    QTimer* roundTimer_;
    QTimer* directTimer_;
    platform::HostAddress destination_;
    HopTable table_;
    QDateTime started_;
    std::deque<Round> rounds_;                       // pending, oldest first
    std::map<ProbeId, std::int64_t> roundOfProbe_;    // probe -> round number
    std::map<ProbeId, int> directPings_;             // probe -> ttl
    std::int64_t nextRound_ = 1;
    int destinationTtl_ = 0;       // where the destination last answered, 0 before
    int roundsWithoutDestination_ = 0;
};
