/*
 * Tests ProbeEngine and the TPing component against real sockets and TestHosts, a harness that
 * answers on test addresses with a behaviour each test sets: delays, duplicates, decoy answers
 * before the real one, dropped or error answers. Most tests are data-driven through
 * TestHosts::addSocketRows, which adds a socket column and its rows; each test opens the hosts on
 * its row's socket, sends, waits on finished with QTRY_* and checks the outcome, status,
 * responder, round-trip time and unmatchedAnswers. The TPing tests check the order of its
 * OnEchoRequest and OnEchoReply callbacks, its Reply() record, StatusText and RoundTripTimeUs
 * across one pass or two.
 */
#include "engine/Ping.h"
#include "engine/ProbeEngine.h"
#include "platform/WinSock.h"
#include "support/NetHarness.h"

#include <QSignalSpy>
#include <QTest>

using namespace platform;
using Answer = ResponderBehaviour::Answer;
using Decoy = ResponderBehaviour::Decoy;

Q_DECLARE_METATYPE(ResponderBehaviour)
Q_DECLARE_METATYPE(ProbeResult)

namespace {

// Tries an IPv6 literal first and then an IPv4 one; the text must be a valid literal of either
// kind, since the second result is taken unchecked.
HostAddress address(const char* text)
{
    if (const std::optional<HostAddress> ipv6 = ipv6Literal(QString::fromLatin1(text)))
        return *ipv6;
    return *literalAddress(QString::fromLatin1(text));
}

ProbeRequest request(const char* target, int timeoutMs = 2000, std::uint8_t ttl = 64)
{
    ProbeRequest probe;
    probe.target = address(target);
    // A 56-byte payload whose first 20 bytes are the marker text, so an answered result reports
    // dataSize 56.
    probe.data = QByteArray(56, ' ').replace(0, 20, "Echomir echo request");
    probe.timeoutMs = timeoutMs;
    probe.ttl = ttl;
    return probe;
}

// The ProbeResult of the index-th finished emission.
ProbeResult resultAt(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).value<ProbeResult>();
}

} // namespace

class TestEngineProbesNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<ProbeResult>(); }

    // Probes to a slow host and to fast ones, all in flight at once: each result comes once, for its
    // own probe, in the order the answers come, not the order of the sends.
    void manyTargetsInFlight_data()
    {
        QTest::addColumn<int>("socket");
        // No columns beyond the socket one.
        TestHosts::addSocketRows("many", [](QTestData&) {});
    }
    void manyTargetsInFlight()
    {
        QFETCH(int, socket);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        // Delays the harness hosts' answers by 100 ms, so HostAddress answers after the loopback
        // targets even though it is sent first in each round.
        hosts.setBehaviour({.delayMs = 100});
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        QMap<ProbeId, HostAddress> sent;
        const char* targets[] = {TestHosts::HostAddress, "127.0.0.1", TestHosts::UnnamedAddress, "::1"};
        // 10 rounds of 4 targets make 40 probes, all sent before the event loop runs to read any
        // answer.
        for (int round = 0; round < 10; ++round) {
            for (const char* target : targets) {
                const ProbeSent probe = engine.send(request(target));
                QVERIFY(probe);
                // Maps each probe to its target so every result can be checked against the probe
                // it names.
                sent.insert(probe.probe, address(target));
            }
        }
        QCOMPARE(engine.inFlight(), 40);
        QTRY_COMPARE(finished.size(), 40);
        QSet<ProbeId> reported;
        for (int i = 0; i < finished.size(); ++i) {
            const ProbeResult result = resultAt(finished, i);
            QCOMPARE(result.outcome, ProbeOutcome::Answered);
            QCOMPARE(result.target, sent.value(result.probe));
            QCOMPARE(result.responder, result.target);
            QCOMPARE(int(result.dataSize), 56);
            reported.insert(result.probe);
        }
        // 40 distinct probe ids in 40 results: no probe reported twice.
        QCOMPARE(reported.size(), 40);
        // The slow host's probes went first and come last.
        QVERIFY(resultAt(finished, 0).target != address(TestHosts::HostAddress));
        QCOMPARE(resultAt(finished, 39).target, address(TestHosts::HostAddress));
        QCOMPARE(engine.unmatchedAnswers(), std::uint64_t(0));
        QCOMPARE(engine.inFlight(), 0);
    }

    // What the responder sends besides the answer, or instead of it: never taken for a probe; what
    // bears our identifier is counted.
    void misbehavingHost_data()
    {
        QTest::addColumn<int>("socket");
        QTest::addColumn<ResponderBehaviour>("behaviour");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<ProbeOutcome>("outcome");
        QTest::addColumn<int>("unmatched");
        const auto row = [](const char* name, ResponderBehaviour behaviour, int timeoutMs, ProbeOutcome outcome,
                            int unmatched) {
            TestHosts::addSocketRows(name, [&](QTestData& data) { data << behaviour << timeoutMs << outcome << unmatched; });
        };
        // As in the fake tests: a duplicate, an answer after the deadline, and a decoy with our
        // identifier are each counted once; a decoy with another identifier and one with a bad
        // checksum are not counted.
        row("duplicated", {.duplicateAfterMs = 20}, 2000, ProbeOutcome::Answered, 1);
        row("after the deadline", {.delayMs = 300}, 100, ProbeOutcome::TimedOut, 1);
        row("wrong identifier first", {.delayMs = 20, .decoy = Decoy::WrongIdentifier}, 2000, ProbeOutcome::Answered, 0);
        row("wrong sequence first", {.delayMs = 20, .decoy = Decoy::WrongSequence}, 2000, ProbeOutcome::Answered, 1);
        row("wrong data first", {.delayMs = 20, .decoy = Decoy::WrongPayload}, 2000, ProbeOutcome::Answered, 1);
        row("bad checksum first", {.delayMs = 20, .decoy = Decoy::BadChecksum}, 2000, ProbeOutcome::Answered, 0);
        row("host unreachable", {.answer = Answer::HostUnreachable}, 2000, ProbeOutcome::Error, 0);
    }
    void misbehavingHost()
    {
        QFETCH(int, socket);
        QFETCH(ResponderBehaviour, behaviour);
        QFETCH(int, timeoutMs);
        QFETCH(ProbeOutcome, outcome);
        QFETCH(int, unmatched);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        hosts.setBehaviour(behaviour);
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        const ProbeSent sent = engine.send(request(TestHosts::HostAddress, timeoutMs));
        QVERIFY(sent);
        QTRY_COMPARE(finished.size(), 1);
        const ProbeResult result = resultAt(finished, 0);
        QCOMPARE(result.probe, sent.probe);
        QCOMPARE(result.outcome, outcome);
        // Only a timed-out result has a negative round-trip time.
        QCOMPARE(result.rttUs >= 0, outcome != ProbeOutcome::TimedOut);
        if (outcome == ProbeOutcome::Error)
            QCOMPARE(result.status, IpStatus::IP_DEST_HOST_UNREACHABLE);
        // QTRY because a duplicate or late answer may arrive after the result was reported.
        QTRY_COMPARE(engine.unmatchedAnswers(), std::uint64_t(unmatched));
        // One more probe, answered after all that came before it: nothing else was counted.
        hosts.setBehaviour({});
        QVERIFY(engine.send(request(TestHosts::HostAddress)));
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(resultAt(finished, 1).outcome, ProbeOutcome::Answered);
        QCOMPARE(engine.unmatchedAnswers(), std::uint64_t(unmatched));
    }

    // A probe whose time to live runs out at the router: the router's address reaches the result.
    void routerAnswersTimeExceeded_data()
    {
        QTest::addColumn<int>("socket");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("router");
        TestHosts::addSocketRows("IPv4", [](QTestData& data) {
            data << QString(TestHosts::BeyondRouterAddress) << QString(TestHosts::RouterAddress);
        });
        TestHosts::addSocketRows("IPv6", [](QTestData& data) {
            // The router's IPv6 address is given as a literal.
            data << QString(TestHosts::BeyondRouterAddress6) << QStringLiteral("2001:db8:2::2");
        });
    }
    void routerAnswersTimeExceeded()
    {
        QFETCH(int, socket);
        QFETCH(QString, target);
        QFETCH(QString, router);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        // A TTL of 1 expires at the first router, which answers with an error.
        QVERIFY(engine.send(request(qPrintable(target), 2000, 1)));
        QTRY_COMPARE(finished.size(), 1);
        const ProbeResult result = resultAt(finished, 0);
        QCOMPARE(result.outcome, ProbeOutcome::Error);
        QCOMPARE(result.status, IpStatus::IP_TTL_EXPIRED_TRANSIT);
        QCOMPARE(int(result.ttl), 1);
        QCOMPARE(addressText(result.responder), router);
        QVERIFY(result.rttUs >= 0);
    }

    // A router's error about one probe, still unread when the next probe goes (a round of a trace
    // sends its probes in one go): the next probe is sent all the same, and both get their outcome.
    void probeAfterAnUnreadError_data()
    {
        QTest::addColumn<int>("socket");
        QTest::addColumn<QString>("beyondRouter");
        QTest::addColumn<QString>("host");
        TestHosts::addSocketRows("IPv4", [](QTestData& data) {
            data << QString(TestHosts::BeyondRouterAddress) << QString(TestHosts::HostAddress);
        });
        TestHosts::addSocketRows("IPv6", [](QTestData& data) {
            data << QString(TestHosts::BeyondRouterAddress6) << QString(TestHosts::HostAddress6);
        });
    }
    void probeAfterAnUnreadError()
    {
        QFETCH(int, socket);
        QFETCH(QString, beyondRouter);
        QFETCH(QString, host);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        const ProbeSent first = engine.send(request(qPrintable(beyondRouter), 2000, 1));
        QVERIFY(first);
        // qSleep blocks without running the event loop, so the router's error waits unread when
        // the next probe is sent.
        QTest::qSleep(200); // the router's answer is in, and the event loop has not read it
        const ProbeSent next = engine.send(request(qPrintable(host)));
        // On failure the status send returned is printed.
        QVERIFY2(next, qPrintable(QString::number(int(next.status))));
        QTRY_COMPARE(finished.size(), 2);
        // The reply may be read before the error queue: the results in either order.
        const bool errorFirst = resultAt(finished, 0).probe == first.probe;
        QCOMPARE(resultAt(finished, errorFirst ? 0 : 1).status, IpStatus::IP_TTL_EXPIRED_TRANSIT);
        QCOMPARE(resultAt(finished, errorFirst ? 1 : 0).outcome, ProbeOutcome::Answered);
    }

    // The passes of the ping component that do not wait, on both sockets: the events, the reply record
    // and the time in microseconds, as Ping keeps them.
    void passesThatDoNotWait_data()
    {
        QTest::addColumn<int>("socket");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("ttl");
        QTest::addColumn<ResponderBehaviour>("behaviour");
        QTest::addColumn<int>("count");
        QTest::addColumn<IpStatus>("status");
        QTest::addColumn<QString>("from");
        const auto row = [](const char* name, const char* target, int ttl, ResponderBehaviour behaviour, int count,
                            IpStatus status, const char* from) {
            TestHosts::addSocketRows(name, [&](QTestData& data) {
                data << QString(target) << ttl << behaviour << count << status << QString(from);
            });
        };
        row("answered", TestHosts::HostAddress, 64, {}, 1, IpStatus::IP_SUCCESS, TestHosts::HostAddress);
        // A lost pass reports no responder address and no data.
        row("lost", TestHosts::HostAddress, 64, {.answer = Answer::Drop}, 0, IpStatus::IP_REQ_TIMED_OUT, "0.0.0.0");
        row("time exceeded", TestHosts::BeyondRouterAddress, 1, {}, 0, IpStatus::IP_TTL_EXPIRED_TRANSIT,
            TestHosts::RouterAddress);
        // Reply().Address is read as IPv4, so an IPv6 responder shows as 0.0.0.0.
        row("IPv6 answered", TestHosts::HostAddress6, 64, {}, 1, IpStatus::IP_SUCCESS, "0.0.0.0");
    }
    void passesThatDoNotWait()
    {
        QFETCH(int, socket);
        QFETCH(QString, target);
        QFETCH(int, ttl);
        QFETCH(ResponderBehaviour, behaviour);
        QFETCH(int, count);
        QFETCH(IpStatus, status);
        QFETCH(QString, from);
        ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket);
        hosts.setBehaviour(behaviour);
        // No owner; the callbacks below receive QObject pointers that the test ignores.
        TPing ping(nullptr);
        QStringList events;
        ping.OnEchoRequest = [&](QObject*, QObject*) { events << QStringLiteral("request"); };
        ping.OnEchoReply = [&](QObject*, QObject*, std::int32_t replies) { events << QStringLiteral("reply %1").arg(replies); };
        ping.setAddress(target);
        ping.setTTL(ttl);
        // 300 ms, so the lost row ends well inside the QTRY wait.
        ping.setTimeout(300);
        QVERIFY(ping.StartPing());
        // The request event is raised inside StartPing, before any answer can be read.
        QCOMPARE(events, QStringList{"request"});
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.last(), QStringLiteral("reply %1").arg(count));
        QCOMPARE(ping.Reply().Status, quint32(status));
        QCOMPARE(ping.StatusText(), IcmpStatusText(status));
        QCOMPARE(addressText(HostAddress::fromIpv4(ping.Reply().Address)), from);
        QCOMPARE(ping.RoundTripTimeUs() >= 0, status != IpStatus::IP_REQ_TIMED_OUT);
        // The record keeps milliseconds: the microsecond time divided by 1000 with the negative
        // time-out value clamped to 0, e.g. 1500 us gives 1.
        QCOMPARE(ping.Reply().RoundTripTime, quint32(std::max<std::int64_t>(ping.RoundTripTimeUs(), 0) / 1000));
        QCOMPARE(int(ping.Reply().DataSize), count == 1 ? 56 : 0);
        // Nothing more comes of that pass.
        QTest::qWait(400);
        QCOMPARE(events.size(), 2);
    }

    // A pass that cannot go, after one that was answered: false, no reply event, and a failed pass that
    // names its cause, nothing of the reply before it. Only the system's refusal comes after the request
    // event, which precedes every send.
    void passesThatCannotGo_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("events");
        // Broadcast and this-network addresses are refused before the request event; the last two
        // rows reach the system, which refuses them after it.
        QTest::newRow("broadcast") << QStringLiteral("255.255.255.255") << QStringList{};
        QTest::newRow("this network") << QStringLiteral("0.0.0.0") << QStringList{};
        QTest::newRow("link-local without its interface") << QStringLiteral("fe80::1") << QStringList{"request"};
        QTest::newRow("the test network's broadcast") << QStringLiteral("192.0.2.63") << QStringList{"request"};
    }
    void passesThatCannotGo()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, events);
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        hosts.setBehaviour({.delayMs = 20});
        TPing ping(nullptr);
        int replies = 0;
        ping.OnEchoReply = [&](QObject*, QObject*, std::int32_t) { ++replies; };
        ping.setAddress(TestHosts::HostAddress);
        // A first pass, answered after the 20 ms delay, fills the reply record that the failed
        // pass must then clear.
        QVERIFY(ping.StartPing());
        QTRY_COMPARE(replies, 1);
        QVERIFY(ping.Reply().RoundTripTime >= 20);

        QStringList raised;
        ping.OnEchoRequest = [&](QObject*, QObject*) { raised << QStringLiteral("request"); };
        ping.OnEchoReply = [&](QObject*, QObject*, std::int32_t) { raised << QStringLiteral("reply"); };
        ping.setAddress(target);
        QVERIFY(!ping.StartPing());
        QCOMPARE(ping.StatusText(), QStringLiteral("Bad Destination"));
        // A zero record with only the failure status; comparing bytes shows nothing of the earlier
        // reply survives.
        TIcmpEchoReply failed{};
        failed.Status = quint32(IpStatus::IP_BAD_DESTINATION);
        const TIcmpEchoReply reply = ping.Reply();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&reply), sizeof reply),
                 QByteArray(reinterpret_cast<const char*>(&failed), sizeof failed));
        QCOMPARE(ping.RoundTripTimeUs(), std::int64_t(-1));
        // Gives any late event time to arrive before the comparison.
        QTest::qWait(50);
        QCOMPARE(raised, events);
    }

    // An abandoned pass reports nothing, even when its answer comes.
    void abandonedPassSaysNothing()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        hosts.setBehaviour({.delayMs = 50});
        TPing ping(nullptr);
        QList<int> replies;
        ping.OnEchoReply = [&](QObject*, QObject*, std::int32_t count) { replies << count; };
        ping.setAddress(TestHosts::HostAddress);
        QVERIFY(ping.StartPing());
        // Abandoned right after sending; the answer comes at 50 ms, within the 150 ms wait, and
        // must raise nothing.
        ping.AbandonPing();
        QTest::qWait(150);
        QCOMPARE(replies, QList<int>{});
        // The same TPing can start a new pass after abandoning one.
        QVERIFY(ping.StartPing());
        QTRY_COMPARE(replies, QList<int>{1});
    }
};

// Supplies main for these tests through the harness.
ECHOMIR_TEST_HOSTS_MAIN(TestEngineProbesNetwork)
#include "test_engine_probes_network.moc"
