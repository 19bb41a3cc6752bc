// The tracer over a fake of the echo sockets: a path of two routers before the destination, as the
// sockets answer them.
#include "monitor/RouteTracer.h"
#include "platform/WinSock.h"
#include "support/FakeEchoSocket.h"

#include <QSignalSpy>
#include <QTest>

using platform::HostAddress;
using platform::IpStatus;

namespace {

HostAddress address(const char* text)
{
    return *platform::literalAddress(QString::fromLatin1(text));
}

const char* const Destination = "192.0.2.30";
const char* const Routers[] = {"192.0.2.1", "192.0.2.2"};

// The path: TTL 1 and 2 end at the routers, from TTL 3 on the destination answers. Routers answer
// their direct pings too.
void answerAsThePath(FakeEchoSockets& sockets)
{
    sockets.onSend = [&sockets](int index) {
        const FakeEchoSockets::Sent& sent = sockets.sent[index];
        const int ttl = sent.options.ttl;
        if (sent.destination == address(Destination) && ttl <= 2)
            sockets.error(index, IpStatus::IP_TTL_EXPIRED_TRANSIT, address(Routers[ttl - 1]), 1000 * ttl);
        else
            sockets.reply(index, 3000);
    };
}

QList<int> ttlsSentTo(const FakeEchoSockets& sockets, const char* target, int from, int to)
{
    QList<int> ttls;
    for (int i = from; i < to; ++i)
        if (sockets.sent[i].destination == address(target))
            ttls << sockets.sent[i].options.ttl;
    return ttls;
}

} // namespace

class TestRouteTracer : public QObject {
    Q_OBJECT
private slots:
    // The first round tries every TTL; once the destination answered at 3, a round sends 1 to 3, and
    // every 5 s the routers found are pinged directly, the destination not.
    void roundsStopAtTheDestination()
    {
        FakeEchoSockets sockets;
        answerAsThePath(sockets);
        RouteTracer tracer;
        tracer.start(address(Destination));
        QCOMPARE(ttlsSentTo(sockets, Destination, 0, int(sockets.sent.size())).size(), RouteTracer::MaxTtl);
        QTRY_COMPARE(tracer.table().rounds(), 1);
        const int afterFirst = int(sockets.sent.size());
        QTRY_COMPARE_WITH_TIMEOUT(tracer.table().rounds(), 2, 3000);
        QCOMPARE(ttlsSentTo(sockets, Destination, afterFirst, int(sockets.sent.size())), (QList<int>{1, 2, 3}));

        const std::vector<HopRow> rows = tracer.table().rows();
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].addressText(), QString::fromLatin1(Routers[0]));
        QCOMPARE(rows[1].addressText(), QString::fromLatin1(Routers[1]));
        QCOMPARE(rows[2].addressText(), QString::fromLatin1(Destination));
        QVERIFY(rows[2].destination);
        QCOMPARE(*rows[1].latestRttUs, 2000);

        QTRY_COMPARE_WITH_TIMEOUT(tracer.table().rows()[1].directSent, 1, RouteTracer::DirectPingIntervalMs + 2000);
        QCOMPARE(tracer.table().rows()[0].directReceived, 1);
        QCOMPARE(tracer.table().rows()[2].directSent, 0);
        QCOMPARE(ttlsSentTo(sockets, Routers[0], 0, int(sockets.sent.size())), QList<int>{64});
    }

    // Probes that get nothing back keep their round open until their time-out; the rounds behind it
    // wait, and go into the table in the order they began.
    void aSilentProbeHoldsItsRoundUntilItsTimeOut()
    {
        FakeEchoSockets sockets;
        sockets.onSend = [&sockets](int index) {
            if (sockets.sent[index].options.ttl != 2)
                sockets.reply(index, 1000);
        };
        RouteTracer tracer;
        tracer.start(address(Destination));
        QTest::qWait(RouteTracer::RoundIntervalMs + 500);
        QCOMPARE(tracer.table().rounds(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(tracer.table().rounds() >= 2, true, RouteTracer::ProbeTimeoutMs + 2000);
        const std::vector<HopRow> rows = tracer.table().rows();
        QCOMPARE(rows.size(), std::size_t(1)); // the destination answers at TTL 1
        tracer.stop();
    }

    // No echo socket at all: the trace stops at once and says so, nothing is left running.
    void refusedSockets()
    {
        FakeEchoSockets sockets;
        sockets.openFails = true;
        RouteTracer tracer;
        QSignalSpy refused(&tracer, &RouteTracer::refused);
        tracer.start(address(Destination));
        QCOMPARE(refused.size(), 1);
        QVERIFY(!tracer.running());
    }
};

QTEST_MAIN(TestRouteTracer)
#include "test_route_tracer.moc"
