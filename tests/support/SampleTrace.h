#pragma once

#include "monitor/HopTable.h"
#include "monitor/TraceRecord.h"

// A trace of 20 rounds to "cible.test" for the route window's tests: hop 1 moves from 192.0.2.1 to
// 192.0.2.11 at round 11; hop 2 never answers; hop 3 shares two paths; the destination at hop 4 loses
// every fourth probe, where the loss starts.
inline TraceRecord sampleTrace()
{
    const auto answered = [](int ttl, const char* responder, int rttMs, bool destination = false) {
        return HopProbe{ttl, true, QString::fromLatin1(responder), rttMs * 1000, destination};
    };
    HopTable table;
    const QDateTime started(QDate(2026, 3, 1), QTime(12, 0, 5));
    for (int round = 1; round <= 20; ++round) {
        TraceRound probes{round, started.addSecs(round - 1), {}};
        probes.probes.push_back(answered(1, round <= 10 ? "192.0.2.1" : "192.0.2.11", 1));
        probes.probes.push_back({2, false, {}, -1, false});
        probes.probes.push_back(answered(3, round % 2 ? "192.0.2.3" : "192.0.2.33", 3));
        if (round % 4 == 0)
            probes.probes.push_back({4, false, {}, -1, false});
        else
            probes.probes.push_back(answered(4, "192.0.2.4", 4, true));
        table.addRound(probes);
    }
    return {QStringLiteral("cible.test"), started, table.rounds(), table.rows(), table.routeChanges()};
}
