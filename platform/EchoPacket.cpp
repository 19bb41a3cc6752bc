#include "platform/EchoPacket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <linux/icmpv6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t IpHeaderSize = sizeof(iphdr);
constexpr std::size_t Ip6HeaderSize = sizeof(ip6_hdr);

std::uint16_t readHost16(const unsigned char* bytes)
{
    return std::uint16_t(bytes[0] << 8 | bytes[1]);
}

HostAddress ipv4At(const unsigned char* bytes)
{
    std::uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return HostAddress::fromIpv4(address);
}

HostAddress ipv6At(const unsigned char* bytes)
{
    HostAddress address;
    address.family = AddressFamily::IPv6;
    std::copy(bytes, bytes + address.bytes.size(), address.bytes.begin());
    return address;
}

// The IPv4 header's length, 0 when the bytes are too short for the header they announce.
std::size_t ipHeaderSize(Bytes packet)
{
    if (packet.size() < IpHeaderSize || (packet[0] >> 4) != 4)
        return 0;
    const std::size_t size = std::size_t(packet[0] & 0x0F) * 4;
    return size >= IpHeaderSize && size <= packet.size() ? size : 0;
}

// The identifier and sequence of an echo request of the type given, at the start of message.
bool readEchoRequest(Bytes message, std::uint8_t type, EchoAnswer& answer)
{
    if (message.size() < IcmpHeaderSize || message[0] != type || message[1] != 0)
        return false;
    answer.identifier = readHost16(&message[4]);
    answer.sequence = readHost16(&message[6]);
    return true;
}

// What an error quotes: the IPv4 header of our request, then its first 8 bytes at least.
bool readQuoted4(Bytes quoted, EchoAnswer& answer)
{
    const std::size_t headerSize = ipHeaderSize(quoted);
    if (headerSize == 0 || quoted[9] != IPPROTO_ICMP)
        return false;
    answer.target = ipv4At(&quoted[16]);
    return readEchoRequest(quoted.subspan(headerSize), ICMP_ECHO, answer);
}

// An ICMPv6 error quotes the IPv6 header and, right after it (our requests carry no extension header),
// the echo request.
bool readQuoted6(Bytes quoted, EchoAnswer& answer)
{
    if (quoted.size() < Ip6HeaderSize || (quoted[0] >> 4) != 6 || quoted[6] != IPPROTO_ICMPV6)
        return false;
    answer.target = ipv6At(&quoted[offsetof(ip6_hdr, ip6_dst)]);
    return readEchoRequest(quoted.subspan(Ip6HeaderSize), ICMPV6_ECHO_REQUEST, answer);
}

bool isError4(std::uint8_t type)
{
    return type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED || type == ICMP_PARAMETERPROB ||
           type == ICMP_SOURCE_QUENCH;
}

bool isError6(std::uint8_t type)
{
    return type == ICMPV6_DEST_UNREACH || type == ICMPV6_PKT_TOOBIG || type == ICMPV6_TIME_EXCEED ||
           type == ICMPV6_PARAMPROB;
}

EchoAnswer parseMessage(Bytes message, const HostAddress& from, bool ipv6)
{
    EchoAnswer answer;
    answer.responder = from;
    if (message.size() < IcmpHeaderSize)
        return answer;
    const std::uint8_t type = message[0];
    const std::uint8_t code = message[1];
    if (type == (ipv6 ? ICMPV6_ECHO_REPLY : ICMP_ECHOREPLY)) {
        if (code != 0)
            return answer;
        answer.kind = EchoAnswer::Kind::Reply;
        answer.identifier = readHost16(&message[4]);
        answer.sequence = readHost16(&message[6]);
        answer.target = from;
        answer.data = message.subspan(IcmpHeaderSize);
    } else if (ipv6 ? isError6(type) : isError4(type)) {
        const Bytes quoted = message.subspan(IcmpHeaderSize);
        if (ipv6 ? readQuoted6(quoted, answer) : readQuoted4(quoted, answer)) {
            answer.kind = EchoAnswer::Kind::Error;
            answer.status = ipv6 ? statusOfIcmp6Error(type, code) : statusOfIcmpError(type, code);
        }
    }
    return answer;
}

HostAddress offenderOf(Bytes offender)
{
    sa_family_t family = 0;
    if (offender.size() < sizeof family)
        return {};
    std::memcpy(&family, offender.data(), sizeof family);
    if (family == AF_INET && offender.size() >= sizeof(sockaddr_in))
        return ipv4At(&offender[offsetof(sockaddr_in, sin_addr)]);
    if (family == AF_INET6 && offender.size() >= sizeof(sockaddr_in6))
        return ipv6At(&offender[offsetof(sockaddr_in6, sin6_addr)]);
    return {};
}

} // namespace

IpStatus statusOfSendError(int error)
{
    switch (error) {
    case ENETUNREACH: // no route to the destination's network (here: no default route)
        return IpStatus::IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH: // an unreachable route, or the neighbour did not answer
        return IpStatus::IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE: // more than an IP datagram holds, or more than the path's MTU with don't fragment
        return IpStatus::IP_PACKET_TOO_BIG;
    case ENOBUFS: // the device queue or the socket's send buffer is full
    case ENOMEM:
        return IpStatus::IP_NO_RESOURCES;
    case EACCES:        // a broadcast address
    case EINVAL:        // a link-local address without its interface, a multicast one
    case EADDRNOTAVAIL: // an address this host cannot send to
    case EDESTADDRREQ:
        return IpStatus::IP_BAD_DESTINATION;
    default: // EPERM (a firewall rule), ...: nothing more specific to say
        return IpStatus::IP_GENERAL_FAILURE;
    }
}

EchoAnswer parseIcmpPacket(Bytes packet)
{
    const std::size_t headerSize = ipHeaderSize(packet);
    if (headerSize == 0)
        return {};
    // What lies past the packet's own length is not part of it.
    const std::size_t totalSize = std::min<std::size_t>(packet.size(), readHost16(&packet[2]));
    if (totalSize < headerSize + IcmpHeaderSize)
        return {};
    const Bytes message = packet.subspan(headerSize, totalSize - headerSize);
    // The kernel hands a raw socket what it received before checking it: a damaged answer is no answer.
    if (internetChecksum(message) != 0)
        return {};
    EchoAnswer answer = parseIcmpMessage(message, ipv4At(&packet[12]));
    answer.ttl = packet[8];
    answer.tos = packet[1];
    answer.flags = (readHost16(&packet[6]) & IP_DF) ? IP_FLAG_DF : 0;
    return answer;
}

EchoAnswer parseIcmpMessage(Bytes message, const HostAddress& from)
{
    return parseMessage(message, from, false);
}

EchoAnswer parseIcmp6Message(Bytes message, const HostAddress& from)
{
    return parseMessage(message, from, true);
}

EchoAnswer parseQueuedError(Bytes request, const HostAddress& destination, Bytes errorControl)
{
    EchoAnswer answer;
    sock_extended_err error{};
    const bool ipv6 = destination.family == AddressFamily::IPv6;
    if (errorControl.size() < sizeof error ||
        !readEchoRequest(request, ipv6 ? ICMPV6_ECHO_REQUEST : ICMP_ECHO, answer))
        return {};
    std::memcpy(&error, errorControl.data(), sizeof error);
    answer.kind = EchoAnswer::Kind::Error;
    answer.target = destination;
    if (error.ee_origin == (ipv6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP)) {
        answer.status = ipv6 ? statusOfIcmp6Error(error.ee_type, error.ee_code)
                             : statusOfIcmpError(error.ee_type, error.ee_code);
        answer.responder = offenderOf(errorControl.subspan(sizeof error)); // SO_EE_OFFENDER
    } else {
        // The kernel's own error about the send (a path MTU it learnt, ...).
        answer.status = statusOfSendError(int(error.ee_errno));
    }
    return answer;
}

} // namespace platform
