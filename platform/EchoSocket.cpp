#include "platform/EchoSocket.h"

#include "platform/Service.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// Largest ICMP message we can be handed: a whole IP datagram.
constexpr std::size_t ReceiveBufferSize = 65536;

HostAddress addressOf(const sockaddr_storage& from)
{
    if (from.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(from);
        HostAddress address;
        address.family = AddressFamily::IPv6;
        std::memcpy(address.bytes.data(), ipv6.sin6_addr.s6_addr, address.bytes.size());
        return address;
    }
    return HostAddress::fromIpv4(reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr);
}

cmsghdr* controlOf(msghdr& message, int level, int type)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control))
        if (control->cmsg_level == level && control->cmsg_type == type)
            return control;
    return nullptr;
}

Bytes controlBytes(const cmsghdr* control)
{
    if (control == nullptr || control->cmsg_len < CMSG_LEN(0))
        return {};
    return Bytes(CMSG_DATA(control), control->cmsg_len - CMSG_LEN(0));
}

int controlInt(msghdr& message, int level, int type)
{
    const Bytes bytes = controlBytes(controlOf(message, level, type));
    int value = 0;
    if (bytes.size() >= sizeof value)
        std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::int64_t receiveStampNs(msghdr& message)
{
    const Bytes bytes = controlBytes(controlOf(message, SOL_SOCKET, SCM_TIMESTAMPNS));
    timespec stamp{};
    if (bytes.size() < sizeof stamp)
        return 0;
    std::memcpy(&stamp, bytes.data(), sizeof stamp);
    return std::int64_t(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

std::uint16_t nextRawIdentifier()
{
    // A raw socket sees every echo reply of the host: each socket of this process takes its own identifier.
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(QRandomGenerator::global()->generate())};
    return next.fetch_add(1);
}

class LinuxEchoSocket : public EchoSocket {
public:
    LinuxEchoSocket(AddressFamily family, int fd, bool raw) : EchoSocket(family), fd_(fd), raw_(raw) {}
    ~LinuxEchoSocket() override { ::close(fd_); }

    // False when the socket cannot be used.
    bool setUp()
    {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        const bool ipv6 = family() == AddressFamily::IPv6;
        if (raw_) {
            identifier_ = nextRawIdentifier();
            if (ipv6)
                setUpRawFilter6();
            else
                setUpRawFilter4();
            return !ipv6 || ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0;
        }
        if (!bindForIdentifier())
            return false;
        if (ipv6)
            return ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0 &&
                   ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0;
        return ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0 &&
               ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
    }

    int descriptor() const override { return fd_; }
    bool isRaw() const override { return raw_; }
    std::uint16_t identifier() const override { return identifier_; }

    IpStatus send(const HostAddress& destination, std::uint16_t sequence, Bytes data, const EchoSendOptions& options,
                  std::int64_t& sentNs) override
    {
        // Linux would take 0.0.0.0 (::) for this host and answer from another address: no echo can match.
        if (destination.bytes == HostAddress{}.bytes || destination.family != family())
            return IpStatus::IP_BAD_DESTINATION;
        if (!applyOptions(options))
            return IpStatus::IP_BAD_OPTION;
        const bool ipv6 = family() == AddressFamily::IPv6;
        request_.assign(IcmpHeaderSize + data.size(), 0);
        request_[0] = ipv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
        const std::uint16_t identifier = htons(identifier_);
        const std::uint16_t sequenceNet = htons(sequence);
        std::memcpy(&request_[4], &identifier, sizeof identifier);
        std::memcpy(&request_[6], &sequenceNet, sizeof sequenceNet);
        std::copy(data.begin(), data.end(), request_.begin() + IcmpHeaderSize);
        // The kernel fills every ICMPv6 checksum: it covers the source address, which only it knows.
        if (!ipv6) {
            const std::uint16_t checksum = internetChecksum(request_);
            std::memcpy(&request_[2], &checksum, sizeof checksum);
        }
        sockaddr_storage to{};
        socklen_t size = 0;
        bool retried = false;
        if (ipv6) {
            auto& address = reinterpret_cast<sockaddr_in6&>(to);
            address.sin6_family = AF_INET6;
            std::memcpy(address.sin6_addr.s6_addr, destination.bytes.data(), destination.bytes.size());
            address.sin6_scope_id = destination.scopeId;
            size = sizeof address;
        } else {
            auto& address = reinterpret_cast<sockaddr_in&>(to);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = destination.ipv4();
            size = sizeof address;
        }
        // An ICMP error about an earlier probe leaves its errno pending on a datagram socket (with
        // IP_RECVERR its details wait in the error queue), and the next send would fail with it
        // unsent: on a short path the router's answer is back before the next probe of a round goes.
        // Reading SO_ERROR clears it.
        if (!raw_)
            clearPendingError();
        sentNs = realtimeNowNs();
        while (::sendto(fd_, request_.data(), request_.size(), 0, reinterpret_cast<const sockaddr*>(&to), size) < 0) {
            if (errno == EINTR)
                continue;
            // An error that came in between is no reason of this send: once more, and then it is.
            if (raw_ || retried)
                return statusOfSendError(errno);
            retried = true;
            clearPendingError();
        }
        return IpStatus::IP_SUCCESS;
    }

    bool receive(ReceivedAnswer& received) override
    {
        if (read(0)) {
            received.receivedNs = receiveStampNs(header_);
            if (family() == AddressFamily::IPv6) {
                received.answer = parseIcmp6Message(bytes_, addressOf(from_));
                received.answer.ttl = std::uint8_t(controlInt(header_, IPPROTO_IPV6, IPV6_HOPLIMIT));
            } else if (raw_) {
                received.answer = parseIcmpPacket(bytes_);
            } else {
                received.answer = parseIcmpMessage(bytes_, addressOf(from_));
                received.answer.ttl = std::uint8_t(controlInt(header_, IPPROTO_IP, IP_TTL));
            }
            return true;
        }
        // Then a datagram socket's error queue, where its ICMP errors wait.
        if (raw_ || !read(MSG_ERRQUEUE))
            return false;
        const Bytes error = family() == AddressFamily::IPv6 ? controlBytes(controlOf(header_, IPPROTO_IPV6, IPV6_RECVERR))
                                                            : controlBytes(controlOf(header_, IPPROTO_IP, IP_RECVERR));
        received.answer = parseQueuedError(bytes_, addressOf(from_), error);
        received.receivedNs = receiveStampNs(header_);
        return true;
    }

private:
    void clearPendingError()
    {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    }

    bool read(int flags)
    {
        for (;;) {
            iovec buffer{received_.data(), received_.size()};
            from_ = {};
            header_ = {};
            header_.msg_name = &from_;
            header_.msg_namelen = sizeof from_;
            header_.msg_iov = &buffer;
            header_.msg_iovlen = 1;
            header_.msg_control = control_;
            header_.msg_controllen = sizeof control_;
            const ssize_t length = ::recvmsg(fd_, &header_, flags | MSG_DONTWAIT);
            if (length >= 0) {
                bytes_ = Bytes(received_.data(), std::min<std::size_t>(std::size_t(length), received_.size()));
                return true;
            }
            if (errno == EINTR)
                continue;
            // EAGAIN: nothing more. Anything else is an ICMP error that a datagram socket also reports as
            // its pending error; its details wait in the error queue, and this read has cleared it.
            if (errno == EAGAIN || errno == EWOULDBLOCK || flags == MSG_ERRQUEUE)
                return false;
        }
    }

    bool applyOptions(const EchoSendOptions& options)
    {
        if (applied_ && options.ttl == options_.ttl && options.tos == options_.tos &&
            options.dontFragment == options_.dontFragment)
            return true;
        const int ttl = options.ttl;
        const int tos = options.tos;
        bool set = false;
        if (family() == AddressFamily::IPv6) {
            // Routers never fragment IPv6: without "don't fragment" this host fragments to the path's
            // MTU as it learns it, with it not even that.
            const int discovery = options.dontFragment ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_WANT;
            set = ::setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0 &&
                  ::setsockopt(fd_, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) == 0 &&
                  ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &discovery, sizeof discovery) == 0;
        } else {
            // Linux refuses a time to live of 0 (EINVAL), which is a bad option.
            const int discovery = options.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
            set = ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
                  ::setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0 &&
                  ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) == 0;
        }
        applied_ = set;
        options_ = options;
        return set;
    }

    // A datagram socket takes the port the kernel binds it to as the identifier of every request.
    bool bindForIdentifier()
    {
        sockaddr_storage local{};
        local.ss_family = family() == AddressFamily::IPv6 ? AF_INET6 : AF_INET;
        socklen_t size = family() == AddressFamily::IPv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
            return false;
        identifier_ = ntohs(family() == AddressFamily::IPv6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                            : reinterpret_cast<sockaddr_in&>(local).sin_port);
        return true;
    }

    // Wake up only for echo replies and the errors that can be about our requests.
    void setUpRawFilter4()
    {
        icmp_filter filter{};
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                        (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }

    void setUpRawFilter6()
    {
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        for (const int type :
             {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
            ICMP6_FILTER_SETPASS(type, &filter);
        ::setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }

    int fd_;
    bool raw_;
    std::uint16_t identifier_ = 0;
    bool applied_ = false;
    EchoSendOptions options_;
    std::vector<unsigned char> request_;
    std::vector<unsigned char> received_ = std::vector<unsigned char>(ReceiveBufferSize);
    sockaddr_storage from_{};
    alignas(cmsghdr) char control_[512];
    msghdr header_{};
    Bytes bytes_;
};

class LinuxEchoSockets : public EchoSockets {
public:
    std::unique_ptr<EchoSocket> open(AddressFamily family) override
    {
        const int domain = family == AddressFamily::IPv6 ? AF_INET6 : AF_INET;
        const int protocol = family == AddressFamily::IPv6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
        // EACCES: our group is outside net.ipv4.ping_group_range (which also rules ICMPv6). The raw
        // socket is the fallback, open to root and CAP_NET_RAW.
        bool raw = false;
        int fd = ::socket(domain, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
        if (fd < 0) {
            fd = ::socket(domain, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
            raw = true;
        }
        if (fd < 0)
            return nullptr;
        auto socket = std::make_unique<LinuxEchoSocket>(family, fd, raw);
        if (!socket->setUp())
            return nullptr;
        return socket;
    }
};

} // namespace

std::int64_t realtimeNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

template <>
EchoSockets& realService<EchoSockets>()
{
    static LinuxEchoSockets sockets;
    return sockets;
}

} // namespace platform
