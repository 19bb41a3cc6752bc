/*
 * Runs TICMP against a fake ICMP library and a fake Winsock, and checks five things: it takes and
 * gives back each resource in pairs, it passes the right values to the send call, it turns status
 * codes into text, it fires events in order, and it resolves names only when needed. Each test
 * builds a FakeIcmpLibrary and a FakeWinSock before the requester. It then scripts outcomes or
 * host entries on the fakes and calls Ping. Last, it compares what the fakes recorded with what
 * the requester reports through StatusCode, StatusText, Reply, DestAddrText and its OnEchoRequest,
 * OnEchoReply and OnDisplay callbacks.
 */
#include "engine/Icmp.h"
#include "support/FakeEcho.h"

#include <QTest>
#include <QtEndian>

#include <memory>

using namespace platform;

class TestEngineRequester : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names the message the thrown TICMPException must carry. The first row makes the
    // start-up return a nonzero result. The other rows pass 0 there and set exactly one of the
    // three library flags, so only their own step fails.
    void constructionFailureReleasesWhatWasAcquired_data()
    {
        QTest::addColumn<int>("startupResult");
        QTest::addColumn<bool>("loadFails");
        QTest::addColumn<bool>("operationsMissing");
        QTest::addColumn<bool>("createFails");
        QTest::addColumn<QString>("message");
        QTest::newRow("winsock refuses") << 10091 << false << false << false << "Error initialising Winsock";
        QTest::newRow("no library") << 0 << true << false << false << "Unable to register icmp.dll";
        QTest::newRow("an operation missing") << 0 << false << true << false << "Error loading dll functions";
        QTest::newRow("no handle") << 0 << false << false << true << "Unable to get ping handle";
    }
    void constructionFailureReleasesWhatWasAcquired()
    {
        QFETCH(int, startupResult);
        QFETCH(bool, loadFails);
        QFETCH(bool, operationsMissing);
        QFETCH(bool, createFails);
        QFETCH(QString, message);
        // Both fakes are declared before the requester, so by C++ destruction order they outlive
        // it and can still count what it gave back.
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.WSAStartup(0x0101); // another user's start-up, which must survive the failure
        winsock.startupResult = startupResult;
        icmp.loadFails = loadFails;
        icmp.operationsMissing = operationsMissing;
        icmp.createFails = createFails;

        // Stays empty if the constructor does not throw, and then the comparison below fails,
        // since every row expects a message.
        QString raised;
        try {
            TICMP requester;
        } catch (const TICMPException& error) {
            raised = error.message();
        }
        QCOMPARE(raised, message);
        // Whichever step fails, no library or handle may stay held, and the start-up count falls
        // back to the single one made above. So the requester undoes only its own start-up, never
        // the earlier one.
        QCOMPARE(icmp.librariesHeld(), 0);
        QCOMPARE(icmp.handlesHeld(), 0);
        QCOMPARE(winsock.startupsHeld(), 1);
    }

    // While the requester lives it holds exactly one library, one handle and one start-up, and
    // leaving the inner scope must bring all three counts back to zero.
    void destructionReleasesEverything()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        {
            TICMP requester;
            QCOMPARE(icmp.librariesHeld(), 1);
            QCOMPARE(icmp.handlesHeld(), 1);
            QCOMPARE(winsock.startupsHeld(), 1);
        }
        QCOMPARE(icmp.librariesHeld(), 0);
        QCOMPARE(icmp.handlesHeld(), 0);
        QCOMPARE(winsock.startupsHeld(), 0);
    }

    void statusTexts_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("text");
        // Codes 11001 to 11021, 11050 and 11255 have fixed texts, as does 0. Any other code,
        // including 11022 in the gap, 1, and values with the top bit set, falls back to "ICMP
        // error #" plus the code as an unsigned decimal. So 0x80000001 reads 2147483649 rather
        // than a negative number.
        const QList<std::pair<quint32, const char*>> table = {
            {0, "No error"},
            {11001, "Buffer too small"},
            {11002, "Destination network unreachable"},
            {11003, "Destination host unreachable"},
            {11004, "Destination protocol unreachable"},
            {11005, "Destination port unreachable"},
            {11006, "No resources"},
            {11007, "Bad option"},
            {11008, "Hardware error"},
            {11009, "Packet too big"},
            {11010, "Request timed out"},
            {11011, "Bad request"},
            {11012, "Bad route"},
            {11013, "TTL expired in transit"},
            {11014, "TTL expired in reassembly"},
            {11015, "Parameter problem"},
            {11016, "Source quench"},
            {11017, "Option too big"},
            {11018, "Bad Destination"},
            {11019, "Address deleted"},
            {11020, "Spec MTU change"},
            {11021, "MTU change"},
            {11050, "General failure"},
            {11255, "Pending"},
            {11022, "ICMP error #11022"},
            {1, "ICMP error #1"},
            {0x80000001u, "ICMP error #2147483649"},
            {0xFFFFFFFFu, "ICMP error #4294967295"},
        };
        for (const auto& [code, text] : table)
            QTest::addRow("%u", code) << code << QString::fromLatin1(text);
    }
    void statusTexts()
    {
        QFETCH(quint32, code);
        QFETCH(QString, text);
        // IpStatus is built straight from the raw number, so values outside the named codes also
        // reach IcmpStatusText.
        QCOMPARE(IcmpStatusText(IpStatus(code)), text);
    }

    void requestDataAndOptions_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("ttl");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("sentTtl");
        QTest::addColumn<int>("sentFlags");
        // The rows show the sentence is 45 bytes. With size 45 the data is exactly the sentence,
        // 56 gives the sentence plus 11 spaces, and 20 cuts it to its first 20 bytes. So the
        // payload is padded with spaces or truncated to the set size.
        const QByteArray sentence(PayloadSentence);
        QTest::newRow("defaults: the sentence and 11 spaces")
            << 56 << 64 << 0 << sentence + QByteArray(11, ' ') << 64 << 0;
        QTest::newRow("20: the sentence cut short") << 20 << 64 << 0 << sentence.left(20) << 64 << 0;
        QTest::newRow("0: no data") << 0 << 64 << 0 << QByteArray() << 64 << 0;
        // Only the low 8 bits of the TTL are sent: 300 - 256 = 44.
        QTest::newRow("TTL 300 sends its low 8 bits") << 56 << 300 << 0 << sentence + QByteArray(11, ' ') << 44 << 0;
        // The same masking applies to flags: 0x102 goes out as 0x02.
        QTest::newRow("flags keep their low 8 bits") << 45 << 1 << 0x102 << sentence << 1 << 2;
    }
    void requestDataAndOptions()
    {
        QFETCH(int, size);
        QFETCH(int, ttl);
        QFETCH(int, flags);
        QFETCH(QByteArray, data);
        QFETCH(int, sentTtl);
        QFETCH(int, sentFlags);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TICMP requester;
        requester.setAddress(QStringLiteral("192.0.2.7"));
        requester.setSize(size);
        requester.setTTL(ttl);
        requester.setFlags(flags);
        requester.setTimeout(1234);

        // Each Ping makes exactly one send, and the answer the fake gives when nothing is scripted
        // makes Ping return 1.
        QCOMPARE(requester.Ping(), 1);
        QCOMPARE(icmp.sent.size(), 1);
        const FakeEchoSent& sent = icmp.sent.first();
        QCOMPARE(sent.addressText, QStringLiteral("192.0.2.7"));
        QCOMPARE(sent.data, data);
        QCOMPARE(int(sent.requestSize), size);
        // In every row the reply buffer requested is 28 bytes larger than the request: 56 gives
        // 84, and 0 gives 28.
        QCOMPARE(int(sent.replySize), size + 28);
        QCOMPARE(int(sent.ttl), sentTtl);
        QCOMPARE(int(sent.flags), sentFlags);
        // No setter here touches the type of service, and it is sent as 0.
        QCOMPARE(int(sent.tos), 0);
        QCOMPARE(sent.timeoutMs, 1234u);
        // A dotted address is used as given, so DestAddrText reports the same text that was sent.
        QCOMPARE(requester.DestAddrText(), QStringLiteral("192.0.2.7"));
        QCOMPARE(requester.StatusText(), QStringLiteral("No error"));
    }

    // What the 16-bit request length cannot carry, and a timeout the library would read as 49 days,
    // fail as a bad request without a send.
    void sizeOrTimeoutOutOfRangeIsABadRequest_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("timeout");
        QTest::newRow("negative size") << -1 << 4000;
        QTest::newRow("size past 16 bits") << 65536 + 56 << 4000;
        QTest::newRow("largest size") << std::numeric_limits<int>::max() << 4000;
        QTest::newRow("negative timeout") << 56 << -1;
    }
    void sizeOrTimeoutOutOfRangeIsABadRequest()
    {
        QFETCH(int, size);
        QFETCH(int, timeout);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TICMP requester;
        QStringList events;
        requester.OnEchoRequest = [&](QObject*) { events << "request"; };
        requester.OnEchoReply = [&](QObject*, std::int32_t status) { events << QString::number(status); };
        requester.setAddress(QStringLiteral("192.0.2.7"));
        requester.setSize(size);
        requester.setTimeout(timeout);

        // Ping returns 0, and both StatusCode and the stored reply's Status become IP_BAD_REQ,
        // although the library was never called.
        QCOMPARE(requester.Ping(), 0);
        QVERIFY(icmp.sent.isEmpty());
        QCOMPARE(requester.StatusCode(), IpStatus::IP_BAD_REQ);
        QCOMPARE(requester.StatusText(), QStringLiteral("Bad request"));
        QCOMPARE(requester.Reply().Status, quint32(IpStatus::IP_BAD_REQ));
        // OnEchoRequest still fires before the rejection, and OnEchoReply receives Ping's result
        // 0, not the IP status code.
        QCOMPARE(events, (QStringList{"request", "0"}));
    }

    // The three scripted outcomes are consumed one per Ping, in the order they were scripted.
    void failedSendKeepsStatusAndReplyRecord()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TICMP requester;
        requester.setAddress(QStringLiteral("192.0.2.7"));
        icmp.script(FakeEchoOutcome::failed(IpStatus::IP_TTL_EXPIRED_TRANSIT, 3, QStringLiteral("192.0.2.18")));
        icmp.script(FakeEchoOutcome::failed(IpStatus::IP_REQ_TIMED_OUT));
        icmp.script(FakeEchoOutcome::answered(17));
        QList<std::int32_t> replies;
        requester.OnEchoReply = [&](QObject* sender, std::int32_t status) {
            QCOMPARE(sender, &requester);
            replies << status;
        };

        QCOMPARE(requester.Ping(), 0);
        QCOMPARE(requester.StatusText(), QStringLiteral("TTL expired in transit"));
        QCOMPARE(requester.Reply().Status, quint32(IpStatus::IP_TTL_EXPIRED_TRANSIT));
        // On a failure the reply record keeps the hop that reported it, scripted above, in network
        // byte order, along with the round-trip time of 3 that came with it.
        QCOMPARE(requester.Reply().Address, qToBigEndian(0xC0000212u));
        QCOMPARE(requester.Reply().RoundTripTime, 3u);

        QCOMPARE(requester.Ping(), 0);
        QCOMPARE(requester.StatusText(), QStringLiteral("Request timed out"));

        QCOMPARE(requester.Ping(), 1);
        QCOMPARE(requester.StatusCode(), IpStatus::IP_SUCCESS);
        QCOMPARE(requester.Reply().RoundTripTime, 17u);
        // An answered reply carries the default 56 bytes of data.
        QCOMPARE(requester.Reply().DataSize, 56);
        // OnEchoReply is passed Ping's return value, not the IP status. So the two failures report
        // 0, the answered ping reports 1, and the requester itself is the sender each time.
        QCOMPARE(replies, (QList<std::int32_t>{0, 0, 1}));
    }

    void eventsSurroundTheSend()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TICMP requester;
        requester.setAddress(QStringLiteral("192.0.2.7"));
        QStringList events;
        requester.OnEchoRequest = [&](QObject* sender) {
            QCOMPARE(sender, &requester);
            events << "request";
        };
        icmp.duringSend = [&] { events << "send"; };
        requester.OnEchoReply = [&](QObject*, std::int32_t) { events << "reply"; };
        requester.Ping();
        // The library call happens strictly between the two events: OnEchoRequest, then the send,
        // then OnEchoReply.
        QCOMPARE(events, (QStringList{"request", "send", "reply"}));
    }

    void errorOfAnEventHandlerPropagates()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TICMP requester;
        requester.setAddress(QStringLiteral("192.0.2.7"));
        requester.OnEchoReply = [](QObject*, std::int32_t) { throw Exception(QStringLiteral("handler")); };
        QVERIFY_THROWS_EXCEPTION(Exception, requester.Ping());
        // The handler's exception escapes Ping without being caught, and the send has already been
        // made by then.
        QCOMPARE(icmp.sent.size(), 1);
    }

    void resolvesOnceUntilTheAddressChanges()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("cible")] = QStringLiteral("192.0.2.2");
        winsock.hosts[QStringLiteral("autre")] = QStringLiteral("192.0.2.3");
        TICMP requester;
        requester.setAddress(QStringLiteral("cible"));
        requester.Ping();
        requester.setAddress(QStringLiteral("cible"));
        requester.Ping();
        // Setting the same name again does not drop the resolved address, so the second Ping
        // reuses it and the lookup runs only once.
        QCOMPARE(winsock.gethostbynameCalls, 1);
        QCOMPARE(requester.DestAddrText(), QStringLiteral("192.0.2.2"));

        requester.setAddress(QStringLiteral("Cible")); // compared case-sensitively
        winsock.hosts[QStringLiteral("Cible")] = QStringLiteral("192.0.2.4");
        requester.Ping();
        requester.setAddress(QStringLiteral("autre"));
        requester.Ping();
        // Each new name triggers one lookup, even one that differs only in case, and the last
        // resolved address is where the next send goes.
        QCOMPARE(winsock.lookedUpNames, (QStringList{"cible", "Cible", "autre"}));
        QCOMPARE(requester.DestAddrText(), QStringLiteral("192.0.2.3"));
        QCOMPARE(icmp.sent.last().addressText, QStringLiteral("192.0.2.3"));
    }

    void unresolvableNameTriesAgainOnEveryPing()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("cible")] = QStringLiteral("192.0.2.2");
        TICMP requester;
        requester.setAddress(QStringLiteral("cible"));
        icmp.script(FakeEchoOutcome::answered(9));
        QCOMPARE(requester.Ping(), 1);
        // A copy of the successful reply, used later to show that failed resolutions leave the
        // reply record untouched.
        const TIcmpEchoReply before = requester.Reply();

        QStringList events;
        requester.OnDisplay = [&](QObject* sender, const QString& message) {
            QCOMPARE(sender, &requester);
            events << message;
        };
        requester.OnEchoRequest = [&](QObject*) { events << "request"; };
        requester.OnEchoReply = [&](QObject*, std::int32_t) { events << "reply"; };
        requester.setAddress(QStringLiteral("nulle-part"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(requester.Ping(), 0);
            QCOMPARE(requester.StatusCode(), IpStatus::IP_BAD_DESTINATION);
            QCOMPARE(requester.StatusText(), QStringLiteral("Bad Destination"));
        }
        // A failed resolution reports two OnDisplay messages per Ping and fires neither
        // OnEchoRequest nor OnEchoReply.
        QCOMPARE(events, (QStringList{"Unable to resolve nulle-part", "Invalid host address",
                                      "Unable to resolve nulle-part", "Invalid host address"}));
        // One lookup for "cible", then one per failing Ping: an unresolved name is never cached,
        // so every attempt looks it up again.
        QCOMPARE(winsock.gethostbynameCalls, 3);
        QCOMPARE(icmp.sent.size(), 1);
        // The address, the send count and the reply record all keep their values from the last
        // successful ping.
        QCOMPARE(requester.DestAddrText(), QStringLiteral("192.0.2.2"));
        QCOMPARE(requester.Reply().RoundTripTime, before.RoundTripTime);
    }

    // inet_addr reads 255.255.255.255 as "no address": it is looked up as a name, and even when the
    // lookup answers with it, the address stays unusable.
    void broadcastAddressIsInvalid_data()
    {
        QTest::addColumn<bool>("lookupFindsIt");
        QTest::newRow("lookup fails") << false;
        QTest::newRow("lookup answers it") << true;
    }
    // Both rows expect a single lookup, a Bad Destination status and no send, whether or not the
    // lookup answers with the address.
    void broadcastAddressIsInvalid()
    {
        QFETCH(bool, lookupFindsIt);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        const QString broadcast = QStringLiteral("255.255.255.255");
        if (lookupFindsIt)
            winsock.hosts[broadcast] = broadcast;
        TICMP requester;
        QStringList messages;
        requester.OnDisplay = [&](QObject*, const QString& message) { messages << message; };
        requester.setAddress(broadcast);
        QCOMPARE(requester.Ping(), 0);
        QCOMPARE(winsock.gethostbynameCalls, 1);
        QCOMPARE(messages.last(), QStringLiteral("Invalid host address"));
        QCOMPARE(requester.StatusText(), QStringLiteral("Bad Destination"));
        QVERIFY(icmp.sent.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEngineRequester)
#include "test_engine_requester.moc"
