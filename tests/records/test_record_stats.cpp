#include "records/RecordFile.h"
#include "records/RecordStats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The figures line of the graph window, from small records written by hand.
class TestRecordStats : public QObject {
    Q_OBJECT
private slots:
    void figuresOfTheRecord_data();
    void figuresOfTheRecord();

private:
    QTemporaryDir folder;
};

namespace {

// "nb" and one rtt value per time; a negative time stands for a pass lost with a time-out.
QByteArray record(int nb, const QList<int>& times)
{
    QByteArray lines = "[Passes]\r\nnb=" + QByteArray::number(nb) + "\r\n";
    for (int i = 0; i < times.size(); ++i) {
        const QByteArray pass = QByteArray::number(i + 1);
        lines += "rtt" + pass + "=" + QByteArray::number(std::max(times[i], 0)) + "\r\n";
        if (times[i] < 0)
            lines += "status" + pass + "=11010\r\n";
    }
    return lines + "octets=56\r\n";
}

QString line(const QString& sent, const QString& received, const QString& loss, const QString& min,
             const QString& mean, const QString& median, const QString& p95, const QString& max, const QString& stdDev,
             const QString& jitter)
{
    return QStringLiteral("Envoyés : %1   Reçus : %2   Perte : %3   Min : %4   Moy : %5   Médiane : %6   P95 : %7   "
                          "Max : %8   Écart-type : %9   Gigue : %10")
        .arg(sent, received, loss, min, mean, median, p95, max, stdDev)
        .arg(jitter)
        .replace(QStringLiteral(" : "), QStringLiteral("\u00a0:\u00a0"))
        .replace(QStringLiteral(" ms"), QStringLiteral("\u00a0ms"))
        .replace(QStringLiteral(" %"), QStringLiteral("\u00a0%"));
}

} // namespace

void TestRecordStats::figuresOfTheRecord_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("figures");

    QTest::newRow("one pass") << record(1, {12})
                              << line("1", "1", "0,0 %", "12 ms", "12,0 ms", "12,0 ms", "12 ms", "12 ms", "0,0 ms", "-");
    QTest::newRow("all lost") << record(2, {-1, -1})
                              << line("2", "0", "100,0 %", "-", "-", "-", "-", "-", "-", "-");
    QTest::newRow("all equal") << record(3, {20, 20, 20})
                               << line("3", "3", "0,0 %", "20 ms", "20,0 ms", "20,0 ms", "20 ms", "20 ms", "0,0 ms",
                                       "0,0 ms");
    // Mean 32.5, population deviation sqrt(1518.75) = 38.97, jitter (0 + 0 + 90) / 3.
    QTest::newRow("one spike") << record(4, {10, 10, 10, 100})
                               << line("4", "4", "0,0 %", "10 ms", "32,5 ms", "10,0 ms", "100 ms", "100 ms", "39,0 ms",
                                       "30,0 ms");
    // Even count: the median is the mean of the two middle times; P95 of 20 times is the 19th.
    QTest::newRow("twenty times") << record(20, {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1})
                                  << line("20", "20", "0,0 %", "1 ms", "10,5 ms", "10,5 ms", "19 ms", "20 ms",
                                          "5,8 ms", "1,0 ms");
    // The lost pass's time is no time: it counts as lost and the jitter goes from 10 straight to 20.
    QTest::newRow("a loss between two answers") << record(3, {10, -1, 20})
                                                << line("3", "2", "33,3 %", "10 ms", "15,0 ms", "15,0 ms", "20 ms",
                                                        "20 ms", "5,0 ms", "10,0 ms");
    // Written before statuses were recorded: every pass answered, also one of 0 ms.
    QTest::newRow("record without status keys")
        << QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\nrtt1=12\r\nrtt2=0\r\nrtt3=13\r\n"
                      "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n")
        << line("3", "3", "0,0 %", "0 ms", "8,3 ms", "12,0 ms", "13 ms", "13 ms", "5,9 ms", "12,5 ms");
    // Cut short: only the passes recorded were sent; values beyond "nb" are not the run's.
    QTest::newRow("cut short, value beyond nb") << QByteArray("[Passes]\r\nnb=5\r\nrtt1=4\r\nrtt2=8\r\nrtt9=500\r\n")
                                                << line("2", "2", "0,0 %", "4 ms", "6,0 ms", "6,0 ms", "8 ms", "8 ms",
                                                        "2,0 ms", "4,0 ms");
    // Times to the microsecond: every time figure to the precision the stamp gives. A "us" value that
    // does not agree with its whole milliseconds (the rtt value edited by hand) is not taken.
    QTest::newRow("microseconds") << QByteArray("[Passes]\r\nnb=3\r\nrtt1=0\r\nus1=47\r\nrtt2=0\r\nus2=52\r\n"
                                                "rtt3=1\r\nus3=1251\r\n")
                                  << line("3", "3", "0,0 %", "0,047 ms", "0,450 ms", "0,052 ms", "1,25 ms", "1,25 ms",
                                          "0,566 ms", "0,602 ms");
    QTest::newRow("microseconds that disagree") << QByteArray("[Passes]\r\nnb=1\r\nrtt1=12\r\nus1=47\r\n")
                                                << line("1", "1", "0,0 %", "12 ms", "12,0 ms", "12,0 ms", "12 ms",
                                                        "12 ms", "0,0 ms", "-");
    QTest::newRow("no passes") << QByteArray("[Passes]\r\nnb=0\r\n")
                               << line("0", "0", "-", "-", "-", "-", "-", "-", "-", "-");
}

void TestRecordStats::figuresOfTheRecord()
{
    QFETCH(QByteArray, contents);
    const QString path = folder.filePath(QStringLiteral("r.ecr"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
    file.close();
    const RecordValues values = RecordValues::read(path);
    QTEST(RecordStats::of(values, values.value(QStringLiteral("nb")).toInt()).line(), "figures");
}

QTEST_MAIN(TestRecordStats)
#include "test_record_stats.moc"
