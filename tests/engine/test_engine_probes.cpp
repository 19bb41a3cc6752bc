/*
 * Tests ProbeEngine and ProbeScheduler against FakeEchoSockets, a fake that records every probe
 * the engine sends (sequence, data, destination, send time) and lets a test answer one with reply
 * or hand in any answer with deliver. Each test sends through the engine, has the fake answer, and
 * watches the finished signal through a QSignalSpy alongside the inFlight and unmatchedAnswers
 * counters. Answers are read on the event loop, so checks wait with QTRY_* macros, and several
 * tests send one more probe whose result shows that every earlier answer has been read. The
 * scheduler test counts the recorded sends per destination.
 */
#include "engine/ProbeEngine.h"
#include "engine/ProbeScheduler.h"
#include "support/FakeEchoSocket.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <set>

using namespace platform;

// QSignalSpy and the data columns carry values as QVariant, which needs these declarations.
Q_DECLARE_METATYPE(ProbeResult)
Q_DECLARE_METATYPE(ProbeOutcome)

namespace {

// Three distinct addresses: the probed host, a second host for a second probe or a wrong source,
// and a router that answers with errors.
const HostAddress Target = HostAddress::fromIpv4(0x020200C0);  // 192.0.2.2
const HostAddress Other = HostAddress::fromIpv4(0x030200C0);   // 192.0.2.3
const HostAddress Router = HostAddress::fromIpv4(0x420200C0);  // 192.0.2.66

// The default 4000 ms timeout keeps a probe in flight for the whole test unless a caller passes a
// shorter one; the fixed data is what the WrongData case alters.
ProbeRequest request(const HostAddress& target = Target, int timeoutMs = 4000)
{
    ProbeRequest probe;
    probe.target = target;
    probe.data = QByteArray("Echomir echo request");
    probe.timeoutMs = timeoutMs;
    return probe;
}

// What a test hands the engine instead of the right answer to sent[0].
enum class Answer { Right, Error, WrongSequence, WrongSource, WrongData, WrongIdentifier, Twice };

} // namespace

class TestEngineProbes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<ProbeResult>(); }

    // Only an answer to the probe's identifier, sequence, target and data ends it; every other answer
    // that bears our identifier is counted, never taken for the probe.
    void answersAreMatchedToTheirProbe_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("results");
        QTest::addColumn<ProbeOutcome>("outcome");
        QTest::addColumn<int>("unmatched");
        // A second copy of the reply finds its probe already ended, so it is counted as unmatched.
        QTest::newRow("the reply") << Answer::Right << 1 << ProbeOutcome::Answered << 0;
        QTest::newRow("an error quoting it") << Answer::Error << 1 << ProbeOutcome::Error << 0;
        QTest::newRow("the reply twice") << Answer::Twice << 1 << ProbeOutcome::Answered << 1;
        QTest::newRow("another sequence") << Answer::WrongSequence << 0 << ProbeOutcome::TimedOut << 1;
        QTest::newRow("from another host") << Answer::WrongSource << 0 << ProbeOutcome::TimedOut << 1;
        QTest::newRow("other data") << Answer::WrongData << 0 << ProbeOutcome::TimedOut << 1;
        // An answer without the engine's identifier is not counted at all, unlike the wrong
        // sequence, source or data above.
        QTest::newRow("another identifier: not ours") << Answer::WrongIdentifier << 0 << ProbeOutcome::TimedOut << 0;
    }
    void answersAreMatchedToTheirProbe()
    {
        QFETCH(Answer, answer);
        QFETCH(int, results);
        QFETCH(ProbeOutcome, outcome);
        QFETCH(int, unmatched);
        // Declared before the engine, so it is destroyed after it.
        FakeEchoSockets sockets;
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        const ProbeSent sent = engine.send(request());
        QVERIFY(sent);
        QCOMPARE(engine.inFlight(), 1);

        // Starts as the exact answer to sent[0]; each case below spoils one field.
        EchoAnswer reply;
        reply.kind = EchoAnswer::Kind::Reply;
        reply.identifier = sockets.identifier;
        reply.sequence = sockets.sent[0].sequence;
        reply.target = Target;
        reply.responder = Target;
        QByteArray data = sockets.sent[0].data;
        switch (answer) {
        case Answer::Right: break;
        case Answer::Twice: break;
        case Answer::Error:
            // The router answers with an error and no echo data, and the probe still ends with it.
            reply.kind = EchoAnswer::Kind::Error;
            reply.status = IpStatus::IP_TTL_EXPIRED_TRANSIT;
            reply.responder = Router;
            data.clear();
            break;
        case Answer::WrongSequence: reply.sequence += 1; break;
        case Answer::WrongSource: reply.target = reply.responder = Other; break;
        case Answer::WrongData: data[0] = 'e'; break;
        case Answer::WrongIdentifier: reply.identifier += 1; break;
        }
        // 1'500'000 ns after the send, which the result reports as rttUs 1500.
        sockets.deliver(reply, data, sockets.sent[0].sentNs + 1'500'000);
        if (answer == Answer::Twice)
            sockets.deliver(reply, data, sockets.sent[0].sentNs + 2'000'000);
        // A second probe answered after them: once its result is in, everything before it was read.
        QVERIFY(engine.send(request(Other)));
        sockets.reply(1, 10);
        // Waits for the second probe's result; the first probe's result, if any, comes before it.
        QTRY_VERIFY(!finished.isEmpty() && finished.last().at(0).value<ProbeResult>().target == Other);

        // Minus one for the second probe's own result.
        QCOMPARE(int(finished.size()) - 1, results);
        QCOMPARE(engine.unmatchedAnswers(), std::uint64_t(unmatched));
        // An unmatched first probe stays in flight, since its 4000 ms have not passed.
        QCOMPARE(engine.inFlight(), results == 1 ? 0 : 1);
        if (results == 1) {
            const ProbeResult result = finished.first().at(0).value<ProbeResult>();
            QCOMPARE(result.probe, sent.probe);
            QCOMPARE(result.outcome, outcome);
            QCOMPARE(result.sequence, sockets.sent[0].sequence);
            QCOMPARE(result.sentAtNs, sockets.sent[0].sentNs);
            QCOMPARE(result.rttUs, std::int64_t(1500));
            QCOMPARE(result.responder, outcome == ProbeOutcome::Error ? Router : Target);
            QCOMPARE(result.status, outcome == ProbeOutcome::Error ? IpStatus::IP_TTL_EXPIRED_TRANSIT
                                                                   : IpStatus::IP_SUCCESS);
        }
    }

    // A probe that times out says so once; its answer after the deadline, and an answer to an
    // abandoned probe, count as unmatched and report nothing.
    void lateAndAbandonedProbes()
    {
        FakeEchoSockets sockets;
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        // A timeout of 0 ends the probe as soon as the engine next checks deadlines; the abandoned
        // probe leaves inFlight at once and never reports.
        const ProbeSent late = engine.send(request(Target, 0));
        const ProbeSent abandoned = engine.send(request(Other));
        engine.abandon(abandoned.probe);
        QCOMPARE(engine.inFlight(), 1);
        QTRY_COMPARE(finished.size(), 1);
        const ProbeResult result = finished.first().at(0).value<ProbeResult>();
        QCOMPARE(result.probe, late.probe);
        QCOMPARE(result.outcome, ProbeOutcome::TimedOut);
        QCOMPARE(result.status, IpStatus::IP_REQ_TIMED_OUT);
        // A timed-out result carries rttUs -1 and an empty responder.
        QCOMPARE(result.rttUs, std::int64_t(-1));
        QCOMPARE(result.responder, HostAddress{});
        QCOMPARE(engine.inFlight(), 0);

        // Both answers come after their probes ended, so each is counted and neither emits
        // finished.
        sockets.reply(0, 5000);
        sockets.reply(1, 10);
        QTRY_COMPARE(engine.unmatchedAnswers(), std::uint64_t(2));
        QCOMPARE(finished.size(), 1);
    }

    // Answers waiting in the socket when their probes' deadline passes are answers, however many wait
    // (a busy window's thread can leave hundreds), not time-outs.
    void answersQueuedPastTheirDeadlineAreTaken()
    {
        constexpr int Probes = 1000;
        FakeEchoSockets sockets;
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        for (int probe = 0; probe < Probes; ++probe) {
            // Each probe has a 1 ms timeout and is answered right away by the fake.
            QVERIFY(engine.send(request(Target, 1)));
            sockets.reply(probe, 100);
        }
        // Sleeping without running the event loop lets every deadline pass while all 1000 answers
        // still wait unread; the engine must read them before declaring time-outs.
        QThread::msleep(5);
        QTRY_COMPARE(finished.size(), Probes);
        for (const QList<QVariant>& result : finished)
            QCOMPARE(result.at(0).value<ProbeResult>().outcome, ProbeOutcome::Answered);
    }

    // Past 65535 the sequence starts again at 0, and a sequence that a probe in flight holds is never
    // given to another, which its answer then still finds.
    void sequencesWrapAroundProbesInFlight()
    {
        FakeEchoSockets sockets;
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        // This probe keeps the default 4000 ms timeout and stays in flight through the whole loop.
        const ProbeSent held = engine.send(request());
        const std::uint16_t heldSequence = sockets.sent[0].sequence;
        bool wrapped = false;
        // 0x10000 is 65536 sends, more than the 16-bit sequence space, so the sequence must wrap
        // at least once and still step over heldSequence.
        for (int probe = 1; probe <= 0x10000; ++probe) {
            const ProbeSent sent = engine.send(request(Other));
            QVERIFY(sent);
            // Abandoning each probe frees its sequence, so only the held probe reserves one.
            engine.abandon(sent.probe);
            const std::uint16_t sequence = sockets.sent.last().sequence;
            QVERIFY(sequence != heldSequence);
            // sent[probe - 1] is the previous send because sent[0] is the held probe; a drop below
            // it means the counter wrapped.
            wrapped = wrapped || sequence < sockets.sent[probe - 1].sequence;
        }
        QVERIFY(wrapped);
        // The answer to the held probe, sent after the wrap, must still find it.
        sockets.reply(0, 700);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<ProbeResult>().probe, held.probe);
        QCOMPARE(finished.first().at(0).value<ProbeResult>().outcome, ProbeOutcome::Answered);
    }

    // What cannot go is said by send, with nothing in flight and nothing reported later.
    void sendsThatCannotGo_data()
    {
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<IpStatus>("sendStatus");
        QTest::addColumn<IpStatus>("status");
        // When no socket opens, send reports IP_GENERAL_FAILURE whatever sendStatus holds; a
        // refusal from the system is passed on unchanged.
        QTest::newRow("no socket") << true << IpStatus::IP_SUCCESS << IpStatus::IP_GENERAL_FAILURE;
        QTest::newRow("refused by the system") << false << IpStatus::IP_BAD_DESTINATION << IpStatus::IP_BAD_DESTINATION;
    }
    void sendsThatCannotGo()
    {
        QFETCH(bool, openFails);
        QFETCH(IpStatus, sendStatus);
        QFETCH(IpStatus, status);
        FakeEchoSockets sockets;
        sockets.openFails = openFails;
        sockets.sendStatus = sendStatus;
        ProbeEngine engine;
        QSignalSpy finished(&engine, &ProbeEngine::finished);
        // Timeout 0, so a result, if one were ever queued, would surface within the 20 ms wait
        // below.
        const ProbeSent sent = engine.send(request(Target, 0));
        QVERIFY(!sent);
        QCOMPARE(sent.status, status);
        QCOMPARE(engine.inFlight(), 0);
        QTest::qWait(20);
        QCOMPARE(finished.size(), 0);
    }

    // A result's receiver may send the next probe, or end the engine, from inside finished().
    void receiversMaySendOrEndTheEngine()
    {
        FakeEchoSockets sockets;
        // Held by unique_ptr so the receiver can destroy the engine from inside its own signal.
        auto engine = std::make_unique<ProbeEngine>();
        int results = 0;
        // The first result sends another probe; the second destroys the engine while it is
        // emitting.
        connect(engine.get(), &ProbeEngine::finished, this, [&](const ProbeResult&) {
            if (++results == 1)
                engine->send(request(Other, 0));
            else
                engine.reset();
        });
        engine->send(request(Target, 0));
        engine->send(request(Target, 0));
        // results must end at 2: nothing is delivered after the engine is gone.
        QTRY_VERIFY(!engine);
        QCOMPARE(results, 2);
    }

    // Each target gets probes at its own interval until it is removed.
    void schedulerProbesEachTargetUntilRemoved()
    {
        FakeEchoSockets sockets;
        ProbeEngine engine;
        ProbeScheduler scheduler(engine);
        // The second argument, 10, is the target's interval; the 1000 ms timeout keeps probes from
        // timing out meanwhile.
        const TargetId first = scheduler.addTarget(request(Target, 1000), 10);
        scheduler.addTarget(request(Other, 1000), 10);
        QCOMPARE(scheduler.targetCount(), 2);
        // Counts every recorded send to one destination.
        const auto sentTo = [&](const HostAddress& target) {
            return std::count_if(sockets.sent.begin(), sockets.sent.end(),
                                 [&](const FakeEchoSockets::Sent& sent) { return sent.destination == target; });
        };
        QTRY_VERIFY(sentTo(Target) >= 3 && sentTo(Other) >= 3);
        scheduler.removeTarget(first);
        QCOMPARE(scheduler.targetCount(), 1);
        // After removal the Target count must stay here while Other keeps rising by at least
        // three.
        const auto removedSent = sentTo(Target);
        const auto otherSent = sentTo(Other);
        QTRY_VERIFY(sentTo(Other) >= otherSent + 3);
        QCOMPARE(sentTo(Target), removedSent);
    }
};

// Runs the tests with a QCoreApplication, whose event loop the QTRY waits need; the moc include
// builds the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestEngineProbes)
#include "test_engine_probes.moc"
