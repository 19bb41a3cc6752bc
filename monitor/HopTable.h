#pragma once

#include "records/RecordStats.h"
#include "records/RunningFigures.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The outcome of one probe of a trace, sent with a limited TTL.
struct HopProbe {
    int ttl = 0;
    bool answered = false;
    QString responder;             // the address that answered, of either family
    std::int64_t rttUs = -1;       // -1 unanswered
    bool fromDestination = false;  // the answer came from the traced host itself
};

// The probes of one round, TTL 1 upwards, in any order; the round started at `at`.
struct TraceRound {
    std::int64_t number = 0;
    QDateTime at;
    std::vector<HopProbe> probes;
};

// An address that answered at a hop, and how many of the hop's answers it gave.
struct Responder {
    QString address;
    std::int64_t answers = 0;

    bool operator==(const Responder&) const = default;
};

// What one TTL of the path shows: its responders (more than one where several paths share the hop),
// the figures of its probes in ms, the latest probe, and its direct pings.
struct HopRow {
    int ttl = 0;
    std::vector<Responder> responders; // in the order they first answered
    RecordStats figures;               // sent, received, loss and times of the probes at this TTL
    std::optional<std::int64_t> latestRttUs; // none when the latest probe went unanswered
    std::int64_t directSent = 0;
    std::int64_t directReceived = 0;
    bool destination = false; // the traced host answers at this TTL: the path ends here

    std::optional<double> directLossPercent() const;
    // "192.0.2.1", or every responder with its share of the answers where there are several:
    // "192.0.2.2 (75 %), 192.0.2.3 (25 %)"; empty when none answered.
    QString addressText() const;

    bool operator==(const HopRow&) const = default;
};

// A hop whose answers moved for good from one set of addresses to another, from the round `round`
// that began at `at`.
struct RouteChange {
    QDateTime at;
    std::int64_t round = 0;
    int hop = 0;
    QStringList oldAddresses;
    QStringList newAddresses;

    bool operator==(const RouteChange&) const = default;
};

// The hops of a traced path, folded round by round from the probes' outcomes: one row per TTL up to
// the destination, and the route changes seen so far.
//
// A round ends at the destination: probes beyond the TTL where the traced host answered are not taken,
// and nor, in a round where it did not answer, are probes beyond the TTL where it last answered. Rows
// beyond that TTL are dropped when the path gets shorter.
//
// A route change at a hop: after the hop's addresses have answered ConfirmingRounds rounds, an address
// never seen there answers ConfirmingRounds answered rounds in a row while none of the old ones does.
// An old address answering in between makes the new ones members of the hop (several paths sharing it),
// so a hop whose answers alternate between paths never counts as changed. At a change the hop's
// figures, responders and direct pings start afresh from the first round of the new path.
class HopTable {
public:
    static constexpr int ConfirmingRounds = 8;

    void addRound(const TraceRound& round);
    // A direct ping of the hop at ttl, answered or not.
    void addDirectPing(int ttl, bool answered);

    std::vector<HopRow> rows() const;
    const std::vector<RouteChange>& routeChanges() const { return changes_; }
    std::int64_t rounds() const { return rounds_; }

private:
    struct Hop {
        std::vector<Responder> responders;
        RunningFigures figures;
        std::optional<std::int64_t> latestRttUs;
        std::int64_t directSent = 0;
        std::int64_t directReceived = 0;
        // The addresses known to answer here, and in how many rounds one of them did.
        QStringList members;
        std::int64_t memberRounds = 0;
        // The probes since an address never seen here answered, while the old ones have not.
        std::vector<HopProbe> candidateProbes;
        QStringList candidates;
        std::int64_t candidateRounds = 0;
        std::int64_t candidatesSinceRound = 0;
        QDateTime candidatesSince;
    };

    static void fold(Hop& hop, const HopProbe& probe);
    void watchForChange(Hop& hop, const HopProbe& probe, const TraceRound& round);
    void changeRoute(Hop& hop, int ttl);

    std::vector<Hop> hops_; // hops_[ttl - 1]
    std::vector<RouteChange> changes_;
    int destinationTtl_ = 0; // 0 until the traced host has answered
    std::int64_t rounds_ = 0;
};
