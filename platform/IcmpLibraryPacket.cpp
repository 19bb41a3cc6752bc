#include "platform/IcmpLibraryPacket.h"

#include "platform/IcmpLibrary.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t IpHeaderSize = sizeof(iphdr); // without options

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
    return headerSize != 0 && quoted[9] == IPPROTO_ICMP && readNet32(&quoted[16]) == probe.destination &&
           isProbeRequest(quoted.subspan(headerSize), probe);
}

bool isIcmpError(std::uint8_t type)
{
    return type == ICMP_DEST_UNREACH || type == ICMP_SOURCE_QUENCH || type == ICMP_TIME_EXCEEDED ||
           type == ICMP_PARAMETERPROB;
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

std::vector<unsigned char> echoRequest(const Probe& probe)
{
    std::vector<unsigned char> request(IcmpHeaderSize + probe.data.size());
    request[0] = ICMP_ECHO;
    std::memcpy(&request[4], &probe.identifier, sizeof probe.identifier);
    std::memcpy(&request[6], &probe.sequence, sizeof probe.sequence);
    std::copy(probe.data.begin(), probe.data.end(), request.begin() + IcmpHeaderSize);
    const std::uint16_t checksum = internetChecksum(request);
    std::memcpy(&request[2], &checksum, sizeof checksum);
    return request;
}

bool isProbeRequest(Bytes message, const Probe& probe)
{
    return isEchoOfProbe(message, ICMP_ECHO, probe);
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
    Classified classified = classifyMessage(message, readNet32(&packet[12]), probe);
    classified.ttl = packet[8];
    classified.tos = packet[1];
    classified.flags = (ntohs(readNet16(&packet[6])) & IP_DF) ? IP_FLAG_DF : 0;
    return classified;
}

Classified classifyMessage(Bytes message, std::uint32_t from, const Probe& probe)
{
    Classified classified;
    classified.from = from;
    if (message.size() < IcmpHeaderSize)
        return classified;
    const std::uint8_t type = message[0];
    if (type == ICMP_ECHOREPLY) {
        const Bytes data = message.subspan(IcmpHeaderSize);
        const bool ours = from == probe.destination && isEchoOfProbe(message, ICMP_ECHOREPLY, probe) &&
                          std::equal(data.begin(), data.end(), probe.data.begin(), probe.data.end());
        classified.kind = ours ? PacketKind::Reply : PacketKind::Stray;
        if (ours)
            classified.data = data;
    } else if (isIcmpError(type) && quotesProbe(message.subspan(IcmpHeaderSize), probe)) {
        classified.kind = PacketKind::Error;
        classified.status = statusOfIcmpError(type, message[1]);
    }
    return classified;
}

IpStatus statusOfIcmpError(std::uint8_t type, std::uint8_t code)
{
    switch (type) {
    case ICMP_DEST_UNREACH:
        switch (code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_ANO:
        case ICMP_NET_UNR_TOS:
            return IpStatus::IP_DEST_NET_UNREACHABLE;
        case ICMP_PROT_UNREACH:
            return IpStatus::IP_DEST_PROT_UNREACHABLE;
        case ICMP_PORT_UNREACH:
            return IpStatus::IP_DEST_PORT_UNREACHABLE;
        case ICMP_FRAG_NEEDED:
            return IpStatus::IP_PACKET_TOO_BIG;
        case ICMP_SR_FAILED:
            return IpStatus::IP_BAD_ROUTE;
        default:
            return IpStatus::IP_DEST_HOST_UNREACHABLE;
        }
    case ICMP_TIME_EXCEEDED:
        return code == ICMP_EXC_FRAGTIME ? IpStatus::IP_TTL_EXPIRED_REASSEM : IpStatus::IP_TTL_EXPIRED_TRANSIT;
    case ICMP_PARAMETERPROB:
        return IpStatus::IP_PARAM_PROBLEM;
    case ICMP_SOURCE_QUENCH:
        return IpStatus::IP_SOURCE_QUENCH;
    default:
        return IpStatus::IP_GENERAL_FAILURE;
    }
}

} // namespace platform
