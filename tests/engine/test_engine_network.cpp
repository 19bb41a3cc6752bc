#include "engine/Ping.h"
#include "platform/Service.h"
#include "platform/Wait.h"
#include "platform/WinSock.h"
#include "support/NetHarness.h"

#include <netdb.h>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

using namespace platform;
using Answer = ResponderBehaviour::Answer;
using Decoy = ResponderBehaviour::Decoy;

Q_DECLARE_METATYPE(ResponderBehaviour)

namespace {

QString dotted(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg(address >> 8 & 0xFF)
        .arg(address >> 16 & 0xFF)
        .arg(address >> 24 & 0xFF);
}

} // namespace

class TestEngineNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void echoes_data()
    {
        QTest::addColumn<int>("socket");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("ttl");
        QTest::addColumn<int>("size");
        QTest::addColumn<ResponderBehaviour>("behaviour");
        QTest::addColumn<int>("result");
        QTest::addColumn<IpStatus>("status");
        QTest::addColumn<QString>("from"); // who the reply record names
        QTest::addColumn<bool>("handlingEvents"); // waiting as during a run's passes

        const QString host = TestHosts::HostAddress;
        const auto row = [](const char* name, const QString& address, int ttl, int size, ResponderBehaviour behaviour,
                            int result, IpStatus status, const QString& from, bool handlingEvents = false) {
            TestHosts::addSocketRows(name, [&](QTestData& data) {
                data << address << ttl << size << behaviour << result << status << from << handlingEvents;
            });
        };
        row("loopback", "127.0.0.1", 64, 56, {}, 1, IpStatus::IP_SUCCESS, "127.0.0.1");
        row("test host", host, 64, 56, {}, 1, IpStatus::IP_SUCCESS, host);
        row("no data", host, 64, 0, {}, 1, IpStatus::IP_SUCCESS, host);
        row("no answer", host, 64, 56, {.answer = Answer::Drop}, 0, IpStatus::IP_REQ_TIMED_OUT, "0.0.0.0");
        row("host unreachable", host, 64, 56, {.answer = Answer::HostUnreachable}, 0, IpStatus::IP_DEST_HOST_UNREACHABLE, host);
        row("time exceeded", TestHosts::BeyondRouterAddress, 1, 56, {}, 0, IpStatus::IP_TTL_EXPIRED_TRANSIT,
            TestHosts::RouterAddress);
        row("no route", TestHosts::UnroutedAddress, 64, 56, {}, 0, IpStatus::IP_DEST_NET_UNREACHABLE, "0.0.0.0");
        row("larger than a datagram", host, 64, 65535, {}, 0, IpStatus::IP_PACKET_TOO_BIG, "0.0.0.0");
        // Answers that are not ours must not end the wait: alone they leave the echo timed out, and
        // before the right answer they do not stand in for it.
        const std::pair<const char*, Decoy> decoys[] = {{"stray sequence", Decoy::WrongSequence},
                                                        {"wrong identifier", Decoy::WrongIdentifier},
                                                        {"wrong data", Decoy::WrongPayload},
                                                        {"bad checksum", Decoy::BadChecksum}};
        for (const auto& [name, decoy] : decoys) {
            row(qPrintable(QStringLiteral("%1 alone").arg(name)), host, 64, 56,
                {.answer = Answer::Drop, .decoy = decoy}, 0, IpStatus::IP_REQ_TIMED_OUT, "0.0.0.0");
            row(qPrintable(QStringLiteral("%1, then the answer").arg(name)), host, 64, 56,
                {.delayMs = 20, .decoy = decoy}, 1, IpStatus::IP_SUCCESS, host);
        }
        // The wait that handles events meanwhile ends the same ways.
        row("answer, handling events", host, 64, 56, {.delayMs = 20}, 1, IpStatus::IP_SUCCESS, host, true);
        row("no answer, handling events", host, 64, 56, {.answer = Answer::Drop}, 0, IpStatus::IP_REQ_TIMED_OUT, "0.0.0.0", true);
        row("host unreachable, handling events", host, 64, 56, {.answer = Answer::HostUnreachable}, 0,
            IpStatus::IP_DEST_HOST_UNREACHABLE, host, true);
        row("wrong identifier, then the answer, handling events", host, 64, 56,
            {.delayMs = 20, .decoy = Decoy::WrongIdentifier}, 1, IpStatus::IP_SUCCESS, host, true);

        // ICMPv6: the reply record cannot name an IPv6 sender. Each error the router or the host sends
        // gives the status of the ICMP error that says the same.
        const QString host6 = TestHosts::HostAddress6;
        const QString none = QStringLiteral("0.0.0.0");
        row("IPv6 loopback", "::1", 64, 56, {}, 1, IpStatus::IP_SUCCESS, none);
        row("IPv6 test host", host6, 64, 56, {}, 1, IpStatus::IP_SUCCESS, none);
        row("IPv6, no data", host6, 64, 0, {}, 1, IpStatus::IP_SUCCESS, none);
        row("IPv6, no answer", host6, 64, 56, {.answer = Answer::Drop}, 0, IpStatus::IP_REQ_TIMED_OUT, none);
        row("IPv6, address unreachable", host6, 64, 56, {.answer = Answer::HostUnreachable}, 0,
            IpStatus::IP_DEST_HOST_UNREACHABLE, none);
        row("IPv6, hop limit exceeded", TestHosts::BeyondRouterAddress6, 1, 56, {}, 0,
            IpStatus::IP_TTL_EXPIRED_TRANSIT, none);
        row("IPv6, no route at the router", TestHosts::NoRouteAddress6, 64, 56, {}, 0,
            IpStatus::IP_DEST_NET_UNREACHABLE, none);
        row("IPv6, prohibited at the router", TestHosts::ProhibitedAddress6, 64, 56, {}, 0,
            IpStatus::IP_DEST_HOST_UNREACHABLE, none);
        row("IPv6, no route here", "2001:db8:9::1", 64, 56, {}, 0, IpStatus::IP_DEST_NET_UNREACHABLE, none);
        row("IPv6, wrong identifier, then the answer", host6, 64, 56, {.delayMs = 20, .decoy = Decoy::WrongIdentifier},
            1, IpStatus::IP_SUCCESS, none);
        row("IPv6, stray sequence alone", host6, 64, 56, {.answer = Answer::Drop, .decoy = Decoy::WrongSequence}, 0,
            IpStatus::IP_REQ_TIMED_OUT, none);
        row("IPv6, wrong data, then the answer, handling events", host6, 64, 56,
            {.delayMs = 20, .decoy = Decoy::WrongPayload}, 1, IpStatus::IP_SUCCESS, none, true);
    }

    // Beyond the router the path takes 1280 bytes: the router says so, and once the kernel knows the
    // path, it refuses the send itself; both are "Packet too big".
    void ipv6PacketTooBig()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        for (const TestHosts::SocketKind kind : {TestHosts::DatagramSocket, TestHosts::RawSocket}) {
            QVERIFY(hosts.useSocket(kind));
            TPing ping(nullptr);
            ping.setAddress(TestHosts::BeyondRouterAddress6);
            ping.setSize(1300);
            ping.setFlags(IP_FLAG_DF);
            ping.setTimeout(1000);
            QCOMPARE(ping.Ping(), 0);
            QCOMPARE(ping.StatusText(), QStringLiteral("Packet too big"));
        }
    }

    // A name with addresses of both families gives the one the family choice asks for; automatic is
    // the resolver's first. The reverse name of an IPv6 address comes from the resolver too.
    void namesOfBothFamilies()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        addrinfo hints{};
        hints.ai_socktype = SOCK_RAW;
        addrinfo* found = nullptr;
        QCOMPARE(::getaddrinfo(TestHosts::DualName, nullptr, &hints, &found), 0);
        const QString resolverFirst = found->ai_family == AF_INET6 ? QStringLiteral("2001:db8:1::2")
                                                                   : QStringLiteral("192.0.2.2");
        ::freeaddrinfo(found);

        const std::pair<FamilyChoice, QString> choices[] = {{FamilyChoice::Automatic, resolverFirst},
                                                            {FamilyChoice::IPv4, QStringLiteral("192.0.2.2")},
                                                            {FamilyChoice::IPv6, QStringLiteral("2001:db8:1::2")}};
        for (const auto& [family, address] : choices) {
            TPing ping(nullptr);
            ping.setFamily(family);
            QList<int> errors;
            ping.OnDnsLookupDone = [&](QObject*, std::uint16_t error) { errors << error; };
            ping.DnsLookup(TestHosts::DualName);
            QTRY_COMPARE(errors, QList<int>{0});
            QCOMPARE(ping.LookupResult(), address);
            ping.setAddress(TestHosts::DualName);
            QCOMPARE(ping.Ping(), 1);
            QCOMPARE(ping.DestAddrText(), address);
        }

        TPing ping(nullptr);
        ping.setFamily(FamilyChoice::IPv4);
        QList<int> errors;
        ping.OnDnsLookupDone = [&](QObject*, std::uint16_t error) { errors << error; };
        ping.DnsLookup(TestHosts::HostName6);
        QTRY_COMPARE(errors, QList<int>{errorNumber(WinsockError::WSANO_DATA)});

        QString name;
        QVERIFY(Service<WinSock>::current().gethostbyaddr(*ipv6Literal(TestHosts::HostAddress6), name));
        QCOMPARE(name, QString(TestHosts::HostName6));
    }
    void echoes()
    {
        QFETCH(int, socket);
        QFETCH(QString, address);
        QFETCH(int, ttl);
        QFETCH(int, size);
        QFETCH(ResponderBehaviour, behaviour);
        QFETCH(int, result);
        QFETCH(IpStatus, status);
        QFETCH(QString, from);
        QFETCH(bool, handlingEvents);
        EventLoopWait eventLoopWait;
        std::optional<Service<Wait>::Override> duringThePasses;
        if (handlingEvents)
            duringThePasses.emplace(eventLoopWait);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        hosts.setBehaviour(behaviour);
        TPing ping(nullptr);
        QList<std::int32_t> replies;
        ping.OnEchoReply = [&](QObject*, QObject*, std::int32_t count) { replies << count; };
        ping.setAddress(address);
        ping.setTTL(ttl);
        ping.setSize(size);
        ping.setTimeout(300);

        QCOMPARE(ping.Ping(), result);
        QCOMPARE(replies, QList<std::int32_t>{result});
        QCOMPARE(ping.Reply().Status, quint32(status));
        QCOMPARE(ping.StatusText(), IcmpStatusText(status));
        QCOMPARE(dotted(ping.Reply().Address), from);
        QVERIFY(ping.Reply().RoundTripTime < 300);
        if (result == 1)
            QCOMPARE(int(ping.Reply().DataSize), size);
    }

    // The time the engine reports is the host's delay: never less, and within 1 ms of how long the
    // responder really held the answer (on a busy machine that can be longer than asked). The closest
    // of three echoes is taken, so that one moment of a busy machine does not decide.
    void reportedTimeIsTheHostsDelay_data()
    {
        QTest::addColumn<int>("socket");
        QTest::addColumn<int>("delayMs");
        for (const int delayMs : {0, 50})
            TestHosts::addSocketRows(qPrintable(QStringLiteral("%1 ms").arg(delayMs)),
                                     [&](QTestData& data) { data << delayMs; });
    }
    void reportedTimeIsTheHostsDelay()
    {
        QFETCH(int, socket);
        QFETCH(int, delayMs);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        hosts.setBehaviour({.delayMs = delayMs});
        TPing ping(nullptr);
        ping.setAddress(TestHosts::HostAddress);
        double closestMs = 1e9;
        QString reported;
        for (int echo = 0; echo < 3; ++echo) {
            QCOMPARE(ping.Ping(), 1);
            const std::uint32_t roundTripMs = ping.Reply().RoundTripTime;
            const double heldMs = hosts.lastHoldMs();
            QVERIFY(roundTripMs >= std::uint32_t(delayMs));
            closestMs = std::min(closestMs, std::abs(roundTripMs - heldMs));
            reported += QStringLiteral(" %1 ms (held %2 ms)").arg(roundTripMs).arg(heldMs);
        }
        QVERIFY2(closestMs <= 1.0, qPrintable(QStringLiteral("reported:") + reported));
    }

    // A second copy of an answer arrives while the next echo waits: it belongs to the earlier one.
    void duplicateIsNeitherCountedNorTakenForTheNextEcho_data()
    {
        QTest::addColumn<int>("socket");
        TestHosts::addSocketRows("duplicate", [](QTestData&) {});
    }
    void duplicateIsNeitherCountedNorTakenForTheNextEcho()
    {
        QFETCH(int, socket);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        hosts.setBehaviour({.duplicateAfterMs = 100});
        TPing ping(nullptr);
        ping.setAddress(TestHosts::HostAddress);
        ping.setTimeout(400);
        QCOMPARE(ping.Ping(), 1);
        hosts.setBehaviour({.answer = Answer::Drop});
        QCOMPARE(ping.Ping(), 0);
        QCOMPARE(ping.Reply().Status, quint32(IpStatus::IP_REQ_TIMED_OUT));
    }

    // Each engine has its own socket and identifier: one never takes or swallows the other's replies.
    void twoEnginesAtOnceGetTheirOwnReplies_data()
    {
        QTest::addColumn<int>("socket");
        TestHosts::addSocketRows("two engines", [](QTestData&) {});
    }
    void twoEnginesAtOnceGetTheirOwnReplies()
    {
        QFETCH(int, socket);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        hosts.setBehaviour({.delayMs = 10});
        constexpr int Echoes = 10;
        const int sizes[2] = {56, 64};
        TPing first(nullptr);
        TPing second(nullptr);
        TPing* engines[2] = {&first, &second};
        QList<int> dataSizes[2];
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            engines[i]->setAddress(TestHosts::HostAddress);
            engines[i]->setSize(sizes[i]);
            engines[i]->setTimeout(1000);
        }
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                for (int echo = 0; echo < Echoes; ++echo)
                    dataSizes[i] << (engines[i]->Ping() == 1 ? int(engines[i]->Reply().DataSize) : -1);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < 2; ++i)
            QCOMPARE(dataSizes[i], QList<int>(Echoes, sizes[i]));
    }

    void namesFromTheHostsFile()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        TPing ping(nullptr);
        QList<int> errors;
        ping.OnDnsLookupDone = [&](QObject*, std::uint16_t error) { errors << error; };

        ping.DnsLookup(TestHosts::HostShortName);
        QVERIFY(errors.isEmpty());
        QVERIFY(ping.LookupResult().isEmpty());
        QTRY_COMPARE(errors, QList<int>{0});
        QCOMPARE(ping.LookupResult(), QStringLiteral("192.0.2.2"));

        ping.DnsLookup(QStringLiteral("absent.echomir.test"));
        QTRY_COMPARE(errors.size(), 2);
        // Not in the file, and the name server refuses: "try again", as the resolver says.
        QCOMPARE(errors.last(), errorNumber(WinsockError::WSATRY_AGAIN));
        QVERIFY(ping.LookupResult().isEmpty());

        // Reverse names come from the same file: its first name for the address.
        WinSock& winsock = Service<WinSock>::current();
        QString name;
        QVERIFY(winsock.gethostbyaddr(HostAddress::fromIpv4(winsock.inet_addr(TestHosts::HostAddress)), name));
        QCOMPARE(name, QString(TestHosts::HostName));
        QVERIFY(!winsock.gethostbyaddr(HostAddress::fromIpv4(winsock.inet_addr(TestHosts::BeyondRouterAddress)), name));
        HostAddress address;
        QVERIFY(!winsock.gethostbyname(QStringLiteral("absent.echomir.test"), FamilyChoice::Automatic, address));
        QCOMPARE(winsock.WSAGetLastError(), WinsockError::WSATRY_AGAIN);

        // The requester resolves by itself, synchronously, from the same file.
        ping.setAddress(TestHosts::HostName);
        QCOMPARE(ping.Ping(), 1);
        QCOMPARE(ping.DestAddrText(), QStringLiteral("192.0.2.2"));
    }

    // The platform's lookup is still running when it is cancelled or its component goes: nothing of
    // it may reach the component afterwards.
    void cancelAndDestructionWhileALookupRuns()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        QList<int> errors;
        {
            TPing ping(nullptr);
            ping.OnDnsLookupDone = [&](QObject*, std::uint16_t error) { errors << error; };
            ping.DnsLookup(TestHosts::HostShortName);
            ping.CancelDnsLookup();
            QCOMPARE(errors, QList<int>{10004});
            ping.DnsLookup(TestHosts::HostShortName);
            ping.DnsLookup(TestHosts::HostName);
        }
        QCOMPARE(errors, (QList<int>{10004, 10004}));
        QTest::qWait(300);
        QCOMPARE(errors, (QList<int>{10004, 10004}));
    }

    // The resolver answers on a thread of its own; the answer comes back through the event loop, to a
    // receiver that is still there, with its task handle and the name's address.
    void lookupAnswersReachOnlyReceiversStillThere()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        class Receiver : public QObject {
        public:
            QList<WindowMessageEvent*> answers;
            ~Receiver() override { qDeleteAll(answers); }

        protected:
            bool event(QEvent* event) override
            {
                if (event->type() != WindowMessageEvent::eventType())
                    return QObject::event(event);
                const auto* answer = static_cast<WindowMessageEvent*>(event);
                answers << new WindowMessageEvent(answer->message, answer->wParam, answer->lParam, answer->addresses);
                return true;
            }
        };
        WinSock& winsock = Service<WinSock>::current();
        auto gone = std::make_unique<Receiver>();
        Receiver kept;
        QVERIFY(winsock.WSAAsyncGetHostByName(gone.get(), LOOKUP_DONE_MESSAGE, TestHosts::HostShortName,
                                              FamilyChoice::Automatic, 1024));
        const std::uintptr_t handle = winsock.WSAAsyncGetHostByName(&kept, LOOKUP_DONE_MESSAGE, TestHosts::HostShortName,
                                                                    FamilyChoice::Automatic, 1024);
        gone.reset();
        QVERIFY(kept.answers.isEmpty()); // never inside the call
        QTRY_COMPARE(kept.answers.size(), 1);
        QCOMPARE(kept.answers[0]->message, LOOKUP_DONE_MESSAGE);
        QCOMPARE(kept.answers[0]->wParam, handle);
        QCOMPARE(kept.answers[0]->lParam, 0u);
        QCOMPARE(dotted(kept.answers[0]->addresses.value(0).ipv4()), QStringLiteral("192.0.2.2"));
        QCOMPARE(winsock.WSACancelAsyncRequest(handle), -1); // answered: nothing left to cancel
    }

    // None hangs or crashes; each ends as a failed echo with a status, or pings what inet_addr reads.
    void addressTexts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("result");
        QTest::addColumn<IpStatus>("status");
        QTest::addColumn<bool>("lookupFinds");
        QTest::newRow("empty") << QString() << 0 << IpStatus::IP_BAD_DESTINATION << false;
        QTest::newRow("blanks") << QStringLiteral("   ") << 0 << IpStatus::IP_BAD_DESTINATION << false;
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('a')) << 0 << IpStatus::IP_BAD_DESTINATION << false;
        QTest::newRow("control characters") << QStringLiteral("cible\n\t\x01") << 0 << IpStatus::IP_BAD_DESTINATION << false;
        // The resolver reads the text up to the NUL, as the platform's C string would end there.
        QTest::newRow("NUL inside dotted text") << QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("x") << 0
                                                << IpStatus::IP_BAD_DESTINATION << true;
        QTest::newRow("non-ASCII") << QStringLiteral("hôte-éloigné.test") << 0 << IpStatus::IP_BAD_DESTINATION << false;
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << 0 << IpStatus::IP_BAD_DESTINATION << false;
        // The lookup finds the broadcast address; the echo still refuses it (it reads as INADDR_NONE).
        QTest::newRow("broadcast") << QStringLiteral("255.255.255.255") << 0 << IpStatus::IP_BAD_DESTINATION << true;
        QTest::newRow("0.0.0.0 is dotted, but no host") << QStringLiteral("0.0.0.0") << 0 << IpStatus::IP_BAD_DESTINATION << true;
        QTest::newRow("127.1 is 127.0.0.1") << QStringLiteral("127.1") << 1 << IpStatus::IP_SUCCESS << true;
    }
    void addressTexts()
    {
        QFETCH(QString, address);
        QFETCH(int, result);
        QFETCH(IpStatus, status);
        QFETCH(bool, lookupFinds);
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        TPing ping(nullptr);
        ping.setAddress(address);
        ping.setTimeout(300);
        QCOMPARE(ping.Ping(), result);
        QCOMPARE(ping.StatusText(), IcmpStatusText(status));

        QList<int> errors;
        ping.OnDnsLookupDone = [&](QObject*, std::uint16_t error) { errors << error; };
        ping.DnsLookup(address);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.first() == 0, lookupFinds);
        QCOMPARE(ping.LookupResult().isEmpty(), !lookupFinds);
    }
};

ECHOMIR_TEST_HOSTS_MAIN(TestEngineNetwork)
#include "test_engine_network.moc"
