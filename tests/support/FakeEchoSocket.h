#pragma once

// A fake of the echo sockets that the probe engine sends through, for tests without a network. It
// installs itself for its lifetime; create it before the engine and keep it longer.
//
//     FakeEchoSockets sockets;
//     ProbeEngine engine;
//     engine.send(request);                 // sockets.sent[0] holds what was sent
//     sockets.reply(0, 1500);               // its echo reply, stamped 1.5 ms after the send; the
//                                           // engine reads it from the event loop

#include "platform/EchoSocket.h"
#include "platform/Service.h"

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>

class FakeEchoSockets : public platform::EchoSockets {
public:
    FakeEchoSockets();

    struct Sent {
        platform::HostAddress destination;
        std::uint16_t sequence = 0;
        QByteArray data;
        platform::EchoSendOptions options;
        std::int64_t sentNs = 0;
    };

    bool openFails = false;                                       // open() gives no socket
    std::function<bool(platform::AddressFamily)> refuses;        // or when this says so for the family
    platform::IpStatus sendStatus = platform::IpStatus::IP_SUCCESS; // what a send answers
    std::uint16_t identifier = 0x4242;
    // Runs at each send that goes, after it is kept in sent (to answer it at once, for instance).
    std::function<void(int sentIndex)> onSend;

    QList<Sent> sent;
    int opened = 0;

    // Hands in a message as the socket would read it; the engine reads it from the event loop.
    void deliver(const platform::EchoAnswer& answer, const QByteArray& data, std::int64_t receivedNs);
    // The echo reply to sent[index], rttUs after it went (its data and identifier as sent).
    void reply(int index, std::int64_t rttUs);
    // An ICMP error about sent[index] from responder.
    void error(int index, platform::IpStatus status, const platform::HostAddress& responder, std::int64_t rttUs);

    std::unique_ptr<platform::EchoSocket> open(platform::AddressFamily family) override;

private:
    class Socket;
    friend class Socket;

    struct Queued {
        platform::EchoAnswer answer;
        QByteArray data;
        std::int64_t receivedNs;
    };
    std::deque<Queued> queued_[2];
    Socket* sockets_[2] = {};
    std::int64_t clockNs_ = 1'700'000'000'000'000'000;
    platform::Service<platform::EchoSockets>::Override override_;
};
