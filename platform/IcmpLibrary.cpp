#include "platform/IcmpLibrary.h"

#include "platform/EchoPacket.h"
#include "platform/IcmpLibraryPacket.h"
#include "platform/Service.h"
#include "platform/Wait.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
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
#include <type_traits>
#include <vector>

namespace platform {

namespace {

thread_local std::uint32_t lastError = 0;

// Largest ICMP message we can be handed: a whole IP datagram.
constexpr std::size_t ReceiveBufferSize = 65536;

struct EchoFamily;

// One ICMP handle: a socket, and what tells our answers apart from everything else that arrives on it.
struct EchoSocket {
    const EchoFamily* family = nullptr;
    int fd = -1;
    // A raw socket sees every ICMP message that reaches the host (ICMP: with its IP header), errors as
    // plain messages; a datagram socket sees only the echo replies to its own identifier, errors in
    // its error queue.
    bool raw = false;
    std::uint16_t identifier = 0; // network byte order
    std::uint16_t sequence = 0;
    std::vector<unsigned char> received = std::vector<unsigned char>(ReceiveBufferSize);
};

// One message read from the socket, with its sender and its control data (arrival time, TTL or hop
// limit, a queued error). Not copyable: the header points into the object itself.
struct ReceivedMessage {
    sockaddr_storage from{};
    iovec buffer{};
    alignas(cmsghdr) char control[512];
    msghdr header{};
    Bytes bytes;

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
        const ssize_t length = ::recvmsg(socket.fd, &header, flags | MSG_DONTWAIT);
        bytes = Bytes(socket.received.data(), length > 0 ? std::size_t(length) : 0);
        return length;
    }
};

// The operations of one address family, which the send-and-wait below drives without knowing which
// family it is: open a socket of either kind, build a request, send it, and classify what comes back.
struct EchoFamily {
    int domain;
    int protocol;
    // Sets up a raw socket just opened.
    void (*setUpRaw)(EchoSocket& socket);
    // Sets up a datagram socket just opened. False when it cannot be used.
    bool (*setUpDatagram)(EchoSocket& socket);
    std::vector<unsigned char> (*buildRequest)(const Probe& probe);
    // Applies the request's options to the socket, then sends. An IP_STATUS: IP_SUCCESS when sent.
    IpStatus (*send)(const EchoSocket& socket, const Probe& probe, const IP_OPTION_INFORMATION32& options,
                     const std::vector<unsigned char>& request);
    // What a message read from the socket says about the probe.
    Classified (*classifyAnswer)(const EchoSocket& socket, ReceivedMessage& received, const Probe& probe);
    // What a message of the datagram socket's error queue says about the probe: Ignore unless it is an
    // error about it.
    Classified (*classifyQueuedError)(ReceivedMessage& received, const Probe& probe);
};

std::int64_t realtimeNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The control message of the given level and type, null when the message has none.
const unsigned char* controlData(msghdr& message, int level, int type)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control))
        if (control->cmsg_level == level && control->cmsg_type == type)
            return CMSG_DATA(control);
    return nullptr;
}

// An int control message (a TTL or a hop limit) as the reply record's 8 bits; 0 when there is none.
std::uint8_t controlByte(msghdr& message, int level, int type)
{
    int value = 0;
    if (const unsigned char* data = controlData(message, level, type))
        std::memcpy(&value, data, sizeof value);
    return static_cast<std::uint8_t>(value);
}

// The kernel's receive time of a message (SO_TIMESTAMPNS), so that the time this thread took to wake up
// and read it is not counted in the round trip.
std::int64_t arrivalTimeNs(msghdr& message)
{
    const unsigned char* data = controlData(message, SOL_SOCKET, SCM_TIMESTAMPNS);
    if (data == nullptr)
        return 0;
    timespec arrived{};
    std::memcpy(&arrived, data, sizeof arrived);
    return std::int64_t(arrived.tv_sec) * 1'000'000'000 + arrived.tv_nsec;
}

HostAddress addressOf(const sockaddr_storage& from)
{
    if (from.ss_family != AF_INET6)
        return HostAddress::fromIpv4(reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr);
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(from);
    HostAddress address;
    address.family = AddressFamily::IPv6;
    std::memcpy(address.bytes.data(), ipv6.sin6_addr.s6_addr, address.bytes.size());
    address.scopeId = ipv6.sin6_scope_id;
    return address;
}

bool sameHost(const HostAddress& a, const HostAddress& b)
{
    return a.family == b.family && a.bytes == b.bytes;
}

// The error a queued error message reports: an ICMP error from a router or the host (of the origin
// given), or the kernel's own.
Classified queuedError(const unsigned char* data, std::uint8_t icmpOrigin,
                       IpStatus (*statusOfError)(std::uint8_t, std::uint8_t))
{
    sock_extended_err error{};
    std::memcpy(&error, data, sizeof error);
    Classified packet;
    packet.kind = PacketKind::Error;
    if (error.ee_origin != icmpOrigin) {
        packet.status = statusOfSendError(int(error.ee_errno));
        return packet;
    }
    packet.status = statusOfError(error.ee_type, error.ee_code);
    sockaddr_storage offender{};
    std::memcpy(&offender, data + sizeof error, sizeof(sockaddr_in6)); // SO_EE_OFFENDER
    if (offender.ss_family == AF_INET || offender.ss_family == AF_INET6)
        packet.from = addressOf(offender);
    return packet;
}

// A datagram socket takes the port the kernel binds it to as the identifier of every request it sends.
template <typename SocketAddress>
bool bindForIdentifier(EchoSocket& socket, SocketAddress local)
{
    socklen_t size = sizeof local;
    if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return false;
    if constexpr (std::is_same_v<SocketAddress, sockaddr_in>)
        socket.identifier = local.sin_port;
    else
        socket.identifier = local.sin6_port;
    return true;
}

template <typename SocketAddress>
IpStatus sendTo(const EchoSocket& socket, const std::vector<unsigned char>& request, const SocketAddress& destination)
{
    if (::sendto(socket.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) < 0)
        return statusOfSendError(errno);
    return IpStatus::IP_SUCCESS;
}

std::uint16_t nextRawIdentifier()
{
    // Every raw socket sees every echo reply: each handle of this process takes its own identifier.
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(QRandomGenerator::global()->generate())};
    return htons(next.fetch_add(1));
}

// ICMP over IPv4.

void setUpRaw4(EchoSocket& socket)
{
    socket.identifier = nextRawIdentifier();
    // Wake up only for echo replies and the errors that can be about our requests.
    icmp_filter filter{};
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                    (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    ::setsockopt(socket.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

bool setUpDatagram4(EchoSocket& socket)
{
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    return bindForIdentifier(socket, local) &&
           ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0 &&
           ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
}

IpStatus send4(const EchoSocket& socket, const Probe& probe, const IP_OPTION_INFORMATION32& options,
               const std::vector<unsigned char>& request)
{
    // Linux refuses a time to live of 0 (EINVAL), which is a bad option.
    const int ttl = options.Ttl;
    const int tos = options.Tos;
    const int discovery = (options.Flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(socket.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        return IpStatus::IP_BAD_OPTION;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) != 0)
        return IpStatus::IP_GENERAL_FAILURE;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = probe.destination.ipv4();
    return sendTo(socket, request, destination);
}

Classified classifyAnswer4(const EchoSocket& socket, ReceivedMessage& received, const Probe& probe)
{
    if (socket.raw)
        return classifyPacket(received.bytes, probe);
    Classified packet = classifyMessage(received.bytes, addressOf(received.from), probe);
    packet.ttl = controlByte(received.header, IPPROTO_IP, IP_TTL);
    return packet;
}

Classified classifyQueuedError4(ReceivedMessage& received, const Probe& probe)
{
    // The queued error holds the request it is about.
    const unsigned char* error = controlData(received.header, IPPROTO_IP, IP_RECVERR);
    if (error == nullptr || !sameHost(addressOf(received.from), probe.destination) ||
        !isProbeRequest(received.bytes, probe))
        return {};
    return queuedError(error, SO_EE_ORIGIN_ICMP, statusOfIcmpError);
}

// ICMPv6.

void setUpRaw6(EchoSocket& socket)
{
    const int on = 1;
    socket.identifier = nextRawIdentifier();
    icmp6_filter filter{};
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED,
                           ICMP6_PARAM_PROB})
        ICMP6_FILTER_SETPASS(type, &filter);
    ::setsockopt(socket.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    ::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
}

bool setUpDatagram6(EchoSocket& socket)
{
    const int on = 1;
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    return bindForIdentifier(socket, local) &&
           ::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0 &&
           ::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0;
}

IpStatus send6(const EchoSocket& socket, const Probe& probe, const IP_OPTION_INFORMATION32& options,
               const std::vector<unsigned char>& request)
{
    // The time to live is the hop limit. Routers never fragment IPv6: without "don't fragment" this
    // host fragments to the path's MTU as it learns it, with it not even that.
    const int hopLimit = options.Ttl;
    const int trafficClass = options.Tos;
    const int discovery = (options.Flags & IP_FLAG_DF) ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_WANT;
    if (::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hopLimit, sizeof hopLimit) != 0 ||
        ::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_TCLASS, &trafficClass, sizeof trafficClass) != 0)
        return IpStatus::IP_BAD_OPTION;
    if (::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &discovery, sizeof discovery) != 0)
        return IpStatus::IP_GENERAL_FAILURE;
    sockaddr_in6 destination{};
    destination.sin6_family = AF_INET6;
    std::memcpy(destination.sin6_addr.s6_addr, probe.destination.bytes.data(), probe.destination.bytes.size());
    destination.sin6_scope_id = probe.destination.scopeId;
    return sendTo(socket, request, destination);
}

Classified classifyAnswer6(const EchoSocket&, ReceivedMessage& received, const Probe& probe)
{
    Classified packet = classifyMessage6(received.bytes, addressOf(received.from), probe);
    packet.ttl = controlByte(received.header, IPPROTO_IPV6, IPV6_HOPLIMIT);
    return packet;
}

Classified classifyQueuedError6(ReceivedMessage& received, const Probe& probe)
{
    const unsigned char* error = controlData(received.header, IPPROTO_IPV6, IPV6_RECVERR);
    if (error == nullptr || !sameHost(addressOf(received.from), probe.destination) ||
        !isProbeRequest6(received.bytes, probe))
        return {};
    return queuedError(error, SO_EE_ORIGIN_ICMP6, statusOfIcmp6Error);
}

constexpr EchoFamily Icmp4{AF_INET,  IPPROTO_ICMP, setUpRaw4, setUpDatagram4, echoRequest,
                           send4,    classifyAnswer4, classifyQueuedError4};
constexpr EchoFamily Icmp6{AF_INET6, IPPROTO_ICMPV6, setUpRaw6, setUpDatagram6, echoRequest6,
                           send6,    classifyAnswer6, classifyQueuedError6};

// How an answer ended the wait.
struct Answer {
    Classified packet;
    std::int64_t arrivedRealtimeNs = 0; // when the kernel took the answer in; 0 when it did not say
};

// Reads everything queued on the socket. True when an answer to probe ended the wait.
bool readAnswers(EchoSocket& socket, const Probe& probe, Answer& answer)
{
    for (;;) {
        ReceivedMessage received;
        if (received.receive(socket, 0) < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nothing more. Anything else is an ICMP error the datagram socket also reports as
            // its pending error; its details come from the error queue, so this read only clears it.
            return false;
        }
        const Classified packet = socket.family->classifyAnswer(socket, received, probe);
        if (packet.kind == PacketKind::Reply || packet.kind == PacketKind::Error) {
            answer = {packet, arrivalTimeNs(received.header)};
            return true;
        }
    }
}

// Reads the datagram socket's error queue. True when an error about probe ended the wait.
bool readErrors(EchoSocket& socket, const Probe& probe, Answer& answer)
{
    for (;;) {
        ReceivedMessage received;
        if (received.receive(socket, MSG_ERRQUEUE) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const Classified packet = socket.family->classifyQueuedError(received, probe);
        if (packet.kind == PacketKind::Error) {
            answer = {packet, arrivalTimeNs(received.header)};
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

// Waits until an answer to probe comes or the deadline passes. An IP_STATUS: IP_SUCCESS when answered.
IpStatus waitForAnswer(EchoSocket& socket, const Probe& probe, std::int64_t deadlineNs, Answer& answer)
{
    for (;;) {
        const std::int64_t remainingNs = deadlineNs - monotonicNowNs();
        if (remainingNs <= 0)
            return IpStatus::IP_REQ_TIMED_OUT;
        // Through the wait in place: during a run's passes the thread handles its events meanwhile.
        const int events = Service<Wait>::current().untilReadable(socket.fd, deadlineNs);
        // Stopped by the user: the echo is given up as one that timed out.
        if (events == Wait::Stopped)
            return IpStatus::IP_REQ_TIMED_OUT;
        if (events < 0)
            return IpStatus::IP_GENERAL_FAILURE;
        if (events & POLLERR) {
            const bool answered = !socket.raw && readErrors(socket, probe, answer);
            clearPendingError(socket);
            if (answered)
                return IpStatus::IP_SUCCESS;
        }
        if ((events & POLLIN) && readAnswers(socket, probe, answer))
            return IpStatus::IP_SUCCESS;
    }
}

// Measured on the monotonic clock; only the short while since the answer came in is taken from the
// wall clock, which is what the kernel stamps messages with. Whole milliseconds, truncated, as the
// platform counts them.
std::uint32_t roundTripTimeMs(std::int64_t sentNs, const Answer& answer)
{
    std::int64_t roundTripNs = monotonicNowNs() - sentNs;
    const std::int64_t readLateNs = answer.arrivedRealtimeNs ? realtimeNowNs() - answer.arrivedRealtimeNs : 0;
    if (readLateNs > 0 && readLateNs < roundTripNs)
        roundTripNs -= readLateNs;
    return static_cast<std::uint32_t>(roundTripNs / 1'000'000);
}

std::uint32_t fail(void* replyBuffer, std::uint32_t replySize, IpStatus status, std::uint32_t from = 0,
                   std::uint32_t roundTripTimeMs = 0)
{
    if (replyBuffer && replySize >= sizeof(ICMP_ECHO_REPLY32)) {
        ICMP_ECHO_REPLY32 reply{};
        reply.Address = from;
        reply.Status = std::uint32_t(status);
        reply.RoundTripTime = roundTripTimeMs;
        std::memcpy(replyBuffer, &reply, sizeof reply);
    }
    SetLastError(std::uint32_t(status));
    return 0;
}

// The reply record and the reply's data, as much of it as the buffer holds. One record.
std::uint32_t writeReply(void* replyBuffer, std::uint32_t replySize, const Classified& packet,
                         std::uint32_t roundTripTimeMs)
{
    ICMP_ECHO_REPLY32 reply{};
    reply.Address = packet.from.ipv4();
    reply.Status = std::uint32_t(IpStatus::IP_SUCCESS);
    reply.RoundTripTime = roundTripTimeMs;
    reply.DataSize = static_cast<std::uint16_t>(packet.data.size());
    reply.Options.Ttl = packet.ttl;
    reply.Options.Tos = packet.tos;
    reply.Options.Flags = packet.flags;
    const std::size_t copied = std::min<std::size_t>(packet.data.size(), replySize - sizeof reply);
    reply.Data = copied > 0 ? std::uint32_t(sizeof reply) : 0;
    std::memcpy(replyBuffer, &reply, sizeof reply);
    if (copied > 0)
        std::memcpy(static_cast<char*>(replyBuffer) + sizeof reply, packet.data.data(), copied);
    SetLastError(std::uint32_t(IpStatus::IP_SUCCESS));
    return 1;
}

// Why a send cannot take place as asked: an IP_STATUS, IP_SUCCESS when it can.
IpStatus refusal(const HostAddress& destination, const void* requestData, std::uint16_t requestSize,
                 const void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs)
{
    if (replyBuffer == nullptr || replySize < sizeof(ICMP_ECHO_REPLY32) + requestSize)
        return IpStatus::IP_BUF_TOO_SMALL;
    if (timeoutMs > 0x7FFFFFFFu || (requestData == nullptr && requestSize > 0))
        return IpStatus::IP_BAD_REQ;
    // Linux would take 0.0.0.0 (::) for this host and answer from another address: no echo can match.
    if (destination.bytes == HostAddress{}.bytes)
        return IpStatus::IP_BAD_DESTINATION;
    return IpStatus::IP_SUCCESS;
}

EchoSocket* socketOf(IcmpHandle handle)
{
    return handle == INVALID_ICMP_HANDLE || handle == 0 ? nullptr : reinterpret_cast<EchoSocket*>(handle);
}

IcmpHandle createFile(const EchoFamily& family)
{
    auto socket = std::make_unique<EchoSocket>();
    socket->family = &family;
    socket->fd = ::socket(family.domain, SOCK_DGRAM | SOCK_CLOEXEC, family.protocol);
    const int datagramError = errno;
    if (socket->fd < 0) {
        // EACCES: our group is outside net.ipv4.ping_group_range (which also rules ICMPv6);
        // EPROTONOSUPPORT: a kernel without datagram ping sockets. The raw socket is the fallback,
        // open to root and CAP_NET_RAW.
        socket->fd = ::socket(family.domain, SOCK_RAW | SOCK_CLOEXEC, family.protocol);
        socket->raw = true;
    }
    if (socket->fd < 0) {
        // EPERM or EACCES for the raw socket after EACCES for the datagram one: this user may have
        // neither, which the program explains; anything else (EAFNOSUPPORT: no IPv6) it cannot.
        const bool refused = datagramError == EACCES && (errno == EPERM || errno == EACCES);
        SetLastError(refused ? ICMP_ACCESS_DENIED : std::uint32_t(IpStatus::IP_GENERAL_FAILURE));
        return INVALID_ICMP_HANDLE;
    }
    const int on = 1;
    ::setsockopt(socket->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (socket->raw) {
        family.setUpRaw(*socket);
    } else if (!family.setUpDatagram(*socket)) {
        ::close(socket->fd);
        SetLastError(std::uint32_t(IpStatus::IP_GENERAL_FAILURE));
        return INVALID_ICMP_HANDLE;
    }
    return reinterpret_cast<IcmpHandle>(socket.release());
}

std::uint32_t sendEcho(IcmpHandle handle, const EchoFamily& family, const HostAddress& destination,
                       const void* requestData, std::uint16_t requestSize,
                       const IP_OPTION_INFORMATION32& requestOptions, void* replyBuffer, std::uint32_t replySize,
                       std::uint32_t timeoutMs)
{
    EchoSocket* socket = socketOf(handle);
    if (socket == nullptr || socket->family != &family)
        return fail(replyBuffer, replySize, IpStatus::IP_GENERAL_FAILURE);
    const IpStatus refused = refusal(destination, requestData, requestSize, replyBuffer, replySize, timeoutMs);
    if (refused != IpStatus::IP_SUCCESS)
        return fail(replyBuffer, replySize, refused);

    const Probe probe{destination, socket->identifier, htons(++socket->sequence),
                      Bytes(static_cast<const unsigned char*>(requestData), requestSize)};
    const std::int64_t sentNs = monotonicNowNs();
    if (const IpStatus sent = family.send(*socket, probe, requestOptions, family.buildRequest(probe));
        sent != IpStatus::IP_SUCCESS)
        return fail(replyBuffer, replySize, sent);
    Answer answer;
    const IpStatus waited = waitForAnswer(*socket, probe, sentNs + std::int64_t(timeoutMs) * 1'000'000, answer);
    if (waited != IpStatus::IP_SUCCESS)
        return fail(replyBuffer, replySize, waited);
    const std::uint32_t timeMs = roundTripTimeMs(sentNs, answer);
    if (answer.packet.kind == PacketKind::Error)
        return fail(replyBuffer, replySize, answer.packet.status, answer.packet.from.ipv4(), timeMs);
    return writeReply(replyBuffer, replySize, answer.packet, timeMs);
}

class LinuxIcmpLibrary : public IcmpLibrary {
public:
    IcmpHandle IcmpCreateFile() override { return createFile(Icmp4); }
    IcmpHandle Icmp6CreateFile() override { return createFile(Icmp6); }

    void IcmpCloseHandle(IcmpHandle handle) override
    {
        if (EchoSocket* socket = socketOf(handle)) {
            ::close(socket->fd);
            delete socket;
        }
    }

    std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destinationAddress, const void* requestData,
                               std::uint16_t requestSize, const IP_OPTION_INFORMATION32& requestOptions,
                               void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs) override
    {
        return sendEcho(handle, Icmp4, HostAddress::fromIpv4(destinationAddress), requestData, requestSize,
                        requestOptions, replyBuffer, replySize, timeoutMs);
    }

    std::uint32_t Icmp6SendEcho2(IcmpHandle handle, const HostAddress& destination, const void* requestData,
                                 std::uint16_t requestSize, const IP_OPTION_INFORMATION32& requestOptions,
                                 void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs) override
    {
        return sendEcho(handle, Icmp6, destination, requestData, requestSize, requestOptions, replyBuffer, replySize,
                        timeoutMs);
    }
};

// The one library this platform can load: ours, whose operations are always there.
class LinuxIcmpLibraryLoader : public IcmpLibraryLoader {
public:
    LoadedIcmpLibrary LoadIcmpLibrary() override { return {std::make_unique<LinuxIcmpLibrary>()}; }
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
IcmpLibraryLoader& realService<IcmpLibraryLoader>()
{
    static LinuxIcmpLibraryLoader loader;
    return loader;
}

} // namespace platform
