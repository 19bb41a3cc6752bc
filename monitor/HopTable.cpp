/*
 * Folds trace rounds into one Hop per TTL. addRound trims the table to the TTL where the traced
 * host answered. It then hands each accepted probe to fold, which updates figures and responder
 * tallies, and to watchForChange, which tracks member and candidate addresses. After
 * ConfirmingRounds answered candidate probes, changeRoute logs a RouteChange and rebuilds the hop
 * from them. rows() snapshots every hop, and addDirectPing counts pings only for hops already
 * present.
 */
#include "monitor/HopTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MaxTtl = 255;

// The lowest TTL at which the traced host answered in the round, 0 when it did not.
int destinationTtl(const TraceRound& round)
{
    // Answers at TTL 9 and 7 give 7; TTLs below 1 are skipped, so 0 still means no answer.
    int lowest = 0;
    for (const HopProbe& probe : round.probes)
        if (probe.answered && probe.fromDestination && probe.ttl >= 1 && (lowest == 0 || probe.ttl < lowest))
            lowest = probe.ttl;
    return lowest;
}

} // namespace

std::optional<double> HopRow::directLossPercent() const
{
    if (directSent == 0)
        return std::nullopt;
    // 20 sent and 15 received give 25.0.
    return 100.0 * double(directSent - directReceived) / double(directSent);
}

QString HopRow::addressText() const
{
    // No responders give an empty join. Every tallied responder has at least one answer, so the
    // total below is never zero, and 3 and 1 answers show 75 % and 25 %.
    if (responders.size() == 1)
        return responders.front().address;
    std::int64_t answers = 0;
    for (const Responder& responder : responders)
        answers += responder.answers;
    QStringList shares;
    for (const Responder& responder : responders)
        shares << QStringLiteral("%1 (%2\u00a0%)")
                      .arg(responder.address)
                      .arg(std::lround(100.0 * double(responder.answers) / double(answers)));
    return shares.join(QStringLiteral(", "));
}

void HopTable::addRound(const TraceRound& round)
{
    ++rounds_;
    if (const int reached = destinationTtl(round); reached > 0) {
        destinationTtl_ = reached;
        // With the destination at 8 and 12 hops stored, TTLs 9 to 12 are erased.
        if (hops_.size() > std::size_t(reached))
            hops_.erase(hops_.begin() + reached, hops_.end());
    }
    const int end = destinationTtl_ > 0 ? destinationTtl_ : MaxTtl;
    for (const HopProbe& probe : round.probes) {
        if (probe.ttl < 1 || probe.ttl > end)
            continue;
        // Growing to the probe's TTL leaves empty hops at lower TTLs that have no probe yet.
        if (hops_.size() < std::size_t(probe.ttl))
            hops_.resize(std::size_t(probe.ttl));
        Hop& hop = hops_[std::size_t(probe.ttl - 1)];
        fold(hop, probe);
        // When this probe completes a change it is already in candidateProbes, so the rebuild
        // folds it into the fresh hop.
        watchForChange(hop, probe, round);
    }
}

void HopTable::addDirectPing(int ttl, bool answered)
{
    // Pings beyond the stored hops are dropped rather than creating rows.
    if (ttl < 1 || std::size_t(ttl) > hops_.size())
        return;
    Hop& hop = hops_[std::size_t(ttl - 1)];
    ++hop.directSent;
    if (answered)
        ++hop.directReceived;
}

std::vector<HopRow> HopTable::rows() const
{
    std::vector<HopRow> rows;
    rows.reserve(hops_.size());
    for (std::size_t i = 0; i < hops_.size(); ++i) {
        const Hop& hop = hops_[i];
        HopRow row;
        row.ttl = int(i + 1);
        row.responders = hop.responders;
        row.figures = hop.figures.figures();
        row.latestRttUs = hop.latestRttUs;
        row.directSent = hop.directSent;
        row.directReceived = hop.directReceived;
        row.destination = row.ttl == destinationTtl_;
        rows.push_back(std::move(row));
    }
    return rows;
}

void HopTable::fold(Hop& hop, const HopProbe& probe)
{
    if (!probe.answered) {
        // The row then shows no latest time until the next answer.
        hop.figures.add(0, true);
        hop.latestRttUs.reset();
        return;
    }
    const std::int64_t rttUs = std::max<std::int64_t>(probe.rttUs, 0);
    // Whole milliseconds, truncated, as every figure of a run.
    hop.figures.add(std::uint32_t(std::min<std::int64_t>(rttUs / 1000, UINT32_MAX)), false);
    hop.latestRttUs = rttUs;
    const auto known = std::find_if(hop.responders.begin(), hop.responders.end(),
                                    [&](const Responder& responder) { return responder.address == probe.responder; });
    if (known != hop.responders.end())
        ++known->answers;
    else
        hop.responders.push_back({probe.responder, 1});
}

void HopTable::watchForChange(Hop& hop, const HopProbe& probe, const TraceRound& round)
{
    if (!probe.answered) {
        // Lost probes are kept only while a candidacy is open, so the rebuild after a change
        // replays them too.
        if (!hop.candidates.isEmpty())
            hop.candidateProbes.push_back(probe);
        return;
    }
    if (hop.members.contains(probe.responder)) {
        ++hop.memberRounds;
        // The new addresses answered between the old ones: one more path through this hop.
        hop.members += hop.candidates;
        hop.candidates.clear();
        hop.candidateProbes.clear();
        hop.candidateRounds = 0;
        return;
    }
    if (hop.memberRounds < ConfirmingRounds) {
        // Still learning which addresses answer here.
        hop.members << probe.responder;
        ++hop.memberRounds;
        return;
    }
    if (hop.candidates.isEmpty()) {
        hop.candidatesSinceRound = round.number;
        hop.candidatesSince = round.at;
    }
    if (!hop.candidates.contains(probe.responder))
        hop.candidates << probe.responder;
    hop.candidateProbes.push_back(probe);
    // Only answered probes from non-members reach this count.
    if (++hop.candidateRounds == ConfirmingRounds)
        changeRoute(hop, probe.ttl);
}

void HopTable::changeRoute(Hop& hop, int ttl)
{
    changes_.push_back({hop.candidatesSince, hop.candidatesSinceRound, ttl, hop.members, hop.candidates});
    // The probes are moved out before the hop is replaced; the fresh hop starts past learning and
    // with no direct pings.
    const std::vector<HopProbe> newPath = std::move(hop.candidateProbes);
    Hop fresh;
    fresh.members = hop.candidates;
    fresh.memberRounds = hop.candidateRounds;
    hop = std::move(fresh);
    for (const HopProbe& probe : newPath)
        fold(hop, probe);
}
