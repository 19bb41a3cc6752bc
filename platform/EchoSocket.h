#pragma once

#include "platform/EchoPacket.h"
#include "platform/HostAddress.h"

#include <cstdint>
#include <memory>

// One echo socket of an address family, for many echo requests in flight at once: it never waits.
// Sending returns at once; whatever comes back is read when the descriptor says it is there, each
// message taken apart by the pure functions of EchoPacket.h and stamped with the kernel's receive time.
// Nothing that waits in it is ever thrown away unread: telling which probe an answer belongs to is the
// reader's business.
//
// On Linux: the unprivileged ICMP datagram socket where the system allows it (net.ipv4.ping_group_range),
// a raw ICMP socket (root or CAP_NET_RAW) as the fallback. On a datagram socket the ICMP errors come
// through the error queue (IP_RECVERR, IPV6_RECVERR), the address of who sent them included.
namespace platform {

struct EchoSendOptions {
    std::uint8_t ttl = 64; // the time to live, or the hop limit
    std::uint8_t tos = 0;  // type of service, or traffic class
    bool dontFragment = false;
};

struct ReceivedAnswer {
    EchoAnswer answer;         // its data points into the socket, until the next receive
    std::int64_t receivedNs = 0; // the kernel's receive stamp, realtime; 0 when it gave none
};

class EchoSocket {
public:
    virtual ~EchoSocket() = default;

    AddressFamily family() const { return family_; }
    // Readable (or in error) when messages wait to be received; for a QSocketNotifier.
    virtual int descriptor() const = 0;
    virtual bool isRaw() const = 0;
    // The identifier of every request this socket sends, host byte order.
    virtual std::uint16_t identifier() const = 0;

    // Sends one echo request. IP_SUCCESS, or why it could not go (IP_BAD_DESTINATION for an address this
    // host cannot send an echo to). sentNs: realtime, right before it went.
    virtual IpStatus send(const HostAddress& destination, std::uint16_t sequence, Bytes data,
                          const EchoSendOptions& options, std::int64_t& sentNs) = 0;
    // Reads the next message waiting, and once none is left, the next in the error queue. False when
    // nothing is left in either.
    virtual bool receive(ReceivedAnswer& received) = 0;

protected:
    explicit EchoSocket(AddressFamily family) : family_(family) {}

private:
    AddressFamily family_;
};

// Opens echo sockets; a platform service, so that a test can put sockets of its own in place.
class EchoSockets {
public:
    virtual ~EchoSockets() = default;

    // Null when this user may open no echo socket of that family.
    virtual std::unique_ptr<EchoSocket> open(AddressFamily family) = 0;
};

// The realtime clock, as the kernel stamps messages with it (ns).
std::int64_t realtimeNowNs();

} // namespace platform
