/*
 * Drives AlertRules through scripted sequences of passes and checks both the alerts it fires and
 * the link state it ends in. Each data row pairs settings with a pass string and the alerts
 * expected, which describe renders as short texts so a whole run compares as one string list. The
 * test function feeds the passes in order, one second apart from 1000 ms, so pass i is sent at i ×
 * 1000 ms and every fire, recovery and duration can be traced by hand.
 */
#include "monitor/AlertRules.h"

#include <QtTest>

// Registers AlertSettings with the meta-type system, which QTest::addColumn and QFETCH need for a
// data column of that type.
Q_DECLARE_METATYPE(AlertSettings)

// The alert rules over sequences of answered and lost passes, pass i sent at i seconds.
class TestAlertRules : public QObject {
    Q_OBJECT
private slots:
    void alertsOfPassSequences_data();
    void alertsOfPassSequences();
};

namespace {

// Gives the word each rule has in the expected texts; the empty string after the switch is reached
// only by a value outside the three cases.
QString ruleName(AlertRule rule)
{
    switch (rule) {
    case AlertRule::LossRun:
        return QStringLiteral("run");
    case AlertRule::LossRate:
        return QStringLiteral("rate");
    case AlertRule::Slow:
        return QStringLiteral("slow");
    }
    return {};
}

// "run 2-4": the rule fired at pass 4 for a condition from pass 2; "run ok 9 after 5000": recovered
// at pass 9, 5000 ms after the condition's first pass.
QString describe(const Alert& alert)
{
    // A recovery names the pass it was declared at and a duration. In the rows below, that
    // duration runs from the condition's first pass to the first pass of the answered run that
    // ended it: 2000 ms to 7000 ms gives 5000 in the first row.
    if (alert.recovery)
        return QStringLiteral("%1 ok %2 after %3").arg(ruleName(alert.rule)).arg(alert.pass).arg(alert.durationMs);
    QString text = QStringLiteral("%1 %2-%3").arg(ruleName(alert.rule)).arg(alert.firstPass).arg(alert.pass);
    if (alert.rule == AlertRule::LossRate)
        text += QStringLiteral(" %1%").arg(alert.lossPercent);
    return text;
}

// Each rule is switched on or off as given, with a rate window of 5 passes at 40 %, so one rule
// can be tested alone. Two losses among five passes already reach that threshold.
AlertSettings only(bool run, bool rate, bool slow)
{
    AlertSettings settings;
    settings.lossRunOn = run;
    settings.lossRateOn = rate;
    settings.slowOn = slow;
    settings.lossRateWindow = 5;
    settings.lossRatePercent = 40;
    return settings;
}

} // namespace

void TestAlertRules::alertsOfPassSequences_data()
{
    QTest::addColumn<AlertSettings>("settings");
    QTest::addColumn<QString>("passes"); // "-" lost, a number: answered in that many ms
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<int>("finalState");

    const AlertSettings defaults;
    const int normal = int(LinkState::Normal), degraded = int(LinkState::Degraded), down = int(LinkState::Down);
    QTest::newRow("three losses fire once however long they last")
        << defaults << "10 - - - - - 10 10 10" << QStringList{"run 2-4", "run ok 9 after 5000"} << normal;
    QTest::newRow("two losses in a row are no outage") << defaults << "- - 10 - - 10" << QStringList{} << normal;
    QTest::newRow("a lone answer during an outage is no recovery")
        << defaults << "- - - 10 - 10 10 10" << QStringList{"run 1-3", "run ok 8 after 5000"} << normal;
    QTest::newRow("a second outage after the recovery fires again")
        << defaults << "- - - 1 1 1 - - - 1" << QStringList{"run 1-3", "run ok 6 after 3000", "run 7-9"} << down;
    QTest::newRow("a run that ends during an outage gives no recovery")
        << defaults << "10 - - - - 10 10" << QStringList{"run 2-4"} << down;
    QTest::newRow("slow answers do not count as losses") << defaults << "900 900 900 900" << QStringList{} << normal;
    // At pass 5 the window holds passes 1 to 5, with losses at 2 and 4, which is 40 % and fires.
    // From pass 7 the window holds one loss, 20 %. Recovery is declared at pass 9, 7000 − 5000 =
    // 2000 ms after pass 5.
    QTest::newRow("loss rate, once the window is full, until it is under the threshold")
        << only(false, true, false) << "1 - 1 - 1 1 1 1 1 1" << QStringList{"rate 5-5 40%", "rate ok 9 after 2000"}
        << normal;
    QTest::newRow("loss rate under the threshold") << only(false, true, false) << "1 - 1 1 1 1 - 1 1 1"
                                                   << QStringList{} << normal;
    // Passes 1 and 2 are slow, but the fast pass 3 resets the count, so the condition starts at 4
    // and fires at 6. The lost pass 9 breaks the run of fast answers begun at 8, so recovery waits
    // for 10, 11 and 12.
    QTest::newRow("slow answers, until K answers under the threshold")
        << only(false, false, true) << "250 250 100 250 250 250 250 50 - 50 50 50"
        << QStringList{"slow 4-6", "slow ok 12 after 6000"} << normal;
    QTest::newRow("slow answers still going at the end") << only(false, false, true) << "250 250 250 250"
                                                         << QStringList{"slow 1-3"} << degraded;
    QTest::newRow("an outage and the loss rate both hold: down")
        << only(true, true, false) << "1 1 - - -" << QStringList{"run 3-5", "rate 5-5 60%"} << down;
    QTest::newRow("every rule off") << only(false, false, false) << "- - - - - - 900 900 900" << QStringList{}
                                    << normal;
}

void TestAlertRules::alertsOfPassSequences()
{
    QFETCH(AlertSettings, settings);
    QFETCH(QString, passes);
    AlertRules rules(settings);
    QStringList alerts;
    // Incremented before each call, so the first pass goes out at 1000 ms and pass i at i × 1000
    // ms, the scale of the durations in the expected texts.
    std::int64_t sentAtMs = 0;
    for (const QString& pass : passes.split(QLatin1Char(' '))) {
        sentAtMs += 1000;
        // For "-" toUInt gives 0; the loss itself is told by the first argument. Every alert one
        // pass returns is kept, in order.
        for (const Alert& alert : rules.pass(pass == QLatin1String("-"), pass.toUInt(), sentAtMs))
            alerts << describe(alert);
    }
    QTEST(alerts, "alerts");
    QTEST(int(rules.state()), "finalState");
}

QTEST_MAIN(TestAlertRules)
#include "test_alert_rules.moc"
