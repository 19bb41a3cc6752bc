/*
 * Fakes the echo engine's sockets: each open socket logs its sends in sent and hands out answers
 * that the test or FakeIcmpLibrary queues with deliver, reply or error. Answers wait in one queue
 * per address family. Each socket has an eventfd that becomes readable when an answer is queued,
 * so the engine's event loop wakes as it would for a real socket. Send times come from a counter
 * that advances 1 ms per send.
 */
#include "support/FakeEchoSocket.h"

#include <sys/eventfd.h>
#include <unistd.h>

using platform::AddressFamily;
using platform::EchoAnswer;

namespace {

int indexOf(AddressFamily family)
{
    // Two slots, IPv4 at 0 and IPv6 at 1, used for both the open sockets and the queues.
    return family == AddressFamily::IPv6 ? 1 : 0;
}

} // namespace

class FakeEchoSockets::Socket : public platform::EchoSocket {
public:
    Socket(FakeEchoSockets& owner, AddressFamily family)
        : EchoSocket(family), owner_(owner), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    ~Socket() override
    {
        ::close(fd_);
        // Clears the owner's slot so that deliver stops signalling this socket once it is gone.
        owner_.sockets_[indexOf(family())] = nullptr;
    }

    int descriptor() const override { return fd_; }
    bool isRaw() const override { return false; }
    std::uint16_t identifier() const override { return owner_.identifier; }

    platform::IpStatus send(const platform::HostAddress& destination, std::uint16_t sequence, platform::Bytes data,
                            const platform::EchoSendOptions& options, std::int64_t& sentNs) override
    {
        // A scripted sendStatus fails the send without logging it or advancing the clock.
        if (owner_.sendStatus != platform::IpStatus::IP_SUCCESS)
            return owner_.sendStatus;
        // The first send is stamped 1,000,000 ns and the second 2,000,000 ns.
        owner_.clockNs_ += 1'000'000;
        sentNs = owner_.clockNs_;
        owner_.sent.append({destination, sequence,
                            QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())), options,
                            sentNs});
        // Called after the append, so onSend can read sent.at(index); it may queue the answer
        // before send returns.
        if (owner_.onSend)
            owner_.onSend(int(owner_.sent.size()) - 1);
        return platform::IpStatus::IP_SUCCESS;
    }

    bool receive(platform::ReceivedAnswer& received) override
    {
        std::deque<Queued>& queue = owner_.queued_[indexOf(family())];
        // Only an empty queue drains the eventfd's counter, so the descriptor stays readable until
        // receive has answered false once.
        if (queue.empty()) {
            eventfd_t count = 0;
            ::eventfd_read(fd_, &count);
            return false;
        }
        // current_ keeps the bytes that received.answer.data points to, which stay valid until the
        // next receive or the socket's destruction.
        current_ = std::move(queue.front());
        queue.pop_front();
        received.answer = current_.answer;
        received.answer.data = platform::Bytes(reinterpret_cast<const unsigned char*>(current_.data.constData()),
                                               std::size_t(current_.data.size()));
        received.receivedNs = current_.receivedNs;
        return true;
    }

    void signal() { ::eventfd_write(fd_, 1); }

private:
    FakeEchoSockets& owner_;
    int fd_;
    Queued current_;
};

FakeEchoSockets::FakeEchoSockets() : override_(*this) {}

std::unique_ptr<platform::EchoSocket> FakeEchoSockets::open(AddressFamily family)
{
    if (openFails || (refuses && refuses(family)))
        return nullptr;
    ++opened;
    auto socket = std::make_unique<Socket>(*this, family);
    sockets_[indexOf(family)] = socket.get();
    return socket;
}

void FakeEchoSockets::deliver(const EchoAnswer& answer, const QByteArray& data, std::int64_t receivedNs)
{
    const int family = indexOf(answer.target.family);
    // Queued even when no socket of that family is open; a socket opened later finds the answer on
    // receive but is only signalled by the next deliver.
    queued_[family].push_back({answer, data, receivedNs});
    if (sockets_[family])
        sockets_[family]->signal();
}

void FakeEchoSockets::reply(int index, std::int64_t rttUs)
{
    const Sent& request = sent.at(index);
    EchoAnswer answer;
    answer.kind = EchoAnswer::Kind::Reply;
    answer.identifier = identifier;
    answer.sequence = request.sequence;
    answer.target = request.destination;
    answer.responder = request.destination;
    // A reply always comes from the destination, with a TTL of 64.
    answer.ttl = 64;
    deliver(answer, request.data, request.sentNs + rttUs * 1000);
}

void FakeEchoSockets::error(int index, platform::IpStatus status, const platform::HostAddress& responder,
                            std::int64_t rttUs)
{
    const Sent& request = sent.at(index);
    EchoAnswer answer;
    answer.kind = EchoAnswer::Kind::Error;
    answer.identifier = identifier;
    answer.sequence = request.sequence;
    answer.target = request.destination;
    answer.responder = responder;
    answer.status = status;
    // An error answer carries no data, only the responder it is given.
    deliver(answer, {}, request.sentNs + rttUs * 1000);
}
