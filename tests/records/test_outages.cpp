/*
 * Checks how outages are built from a record on disk. Each test writes key lines to a temporary
 * record, read() parses it with RecordValues::read, and findOutages turns the lost passes up to a
 * given count into spans, taking clock times from debut and fin keys where they parse. The helpers
 * passes() and spans() build records from one mark per pass and flatten the found outages into
 * "first-last" lists for comparison. Further tests cover the outage time text and its parsing,
 * duration texts and the CSV export of outages.
 */
#include "records/Outage.h"
#include "records/RecordExport.h"
#include "records/RecordFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include "support/TestFiles.h"

// Outages as the record gives them: spans of consecutive lost passes, with their clock times where
// the record has them.
class TestOutages : public QObject {
    Q_OBJECT
private slots:
    void outagesAreSpansOfLostPasses_data();
    void outagesAreSpansOfLostPasses();
    void clockTimesComeFromTheRecord();
    void durationTexts();
    void exportsTheOutagesAsCsv();

private:
    RecordValues read(const QByteArray& lines);
    QTemporaryDir folder;
};

namespace {

// One character per pass from pass 1: '+' answered, '-' lost, '.' no value in the record.
QByteArray passes(int nb, const QString& marks)
{
    // The count comes first, and pass keys follow for as many marks as are given, which can be
    // more than nb.
    QByteArray lines = "[Passes]\r\nnb=" + QByteArray::number(nb) + "\r\n";
    for (int i = 0; i < marks.size(); ++i) {
        const QByteArray pass = QByteArray::number(i + 1);
        // A '.' writes no key at all, so that pass has no value rather than a zero.
        if (marks[i] == QLatin1Char('.'))
            continue;
        // An answered pass gets rtt 12. A lost pass gets rtt 0 plus a status line, which is what
        // marks it lost.
        lines += "rtt" + pass + "=" + (marks[i] == QLatin1Char('+') ? "12" : "0") + "\r\n";
        if (marks[i] == QLatin1Char('-'))
            lines += "status" + pass + "=11010\r\n";
    }
    return lines;
}

QString spans(const std::vector<Outage>& outages)
{
    QStringList texts;
    for (const Outage& outage : outages)
        texts << QStringLiteral("%1-%2").arg(outage.firstPass).arg(outage.lastPass);
    return texts.join(QLatin1Char(','));
}

} // namespace

RecordValues TestOutages::read(const QByteArray& lines)
{
    const QString path = folder.filePath(QStringLiteral("record.ecr"));
    // Every call writes the same file name, overwriting the record of the call before.
    writeFile(path, lines);
    return RecordValues::read(path);
}

void TestOutages::outagesAreSpansOfLostPasses_data()
{
    QTest::addColumn<int>("nb");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("outages");

    QTest::newRow("no loss") << 3 << "+++" << "";
    QTest::newRow("one span") << 5 << "+---+" << "2-4";
    QTest::newRow("a lone loss at each end and a span") << 6 << "-+--+-" << "1-1,3-4,6-6";
    // The valueless pass 3 is neither lost nor answered, yet it splits 1-5 into two spans.
    QTest::newRow("a pass without value breaks a span") << 5 << "--.--" << "1-2,4-5";
    QTest::newRow("the run ended during an outage") << 4 << "++--" << "3-4";
    // Passes 4 and 5 lie beyond nb=3, so only pass 3 is an outage.
    QTest::newRow("passes beyond nb do not count") << 3 << "++---" << "3-3";
    QTest::newRow("negative nb") << -1 << "--" << "";
}

void TestOutages::outagesAreSpansOfLostPasses()
{
    QFETCH(int, nb);
    QFETCH(QString, marks);
    QFETCH(QString, outages);
    const std::vector<Outage> found = findOutages(read(passes(nb, marks)), nb);
    QCOMPARE(spans(found), outages);
    for (const Outage& outage : found)
        QVERIFY(!outage.start && !outage.end && !outage.durationMs()); // a record without clock times
}

void TestOutages::clockTimesComeFromTheRecord()
{
    // The offsets differ, as across a change to summer time: 14:05:10+01:00 to 15:05:22+02:00 is 12 s.
    const QDateTime start(QDate(2003, 3, 30), QTime(1, 59, 58, 500), Qt::OffsetFromUTC, 3600);
    // In UTC these are 00:59:58.500 and 01:00:10.600, 12.1 s apart, which is the 12100 ms checked
    // below.
    const QDateTime end(QDate(2003, 3, 30), QTime(3, 0, 10, 600), Qt::OffsetFromUTC, 7200);
    QCOMPARE(outageTimeText(start), QStringLiteral("2003-03-30T01:59:58.500+01:00"));
    // A moment in local time keeps its offset from UTC, whatever it is here.
    const QDateTime local = QDateTime::currentDateTime();
    QCOMPARE(outageTime(outageTimeText(local)), std::optional<QDateTime>(local));
    // A time text without an offset from UTC is rejected.
    QCOMPARE(outageTime(QStringLiteral("2003-03-30T01:59:58.500")), std::nullopt);
    // Outages are 2-3, 5 and 7-8, keyed by their first pass. debut5 is in the record's date form
    // and fin5 is empty, and debut7 has no fin7.
    const QByteArray lines = passes(8, QStringLiteral("+--+-+--")) + "debut2=" + outageTimeText(start).toLatin1()
        + "\r\nfin2=" + outageTimeText(end).toLatin1() + "\r\ndebut5=25/12/2003 14:05:09\r\nfin5=\r\ndebut7="
        + outageTimeText(start).toLatin1() + "\r\n";
    const std::vector<Outage> found = findOutages(read(lines), 8);
    QCOMPARE(spans(found), QStringLiteral("2-3,5-5,7-8"));
    QCOMPARE(found[0].start, std::optional<QDateTime>(start));
    QCOMPARE(found[0].durationMs(), std::optional<std::int64_t>(12100));
    // Texts that are not such times, and a missing end: no time, no duration.
    QVERIFY(!found[1].start && !found[1].end);
    QVERIFY(found[2].start && !found[2].end && !found[2].durationMs());

    // An outage said to end before it began has neither time.
    const std::vector<Outage> backwards = findOutages(read(passes(2, QStringLiteral("+-")) + "debut2="
                                                           + outageTimeText(end).toLatin1() + "\r\nfin2="
                                                           + outageTimeText(start).toLatin1() + "\r\n"),
                                                      2);
    // Here debut2 is the later time and fin2 the earlier.
    QVERIFY(!backwards[0].start && !backwards[0].end && !backwards[0].durationMs());
}

void TestOutages::durationTexts()
{
    const QList<std::pair<std::int64_t, QString>> cases = {
        {0, "0 s"}, {499, "0 s"}, {12'345, "12 s"}, {59'600, "1 min 00 s"}, {65'000, "1 min 05 s"},
        {7'385'000, "2 h 03 min 05 s"}, {-5, "0 s"}};
    for (const auto& [ms, text] : cases)
        QCOMPARE(durationText(ms), text);
}

void TestOutages::exportsTheOutagesAsCsv()
{
    const QDateTime start(QDate(2003, 12, 25), QTime(14, 5, 10, 250));
    // The first outage spans passes 2 to 4 and lasts 12.5 s; the second has no clock times.
    std::vector<Outage> outages = {{2, 4, start, start.addMSecs(12'500)}, {9, 9, std::nullopt, std::nullopt}};
    // A UTF-8 byte-order mark, ';' separators and a decimal comma. The times are shown to the
    // second, 3 is 4 - 2 + 1, and an outage without times leaves its first three fields empty.
    QCOMPARE(outagesCsv(outages),
             QByteArray("\xEF\xBB\xBF"
                        "Début;Fin;Durée (s);Passes perdues;Première passe;Dernière passe\r\n"
                        "2003-12-25 14:05:10;2003-12-25 14:05:22;12,500;3;2;4\r\n"
                        ";;;1;9;9\r\n"));
}

QTEST_MAIN(TestOutages)
#include "test_outages.moc"
