#pragma once

#include "monitor/HopTable.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>
#include <vector>

// A small model of a traced path for seeded simulations. Each hop has its addresses (several share
// the answers equally where paths split), the loss of the link that leads to it (probes on their way
// out), the share of its time-exceeded answers it holds back (a rate limit), or silence. The last hop is
// the destination: it answers every echo that reaches it. Direct pings are echoes: neither the rate
// limit nor the silence holds them back. One hop's addresses can change from a given round on.
struct ModelHop {
    QStringList addresses;
    double linkLoss = 0;
    double limited = 0;
    bool silent = false;
};

struct PathModel {
    std::vector<ModelHop> hops;
    int changedHop = 0; // from 1; 0 for a path that never changes
    std::int64_t changeRound = 0;
    QStringList changedAddresses;

    // A path of count hops 192.0.2.1, 192.0.2.2... with nothing wrong on it.
    static PathModel plain(int count)
    {
        PathModel model;
        for (int i = 1; i <= count; ++i)
            model.hops.push_back({{QStringLiteral("192.0.2.%1").arg(i)}});
        return model;
    }
};

class PathSimulation {
public:
    // Every fifth round, each hop is pinged directly too.
    static constexpr int DirectPingEvery = 5;

    PathSimulation(PathModel model, std::uint32_t seed) : model_(std::move(model)), random_(seed) {}

    TraceRound round(std::int64_t number)
    {
        TraceRound round;
        round.number = number;
        round.at = QDateTime(QDate(2026, 3, 1), QTime(12, 0)).addSecs(number);
        const int count = int(model_.hops.size());
        for (int ttl = 1; ttl <= count; ++ttl) {
            const ModelHop& hop = model_.hops[std::size_t(ttl - 1)];
            HopProbe probe;
            probe.ttl = ttl;
            probe.fromDestination = ttl == count;
            probe.answered = reaches(ttl) && (probe.fromDestination || (!hop.silent && !chance(hop.limited)));
            if (probe.answered) {
                const QStringList& addresses = addressesOf(ttl, number);
                probe.responder = addresses[qsizetype(uniform() * double(addresses.size()))];
                probe.rttUs = 1000 * ttl + std::int64_t(uniform() * 500);
            }
            round.probes.push_back(probe);
        }
        return round;
    }

    // Runs rounds 1 to count into the table.
    void run(HopTable& table, int count)
    {
        for (int number = 1; number <= count; ++number) {
            table.addRound(round(number));
            if (number % DirectPingEvery == 0)
                for (int ttl = 1; ttl <= int(model_.hops.size()); ++ttl)
                    table.addDirectPing(ttl, reaches(ttl));
        }
    }

private:
    // A uniform number in [0, 1), the same for a seed with every standard library.
    double uniform() { return double(random_()) / 4294967296.0; }
    bool chance(double share) { return uniform() < share; }

    bool reaches(int ttl)
    {
        bool through = true;
        for (int hop = 1; hop <= ttl; ++hop)
            through = !chance(model_.hops[std::size_t(hop - 1)].linkLoss) && through;
        return through;
    }

    const QStringList& addressesOf(int ttl, std::int64_t round) const
    {
        if (ttl == model_.changedHop && round >= model_.changeRound)
            return model_.changedAddresses;
        return model_.hops[std::size_t(ttl - 1)].addresses;
    }

    PathModel model_;
    std::mt19937 random_;
};
