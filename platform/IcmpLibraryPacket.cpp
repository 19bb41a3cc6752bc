#include "platform/IcmpLibraryPacket.h"

#include "platform/IcmpLibrary.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <linux/icmpv6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t IpHeaderSize = sizeof(iphdr); // without options
constexpr std::size_t Ip6HeaderSize = sizeof(ip6_hdr);

std::uint16_t readNet16(const unsigned char* bytes)
{
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint32_t readNet32(const unsigned char* bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Echo requests and replies share the header's identifier and sequence.
bool isEchoOfProbe(Bytes message, std::uint8_t type, const Probe& probe)
{
    return message.size() >= IcmpHeaderSize && message[0] == type && message[1] == 0 &&
           readNet16(&message[4]) == probe.identifier && readNet16(&message[6]) == probe.sequence;
}

// The IP packet's header length, 0 when the packet is too short for the header it announces.
std::size_t ipHeaderSize(Bytes packet)
{
    if (packet.size() < IpHeaderSize)
        return 0;
    const std::size_t size = std::size_t(packet[0] & 0x0F) * 4;
    return size >= IpHeaderSize && size <= packet.size() ? size : 0;
}

// An error carries the IP header and at least the first 8 bytes of the packet that caused it.
bool quotesProbe(Bytes quoted, const Probe& probe)
{
    const std::size_t headerSize = ipHeaderSize(quoted);
    return headerSize != 0 && quoted[9] == IPPROTO_ICMP && readNet32(&quoted[16]) == probe.destination.ipv4() &&
           isProbeRequest(quoted.subspan(headerSize), probe);
}

bool sameIpv6(const unsigned char* bytes, const HostAddress& address)
{
    return address.family == AddressFamily::IPv6 && std::equal(address.bytes.begin(), address.bytes.end(), bytes);
}

// An ICMPv6 error carries as much of the packet that caused it as fits: its IPv6 header and, right
// after it (our requests carry no extension header), the echo request.
bool quotesProbe6(Bytes quoted, const Probe& probe)
{
    return quoted.size() >= Ip6HeaderSize && (quoted[0] >> 4) == 6 && quoted[6] == IPPROTO_ICMPV6 &&
           sameIpv6(&quoted[offsetof(ip6_hdr, ip6_dst)], probe.destination) &&
           isProbeRequest6(quoted.subspan(Ip6HeaderSize), probe);
}

// One line of an error mapping: an ICMP type and code (AnyCode: every code not listed before), and the
// IP_STATUS it gives.
constexpr int AnyCode = -1;
struct ErrorStatus {
    std::uint8_t type;
    int code;
    IpStatus status;
};

constexpr std::array IcmpErrors = {
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_NET_UNREACH, IpStatus::IP_DEST_NET_UNREACHABLE},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_NET_UNKNOWN, IpStatus::IP_DEST_NET_UNREACHABLE},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_NET_ANO, IpStatus::IP_DEST_NET_UNREACHABLE},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_NET_UNR_TOS, IpStatus::IP_DEST_NET_UNREACHABLE},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_PROT_UNREACH, IpStatus::IP_DEST_PROT_UNREACHABLE},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, IpStatus::IP_DEST_PORT_UNREACHABLE},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, IpStatus::IP_PACKET_TOO_BIG},
    ErrorStatus{ICMP_DEST_UNREACH, ICMP_SR_FAILED, IpStatus::IP_BAD_ROUTE},
    // Host unreachable, and administratively prohibited (ICMP_PKT_FILTERED) with the other host codes.
    ErrorStatus{ICMP_DEST_UNREACH, AnyCode, IpStatus::IP_DEST_HOST_UNREACHABLE},
    ErrorStatus{ICMP_TIME_EXCEEDED, ICMP_EXC_FRAGTIME, IpStatus::IP_TTL_EXPIRED_REASSEM},
    ErrorStatus{ICMP_TIME_EXCEEDED, AnyCode, IpStatus::IP_TTL_EXPIRED_TRANSIT},
    ErrorStatus{ICMP_PARAMETERPROB, AnyCode, IpStatus::IP_PARAM_PROBLEM},
    ErrorStatus{ICMP_SOURCE_QUENCH, AnyCode, IpStatus::IP_SOURCE_QUENCH},
};

// Each ICMPv6 error gives the status of the ICMP error that says the same.
constexpr std::array Icmp6Errors = {
    ErrorStatus{ICMPV6_DEST_UNREACH, ICMPV6_NOROUTE, IpStatus::IP_DEST_NET_UNREACHABLE},
    ErrorStatus{ICMPV6_DEST_UNREACH, ICMPV6_PORT_UNREACH, IpStatus::IP_DEST_PORT_UNREACHABLE},
    // Address unreachable, administratively prohibited, beyond the source's scope, a policy or a
    // reject route: the host cannot be reached, as ICMP says for its host and filter codes.
    ErrorStatus{ICMPV6_DEST_UNREACH, AnyCode, IpStatus::IP_DEST_HOST_UNREACHABLE},
    ErrorStatus{ICMPV6_PKT_TOOBIG, AnyCode, IpStatus::IP_PACKET_TOO_BIG},
    ErrorStatus{ICMPV6_TIME_EXCEED, ICMPV6_EXC_FRAGTIME, IpStatus::IP_TTL_EXPIRED_REASSEM},
    ErrorStatus{ICMPV6_TIME_EXCEED, AnyCode, IpStatus::IP_TTL_EXPIRED_TRANSIT},
    ErrorStatus{ICMPV6_PARAMPROB, AnyCode, IpStatus::IP_PARAM_PROBLEM},
};

template <std::size_t Size>
const ErrorStatus* errorOf(const std::array<ErrorStatus, Size>& table, std::uint8_t type, std::uint8_t code)
{
    const auto found = std::find_if(table.begin(), table.end(), [&](const ErrorStatus& error) {
        return error.type == type && (error.code == AnyCode || error.code == code);
    });
    return found == table.end() ? nullptr : &*found;
}

template <std::size_t Size>
IpStatus statusIn(const std::array<ErrorStatus, Size>& table, std::uint8_t type, std::uint8_t code)
{
    const ErrorStatus* error = errorOf(table, type, code);
    return error ? error->status : IpStatus::IP_GENERAL_FAILURE;
}

// What an echo reply (of the reply type given) or an error says about the probe, once the error is
// known to quote it.
template <std::size_t Size>
Classified classifyIcmp(Bytes message, const HostAddress& from, const Probe& probe, std::uint8_t replyType,
                        const std::array<ErrorStatus, Size>& errors, bool (*quotes)(Bytes, const Probe&))
{
    Classified classified;
    classified.from = from;
    if (message.size() < IcmpHeaderSize)
        return classified;
    const std::uint8_t type = message[0];
    if (type == replyType) {
        const Bytes data = message.subspan(IcmpHeaderSize);
        const bool ours = from.family == probe.destination.family && from.bytes == probe.destination.bytes &&
                          isEchoOfProbe(message, replyType, probe) &&
                          std::equal(data.begin(), data.end(), probe.data.begin(), probe.data.end());
        classified.kind = ours ? PacketKind::Reply : PacketKind::Stray;
        if (ours)
            classified.data = data;
    } else if (errorOf(errors, type, message[1]) && quotes(message.subspan(IcmpHeaderSize), probe)) {
        classified.kind = PacketKind::Error;
        classified.status = statusIn(errors, type, message[1]);
    }
    return classified;
}

} // namespace

std::uint16_t internetChecksum(Bytes bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2)
        sum += std::uint32_t(bytes.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<std::uint16_t>(~sum));
}

namespace {

std::vector<unsigned char> echoOfType(std::uint8_t type, const Probe& probe)
{
    std::vector<unsigned char> request(IcmpHeaderSize + probe.data.size());
    request[0] = type;
    std::memcpy(&request[4], &probe.identifier, sizeof probe.identifier);
    std::memcpy(&request[6], &probe.sequence, sizeof probe.sequence);
    std::copy(probe.data.begin(), probe.data.end(), request.begin() + IcmpHeaderSize);
    return request;
}

} // namespace

std::vector<unsigned char> echoRequest(const Probe& probe)
{
    std::vector<unsigned char> request = echoOfType(ICMP_ECHO, probe);
    const std::uint16_t checksum = internetChecksum(request);
    std::memcpy(&request[2], &checksum, sizeof checksum);
    return request;
}

std::vector<unsigned char> echoRequest6(const Probe& probe)
{
    return echoOfType(ICMPV6_ECHO_REQUEST, probe);
}

bool isProbeRequest(Bytes message, const Probe& probe)
{
    return isEchoOfProbe(message, ICMP_ECHO, probe);
}

bool isProbeRequest6(Bytes message, const Probe& probe)
{
    return isEchoOfProbe(message, ICMPV6_ECHO_REQUEST, probe);
}

Classified classifyPacket(Bytes packet, const Probe& probe)
{
    const std::size_t headerSize = ipHeaderSize(packet);
    if (headerSize == 0)
        return {};
    // What lies past the packet's own length is not part of it; a length shorter than its header and
    // an ICMP header says the packet is damaged.
    const std::size_t totalSize = std::min<std::size_t>(packet.size(), ntohs(readNet16(&packet[2])));
    if (totalSize < headerSize + IcmpHeaderSize)
        return {};
    const Bytes message = packet.subspan(headerSize, totalSize - headerSize);
    // The kernel hands a raw socket what it received before checking it: a damaged answer is not ours.
    if (internetChecksum(message) != 0)
        return {};
    Classified classified = classifyMessage(message, HostAddress::fromIpv4(readNet32(&packet[12])), probe);
    classified.ttl = packet[8];
    classified.tos = packet[1];
    classified.flags = (ntohs(readNet16(&packet[6])) & IP_DF) ? IP_FLAG_DF : 0;
    return classified;
}

Classified classifyMessage(Bytes message, const HostAddress& from, const Probe& probe)
{
    return classifyIcmp(message, from, probe, ICMP_ECHOREPLY, IcmpErrors, quotesProbe);
}

Classified classifyMessage6(Bytes message, const HostAddress& from, const Probe& probe)
{
    return classifyIcmp(message, from, probe, ICMPV6_ECHO_REPLY, Icmp6Errors, quotesProbe6);
}

IpStatus statusOfIcmpError(std::uint8_t type, std::uint8_t code)
{
    return statusIn(IcmpErrors, type, code);
}

IpStatus statusOfIcmp6Error(std::uint8_t type, std::uint8_t code)
{
    return statusIn(Icmp6Errors, type, code);
}

} // namespace platform
