/*
 * Sends echo probes without waiting and reports each one's end as a value. send opens the address
 * family's socket at its first use, picks a free 16-bit sequence, sends, and records the probe in
 * three indexes: probes_ by id, the family's bySequence, and deadlines_. forget is the only place
 * that removes entries, and it keeps all three in step. Answers reach readAnswers through the
 * family's notifier and are matched by identifier, sequence, source and data. The single-shot
 * timer runs expire at the earliest deadline; expire first drains pending answers, then ends
 * overdue probes as timed out.
 */
#include "engine/ProbeEngine.h"

#include "platform/Service.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

std::int64_t monotonicNs()
{
    // The steady clock keeps deadlines unaffected by changes to the wall clock; send times come
    // from the socket instead.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool sameHost(const platform::HostAddress& a, const platform::HostAddress& b)
{
    // An address of one family never equals one of the other family, even when the bytes agree.
    return a.family == b.family && a.bytes == b.bytes;
}

platform::HostAddress noAddress(platform::AddressFamily family)
{
    platform::HostAddress address;
    address.family = family;
    return address;
}

// A socket's readiness can bring many messages; past this many the event loop gets its turn first.
constexpr int MessagesPerWakeUp = 256;

} // namespace

// Per-family state. bySequence finds the probe an answer belongs to, and it also keeps
// nextSequence from reusing a sequence that is still in flight.
struct ProbeEngine::Family {
    std::unique_ptr<platform::EchoSocket> socket;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unordered_map<std::uint16_t, ProbeId> bySequence;
    std::uint16_t lastSequence = 0;
};

ProbeEngine::ProbeEngine(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ProbeEngine::expire);
}

ProbeEngine::~ProbeEngine() = default;

ProbeEngine::Family* ProbeEngine::familyFor(platform::AddressFamily family)
{
    std::unique_ptr<Family>& slot = families_[family == platform::AddressFamily::IPv6 ? 1 : 0];
    if (slot)
        return slot->socket ? slot.get() : nullptr;
    // Opened at its first probe, tried once: a station without IPv6 probes IPv4 hosts all the same.
    slot = std::make_unique<Family>();
    slot->socket = platform::Service<platform::EchoSockets>::current().open(family);
    if (!slot->socket)
        return nullptr;
    // Sequences start anywhere, so that two engines' probes to one host differ even on raw sockets.
    slot->lastSequence = std::uint16_t(slot->socket->identifier() * 257u);
    slot->notifier = std::make_unique<QSocketNotifier>(slot->socket->descriptor(), QSocketNotifier::Read);
    Family* opened = slot.get();
    connect(opened->notifier.get(), &QSocketNotifier::activated, this,
            [this, opened] { readAnswers(*opened, MessagesPerWakeUp); });
    return opened;
}

std::uint16_t ProbeEngine::nextSequence(Family& family)
{
    // Past 65535 the sequence starts again at 0, skipping any that a probe still in flight holds.
    do
        ++family.lastSequence;
    while (family.bySequence.contains(family.lastSequence));
    return family.lastSequence;
}

ProbeSent ProbeEngine::send(const ProbeRequest& request)
{
    Family* family = familyFor(request.target.family);
    if (family == nullptr)
        return {0, platform::IpStatus::IP_GENERAL_FAILURE};
    if (family->bySequence.size() > 0xFFFF)
        return {0, platform::IpStatus::IP_NO_RESOURCES};
    const std::uint16_t sequence = nextSequence(*family);
    std::int64_t sentNs = 0;
    const platform::IpStatus status = family->socket->send(
        request.target, sequence,
        platform::Bytes(reinterpret_cast<const unsigned char*>(request.data.constData()), std::size_t(request.data.size())),
        {request.ttl, request.tos, request.dontFragment}, sentNs);
    // A failed send records nothing; its sequence is simply skipped.
    if (status != platform::IpStatus::IP_SUCCESS)
        return {0, status};

    const ProbeId id = ++lastProbe_;
    // A negative timeout counts as 0; a timeout of 4000 ms gives a deadline 4,000,000,000 ns from
    // now.
    Probe probe{request, {}, monotonicNs() + std::int64_t(std::max(request.timeoutMs, 0)) * 1'000'000};
    probe.result.probe = id;
    probe.result.target = request.target;
    probe.result.sequence = sequence;
    probe.result.ttl = request.ttl;
    probe.result.sentAtNs = sentNs;
    probe.result.responder = noAddress(request.target.family);
    probes_.emplace(id, std::move(probe));
    family->bySequence.emplace(sequence, id);
    // The deadline is read back from the map because probe has been moved into it.
    const std::int64_t deadlineNs = probes_.at(id).deadlineNs;
    // The key pairs the deadline with the id, so probes that share a deadline are kept apart and
    // ordered by id.
    deadlines_.emplace(deadlineNs, id);
    // The timer is moved only when this deadline comes before the one it already stands at.
    if (!timer_->isActive() || deadlineNs < armedForNs_)
        armTimer();
    return {id, platform::IpStatus::IP_SUCCESS};
}

void ProbeEngine::abandon(ProbeId probe)
{
    const auto found = probes_.find(probe);
    if (found == probes_.end())
        return;
    forget(found);
}

void ProbeEngine::forget(std::unordered_map<ProbeId, Probe>::iterator probe)
{
    Family& family = *families_[probe->second.request.target.family == platform::AddressFamily::IPv6 ? 1 : 0];
    family.bySequence.erase(probe->second.result.sequence);
    deadlines_.erase({probe->second.deadlineNs, probe->first});
    probes_.erase(probe);
}

void ProbeEngine::readAnswers(Family& family, int atMost)
{
    // A slot of finished() may delete the engine; QPointer shows that, and the loop then stops
    // touching members.
    const QPointer<ProbeEngine> alive(this);
    platform::ReceivedAnswer received;
    for (int read = 0; read < atMost && family.socket->receive(received); ++read) {
        // A raw socket sees every program's echoes: only our identifier concerns us.
        if (received.answer.kind == platform::EchoAnswer::Kind::Ignore ||
            received.answer.identifier != family.socket->identifier())
            continue;
        const auto bySequence = family.bySequence.find(received.answer.sequence);
        const auto probe = bySequence == family.bySequence.end() ? probes_.end() : probes_.find(bySequence->second);
        if (probe == probes_.end() || !matches(probe->second, received.answer)) {
            // An answer with a known sequence but the wrong source or data is counted here as
            // well.
            ++unmatched_;
            continue;
        }
        finish(probe->first, &received);
        if (!alive)
            return;
    }
}

bool ProbeEngine::matches(const Probe& probe, const platform::EchoAnswer& answer)
{
    if (!sameHost(answer.target, probe.request.target))
        return false;
    // Error answers are matched on the host alone; a reply must also carry exactly the data sent,
    // at the same length.
    if (answer.kind == platform::EchoAnswer::Kind::Error)
        return true;
    const platform::Bytes sent(reinterpret_cast<const unsigned char*>(probe.request.data.constData()),
                               std::size_t(probe.request.data.size()));
    return std::equal(answer.data.begin(), answer.data.end(), sent.begin(), sent.end());
}

void ProbeEngine::finish(ProbeId id, const platform::ReceivedAnswer* received)
{
    const auto probe = probes_.find(id);
    // The result is copied before forget erases the entry that holds it.
    ProbeResult result = probe->second.result;
    forget(probe);
    if (received) {
        const platform::EchoAnswer& answer = received->answer;
        const bool reply = answer.kind == platform::EchoAnswer::Kind::Reply;
        result.outcome = reply ? ProbeOutcome::Answered : ProbeOutcome::Error;
        result.status = reply ? platform::IpStatus::IP_SUCCESS : answer.status;
        // Without a receive stamp the current realtime clock is used. For example, sent at
        // 1,000,000,000 ns and arrived at 1,002,500,000 ns gives rttUs 2500; a negative difference
        // is clamped to 0.
        const std::int64_t arrivedNs = received->receivedNs ? received->receivedNs : platform::realtimeNowNs();
        result.rttUs = std::max<std::int64_t>(0, (arrivedNs - result.sentAtNs) / 1000);
        // A kernel's own error (a path MTU it learnt) names no one.
        if (answer.responder.bytes != platform::HostAddress{}.bytes || reply)
            result.responder = answer.responder;
        result.dataSize = std::uint16_t(answer.data.size());
        result.replyTtl = answer.ttl;
    }
    // With no answer, the result keeps its defaults: TimedOut, IP_REQ_TIMED_OUT and rttUs -1.
    emit finished(result);
}

void ProbeEngine::expire()
{
    const QPointer<ProbeEngine> alive(this);
    // Answers the event loop has not handed over yet are no time-outs, however many wait.
    for (const std::unique_ptr<Family>& family : families_) {
        if (family && family->socket)
            readAnswers(*family, std::numeric_limits<int>::max());
        if (!alive)
            return;
    }
    // Due probes end in deadline order, and the clock is read again at each step.
    while (!deadlines_.empty() && deadlines_.begin()->first <= monotonicNs()) {
        finish(deadlines_.begin()->second, nullptr);
        if (!alive)
            return;
    }
    armTimer();
}

// The timer stays where it is when the probe it stands for ends otherwise: it then finds nothing due
// and moves on to the next deadline, which costs less than moving it at every answer.
void ProbeEngine::armTimer()
{
    if (deadlines_.empty()) {
        timer_->stop();
        return;
    }
    armedForNs_ = deadlines_.begin()->first;
    const std::int64_t remainingNs = armedForNs_ - monotonicNs();
    // The delay is rounded up to whole milliseconds so the timer never fires early: 1.2 ms left
    // gives 2, and past deadlines give 0.
    timer_->start(int(std::clamp<std::int64_t>((remainingNs + 999'999) / 1'000'000, 0, 1 << 30)));
}
