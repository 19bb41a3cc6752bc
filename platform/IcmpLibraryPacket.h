#pragma once

#include "platform/IcmpLibrary.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The ICMP echo library's packet work, apart from its sockets: building an echo request and telling
// what a received packet says about it, for ICMP and for ICMPv6. Pure functions of their bytes, so that any packet a network
// can deliver is safe to hand them.
namespace platform {

using Bytes = std::span<const unsigned char>;

constexpr std::size_t IcmpHeaderSize = 8;

// The internet checksum of bytes, in network byte order: 0 over a message whose checksum is right.
std::uint16_t internetChecksum(Bytes bytes);

// One echo request as it is sent, and what an answer to it must carry.
struct Probe {
    HostAddress destination;
    std::uint16_t identifier = 0;  // network byte order
    std::uint16_t sequence = 0;    // network byte order
    Bytes data;
};

// The whole ICMP message of the probe, checksum included.
std::vector<unsigned char> echoRequest(const Probe& probe);
// The whole ICMPv6 message of the probe. Its checksum covers the IPv6 addresses, which only the kernel
// knows for sure (the source): it is left 0 for the kernel to fill, as it does on every ICMPv6 socket.
std::vector<unsigned char> echoRequest6(const Probe& probe);

enum class PacketKind {
    Reply,  // the echo reply to the probe
    Stray,  // an echo reply, but to another request (a late or duplicate answer, another program's)
    Error,  // an ICMP error about the probe
    Ignore, // anything else: damaged, cut short, or about another packet
};

struct Classified {
    PacketKind kind = PacketKind::Ignore;
    IpStatus status = IpStatus::IP_SUCCESS; // of an Error
    HostAddress from;         // who sent the packet
    Bytes data;               // a Reply's data
    // Of the IP header, when the packet came with one.
    std::uint8_t ttl = 0;
    std::uint8_t tos = 0;
    std::uint8_t flags = 0;
};

// A whole IP packet, as a raw ICMP socket reads it.
Classified classifyPacket(Bytes packet, const Probe& probe);
// An ICMP message alone, as a datagram ping socket reads it, from the sender given.
Classified classifyMessage(Bytes message, const HostAddress& from, const Probe& probe);
// An ICMPv6 message, as both ICMPv6 sockets read it (without the IPv6 header; the kernel has checked its
// checksum), from the sender given.
Classified classifyMessage6(Bytes message, const HostAddress& from, const Probe& probe);

// Whether an ICMP (ICMPv6) message is the probe's echo request (its header: type, identifier and sequence).
bool isProbeRequest(Bytes message, const Probe& probe);
bool isProbeRequest6(Bytes message, const Probe& probe);

// The IP_STATUS of an ICMP (ICMPv6) error message; IP_GENERAL_FAILURE for a type that is no error of an
// echo. An ICMPv6 error gives the status of the ICMP error that means the same.
IpStatus statusOfIcmpError(std::uint8_t type, std::uint8_t code);
IpStatus statusOfIcmp6Error(std::uint8_t type, std::uint8_t code);

} // namespace platform
