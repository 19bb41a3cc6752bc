#pragma once

#include "platform/EchoSocket.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

class QSocketNotifier;
class QTimer;

// Sends echo probes to any number of targets at once and reports each one's outcome as a plain value.
// Everything runs on the thread's event loop: the sockets (one per address family) are watched by
// notifiers, and one timer stands at the earliest deadline. No call waits.

using ProbeId = std::uint64_t; // 0 is no probe

struct ProbeRequest {
    platform::HostAddress target;
    QByteArray data;             // the echo's data, sent as it is
    std::uint8_t ttl = 64;       // time to live, or hop limit
    std::uint8_t tos = 0;
    bool dontFragment = false;
    int timeoutMs = 4000;
};

enum class ProbeOutcome : std::uint8_t {
    Answered, // the target's echo reply
    Error,    // an ICMP error about the probe (time exceeded, unreachable...), from responder
    TimedOut, // nothing within the timeout
};

struct ProbeResult {
    ProbeId probe = 0;
    platform::HostAddress target;
    std::uint16_t sequence = 0;
    std::uint8_t ttl = 0;                 // the probe's
    std::int64_t sentAtNs = 0;            // realtime, when it went
    ProbeOutcome outcome = ProbeOutcome::TimedOut;
    platform::IpStatus status = platform::IpStatus::IP_REQ_TIMED_OUT;
    std::int64_t rttUs = -1;              // from the kernel's receive stamp; -1 when nothing came
    platform::HostAddress responder;      // who answered (the router of a time-exceeded); the target's
                                          // family's zero address when nothing came
    std::uint16_t dataSize = 0;           // of the reply
    std::uint8_t replyTtl = 0;            // of the reply's IP header, when the socket gives it
};

// The answer to a send: the probe in flight, or why none could go.
struct ProbeSent {
    ProbeId probe = 0;
    platform::IpStatus status = platform::IpStatus::IP_SUCCESS;
    explicit operator bool() const { return probe != 0; }
};

class ProbeEngine : public QObject {
    Q_OBJECT
public:
    explicit ProbeEngine(QObject* parent = nullptr);
    ~ProbeEngine() override;

    // Sends at once. A probe that goes ends in exactly one finished(), from the event loop, unless it
    // is abandoned first; one that cannot go (no socket, an address this host cannot send to) gives its
    // status here and nothing later.
    ProbeSent send(const ProbeRequest& request);
    // Forgets the probe: nothing more is reported of it, and an answer to it counts as unmatched.
    void abandon(ProbeId probe);

    int inFlight() const { return int(probes_.size()); }
    // Answers bearing our identifier that matched no probe in flight: late, duplicated, of another
    // sequence, source or data.
    std::uint64_t unmatchedAnswers() const { return unmatched_; }

signals:
    void finished(const ProbeResult& result);

private:
    struct Family;
    struct Probe {
        ProbeRequest request;
        ProbeResult result;
        std::int64_t deadlineNs; // monotonic
    };

    Family* familyFor(platform::AddressFamily family);
    std::uint16_t nextSequence(Family& family);
    void readAnswers(Family& family, int atMost);
    static bool matches(const Probe& probe, const platform::EchoAnswer& answer);
    void finish(ProbeId probe, const platform::ReceivedAnswer* received);
    void expire();
    void armTimer();
    void forget(std::unordered_map<ProbeId, Probe>::iterator probe);

    std::unique_ptr<Family> families_[2];
    std::unordered_map<ProbeId, Probe> probes_;
    std::set<std::pair<std::int64_t, ProbeId>> deadlines_;
    QTimer* timer_;
    std::int64_t armedForNs_ = 0; // the deadline the timer stands at, while it is active
    ProbeId lastProbe_ = 0;
    std::uint64_t unmatched_ = 0;
};
