/*
 * Checks WatchTarget, which derives a host's state and its start time from its probes, pauses and
 * alert rules. The main test replays events one second apart and records the state letter after
 * each. It then checks when the last state began and how many probes entered the figures. Other
 * tests check that a host's own alert rules outlive a change of preferences, and that a watched
 * host keeps its probes only in its run chart.
 */
#include "monitor/WatchTarget.h"

#include <QtTest>

// A host of the many-hosts window: its state in words and since when, from its probes and settings.
class TestWatchTarget : public QObject {
    Q_OBJECT
private slots:
    void statesOfProbeSequences_data();
    void statesOfProbeSequences();
    void ownAlertRulesOutliveAChangeOfPreferences();
    void aWatchedHostKeepsNoPassesButItsChart();
};

namespace {

// Gives the letters used by the rows; '?' is reached only by a value outside the cases.
QChar letter(WatchState state)
{
    switch (state) {
    case WatchState::Waiting:
        return QLatin1Char('W');
    case WatchState::Up:
        return QLatin1Char('U');
    case WatchState::Degraded:
        return QLatin1Char('G');
    case WatchState::Down:
        return QLatin1Char('D');
    case WatchState::Paused:
        return QLatin1Char('P');
    }
    return QLatin1Char('?');
}

// Default alert settings with the slow-answer rule on, given as preferences to the "slow answers:
// degraded" row only.
AlertSettings slowRule()
{
    AlertSettings settings;
    settings.slowOn = true;
    return settings;
}

} // namespace

void TestWatchTarget::statesOfProbeSequences_data()
{
    QTest::addColumn<QString>("events"); // at 1 s, 2 s...: an answer in that many ms, "-" lost,
                                         // "p" pause, "r" resume, "a" the host's own alert rules set
    QTest::addColumn<QString>("states"); // after each event
    QTest::addColumn<int>("sinceS");     // of the last state
    QTest::addColumn<int>("sent");       // probes taken into the figures

    // Losses keep a host Waiting until its first answer, which makes it Up at 3 s.
    QTest::newRow("waiting until a probe is answered") << "- - 5" << "WWU" << 3 << 3;
    // Down comes with the third loss in a row, at 4 s, and Up only after three answers in a row,
    // at 7 s.
    QTest::newRow("three losses in a row: down from the third, up again after three answers")
        << "5 - - - 5 5 5" << "UUUDDDU" << 7 << 7;
    // Three losses make a host Down even if it was never Up.
    QTest::newRow("down without ever being up") << "- - - -" << "WWDD" << 3 << 4;
    QTest::newRow("slow answers: degraded") << "250 250 250 250" << "UUGG" << 3 << 4;
    // Resuming returns to Waiting and starts the run of losses anew; pause and resume are not
    // probes, so 5 of the 7 events are counted.
    QTest::newRow("losses before and after a pause are not in a row")
        << "- - p r - - 3" << "WWPWWWU" << 7 << 5;
    // The losses sent back while paused are not taken: 1 probe counted, Paused since 2 s.
    QTest::newRow("a probe that comes back while paused is not taken") << "5 p - - -" << "UPPPP" << 2 << 1;
    QTest::newRow("a pause of a down host, then its losses again")
        << "- - - p r - - -" << "WWDPWWWD" << 8 << 6;
    // New rules restart the state and the run of losses, but the figures keep every probe: 6
    // counted.
    QTest::newRow("new alert rules start the state anew") << "- - - a - - -" << "WWDWWWD" << 7 << 6;
    // The state and its start stay at the first answer, 1 s.
    QTest::newRow("resuming a host that is not paused changes nothing") << "5 r" << "UU" << 1 << 1;
}

void TestWatchTarget::statesOfProbeSequences()
{
    QFETCH(QString, events);
    const AlertSettings preferences = QTest::currentDataTag() == QByteArray("slow answers: degraded")
        ? slowRule()
        : AlertSettings{};
    WatchTarget target({QStringLiteral("a.example"), {}, {}}, {}, preferences, 0);
    QCOMPARE(target.state(), WatchState::Waiting);
    QString states;
    std::int64_t nowMs = 0;
    for (const QString& event : events.split(QLatin1Char(' '))) {
        nowMs += 1000;
        if (event == QLatin1String("p")) {
            target.pause(nowMs);
        } else if (event == QLatin1String("r")) {
            target.resume(nowMs);
        } else if (event == QLatin1String("a")) {
            target.setAlerts(AlertSettings{}, preferences, nowMs);
        } else {
            const WatchState before = target.state();
            // The answer time is given in microseconds; "-" reads as 0, and the probe is lost
            // anyway. stateChanged must be true exactly when the state differs.
            const bool changed = target.addProbe(event == QLatin1String("-"), event.toUInt() * 1000, nowMs, nowMs)
                                     .stateChanged;
            QCOMPARE(changed, before != target.state());
        }
        states += letter(target.state());
    }
    QTEST(states, "states");
    QFETCH(int, sinceS);
    QCOMPARE(target.stateSinceMs(), std::int64_t(sinceS) * 1000);
    QTEST(int(target.target().figures().sent), "sent");
}

void TestWatchTarget::ownAlertRulesOutliveAChangeOfPreferences()
{
    AlertSettings strict;
    strict.lossRun = 1;
    WatchHostSettings own;
    own.alerts = strict;
    WatchTarget inheriting({QStringLiteral("a.example"), {}, {}}, {}, AlertSettings{}, 0);
    WatchTarget owning({QStringLiteral("b.example"), {}, {}}, own, AlertSettings{}, 0);
    // A host's own rules come before the preferences given to it.
    QCOMPARE(owning.alertSettings(), strict);

    AlertSettings preferences;
    preferences.lossRun = 5;
    inheriting.setPreferences(preferences, 1000);
    owning.setPreferences(preferences, 1000);
    QCOMPARE(inheriting.alertSettings(), preferences);
    QCOMPARE(owning.alertSettings(), strict);
    owning.addProbe(true, 0, 2000, 2000);
    // With lossRun at 1, a single loss is enough to make it Down.
    QCOMPARE(owning.state(), WatchState::Down); // one loss is an outage by its own rule

    // Setting no own rules makes the host follow the preferences again and clears its settings'
    // alerts.
    owning.setAlerts(std::nullopt, preferences, 3000);
    QCOMPARE(owning.alertSettings(), preferences);
    QVERIFY(!owning.settings().alerts);
}

void TestWatchTarget::aWatchedHostKeepsNoPassesButItsChart()
{
    WatchTarget target({QStringLiteral("192.0.2.1"), {}, {}}, {}, AlertSettings{}, 0);
    for (int second = 1; second <= 100; ++second)
        target.addProbe(second % 10 == 0, 470, second * 1000, 5000 + second * 1000);
    QCOMPARE(target.target().passes().size(), 0);
    QCOMPARE(target.target().runPasses().count(), 100);
    // The 100th probe, at 100 s, lies 99 s after the first at 1 s.
    QCOMPARE(target.target().runPasses().timeOf(99), 99'000u); // from the first probe
    QCOMPARE(target.target().figures().received, 90);
    // The 100th probe was lost, so the latest time is 0 until the next answer gives 470 µs.
    QCOMPARE(target.latestRttUs(), 0u); // the latest was lost
    target.addProbe(false, 470, 101'000, 106'000);
    QCOMPARE(target.latestRttUs(), 470u);
}

QTEST_MAIN(TestWatchTarget)
#include "test_watch_target.moc"
