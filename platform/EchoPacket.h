#pragma once

#include "platform/IcmpLibrary.h"
#include "platform/IcmpLibraryPacket.h"

#include <cstdint>

// What one message read from an echo socket says, before anyone knows which probe it may answer:
// pure functions of its bytes, so that any packet a network can deliver is safe to hand them.
namespace platform {

struct EchoAnswer {
    enum class Kind : std::uint8_t {
        Reply, // an echo reply
        Error, // an ICMP error about an echo request, or the kernel's own error about a send
        Ignore // anything else: damaged, cut short, about another kind of packet
    };
    Kind kind = Kind::Ignore;
    std::uint16_t identifier = 0; // host byte order, of the reply or of the request an error quotes
    std::uint16_t sequence = 0;   // host byte order, likewise
    HostAddress target;           // where the request went: a reply's sender, the destination an error quotes
    HostAddress responder;        // who sent the answer (the router of a time-exceeded)
    IpStatus status = IpStatus::IP_SUCCESS; // of an Error
    Bytes data;                   // a Reply's data, inside the bytes parsed
    std::uint8_t ttl = 0;         // of the reply's IP header, when the bytes carried it
    std::uint8_t tos = 0;
    std::uint8_t flags = 0;
};

// The IP_STATUS of an error the kernel gives for a send of ours (an errno).
IpStatus statusOfSendError(int error);

// A whole IPv4 packet, as a raw ICMP socket reads it.
EchoAnswer parseIcmpPacket(Bytes packet);
// An ICMP message alone, as a datagram ping socket reads it, from the sender given.
EchoAnswer parseIcmpMessage(Bytes message, const HostAddress& from);
// An ICMPv6 message, as both ICMPv6 sockets read it, from the sender given.
EchoAnswer parseIcmp6Message(Bytes message, const HostAddress& from);
// A message of a datagram socket's error queue: the request as it was sent (its ICMP or ICMPv6 message),
// the destination it was sent to, and the error's control data (IP_RECVERR / IPV6_RECVERR: the extended
// error and, after it, the address of who reported it).
EchoAnswer parseQueuedError(Bytes request, const HostAddress& destination, Bytes errorControl);

} // namespace platform
