// The test host's scripted ICMP and ICMPv6 responder. It runs inside the test host's network namespace,
// turns the kernel's own echo answers off there, and answers every echo request as the behaviour file says:
// after a delay, not at all (always or every so many requests), twice, with host unreachable, and with
// a decoy sent first that a correct client must ignore. TestHosts (NetHarness.h) starts it and writes the behaviour file.
//
//     echo_responder DIR
//
// DIR/behaviour is read again for every request (key=value lines, see NetHarness.h); DIR/ready is
// created once the responder listens; DIR/held gets a line for every answer: how long it was held, in
// microseconds from the request's arrival, as the responder measured it. It ends with its parent (the harness) or on SIGTERM.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/icmp6.h>
#include <netinet/ip6.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Behaviour {
    std::string answer = "reply"; // reply, drop, unreachable
    long delayMs = 0;
    long duplicateAfterMs = -1;   // -1: no copy of the answer
    std::string decoy = "none";   // none, wrongIdentifier, wrongSequence, wrongPayload, badChecksum
    long dropEvery = 0;           // > 0: every dropEvery-th request since the latest change goes unanswered
};

struct Pending {
    std::int64_t dueNs;
    int fd;              // the socket of the request's family
    sockaddr_storage to; // who sent the request
    std::vector<unsigned char> icmp;
    std::int64_t receivedNs = 0; // non-zero for the answer whose hold time is logged
};

std::int64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string readText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Behaviour parseBehaviour(const std::string& text)
{
    Behaviour behaviour;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "answer")
            behaviour.answer = value;
        else if (key == "delayMs")
            behaviour.delayMs = std::strtol(value.c_str(), nullptr, 10);
        else if (key == "duplicateAfterMs")
            behaviour.duplicateAfterMs = std::strtol(value.c_str(), nullptr, 10);
        else if (key == "decoy")
            behaviour.decoy = value;
        else if (key == "dropEvery")
            behaviour.dropEvery = std::strtol(value.c_str(), nullptr, 10);
    }
    return behaviour;
}

void setChecksum(std::vector<unsigned char>& icmp)
{
    icmp[2] = icmp[3] = 0;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < icmp.size(); i += 2)
        sum += std::uint32_t(icmp[i] << 8 | icmp[i + 1]);
    if (icmp.size() % 2)
        sum += std::uint32_t(icmp.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    icmp[2] = static_cast<unsigned char>(~sum >> 8);
    icmp[3] = static_cast<unsigned char>(~sum);
}

// The kernel fills the checksum of every ICMPv6 message sent (replyType ICMP6_ECHO_REPLY) itself.
std::vector<unsigned char> echoReply(const unsigned char* request, std::size_t size, unsigned char replyType)
{
    std::vector<unsigned char> reply(request, request + size);
    reply[0] = replyType;
    reply[1] = 0;
    setChecksum(reply);
    return reply;
}

// A reply that differs from the right one in one respect only.
std::vector<unsigned char> decoyOf(std::vector<unsigned char> reply, const std::string& decoy)
{
    if (decoy == "wrongIdentifier")
        reply[4] ^= 0x5A;
    else if (decoy == "wrongSequence")
        reply[6] ^= 0x5A;
    else if (decoy == "wrongPayload" && reply.size() > 8)
        reply[8] ^= 0x5A;
    else if (decoy == "wrongPayload")
        reply.push_back('!');
    setChecksum(reply);
    if (decoy == "badChecksum")
        reply[3] ^= 0x01;
    return reply;
}

// Destination host unreachable, carrying the request's IP header and the first 8 bytes of its ICMP part.
std::vector<unsigned char> hostUnreachable(const unsigned char* packet, std::size_t headerSize)
{
    std::vector<unsigned char> message(8);
    message[0] = ICMP_DEST_UNREACH;
    message[1] = ICMP_HOST_UNREACH;
    message.insert(message.end(), packet, packet + headerSize + 8);
    setChecksum(message);
    return message;
}

// Address unreachable, carrying the request's IPv6 header (which a raw ICMPv6 socket does not hand
// over: it is made again from the addresses) and the request.
std::vector<unsigned char> addressUnreachable(const in6_addr& from, const in6_addr& to, const unsigned char* request,
                                              std::size_t size)
{
    std::vector<unsigned char> message(8);
    message[0] = ICMP6_DST_UNREACH;
    message[1] = ICMP6_DST_UNREACH_ADDR;
    ip6_hdr header{};
    header.ip6_vfc = 0x60;
    header.ip6_plen = htons(static_cast<std::uint16_t>(size));
    header.ip6_nxt = IPPROTO_ICMPV6;
    header.ip6_hlim = 64;
    header.ip6_src = from;
    header.ip6_dst = to;
    const auto* headerBytes = reinterpret_cast<const unsigned char*>(&header);
    message.insert(message.end(), headerBytes, headerBytes + sizeof header);
    message.insert(message.end(), request, request + size);
    return message;
}

// The address an IPv6 request was sent to (IPV6_PKTINFO).
in6_addr destinationOf(msghdr& header)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control; control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level == IPPROTO_IPV6 && control->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(control), sizeof info);
            return info.ipi6_addr;
        }
    }
    return in6addr_any;
}

volatile std::sig_atomic_t stopping = 0;

void stop(int)
{
    stopping = 1;
}

bool writeFile(const std::string& path, const char* text)
{
    std::ofstream file(path);
    file << text;
    return bool(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: echo_responder DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction action{};
    action.sa_handler = stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // This namespace's kernel must stay silent, or every request would get a second, unscripted answer.
    if (!writeFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1\n") ||
        !writeFile("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1\n")) {
        std::perror("echo_responder: echo_ignore_all");
        return 1;
    }
    // Its delays are what the engine's times are measured against: a busy machine must not stretch
    // them. The responder sleeps all but a few microseconds per echo, so it may take the processor
    // first; without the right to, it runs as it is.
    sched_param priority{};
    priority.sched_priority = 1;
    sched_setscheduler(0, SCHED_FIFO, &priority);

    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int fd6 = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    const int on = 1;
    if (fd < 0 || fd6 < 0 || setsockopt(fd6, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) != 0) {
        std::perror("echo_responder: socket");
        return 1;
    }
    if (!writeFile(dir + "/ready", "")) {
        std::perror("echo_responder: ready");
        return 1;
    }

    std::vector<Pending> pending;
    std::vector<unsigned char> packet(65536);
    std::string latestBehaviourText;
    long requestsSinceChange = 0;
    while (!stopping) {
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.dueNs < b.dueNs; });
        while (!pending.empty() && pending.front().dueNs <= nowNs()) {
            if (pending.front().receivedNs != 0) {
                std::ofstream log(dir + "/held", std::ios::app);
                log << (nowNs() - pending.front().receivedNs) / 1000 << "\n";
            }
            const Pending& due = pending.front();
            sendto(due.fd, due.icmp.data(), due.icmp.size(), 0, reinterpret_cast<const sockaddr*>(&due.to),
                   due.to.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
            pending.erase(pending.begin());
        }
        timespec wait{};
        if (!pending.empty()) {
            const std::int64_t waitNs = std::max<std::int64_t>(0, pending.front().dueNs - nowNs());
            wait = {time_t(waitNs / 1'000'000'000), long(waitNs % 1'000'000'000)};
        }
        pollfd readable[2] = {{fd, POLLIN, 0}, {fd6, POLLIN, 0}};
        if (ppoll(readable, 2, pending.empty() ? nullptr : &wait, nullptr) <= 0)
            continue;
        const bool six = (readable[1].revents & POLLIN) != 0;
        sockaddr_storage from{};
        iovec buffer{packet.data(), packet.size()};
        alignas(cmsghdr) char control[256];
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &buffer;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(six ? fd6 : fd, &header, 0);
        // A raw ICMP socket reads the IP header too; a raw ICMPv6 socket the message alone.
        std::size_t headerSize = 0;
        if (!six) {
            if (length < ssize_t(sizeof(iphdr)))
                continue;
            headerSize = std::size_t(packet[0] & 0x0F) * 4;
        }
        const unsigned char requestType = six ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
        if (length < 0 || std::size_t(length) < headerSize + 8 || packet[headerSize] != requestType)
            continue;

        const std::string behaviourText = readText(dir + "/behaviour");
        if (behaviourText != latestBehaviourText) {
            latestBehaviourText = behaviourText;
            requestsSinceChange = 0;
        }
        const Behaviour behaviour = parseBehaviour(behaviourText);
        ++requestsSinceChange;
        const std::int64_t receivedNs = nowNs();
        const unsigned char* request = packet.data() + headerSize;
        const std::size_t requestSize = std::size_t(length) - headerSize;
        const std::vector<unsigned char> reply =
            echoReply(request, requestSize, six ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY);
        const int replyFd = six ? fd6 : fd;
        if (behaviour.decoy != "none")
            pending.push_back({receivedNs, replyFd, from, decoyOf(reply, behaviour.decoy)});
        const std::int64_t answerNs = receivedNs + behaviour.delayMs * 1'000'000;
        std::vector<unsigned char> answer;
        const bool dropped = behaviour.dropEvery > 0 && requestsSinceChange % behaviour.dropEvery == 0;
        if (dropped)
            continue;
        if (behaviour.answer == "reply")
            answer = reply;
        else if (behaviour.answer == "unreachable" && !six)
            answer = hostUnreachable(packet.data(), headerSize);
        else if (behaviour.answer == "unreachable")
            answer = addressUnreachable(reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                                        destinationOf(header), request, requestSize);
        if (answer.empty())
            continue;
        pending.push_back({answerNs, replyFd, from, answer, receivedNs});
        if (behaviour.duplicateAfterMs >= 0)
            pending.push_back({answerNs + behaviour.duplicateAfterMs * 1'000'000, replyFd, from, answer});
    }
    close(fd);
    close(fd6);
    return 0;
}
