#include "platform/PrivateProfile.h"
#include "records/TrendChart.h"
#include "records/UnitGraph.h"
#include "support/DialogRecorder.h"
#include "widgets/HeaderBand.h"

#include <QFile>
#include <QTreeWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

// The graph window opened on records written by hand: its table, chart values and header.
class TestRecordGraph : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsTheRecordOfThreePasses();
    void fillsFromTheRecord_data();
    void fillsFromTheRecord();
    void longRecordScrollsToItsLastRows();
    void badValueStopsTheFillingWithAnError_data();
    void badValueStopsTheFillingWithAnError();
    void missingRecordShowsNothing();
    void nothingOfAnEarlierRecordRemains();

private:
    QString writeRecord(const QString& name, const QByteArray& lines);
    void open(const QString& path, const QString& title);
    QStringList rows() const;
    HeaderBand* header() const { return graph->findChild<HeaderBand*>(QStringLiteral("JvgWizardHeader")); }
    TrendChart* trend() const { return graph->findChild<TrendChart*>(QStringLiteral("Trend")); }
    QTreeWidget* table() const { return graph->findChild<QTreeWidget*>(QStringLiteral("ListView")); }
    QString comment() const { return header()->Comment(); }
    QString title() const { return header()->Title(); }
    QVector<std::int32_t> chart() const { return trend()->values(); }

    QTemporaryDir folder;
    DialogRecorder* dialogs = nullptr;
    TFormGraph* graph = nullptr;
};

void TestRecordGraph::init()
{
    dialogs = new DialogRecorder;
    graph = new TFormGraph;
    FormGraph = graph;
}

void TestRecordGraph::cleanup()
{
    FormGraph = nullptr;
    delete graph;
    delete dialogs;
}

QString TestRecordGraph::writeRecord(const QString& name, const QByteArray& lines)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// As the record list does it: the two globals, then the window.
void TestRecordGraph::open(const QString& path, const QString& title)
{
    graph->hide();
    GraphFile = path;
    GraphTitle = title;
    graph->show();
}

QStringList TestRecordGraph::rows() const
{
    QStringList texts;
    for (int i = 0; i < table()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = table()->topLevelItem(i);
        texts << row->text(0) + QLatin1Char('|') + row->text(1) + QLatin1Char('|') + row->text(2);
    }
    return texts;
}

QByteArray passes(int count)
{
    QByteArray lines = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=" + QByteArray::number(count) + "\r\n";
    for (int i = 1; i <= count; ++i)
        lines += "rtt" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    return lines + "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n";
}

void TestRecordGraph::showsTheRecordOfThreePasses()
{
    const QString line = QStringLiteral("25/12/2003 14:05:09 - host.example (192.0.2.10)");
    open(writeRecord(QStringLiteral("2003-12-25 (14,05,09).ecr"),
                     "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\nrtt1=12\r\nrtt2=11\r\nrtt3=13\r\n"
                     "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n"),
         line);
    QCOMPARE(rows(), (QStringList{"1|56|12", "2|56|11", "3|56|13"}));
    QCOMPARE(chart(), (QVector<std::int32_t>{12, 11, 13}));
    QCOMPARE(trend()->MaxVal(), 13);
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 3 - Valeur Maxi: 13 msec"));
    QCOMPARE(title(), line);
    QVERIFY(dialogs->shown.isEmpty());
}

void TestRecordGraph::fillsFromTheRecord_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<std::int32_t>>("chart");
    QTest::addColumn<std::int32_t>("scaleTop");
    QTest::addColumn<QString>("comment");

    const QString none = QStringLiteral("Nombre de passes: 0 - Valeur Maxi: 0 msec");
    QTest::newRow("one pass") << QByteArray("[Passes]\r\nnb=1\r\nrtt1=7\r\noctets=56\r\n") << QStringList{"1|56|7"}
                              << QVector<std::int32_t>{0, 7} << 7
                              << QStringLiteral("Nombre de passes: 1 - Valeur Maxi: 7 msec");
    QTest::newRow("nb 0") << QByteArray("[Passes]\r\nnb=0\r\ndomaine=\r\nip=192.0.2.10\r\noctets=56\r\n")
                          << QStringList{} << QVector<std::int32_t>{0, 0} << 10000 << none;
    QTest::newRow("nb negative") << QByteArray("[Passes]\r\nnb=-5\r\noctets=56\r\n") << QStringList{}
                                 << QVector<std::int32_t>{0, 0} << 10000
                                 << QStringLiteral("Nombre de passes: -5 - Valeur Maxi: 0 msec");
    QTest::newRow("no replies") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=0\r\nrtt2=0\r\noctets=56\r\n")
                                << QStringList{"1|56|0", "2|56|0"} << QVector<std::int32_t>{0, 0} << 1
                                << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 0 msec");
    QTest::newRow("leading zeros") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=007\r\nrtt2=3\r\noctets=056\r\n")
                                   << QStringList{"1|056|007", "2|056|3"} << QVector<std::int32_t>{7, 3} << 7
                                   << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 7 msec");
    QTest::newRow("cut short before octets") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=4\r\nrtt2=9\r\n")
                                             << QStringList{"1|0|4", "2|0|9"} << QVector<std::int32_t>{4, 9} << 9
                                             << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 9 msec");
    // No run gets through two thousand million passes: the rows stop where the recorded passes do.
    QTest::newRow("nb 2147483647") << QByteArray("[Passes]\r\nnb=2147483647\r\nrtt1=5\r\nrtt2=6\r\noctets=56\r\n")
                                   << QStringList{"1|56|5", "2|56|6"}
                                   << [] { QVector<std::int32_t> held(100, 0); held[98] = 5; held[99] = 6; return held; }()
                                   << 6 << QStringLiteral("Nombre de passes: 2147483647 - Valeur Maxi: 6 msec");
    QTest::newRow("keys in other letter case") << QByteArray("[PASSES]\r\nNB=1\r\nRtt1=8\r\nOCTETS=56\r\n")
                                               << QStringList{"1|56|8"} << QVector<std::int32_t>{0, 8} << 8
                                               << QStringLiteral("Nombre de passes: 1 - Valeur Maxi: 8 msec");
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QVector<std::int32_t>{0, 0} << 10000 << none;
    QTest::newRow("no section Passes") << QByteArray("nb=3\r\nrtt1=1\r\n[Autre]\r\nnb=3\r\n") << QStringList{}
                                       << QVector<std::int32_t>{0, 0} << 10000 << none;
    QTest::newRow("binary garbage") << QByteArray("\x00\xff[\x01\r\n=\x00=\n\xfe\xfa]]\x7f", 16) << QStringList{}
                                    << QVector<std::int32_t>{0, 0} << 10000 << none;
    QTest::newRow("10 MB line before the section")
        << QByteArray(10 * 1024 * 1024, 'x') + "\r\n[Passes]\r\nnb=1\r\nrtt1=5\r\noctets=56\r\n"
        << QStringList{"1|56|5"} << QVector<std::int32_t>{0, 5} << 5
        << QStringLiteral("Nombre de passes: 1 - Valeur Maxi: 5 msec");
}

void TestRecordGraph::fillsFromTheRecord()
{
    QFETCH(QByteArray, contents);
    open(writeRecord(QStringLiteral("r.ecr"), contents), QStringLiteral("the list line"));
    QTEST(rows(), "rows");
    QTEST(chart(), "chart");
    QTEST(trend()->MaxVal(), "scaleTop");
    QTEST(comment(), "comment");
    QCOMPARE(title(), QStringLiteral("the list line"));
    QVERIFY(dialogs->shown.isEmpty());
}

void TestRecordGraph::longRecordScrollsToItsLastRows()
{
    QByteArray contents = passes(150);
    contents.replace("rtt20=20\r\n", "rtt20=900\r\n"); // the largest value is no longer in the chart
    open(writeRecord(QStringLiteral("long.ecr"), contents), QString());
    QCOMPARE(rows().size(), 150);
    QCOMPARE(rows().last(), QStringLiteral("150|56|150"));
    QVector<std::int32_t> last100;
    for (int i = 51; i <= 150; ++i)
        last100 << i;
    QCOMPARE(chart(), last100);
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 150 - Valeur Maxi: 900 msec"));
    QTRY_VERIFY(table()->verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(table()->verticalScrollBar()->value(),
                 table()->verticalScrollBar()->maximum());
}

void TestRecordGraph::badValueStopsTheFillingWithAnError_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<std::int32_t>>("chart");
    QTest::addColumn<QString>("error");

    QTest::newRow("rtt not a number") << QByteArray("[Passes]\r\nnb=3\r\nrtt1=12\r\nrtt2=1x\r\nrtt3=13\r\noctets=56\r\n")
                                      << QStringList{"1|56|12", "2|56|1x"} << QVector<std::int32_t>{0, 0, 12}
                                      << QStringLiteral("error: '1x' n'est pas une valeur entière correcte.");
    QTest::newRow("rtt empty") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=\r\noctets=56\r\n") << QStringList{"1|56|"}
                               << QVector<std::int32_t>{0, 0}
                               << QStringLiteral("error: '' n'est pas une valeur entière correcte.");
    QTest::newRow("rtt beyond 32 bits") << QByteArray("[Passes]\r\nnb=1\r\nrtt1=4294967295\r\noctets=56\r\n")
                                        << QStringList{"1|56|4294967295"} << QVector<std::int32_t>{0, 0}
                                        << QStringLiteral("error: '4294967295' n'est pas une valeur entière correcte.");
    QTest::newRow("nb not a number") << QByteArray("[Passes]\r\nnb=trois\r\nrtt1=12\r\n") << QStringList{}
                                     << QVector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                                     << QStringLiteral("error: 'trois' n'est pas une valeur entière correcte.");
    // A value is read ProfileValueLength characters at most: the error quotes what was read, not the 10 MB.
    QTest::newRow("nb of 10 MB") << QByteArray("[Passes]\r\nnb=") + QByteArray(10 * 1024 * 1024, '9') + "\r\n"
                                 << QStringList{} << QVector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                                 << QStringLiteral("error: '%1' n'est pas une valeur entière correcte.")
                                        .arg(QString(platform::ProfileValueLength, QLatin1Char('9')));
}

void TestRecordGraph::badValueStopsTheFillingWithAnError()
{
    QFETCH(QByteArray, contents);
    open(writeRecord(QStringLiteral("bad.ecr"), contents), QStringLiteral("the list line"));
    QVERIFY(graph->isVisible());
    QTEST(rows(), "rows");
    QTEST(chart(), "chart");
    QFETCH(QString, error);
    QCOMPARE(dialogs->shown, QStringList{error});
    // The steps after the failing read do not happen: no summary, no title.
    QCOMPARE(comment(), QString());
    QCOMPARE(title(), QString());
}

void TestRecordGraph::missingRecordShowsNothing()
{
    open(folder.filePath(QStringLiteral("gone.ecr")), QStringLiteral("T"));
    QCOMPARE(rows(), QStringList{});
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 0 - Valeur Maxi: 0 msec"));
    QCOMPARE(title(), QStringLiteral("T"));

    // No record selected in the list: both globals empty.
    open(QString(), QString());
    QCOMPARE(rows(), QStringList{});
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 0 - Valeur Maxi: 0 msec"));
    QVERIFY(dialogs->shown.isEmpty());
}

// Three records in turn, then the first again: each time only that record shows.
void TestRecordGraph::nothingOfAnEarlierRecordRemains()
{
    const QString a = writeRecord(QStringLiteral("a.ecr"), passes(5));
    const QString b = writeRecord(QStringLiteral("b.ecr"), "[Passes]\r\nnb=2\r\nrtt1=40\r\nrtt2=30\r\noctets=32\r\n");
    const QString c = writeRecord(QStringLiteral("c.ecr"), "[Passes]\r\nnb=0\r\n");

    open(a, QStringLiteral("A"));
    QCOMPARE(rows().size(), 5);
    open(b, QStringLiteral("B"));
    QCOMPARE(title(), QStringLiteral("B"));
    QCOMPARE(rows(), (QStringList{"1|32|40", "2|32|30"}));
    QCOMPARE(chart(), (QVector<std::int32_t>{40, 30}));
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 40 msec"));
    open(c, QStringLiteral("C"));
    QCOMPARE(title(), QStringLiteral("C"));
    QCOMPARE(rows(), QStringList{});
    QCOMPARE(chart(), (QVector<std::int32_t>{0, 0}));
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 0 - Valeur Maxi: 0 msec"));
    open(a, QStringLiteral("A"));
    QCOMPARE(rows(), (QStringList{"1|56|1", "2|56|2", "3|56|3", "4|56|4", "5|56|5"}));
    QCOMPARE(chart(), (QVector<std::int32_t>{1, 2, 3, 4, 5}));

    // Closing the window lets go of the record it showed.
    graph->close();
    QVERIFY(GraphFile.isEmpty());
    QVERIFY(GraphTitle.isEmpty());
}

QTEST_MAIN(TestRecordGraph)
#include "test_record_graph.moc"
