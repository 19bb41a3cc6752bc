/*
 * Checks that RunningFigures, fed one pass at a time, gives the minimum, mean, median, P95,
 * maximum and jitter in milliseconds from times taken to the microsecond. Each row lists the times
 * in microseconds, with "-" for a lost pass, and the figures it expects, printed to eight
 * significant digits.
 */
#include "records/RunningFigures.h"

#include <QtTest>

// The running figures of a run taken to the microsecond, as a host watched among many gives them.
class TestRunningFigures : public QObject {
    Q_OBJECT
private slots:
    void figuresOfFineTimes_data();
    void figuresOfFineTimes();
};

void TestRunningFigures::figuresOfFineTimes_data()
{
    QTest::addColumn<QString>("times"); // us, "-" lost
    QTest::addColumn<QString>("figures"); // min mean median p95 max jitter, in ms
    QTest::newRow("one time under a millisecond") << "47" << "0.047 0.047 0.047 0.047 0.047 -";
    QTest::newRow("times under a millisecond, to the microsecond")
        << "47 - 120 890" << "0.047 0.35233333 0.12 0.89 0.89 0.4215";
    QTest::newRow("from 1 to 10 ms the median and P95 to 10 us")
        << "1234 9999 5555" << "1.234 5.596 5.56 9.999 9.999 6.6045";
    QTest::newRow("from 10 ms, whole ms") << "10700 251000" << "10.7 130.85 131 251 251 240.3";
    QTest::newRow("beyond the time-out, as it came") << "4500123 4000999 4001001"
                                                     << "4000.999 4167.3743 4001.001 4500.123 4500.123 249.563";
}

void TestRunningFigures::figuresOfFineTimes()
{
    QFETCH(QString, times);
    RunningFigures running;
    // Each token gives whole milliseconds by integer division, whether the pass was lost, and its
    // microseconds. For "-", toUInt and toLongLong give 0, so a lost pass carries zero times.
    for (const QString& time : times.split(QLatin1Char(' ')))
        running.add(time.toUInt() / 1000, time == QLatin1String("-"), time.toLongLong());
    const RecordStats stats = running.figures();
    QStringList texts;
    // In the second row the lost pass is left out: the mean is (47 + 120 + 890) / 3 = 352.333 us,
    // shown as 0.35233333. The jitter is (73 + 770) / 2 = 421.5 us, shown as 0.4215.
    for (const auto& figure : {stats.minMs, stats.meanMs, stats.medianMs, stats.p95Ms, stats.maxMs, stats.jitterMs})
        texts << (figure ? QString::number(*figure, 'g', 8) : QStringLiteral("-"));
    QTEST(texts.join(QLatin1Char(' ')), "figures");
}

QTEST_MAIN(TestRunningFigures)
#include "test_running_figures.moc"
