/*
 * Tests the monitor's bookkeeping of one watched target through QtTest slots. A Streak fed one
 * pass at a time reports when a run of passing results starts or ends, and it keeps the first pass
 * and time of the latest run. A WatchedTarget fed PassReports through the local add helper keeps
 * figures and chart passes for each run, while its pass list spans runs. A PassPyramid maps chart
 * indexes to times and back. Each data-driven slot has a _data twin that QtTest runs first to
 * build its rows.
 */
#include "monitor/WatchedTarget.h"
#include "records/Streak.h"

#include <QtTest>

#include <algorithm>
#include <vector>

// The watched target and the one tracker of passes in a row that its rules and outages rest on.
class TestWatchedTarget : public QObject {
    Q_OBJECT
private slots:
    void streakOfPasses_data();
    void streakOfPasses();
    void runsRestartTheChartAndFiguresButNotThePassesShown();
    void aNewRunStartsTheLinkNormal();
    void chartTimesOfPasses_data();
    void chartTimesOfPasses();
};

void TestWatchedTarget::streakOfPasses_data()
{
    QTest::addColumn<QString>("passes"); // "x" meets the condition, "." does not; pass i sent at i * 10 ms
    QTest::addColumn<QString>("changes"); // per pass: "S" started, "E" ended, "." neither
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("firstPass");
    QTest::addColumn<int>("firstAtMs");
    QTest::newRow("none") << "..." << "..." << 0 << 0 << 0;
    // ".xxx" starts at the second character, which is pass 2 sent at 20 ms, and the three x give
    // length 3.
    QTest::newRow("one streak going on") << ".xxx" << ".S.." << 3 << 2 << 20;
    // The streak ends at pass 3, so its length drops to 0, but the first pass stays 1, at 10 ms.
    QTest::newRow("an ended streak keeps its first pass") << "xx.." << "S.E." << 0 << 1 << 10;
    // A new streak at pass 4 replaces the ended one's first pass, so it is 4 at 40 ms, with length
    // 1.
    QTest::newRow("a second streak starts anew") << "xx.x" << "S.ES" << 1 << 4 << 40;
    QTest::newRow("single passes") << "x.x.x" << "SESES" << 1 << 5 << 50;
}

void TestWatchedTarget::streakOfPasses()
{
    QFETCH(QString, passes);
    Streak streak;
    QString changes;
    for (int i = 0; i < passes.size(); ++i) {
        // Pass number n is sent at n * 10 ms, so the expected firstAtMs is always ten times
        // firstPass.
        switch (streak.add(passes[i] == QLatin1Char('x'), i + 1, (i + 1) * 10)) {
        case Streak::Change::Started:
            changes += QLatin1Char('S');
            break;
        case Streak::Change::Ended:
            changes += QLatin1Char('E');
            break;
        case Streak::Change::None:
            changes += QLatin1Char('.');
            break;
        }
    }
    QTEST(changes, "changes");
    QTEST(int(streak.length()), "length");
    QTEST(int(streak.firstPass()), "firstPass");
    QTEST(int(streak.firstAtMs()), "firstAtMs");
}

namespace {

// Pass number pass of a run, one second after the one before; a negative time is a lost pass.
void add(WatchedTarget& target, std::int64_t pass, int rttMs, std::int64_t& clockNs)
{
    PassReport report;
    report.pass = pass;
    // A lost pass is given a round trip of 0 by the clamp, and the negative value only sets the
    // lost flag.
    report.roundTripTimeMs = std::uint32_t(std::max(rttMs, 0));
    report.lost = rttMs < 0;
    // Converts the nanosecond clock to milliseconds: a clock of 5'000'000'000 ns gives sentAtMs
    // 5000.
    report.sentAtMs = clockNs / 1'000'000;
    target.add(report, clockNs);
    // One second per pass, which is why the second pass of a run is at 1000 ms in the chart.
    clockNs += 1'000'000'000;
}

} // namespace

void TestWatchedTarget::runsRestartTheChartAndFiguresButNotThePassesShown()
{
    WatchedTarget target;
    // The clock starts at 5 s rather than 0, so timeOf(0) being 0 shows that chart times count
    // from the run's first pass.
    std::int64_t clockNs = 5'000'000'000;
    target.startRun(QStringLiteral("a.example"), AlertSettings{});
    for (const int rtt : {10, -1, 30})
        add(target, target.runPasses().count() + 1, rtt, clockNs);
    QCOMPARE(target.figures().sent, 3);
    // The -1 pass counts as sent but not received: 3 sent, 2 received.
    QCOMPARE(target.figures().received, 2);

    target.startRun(QStringLiteral("b.example"), AlertSettings{});
    add(target, 1, 7, clockNs);
    add(target, 2, -1, clockNs);
    QCOMPARE(target.host(), QStringLiteral("b.example"));
    QCOMPARE(target.passes().size(), 5);          // the memo and the table keep both runs
    QCOMPARE(target.runPasses().count(), 2);      // the chart shows the latest
    QCOMPARE(target.runPasses().timeOf(0), 0u);   // counted from the run's first pass
    QCOMPARE(target.runPasses().timeOf(1), 1000u);
    QCOMPARE(target.figures().sent, 2);
    // The 10 ms of the first run is gone from the figures, and only the second run's answered 7 ms
    // counts.
    QCOMPARE(target.figures().minMs, 7.0);
    QVERIFY(target.latestLost());

    target.clearPasses();
    QCOMPARE(target.passes().size(), 0);
    // Clearing the pass list leaves the chart's two passes of the current run.
    QCOMPARE(target.runPasses().count(), 2);
}

void TestWatchedTarget::aNewRunStartsTheLinkNormal()
{
    WatchedTarget target;
    std::int64_t clockNs = 0;
    target.startRun(QStringLiteral("a.example"), AlertSettings{});
    // Three losses in a row under the default AlertSettings bring the link to Down.
    for (int pass = 1; pass <= 3; ++pass)
        add(target, pass, -1, clockNs);
    QCOMPARE(target.state(), LinkState::Down);
    // Restarting on the same host still resets the state.
    target.startRun(QStringLiteral("a.example"), AlertSettings{});
    QCOMPARE(target.state(), LinkState::Normal);
    add(target, 1, -1, clockNs);
    QCOMPARE(target.state(), LinkState::Normal); // one loss of the new run is no outage
}

void TestWatchedTarget::chartTimesOfPasses_data()
{
    QTest::addColumn<QList<int>>("gapsMs"); // between a pass and the one before, over and over
    QTest::addColumn<int>("passes");
    QTest::newRow("a second apart, many blocks") << QList<int>{1000} << 300;
    QTest::newRow("250 ms apart") << QList<int>{250} << 200;
    QTest::newRow("passes at the same time") << QList<int>{0, 0, 5} << 150;
    QTest::newRow("pauses longer than a block's reach") << QList<int>{1000, 65'535, 65'536, 7, 3'600'000} << 200;
    QTest::newRow("2 s apart: blocks end before 64 passes") << QList<int>{2000} << 300;
}

void TestWatchedTarget::chartTimesOfPasses()
{
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, passes);
    PassPyramid pyramid;
    std::vector<std::uint32_t> times;
    std::uint32_t timeMs = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0)
            timeMs += std::uint32_t(gapsMs[pass % gapsMs.size()]);
        times.push_back(timeMs);
        // Each pass goes in with a count of 1 and is not lost.
        pyramid.append(timeMs, 1, false);
    }
    for (int pass = 0; pass < passes; ++pass) {
        QCOMPARE(pyramid.timeOf(pass), times[std::size_t(pass)]);
        for (const std::int64_t wanted : {std::int64_t(times[std::size_t(pass)]) - 1, std::int64_t(times[std::size_t(pass)]),
                                          std::int64_t(times[std::size_t(pass)]) + 1}) {
            // lower_bound gives the first pass at or after wanted, and among equal times it gives
            // the first of them.
            const auto expected = std::lower_bound(times.begin(), times.end(), wanted) - times.begin();
            // Any time at or before 0 maps to index 0.
            QCOMPARE(pyramid.firstFrom(wanted), wanted <= 0 ? 0 : expected);
        }
    }
    // A time past the last pass gives the pass count, one past the last index.
    QCOMPARE(pyramid.firstFrom(std::int64_t(timeMs) + 100'000), std::int64_t(passes));
}

QTEST_MAIN(TestWatchedTarget)
#include "test_watched_target.moc"
