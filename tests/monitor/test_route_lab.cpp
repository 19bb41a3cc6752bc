// The tracer on real paths of routers (support/RouteLab.h): which hop the verdicts blame, a silent hop,
// a route that changes, in IPv4 and IPv6. A round takes a second, so each case runs 30 rounds.
#include "monitor/HopVerdict.h"
#include "monitor/RouteTracer.h"
#include "platform/WinSock.h"
#include "support/RouteLab.h"

#include <QApplication>
#include <QTest>

namespace {

// At one round a second, a case traces for about 30 s.
constexpr int Rounds = 30;
// 40 000 ms: the time for all rounds plus 10 s to spare, used for both waits below.
constexpr int RoundWaitMs = (Rounds + 10) * 1000;

// Passed through the test data as int and cast back before use.
enum class Case { RateLimitedAndSilent, LossyLink, RouteChange, EqualCostPaths };

} // namespace

class TestRouteLab : public QObject {
    Q_OBJECT
private slots:
    void verdictsOnRealPaths_data();
    void verdictsOnRealPaths();
};

void TestRouteLab::verdictsOnRealPaths_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("scenario");
    // Each of the four cases runs once per family, eight rows in all.
    for (const auto& [family, name] : {std::pair{RouteLab::IPv4, "IPv4"}, std::pair{RouteLab::IPv6, "IPv6"}}) {
        QTest::addRow("%s: hop 2 limits its answers, hop 3 is silent, the destination loses nothing", name)
            << int(family) << int(Case::RateLimitedAndSilent);
        // addRow formats printf-style, so the percent sign is written %%.
        QTest::addRow("%s: 30 %% loss on the link from hop 3 to hop 4", name) << int(family) << int(Case::LossyLink);
        QTest::addRow("%s: hop 4 moves to another router mid-run", name) << int(family) << int(Case::RouteChange);
        QTest::addRow("%s: two paths of equal cost at hop 4", name) << int(family) << int(Case::EqualCostPaths);
    }
}

void TestRouteLab::verdictsOnRealPaths()
{
    QFETCH(int, family);
    QFETCH(int, scenario);
    // One lab per row, released at the end of the row, also when the row is skipped.
    const auto lab = std::make_unique<RouteLab>();
    // A missing lab skips the row with its reason instead of failing it.
    if (!lab->available())
        QSKIP(qPrintable(lab->whyNot()));
    const auto ipFamily = RouteLab::Family(family);
    const Case what = Case(scenario);
    if (what == Case::RateLimitedAndSilent) {
        // One answer every 3 s after a burst of 6: some half of the probes at one a second.
        QVERIFY(lab->limitHop2(3000));
        QVERIFY(lab->silenceHop3());
    }
    if (what == Case::LossyLink)
        QVERIFY(lab->loseOnLink3To4(30));
    if (what == Case::EqualCostPaths)
        QVERIFY(lab->splitAtHop4());

    RouteTracer tracer;
    const auto destination = platform::literalAddress(RouteLab::destination(ipFamily));
    QVERIFY(destination);
    lab->inClient([&] { tracer.start(*destination); });
    QVERIFY(tracer.running());
    if (what == Case::RouteChange) {
        // The switch comes after a third of the rounds, 30 / 3 = 10, so both the old router and
        // the new one answer for several rounds.
        QTRY_VERIFY_WITH_TIMEOUT(tracer.table().rounds() >= Rounds / 3, RoundWaitMs);
        QVERIFY(lab->switchToR4b());
    }
    // Rounds count from the start, so the route-change row also waits for 30 rounds in all, not 30
    // more after the switch.
    QTRY_VERIFY_WITH_TIMEOUT(tracer.table().rounds() >= Rounds, RoundWaitMs);
    // Stopped first, so the rows checked below no longer change.
    tracer.stop();

    const std::vector<HopRow> rows = tracer.table().rows();
    // Four routers and the destination at rows[4]; rows are zero-based while ttl is one-based.
    QCOMPARE(rows.size(), std::size_t(5));
    QVERIFY(rows[4].destination);
    const std::vector<HopVerdict> verdicts = judgeHops(rows);
    for (const HopRow& row : rows) {
        const bool silent = what == Case::RateLimitedAndSilent && row.ttl == 3;
        const bool moved = what == Case::RouteChange && row.ttl == 4;
        const bool shared = what == Case::EqualCostPaths && row.ttl == 4;
        const QString expected =
            silent || shared ? QString() : RouteLab::hopAddress(ipFamily, row.ttl, moved);
        if (!shared)
            QCOMPARE(row.addressText(), expected);
        // Every hop found is pinged directly every 5 s, the destination excepted; a moved hop afresh.
        if (!silent && !row.destination)
            QVERIFY2(row.directSent >= (moved ? 1 : 3), qPrintable(QString::number(row.ttl)));
    }
    // How many hops are marked as the start of loss; most cases expect none.
    const auto blamed = std::count(verdicts.begin(), verdicts.end(), HopVerdict::LossStartsHere);

    switch (what) {
    case Case::RateLimitedAndSilent:
        // Hop 2 loses at least 20 % of the route probes, while all of its direct pings come back
        // on the next line: the mix the limited verdict rests on.
        QVERIFY2(*rows[1].figures.lossPercent >= 20, "the router's limit did not show at hop 2");
        QCOMPARE(rows[1].directReceived, rows[1].directSent);
        QCOMPARE(verdicts[1], HopVerdict::LimitedReplies);
        QCOMPARE(verdicts[2], HopVerdict::NoAnswer);
        QCOMPARE(blamed, 0);
        QVERIFY(tracer.table().routeChanges().empty());
        break;
    case Case::LossyLink:
        // A loss on the link from hop 3 to 4 is blamed on hop 4, index 3, and on no other hop.
        QCOMPARE(verdicts[3], HopVerdict::LossStartsHere);
        QCOMPARE(blamed, 1);
        QVERIFY(tracer.table().routeChanges().empty());
        break;
    case Case::RouteChange: {
        // A route that moves must not be taken for loss.
        QCOMPARE(blamed, 0);
        const std::vector<RouteChange>& changes = tracer.table().routeChanges();
        QCOMPARE(changes.size(), std::size_t(1));
        QCOMPARE(changes[0].hop, 4);
        QCOMPARE(changes[0].oldAddresses, QStringList{RouteLab::hopAddress(ipFamily, 4)});
        QCOMPARE(changes[0].newAddresses, QStringList{RouteLab::hopAddress(ipFamily, 4, true)});
        break;
    }
    case Case::EqualCostPaths: {
        // Both paths at hop 4, each with its share, in the order they first answered; no route change.
        const std::vector<Responder>& responders = rows[3].responders;
        QCOMPARE(responders.size(), std::size_t(2));
        const QStringList addresses = {responders[0].address, responders[1].address};
        QVERIFY(addresses.contains(RouteLab::hopAddress(ipFamily, 4)));
        QVERIFY(addresses.contains(RouteLab::hopAddress(ipFamily, 4, true)));
        // Each path must have at least 5 of the 30 answers, so neither is a single stray reply.
        QVERIFY(responders[0].answers >= 5 && responders[1].answers >= 5);
        // The address text gives each responder's share as a percentage with a no-break space
        // before %, the entries separated by a comma and a space.
        QVERIFY2(rows[3].addressText().contains(QStringLiteral("\u00a0%), ")), qPrintable(rows[3].addressText()));
        QCOMPARE(blamed, 0);
        QVERIFY(tracer.table().routeChanges().empty());
        break;
    }
    }
}

QTEST_MAIN(TestRouteLab)
#include "test_route_lab.moc"
