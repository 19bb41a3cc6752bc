#include "platform/IcmpLibrary.h"

#include "platform/IcmpLibraryPacket.h"
#include "platform/Service.h"
#include "platform/Wait.h"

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

// How an answer ended the wait.
struct Answer {
    Classified packet;
    std::int64_t arrivedRealtimeNs = 0; // when the kernel took the answer in; 0 when it did not say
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

// The IP_STATUS of an error the kernel gives for our own send.
IpStatus statusOfLocalError(int error)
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
    default: // EACCES (a broadcast address), EPERM (a firewall rule), ...: nothing more specific to say
        return IpStatus::IP_GENERAL_FAILURE;
    }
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
bool readAnswers(EchoSocket& socket, const Probe& probe, Answer& answer)
{
    for (;;) {
        ReceivedMessage received;
        const ssize_t length = received.receive(socket, 0);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nothing more. Anything else is an ICMP error the datagram socket also reports as
            // its pending error; its details come from the error queue, so this read only clears it.
            return false;
        }
        const Bytes bytes(socket.received.data(), std::size_t(length));
        Classified packet = socket.raw ? classifyPacket(bytes, probe)
                                       : classifyMessage(bytes, received.from.sin_addr.s_addr, probe);
        if (packet.kind != PacketKind::Reply && packet.kind != PacketKind::Error)
            continue;
        if (!socket.raw) {
            if (const unsigned char* ttl = controlData(received.header, IPPROTO_IP, IP_TTL)) {
                int value = 0;
                std::memcpy(&value, ttl, sizeof value);
                packet.ttl = static_cast<std::uint8_t>(value);
            }
        }
        answer = {packet, arrivalTimeNs(received.header)};
        return true;
    }
}

// The error a queued error message reports: an ICMP error from a router or the host, or the kernel's own.
Classified queuedError(const unsigned char* data)
{
    sock_extended_err error{};
    std::memcpy(&error, data, sizeof error);
    Classified packet;
    packet.kind = PacketKind::Error;
    if (error.ee_origin != SO_EE_ORIGIN_ICMP) {
        packet.status = statusOfLocalError(int(error.ee_errno));
        return packet;
    }
    packet.status = statusOfIcmpError(error.ee_type, error.ee_code);
    sockaddr_in offender{};
    std::memcpy(&offender, data + sizeof error, sizeof offender); // SO_EE_OFFENDER
    packet.from = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
    return packet;
}

// Reads the datagram socket's error queue. True when an error about probe ended the wait.
bool readErrors(EchoSocket& socket, const Probe& probe, Answer& answer)
{
    for (;;) {
        ReceivedMessage received;
        const ssize_t length = received.receive(socket, MSG_ERRQUEUE);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The queued error holds the request it is about.
        if (received.from.sin_addr.s_addr != probe.destination ||
            !isProbeRequest(Bytes(socket.received.data(), std::size_t(length)), probe))
            continue;
        if (const unsigned char* error = controlData(received.header, IPPROTO_IP, IP_RECVERR)) {
            answer = {queuedError(error), arrivalTimeNs(received.header)};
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
IpStatus applyOptions(const EchoSocket& socket, const IP_OPTION_INFORMATION32& options)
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
    return IpStatus::IP_SUCCESS;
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
    reply.Address = packet.from;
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
IpStatus refusal(std::uint32_t destinationAddress, const void* requestData, std::uint16_t requestSize,
                      const void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs)
{
    if (replyBuffer == nullptr || replySize < sizeof(ICMP_ECHO_REPLY32) + requestSize)
        return IpStatus::IP_BUF_TOO_SMALL;
    if (timeoutMs > 0x7FFFFFFFu || (requestData == nullptr && requestSize > 0))
        return IpStatus::IP_BAD_REQ;
    // Linux would take 0.0.0.0 for this host and answer from another address: no echo can match.
    if (destinationAddress == 0)
        return IpStatus::IP_BAD_DESTINATION;
    return IpStatus::IP_SUCCESS;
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

void setUpRawSocket(EchoSocket& socket)
{
    socket.identifier = nextRawIdentifier();
    // Wake up only for echo replies and the errors that can be about our requests.
    icmp_filter filter{};
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                    (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    ::setsockopt(socket.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

// Sets a datagram socket up. True when it is ready.
bool setUpDatagramSocket(EchoSocket& socket)
{
    // The kernel writes the socket's port as the identifier of every request: bind to learn it.
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t size = sizeof local;
    if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
        ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0)
        return false;
    socket.identifier = local.sin_port;
    return true;
}

class LinuxIcmpLibrary : public IcmpLibrary {
public:
    IcmpHandle IcmpCreateFile() override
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
            SetLastError(std::uint32_t(IpStatus::IP_GENERAL_FAILURE));
            return INVALID_ICMP_HANDLE;
        }
        const int on = 1;
        ::setsockopt(socket->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        if (socket->raw) {
            setUpRawSocket(*socket);
        } else if (!setUpDatagramSocket(*socket)) {
            ::close(socket->fd);
            SetLastError(std::uint32_t(IpStatus::IP_GENERAL_FAILURE));
            return INVALID_ICMP_HANDLE;
        }
        return reinterpret_cast<IcmpHandle>(socket.release());
    }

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
        EchoSocket* socket = socketOf(handle);
        if (socket == nullptr)
            return fail(replyBuffer, replySize, IpStatus::IP_GENERAL_FAILURE);
        const IpStatus refused =
            refusal(destinationAddress, requestData, requestSize, replyBuffer, replySize, timeoutMs);
        if (refused != IpStatus::IP_SUCCESS)
            return fail(replyBuffer, replySize, refused);
        if (const IpStatus status = applyOptions(*socket, requestOptions); status != IpStatus::IP_SUCCESS)
            return fail(replyBuffer, replySize, status);

        discardQueued(*socket);
        const Probe probe{destinationAddress, socket->identifier, htons(++socket->sequence),
                          Bytes(static_cast<const unsigned char*>(requestData), requestSize)};
        const std::vector<unsigned char> request = echoRequest(probe);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_addr.s_addr = destinationAddress;

        const std::int64_t sentNs = monotonicNowNs();
        if (::sendto(socket->fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                     sizeof destination) < 0)
            return fail(replyBuffer, replySize, statusOfLocalError(errno));
        Answer answer;
        const IpStatus waited = waitForAnswer(*socket, probe, sentNs + std::int64_t(timeoutMs) * 1'000'000, answer);
        if (waited != IpStatus::IP_SUCCESS)
            return fail(replyBuffer, replySize, waited);
        const std::uint32_t timeMs = roundTripTimeMs(sentNs, answer);
        if (answer.packet.kind == PacketKind::Error)
            return fail(replyBuffer, replySize, answer.packet.status, answer.packet.from, timeMs);
        return writeReply(replyBuffer, replySize, answer.packet, timeMs);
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
