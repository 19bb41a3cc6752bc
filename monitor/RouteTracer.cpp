/*
 * Drives a trace. Two timers fire sendRound every second and sendDirectPings every five seconds,
 * and both hand echo requests to the ProbeEngine, whose finished signal comes back to
 * probeFinished. Round probes are tracked in roundOfProbe_ by round number and counted down in
 * their Round's outstanding. takeCompleteRounds moves finished rounds from the front of rounds_
 * into table_, so the table gets them in send order even when a later round finishes first. Direct
 * pings are tracked apart in directPings_ and go straight to the table, and start resets all state
 * while stop empties the maps so late results are dropped.
 */
#include "monitor/RouteTracer.h"

#include "platform/WinSock.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int EchoDataBytes = 56;
constexpr std::uint8_t DirectPingTtl = 64;

// The responder that gave most of the hop's answers.
QString mainResponder(const HopRow& row)
{
    // max_element returns the first of equal maxima, so on a tie the responder listed earlier
    // wins; with no responders it yields end and the result is an empty string.
    const auto most = std::max_element(row.responders.begin(), row.responders.end(),
                                       [](const Responder& a, const Responder& b) { return a.answers < b.answers; });
    return most == row.responders.end() ? QString() : most->address;
}

} // namespace

RouteTracer::RouteTracer(QObject* parent)
    : QObject(parent), engine_(new ProbeEngine(this)), roundTimer_(new QTimer(this)), directTimer_(new QTimer(this))
{
    // Precise, so that a round never comes early: no router is asked twice within a second.
    roundTimer_->setTimerType(Qt::PreciseTimer);
    roundTimer_->setInterval(RoundIntervalMs);
    directTimer_->setInterval(DirectPingIntervalMs);
    connect(roundTimer_, &QTimer::timeout, this, &RouteTracer::sendRound);
    connect(directTimer_, &QTimer::timeout, this, &RouteTracer::sendDirectPings);
    connect(engine_, &ProbeEngine::finished, this, &RouteTracer::probeFinished);
}

RouteTracer::~RouteTracer() = default;

void RouteTracer::start(const platform::HostAddress& destination)
{
    // Stopping first abandons the probes of an earlier trace, so their late results find no entry
    // in either map and are dropped.
    stop();
    destination_ = destination;
    table_ = HopTable();
    started_ = QDateTime::currentDateTime();
    rounds_.clear();
    nextRound_ = 1;
    destinationTtl_ = 0;
    roundsWithoutDestination_ = 0;
    // The timers start before the first round so that a refusal in that round, which calls stop,
    // stops them too; started after it, they would keep firing.
    roundTimer_->start();
    directTimer_->start();
    // The first round goes out at once instead of a second later.
    sendRound();
}

void RouteTracer::stop()
{
    roundTimer_->stop();
    directTimer_->stop();
    for (const auto& [probe, round] : roundOfProbe_)
        engine_->abandon(probe);
    for (const auto& [probe, ttl] : directPings_)
        engine_->abandon(probe);
    roundOfProbe_.clear();
    directPings_.clear();
    rounds_.clear();
}

bool RouteTracer::running() const
{
    return roundTimer_->isActive();
}

int RouteTracer::highestTtl() const
{
    // Until the destination has answered, or after five rounds in a row without its answer, TTLs 1
    // to 30 are probed; otherwise rounds stop at the TTL where it last answered, e.g. 1 to 12 when
    // it answered at 12.
    if (destinationTtl_ == 0 || roundsWithoutDestination_ >= RoundsBeforeFullRange)
        return MaxTtl;
    return destinationTtl_;
}

ProbeSent RouteTracer::send(int ttl, const platform::HostAddress& target)
{
    ProbeRequest request;
    request.target = target;
    request.data = QByteArray(EchoDataBytes, '\0');
    request.ttl = std::uint8_t(ttl);
    request.timeoutMs = ProbeTimeoutMs;
    return engine_->send(request);
}

void RouteTracer::sendRound()
{
    Round round;
    round.trace.number = nextRound_++;
    round.trace.at = QDateTime::currentDateTime();
    const int highest = highestTtl();
    for (int ttl = 1; ttl <= highest; ++ttl) {
        const ProbeSent sent = send(ttl, destination_);
        if (!sent) {
            // The engine's answer when it has no echo socket of the family at all.
            if (sent.status == platform::IpStatus::IP_GENERAL_FAILURE && ttl == 1) {
                refuse(sent.status);
                return;
            }
            // A probe that cannot go is a probe lost, as a pass that cannot be sent.
            round.trace.probes.push_back({ttl, false, {}, -1, false});
            continue;
        }
        roundOfProbe_.emplace(sent.probe, round.trace.number);
        ++round.outstanding;
    }
    rounds_.push_back(std::move(round));
    takeCompleteRounds();
}

void RouteTracer::sendDirectPings()
{
    // Destination rows are skipped, and each other row is pinged at its most frequent responder; a
    // row whose responder text gives no literal address gets no ping.
    for (const HopRow& row : table_.rows()) {
        if (row.destination)
            continue;
        const auto target = platform::literalAddress(mainResponder(row));
        if (!target)
            continue;
        ProbeRequest request;
        request.target = *target;
        request.data = QByteArray(EchoDataBytes, '\0');
        request.ttl = DirectPingTtl;
        request.timeoutMs = ProbeTimeoutMs;
        // A request the engine does not send is not tracked; the next tick tries that hop again.
        if (const ProbeSent sent = engine_->send(request))
            directPings_.emplace(sent.probe, row.ttl);
    }
}

void RouteTracer::probeFinished(const ProbeResult& result)
{
    // Direct pings are looked up first, because they count towards the hop's direct loss and
    // belong to no round.
    if (const auto direct = directPings_.find(result.probe); direct != directPings_.end()) {
        table_.addDirectPing(direct->second, result.outcome == ProbeOutcome::Answered);
        directPings_.erase(direct);
        return;
    }
    // An unknown id belongs to a trace since stopped or restarted and is ignored.
    const auto owner = roundOfProbe_.find(result.probe);
    if (owner == roundOfProbe_.end())
        return;
    const std::int64_t number = owner->second;
    roundOfProbe_.erase(owner);
    const auto round = std::find_if(rounds_.begin(), rounds_.end(),
                                    [number](const Round& r) { return r.trace.number == number; });
    if (round == rounds_.end())
        return;

    HopProbe probe;
    probe.ttl = result.ttl;
    // Any outcome but a time-out counts as answered, but only Answered marks the probe as from the
    // destination; other answers keep responder and RTT without ending the path.
    probe.answered = result.outcome != ProbeOutcome::TimedOut;
    if (probe.answered) {
        probe.responder = platform::addressText(result.responder);
        probe.rttUs = result.rttUs;
        probe.fromDestination = result.outcome == ProbeOutcome::Answered;
    }
    round->trace.probes.push_back(probe);
    --round->outstanding;
    // Integer division turns nanoseconds into milliseconds, e.g. 5'250'400'000 ns gives 5250 ms.
    emit probed(probe.ttl, probe, result.sentAtNs / 1'000'000);
    takeCompleteRounds();
}

void RouteTracer::takeCompleteRounds()
{
    bool added = false;
    // Only the front round is taken, so a finished round waits while an older one still has probes
    // out.
    while (!rounds_.empty() && rounds_.front().outstanding == 0) {
        const TraceRound& round = rounds_.front().trace;
        int reached = 0;
        // The lowest TTL at which the destination answered is kept, e.g. answers at 14 and 12 give
        // 12.
        for (const HopProbe& probe : round.probes)
            if (probe.fromDestination && (reached == 0 || probe.ttl < reached))
                reached = probe.ttl;
        if (reached > 0) {
            destinationTtl_ = reached;
            roundsWithoutDestination_ = 0;
        } else {
            ++roundsWithoutDestination_;
        }
        table_.addRound(round);
        rounds_.pop_front();
        added = true;
    }
    // One signal is emitted however many rounds went in.
    if (added)
        emit roundAdded();
}

void RouteTracer::refuse(platform::IpStatus status)
{
    // Stopping before the signal means a slot that restarts the trace is not undone afterwards.
    stop();
    emit refused(status);
}
