#include "platform/IcmpLibrary.h"

#include "platform/Service.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace platform {

namespace {

thread_local std::uint32_t lastError = 0;

// Largest ICMP message we can be handed: a whole IP datagram.
constexpr std::size_t ReceiveBufferSize = 65536;
constexpr std::size_t IcmpHeaderSize = 8;

// One ICMP handle: a socket, and what tells our answers apart from everything else that arrives on it.
struct EchoSocket {
    int fd = -1;
    // A raw socket sees every ICMP message that reaches the host, IP header included, errors as plain
    // packets; a datagram socket sees only the echo replies to its own identifier, errors in its error queue.
    bool raw = false;
    std::uint16_t identifier = 0; // network byte order
    std::uint16_t sequence = 0;
    std::vector<unsigned char> received = std::vector<unsigned char>(ReceiveBufferSize);
};

// What one send waits for.
struct Probe {
    std::uint32_t destination;
    std::uint16_t sequence; // network byte order
    const unsigned char* data;
    std::size_t size;
};

// How an answer ended the wait.
struct Outcome {
    std::uint32_t status = IP_SUCCESS;
    std::uint32_t from = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    std::uint8_t ttl = 0;
    std::uint8_t tos = 0;
    std::uint8_t flags = 0;
    std::int64_t arrivedRealtimeNs = 0; // when the kernel took the answer in; 0 when it did not say
};

std::int64_t monotonicNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t realtimeNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The kernel's receive time of a message (SO_TIMESTAMPNS), so that the time this thread took to wake up
// and read it is not counted in the round trip.
void readArrivalTime(msghdr& message, Outcome& outcome)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
            timespec arrived{};
            std::memcpy(&arrived, CMSG_DATA(control), sizeof arrived);
            outcome.arrivedRealtimeNs = std::int64_t(arrived.tv_sec) * 1'000'000'000 + arrived.tv_nsec;
        }
    }
}

std::uint16_t internetChecksum(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
    if (size % 2)
        sum += std::uint32_t(bytes[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<std::uint16_t>(~sum));
}

std::uint16_t readNet16(const unsigned char* bytes)
{
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The IP_STATUS of an ICMP error message.
std::uint32_t statusOfIcmpError(std::uint8_t type, std::uint8_t code)
{
    switch (type) {
    case ICMP_DEST_UNREACH:
        switch (code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_ANO:
        case ICMP_NET_UNR_TOS:
            return IP_DEST_NET_UNREACHABLE;
        case ICMP_PROT_UNREACH:
            return IP_DEST_PROT_UNREACHABLE;
        case ICMP_PORT_UNREACH:
            return IP_DEST_PORT_UNREACHABLE;
        case ICMP_FRAG_NEEDED:
            return IP_PACKET_TOO_BIG;
        case ICMP_SR_FAILED:
            return IP_BAD_ROUTE;
        default:
            return IP_DEST_HOST_UNREACHABLE;
        }
    case ICMP_TIME_EXCEEDED:
        return code == ICMP_EXC_FRAGTIME ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP_PARAMETERPROB:
        return IP_PARAM_PROBLEM;
    case ICMP_SOURCE_QUENCH:
        return IP_SOURCE_QUENCH;
    default:
        return IP_GENERAL_FAILURE;
    }
}

// The IP_STATUS of an error the kernel gives for our own send.
std::uint32_t statusOfLocalError(int error)
{
    switch (error) {
    case ENETUNREACH: // no route to the destination's network (here: no default route)
        return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH: // an unreachable route, or the neighbour did not answer
        return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE: // more than an IP datagram holds, or more than the path's MTU with don't fragment
        return IP_PACKET_TOO_BIG;
    case ENOBUFS: // the device queue or the socket's send buffer is full
    case ENOMEM:
        return IP_NO_RESOURCES;
    default: // EACCES (a broadcast address), EPERM (a firewall rule), ...: nothing more specific to say
        return IP_GENERAL_FAILURE;
    }
}

// Echo requests and replies share the identifier, sequence and data; the header is 8 bytes.
bool isOurEcho(const unsigned char* icmp, std::size_t size, std::uint8_t type, std::uint16_t identifier,
               const Probe& probe, bool compareData)
{
    if (size < IcmpHeaderSize || icmp[0] != type || icmp[1] != 0)
        return false;
    if (readNet16(icmp + 4) != identifier || readNet16(icmp + 6) != probe.sequence)
        return false;
    if (!compareData)
        return true;
    return size - IcmpHeaderSize == probe.size &&
           std::equal(probe.data, probe.data + probe.size, icmp + IcmpHeaderSize);
}

// A whole IP packet from the raw socket. True when it ends our wait.
bool readRawPacket(const EchoSocket& socket, const Probe& probe, std::size_t length, Outcome& outcome)
{
    const unsigned char* packet = socket.received.data();
    if (length < sizeof(iphdr))
        return false;
    const std::size_t headerSize = std::size_t(packet[0] & 0x0F) * 4;
    if (headerSize < sizeof(iphdr) || length < headerSize + IcmpHeaderSize)
        return false;
    const auto* ip = reinterpret_cast<const iphdr*>(packet);
    const unsigned char* icmp = packet + headerSize;
    const std::size_t icmpSize = std::min<std::size_t>(length, ntohs(ip->tot_len)) - headerSize;
    // The kernel hands a raw socket what it received before checking it: a damaged answer is not ours.
    if (internetChecksum(icmp, icmpSize) != 0)
        return false;

    outcome.from = ip->saddr;
    outcome.ttl = ip->ttl;
    outcome.tos = ip->tos;
    outcome.flags = (ntohs(ip->frag_off) & IP_DF) ? IP_FLAG_DF : 0;

    if (icmp[0] == ICMP_ECHOREPLY) {
        if (ip->saddr != probe.destination || !isOurEcho(icmp, icmpSize, ICMP_ECHOREPLY, socket.identifier, probe, true))
            return false;
        outcome.status = IP_SUCCESS;
        outcome.data = icmp + IcmpHeaderSize;
        outcome.dataSize = icmpSize - IcmpHeaderSize;
        return true;
    }
    // An error carries the IP header and the first 8 bytes of the message that caused it: our request?
    const unsigned char* inner = icmp + IcmpHeaderSize;
    const std::size_t innerSize = icmpSize - IcmpHeaderSize;
    if (innerSize < sizeof(iphdr))
        return false;
    const std::size_t innerHeaderSize = std::size_t(inner[0] & 0x0F) * 4;
    const auto* innerIp = reinterpret_cast<const iphdr*>(inner);
    if (innerHeaderSize < sizeof(iphdr) || innerSize < innerHeaderSize + IcmpHeaderSize ||
        innerIp->protocol != IPPROTO_ICMP || innerIp->daddr != probe.destination)
        return false;
    if (!isOurEcho(inner + innerHeaderSize, IcmpHeaderSize, ICMP_ECHO, socket.identifier, probe, false))
        return false;
    outcome.status = statusOfIcmpError(icmp[0], icmp[1]);
    return outcome.status != IP_GENERAL_FAILURE;
}

// An echo reply from the datagram socket (the ICMP message alone). True when it is ours.
bool readDatagramReply(const EchoSocket& socket, const Probe& probe, std::size_t length, msghdr& message,
                       const sockaddr_in& from, Outcome& outcome)
{
    const unsigned char* icmp = socket.received.data();
    if (from.sin_addr.s_addr != probe.destination ||
        !isOurEcho(icmp, length, ICMP_ECHOREPLY, socket.identifier, probe, true))
        return false;
    outcome.status = IP_SUCCESS;
    outcome.from = from.sin_addr.s_addr;
    outcome.data = icmp + IcmpHeaderSize;
    outcome.dataSize = length - IcmpHeaderSize;
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_TTL) {
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(control), sizeof ttl);
            outcome.ttl = static_cast<std::uint8_t>(ttl);
        }
    }
    return true;
}

// One message read from the socket, with its sender and its control data (arrival time, TTL, a
// queued error). Not copyable: the header points into the object itself.
struct ReceivedMessage {
    sockaddr_in from{};
    iovec buffer{};
    alignas(cmsghdr) char control[512];
    msghdr header{};

    ReceivedMessage() = default;
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;

    // The length read, or -1 with errno set; never waits.
    ssize_t receive(EchoSocket& socket, int flags)
    {
        buffer = {socket.received.data(), socket.received.size()};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &buffer;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        return ::recvmsg(socket.fd, &header, flags | MSG_DONTWAIT);
    }
};

// Reads everything queued on the socket. True when an answer to probe ended the wait.
bool readAnswers(EchoSocket& socket, const Probe& probe, Outcome& outcome)
{
    for (;;) {
        ReceivedMessage received;
        const ssize_t length = received.receive(socket, 0);
        msghdr& message = received.header;
        const sockaddr_in& from = received.from;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nothing more. Anything else is an ICMP error the datagram socket also reports as
            // its pending error; its details come from the error queue, so this read only clears it.
            return false;
        }
        const bool ours = socket.raw ? readRawPacket(socket, probe, std::size_t(length), outcome)
                                     : readDatagramReply(socket, probe, std::size_t(length), message, from, outcome);
        if (ours) {
            readArrivalTime(message, outcome);
            return true;
        }
    }
}

// Reads the datagram socket's error queue. True when an error about probe ended the wait.
bool readErrors(EchoSocket& socket, const Probe& probe, Outcome& outcome)
{
    for (;;) {
        ReceivedMessage received;
        const ssize_t length = received.receive(socket, MSG_ERRQUEUE);
        msghdr& message = received.header;
        const sockaddr_in& target = received.from;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The queued error holds the request it is about.
        if (target.sin_addr.s_addr != probe.destination ||
            !isOurEcho(socket.received.data(), std::size_t(length), ICMP_ECHO, socket.identifier, probe, false))
            continue;
        for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control)) {
            if (control->cmsg_level != IPPROTO_IP || control->cmsg_type != IP_RECVERR)
                continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(control), sizeof error);
            if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
                outcome.status = statusOfIcmpError(error.ee_type, error.ee_code);
                sockaddr_in offender{};
                std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(control))),
                            sizeof offender);
                outcome.from = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
            } else {
                outcome.status = statusOfLocalError(int(error.ee_errno));
            }
            readArrivalTime(message, outcome);
            return true;
        }
    }
}

// An ICMP error can also leave a pending socket error behind, which keeps poll reporting POLLERR.
void clearPendingError(const EchoSocket& socket)
{
    int pending = 0;
    socklen_t size = sizeof pending;
    ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &size);
}

// Throws away what earlier sends left behind (late or duplicate answers, errors), so that neither they
// nor a pending socket error can touch this one.
void discardQueued(EchoSocket& socket)
{
    clearPendingError(socket);
    while (::recv(socket.fd, socket.received.data(), socket.received.size(), MSG_DONTWAIT) >= 0 || errno == EINTR) {
    }
    if (!socket.raw) {
        while (::recv(socket.fd, socket.received.data(), socket.received.size(), MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
        }
    }
}

// Applies the request's options to the socket. An IP_STATUS.
std::uint32_t applyOptions(const EchoSocket& socket, const IP_OPTION_INFORMATION32* options)
{
    // -1 restores the system's default time to live; Linux refuses 0 (EINVAL), which is a bad option.
    const int ttl = options ? int(options->Ttl) : -1;
    const int tos = options ? int(options->Tos) : 0;
    const int discovery = options && (options->Flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(socket.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        return IP_BAD_OPTION;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) != 0)
        return IP_GENERAL_FAILURE;
    return IP_SUCCESS;
}

std::uint32_t fail(void* replyBuffer, std::uint32_t replySize, std::uint32_t status, std::uint32_t from = 0,
                   std::uint32_t roundTripTimeMs = 0)
{
    if (replyBuffer && replySize >= sizeof(ICMP_ECHO_REPLY32)) {
        ICMP_ECHO_REPLY32 reply{};
        reply.Address = from;
        reply.Status = status;
        reply.RoundTripTime = roundTripTimeMs;
        std::memcpy(replyBuffer, &reply, sizeof reply);
    }
    SetLastError(status);
    return 0;
}

EchoSocket* socketOf(IcmpHandle handle)
{
    return handle == INVALID_ICMP_HANDLE || handle == 0 ? nullptr : reinterpret_cast<EchoSocket*>(handle);
}

std::uint16_t nextRawIdentifier()
{
    // Every raw socket sees every echo reply: each handle of this process takes its own identifier.
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(QRandomGenerator::global()->generate())};
    return htons(next.fetch_add(1));
}

IcmpHandle icmpCreateFile()
{
    auto socket = std::make_unique<EchoSocket>();
    socket->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket->fd < 0) {
        // EACCES: our group is outside net.ipv4.ping_group_range; EPROTONOSUPPORT: a kernel without
        // datagram ping sockets. The raw socket is the fallback, open to root and CAP_NET_RAW.
        socket->fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        socket->raw = true;
    }
    if (socket->fd < 0) {
        SetLastError(IP_GENERAL_FAILURE);
        return INVALID_ICMP_HANDLE;
    }
    const int on = 1;
    ::setsockopt(socket->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (socket->raw) {
        socket->identifier = nextRawIdentifier();
        // Wake up only for echo replies and the errors that can be about our requests.
        icmp_filter filter{};
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                        (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        ::setsockopt(socket->fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else {
        // The kernel writes the socket's port as the identifier of every request: bind to learn it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t size = sizeof local;
        if (::bind(socket->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(socket->fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
            ::setsockopt(socket->fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
            ::setsockopt(socket->fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0) {
            ::close(socket->fd);
            SetLastError(IP_GENERAL_FAILURE);
            return INVALID_ICMP_HANDLE;
        }
        socket->identifier = local.sin_port;
    }
    return reinterpret_cast<IcmpHandle>(socket.release());
}

bool icmpCloseHandle(IcmpHandle handle)
{
    EchoSocket* socket = socketOf(handle);
    if (socket == nullptr)
        return false;
    ::close(socket->fd);
    delete socket;
    return true;
}

std::uint32_t icmpSendEcho(IcmpHandle handle, std::uint32_t destinationAddress, const void* requestData,
                           std::uint16_t requestSize, const IP_OPTION_INFORMATION32* requestOptions,
                           void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs)
{
    EchoSocket* socket = socketOf(handle);
    if (socket == nullptr)
        return fail(replyBuffer, replySize, IP_GENERAL_FAILURE);
    if (replyBuffer == nullptr || replySize < sizeof(ICMP_ECHO_REPLY32) + requestSize)
        return fail(replyBuffer, replySize, IP_BUF_TOO_SMALL);
    if (timeoutMs > 0x7FFFFFFFu || (requestData == nullptr && requestSize > 0))
        return fail(replyBuffer, replySize, IP_BAD_REQ);
    // Linux would take 0.0.0.0 for this host and answer from another address: no echo can match.
    if (destinationAddress == 0)
        return fail(replyBuffer, replySize, IP_BAD_DESTINATION);
    if (const std::uint32_t status = applyOptions(*socket, requestOptions); status != IP_SUCCESS)
        return fail(replyBuffer, replySize, status);

    discardQueued(*socket);
    std::vector<unsigned char> request(IcmpHeaderSize + requestSize);
    request[0] = ICMP_ECHO;
    const std::uint16_t sequence = htons(++socket->sequence);
    std::memcpy(&request[4], &socket->identifier, sizeof socket->identifier);
    std::memcpy(&request[6], &sequence, sizeof sequence);
    if (requestSize > 0)
        std::memcpy(&request[IcmpHeaderSize], requestData, requestSize);
    const std::uint16_t checksum = internetChecksum(request.data(), request.size());
    std::memcpy(&request[2], &checksum, sizeof checksum);

    const Probe probe{destinationAddress, sequence, request.data() + IcmpHeaderSize, requestSize};
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = destinationAddress;

    const std::int64_t sentNs = monotonicNowNs();
    const std::int64_t deadlineNs = sentNs + std::int64_t(timeoutMs) * 1'000'000;
    if (::sendto(socket->fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                 sizeof destination) < 0)
        return fail(replyBuffer, replySize, statusOfLocalError(errno));

    Outcome outcome;
    bool answered = false;
    while (!answered) {
        const std::int64_t remainingNs = deadlineNs - monotonicNowNs();
        if (remainingNs <= 0)
            return fail(replyBuffer, replySize, IP_REQ_TIMED_OUT);
        pollfd wait{socket->fd, POLLIN, 0};
        const timespec remaining{time_t(remainingNs / 1'000'000'000), long(remainingNs % 1'000'000'000)};
        const int ready = ::ppoll(&wait, 1, &remaining, nullptr);
        if (ready < 0 && errno != EINTR)
            return fail(replyBuffer, replySize, IP_GENERAL_FAILURE);
        if (ready <= 0)
            continue;
        if (wait.revents & POLLERR) {
            answered = !socket->raw && readErrors(*socket, probe, outcome);
            clearPendingError(*socket);
        }
        if (!answered && (wait.revents & POLLIN))
            answered = readAnswers(*socket, probe, outcome);
    }
    // Measured on the monotonic clock; only the short while since the answer came in is taken from the
    // wall clock, which is what the kernel stamps messages with.
    std::int64_t roundTripNs = monotonicNowNs() - sentNs;
    const std::int64_t readLateNs = outcome.arrivedRealtimeNs ? realtimeNowNs() - outcome.arrivedRealtimeNs : 0;
    if (readLateNs > 0 && readLateNs < roundTripNs)
        roundTripNs -= readLateNs;
    // Whole milliseconds, truncated, as the platform counts them.
    const auto roundTripTimeMs = static_cast<std::uint32_t>(roundTripNs / 1'000'000);
    if (outcome.status != IP_SUCCESS)
        return fail(replyBuffer, replySize, outcome.status, outcome.from, roundTripTimeMs);

    ICMP_ECHO_REPLY32 reply{};
    reply.Address = outcome.from;
    reply.Status = IP_SUCCESS;
    reply.RoundTripTime = roundTripTimeMs;
    reply.DataSize = static_cast<std::uint16_t>(outcome.dataSize);
    reply.Options.Ttl = outcome.ttl;
    reply.Options.Tos = outcome.tos;
    reply.Options.Flags = outcome.flags;
    const std::size_t copied = std::min<std::size_t>(outcome.dataSize, replySize - sizeof reply);
    reply.Data = copied > 0 ? std::uint32_t(sizeof reply) : 0;
    std::memcpy(replyBuffer, &reply, sizeof reply);
    if (copied > 0)
        std::memcpy(static_cast<char*>(replyBuffer) + sizeof reply, outcome.data, copied);
    SetLastError(IP_SUCCESS);
    return 1;
}

// The one library this platform can load: ours, under the name the program asks for.
struct Export {
    const char* name;
    ProcAddress address;
};
const Export icmpExports[] = {
    {"IcmpCreateFile", reinterpret_cast<ProcAddress>(&icmpCreateFile)},
    {"IcmpCloseHandle", reinterpret_cast<ProcAddress>(&icmpCloseHandle)},
    {"IcmpSendEcho", reinterpret_cast<ProcAddress>(&icmpSendEcho)},
};

class BuiltInLibraries : public LibraryLoader {
public:
    ModuleHandle LoadLibrary(const QString& fileName) override
    {
        if (fileName.compare(QLatin1String("icmp.dll"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return const_cast<Export*>(icmpExports);
    }

    ProcAddress GetProcAddress(ModuleHandle module, const char* procName) override
    {
        if (module != icmpExports || procName == nullptr)
            return nullptr;
        for (const Export& entry : icmpExports)
            if (std::strcmp(entry.name, procName) == 0)
                return entry.address;
        return nullptr;
    }

    bool FreeLibrary(ModuleHandle module) override { return module == icmpExports; }
};

} // namespace

std::uint32_t GetLastError()
{
    return lastError;
}

void SetLastError(std::uint32_t code)
{
    lastError = code;
}

template <>
LibraryLoader& realService<LibraryLoader>()
{
    static BuiltInLibraries libraries;
    return libraries;
}

} // namespace platform
