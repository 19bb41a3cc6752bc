/*
 * Drives the graph window, TFormGraph, on records written by hand into a temporary folder and
 * reads back what it shows: the pass table's rows, the trend chart's values and scale top, the
 * header band's comment and title, the figures label, the outage list, and the CSV and PNG
 * exports. init gives each test a fresh window and DialogRecorder, and cleanup clears the
 * FormGraph global before deleting them. open() sets GraphFile and GraphTitle around a hide and
 * show, and the test then reads the window that show filled. Dialogs go through the
 * DialogRecorder: shown lists what was displayed, and saveAnswer is the path a save dialog
 * returns.
 */
#include "platform/PrivateProfile.h"
#include "records/PassTableView.h"
#include "records/TrendChart.h"
#include "records/UnitGraph.h"
#include "widgets/ErrorBoundary.h"
#include "engine/Icmp.h"
#include "platform/FileSystem.h"
#include "records/LossMark.h"
#include "records/Outage.h"
#include "support/DialogRecorder.h"
#include "widgets/HeaderBand.h"

#include <QAction>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QToolTip>

#include <QFile>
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
    void largestPassCountOpensOnItsLastRow();
    void badValueStopsTheFillingWithAnError_data();
    void badValueStopsTheFillingWithAnError();
    void lostPassStandsOutInTableAndChart();
    void handMadeRecordsShowAgreeingCounts_data();
    void handMadeRecordsShowAgreeingCounts();
    void timesToTheMicrosecondShowInFiguresToolTipsAndCsv();
    void exportsThePassesAsCsv();
    void listsTheOutagesAndChoosingOneSelectsItsPasses();
    void exportsTheOutagesAsCsv();
    void savesTheChartAsPng();
    void exportThatCannotBeWrittenLeavesNothing_data();
    void exportThatCannotBeWrittenLeavesNothing();
    void missingRecordShowsNothing();
    void nothingOfAnEarlierRecordRemains();

private:
    // Files go into the folder that lives as long as the test object, so two tests using the same
    // name overwrite each other's record.
    QString writeRecord(const QString& name, const QByteArray& lines);
    void open(const QString& path, const QString& title);
    QStringList rows() const;
    QString row(int index) const;
    // Children are looked up by object name, and findChild returns null when no child has that
    // name.
    HeaderBand* header() const { return graph->findChild<HeaderBand*>(QStringLiteral("JvgWizardHeader")); }
    TrendChart* trend() const { return graph->findChild<TrendChart*>(QStringLiteral("Trend")); }
    PassTableView* table() const { return graph->findChild<PassTableView*>(QStringLiteral("ListView")); }
    QString comment() const { return header()->Comment(); }
    QString title() const { return header()->Title(); }
    QString figures() const { return graph->findChild<QLabel*>(QStringLiteral("LabelFigures"))->text(); }
    QString chartToolTipAt(int slot) const;
    // The values the chart plots, one per slot, in slot order.
    QVector<std::int32_t> chart() const { return trend()->values(); }
    PassTableView* outageList() const { return graph->findChild<PassTableView*>(QStringLiteral("ListInterruptions")); }
    QStringList outageRows() const;
    QList<int> selectedTableRows() const;

    QTemporaryDir folder;
    DialogRecorder* dialogs = nullptr;
    TFormGraph* graph = nullptr;
};

void TestRecordGraph::init()
{
    dialogs = new DialogRecorder;
    graph = new TFormGraph;
    // Code reaching the window through the FormGraph global finds this test's window.
    FormGraph = graph;
}

void TestRecordGraph::cleanup()
{
    // Cleared before the delete so the global never points at a freed window.
    FormGraph = nullptr;
    delete graph;
    delete dialogs;
}

QString TestRecordGraph::writeRecord(const QString& name, const QByteArray& lines)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, and qFatal ends the whole test run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// As the record list does it: the two globals, then the window.
void TestRecordGraph::open(const QString& path, const QString& title)
{
    // Hiding first makes the next show a real one even when the window is already visible, so
    // every open goes through a show.
    graph->hide();
    GraphFile = path;
    GraphTitle = title;
    graph->show();
}

QString TestRecordGraph::row(int index) const
{
    const QAbstractItemModel* model = table()->model();
    QStringList cells;
    // Cells are joined with '|' in column order, pass then octets then rtt, e.g. "1|56|12".
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(index, column).data().toString();
    return cells.join(QLatin1Char('|'));
}

QStringList TestRecordGraph::rows() const
{
    QStringList texts;
    for (int i = 0; i < table()->model()->rowCount(); ++i)
        texts << row(i);
    return texts;
}

// A record of count passes where pass i has an rtt of i, with the header keys after the passes.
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
    // MaxVal is the chart's scale top, here the largest rtt of 13.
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
    // A lone value is plotted after a leading 0, so the chart always has at least two points.
    QTest::newRow("one pass") << QByteArray("[Passes]\r\nnb=1\r\nrtt1=7\r\noctets=56\r\n") << QStringList{"1|56|7"}
                              << QVector<std::int32_t>{0, 7} << 7
                              << QStringLiteral("Nombre de passes: 1 - Valeur Maxi: 7 msec");
    // An empty record plots {0, 0} with a scale top of 10000.
    QTest::newRow("nb 0") << QByteArray("[Passes]\r\nnb=0\r\ndomaine=\r\nip=192.0.2.10\r\noctets=56\r\n")
                          << QStringList{} << QVector<std::int32_t>{0, 0} << 10000 << none;
    QTest::newRow("nb negative") << QByteArray("[Passes]\r\nnb=-5\r\noctets=56\r\n") << QStringList{}
                                 << QVector<std::int32_t>{0, 0} << 10000
                                 << QStringLiteral("Nombre de passes: -5 - Valeur Maxi: 0 msec");
    // Passes that are all 0 give a scale top of 1, not the 10000 of an empty record.
    QTest::newRow("no replies") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=0\r\nrtt2=0\r\noctets=56\r\n")
                                << QStringList{"1|56|0", "2|56|0"} << QVector<std::int32_t>{0, 0} << 1
                                << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 0 msec");
    // The table keeps the texts as written, "007" and "056", while the chart parses 7.
    QTest::newRow("leading zeros") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=007\r\nrtt2=3\r\noctets=056\r\n")
                                   << QStringList{"1|056|007", "2|056|3"} << QVector<std::int32_t>{7, 3} << 7
                                   << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 7 msec");
    // Without an octets key the octets column shows 0.
    QTest::newRow("cut short before octets") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=4\r\nrtt2=9\r\n")
                                             << QStringList{"1|0|4", "2|0|9"} << QVector<std::int32_t>{4, 9} << 9
                                             << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 9 msec");
    // A record cut short and a hand-edited one: every pass up to "nb" has its row, 0 where no value is.
    QTest::newRow("cut short after two passes") << QByteArray("[Passes]\r\nnb=5\r\nrtt1=4\r\nrtt2=9\r\n")
                                              << QStringList{"1|0|4", "2|0|9", "3|0|0", "4|0|0", "5|0|0"}
                                              << QVector<std::int32_t>{4, 9, 0, 0, 0} << 9
                                              << QStringLiteral("Nombre de passes: 5 - Valeur Maxi: 9 msec");
    // Pass 2 has no key, so it shows 0 in the table and the chart.
    QTest::newRow("gap in the middle") << QByteArray("[Passes]\r\nnb=4\r\nrtt1=5\r\nrtt3=7\r\nrtt4=6\r\noctets=56\r\n")
                                       << QStringList{"1|56|5", "2|56|0", "3|56|7", "4|56|6"}
                                       << QVector<std::int32_t>{5, 0, 7, 6} << 7
                                       << QStringLiteral("Nombre de passes: 4 - Valeur Maxi: 7 msec");
    // Pass keys are read by name: rtt01 is not the key of pass 1, and values beyond "nb" are not asked for.
    QTest::newRow("keys that are not pass keys") << QByteArray("[Passes]\r\nnb=2\r\nrtt01=5\r\nrtt2 =  8 \r\nrtt3=99\r\n"
                                                               "rtt=4\r\nrtt-1=3\r\nrtt4294967297=2\r\noctets=56\r\n")
                                                 << QStringList{"1|56|0", "2|56|8"} << QVector<std::int32_t>{0, 8} << 8
                                                 << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 8 msec");
    // The section and key names match whatever their letter case.
    QTest::newRow("keys in other letter case") << QByteArray("[PASSES]\r\nNB=1\r\nRtt1=8\r\nOCTETS=56\r\n")
                                               << QStringList{"1|56|8"} << QVector<std::int32_t>{0, 8} << 8
                                               << QStringLiteral("Nombre de passes: 1 - Valeur Maxi: 8 msec");
    // Stopped and continuous runs say how many passes they made; a continuous one cut short by a kill
    // shows every pass written. A record without a count that is not a continuous one still shows none.
    QTest::newRow("stopped after two of five") << QByteArray("[Passes]\r\nnb=5\r\nrtt1=4\r\nrtt2=9\r\nfaites=2\r\n"
                                                             "domaine=\r\nip=192.0.2.10\r\noctets=56\r\n")
                                             << QStringList{"1|56|4", "2|56|9"} << QVector<std::int32_t>{4, 9} << 9
                                             << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 9 msec");
    // The continuous record writes nb last, after its passes, and its three rows are shown.
    QTest::newRow("continuous, stopped") << QByteArray("[Passes]\r\ndate=x\r\ncontinu=1\r\ndomaine=\r\nip=192.0.2.10\r\n"
                                                       "octets=56\r\nrtt1=4\r\nrtt2=9\r\nrtt3=2\r\nnb=3\r\n")
                                       << QStringList{"1|56|4", "2|56|9", "3|56|2"} << QVector<std::int32_t>{4, 9, 2}
                                       << 9 << QStringLiteral("Nombre de passes: 3 - Valeur Maxi: 9 msec");
    // Without nb, a continuous record shows the passes written, here 2.
    QTest::newRow("continuous, cut short") << QByteArray("[Passes]\r\ndate=x\r\ncontinu=1\r\ndomaine=\r\n"
                                                         "ip=192.0.2.10\r\noctets=56\r\nrtt1=4\r\nrtt2=9\r\n")
                                         << QStringList{"1|56|4", "2|56|9"} << QVector<std::int32_t>{4, 9} << 9
                                         << QStringLiteral("Nombre de passes: 2 - Valeur Maxi: 9 msec");
    QTest::newRow("no count, not continuous") << QByteArray("[Passes]\r\nrtt1=4\r\nrtt2=9\r\n") << QStringList{}
                                            << QVector<std::int32_t>{0, 0} << 10000 << none;
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QVector<std::int32_t>{0, 0} << 10000 << none;
    // Keys before the section and in another section such as [Autre] are not read.
    QTest::newRow("no section Passes") << QByteArray("nb=3\r\nrtt1=1\r\n[Autre]\r\nnb=3\r\n") << QStringList{}
                                       << QVector<std::int32_t>{0, 0} << 10000 << none;
    // The explicit length of 16 keeps the embedded zero bytes in the data.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff[\x01\r\n=\x00=\n\xfe\xfa]]\x7f", 16) << QStringList{}
                                    << QVector<std::int32_t>{0, 0} << 10000 << none;
    // A 10 MB line before the section is passed over, and the section after it is still read.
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
    // pass 20 becomes the largest at 900. The chart shows only passes 51 to 150, but the header's
    // maximum still covers every pass.
    contents.replace("rtt20=20\r\n", "rtt20=900\r\n"); // the largest value is no longer in the chart
    open(writeRecord(QStringLiteral("long.ecr"), contents), QString());
    QCOMPARE(rows().size(), 150);
    QCOMPARE(rows().last(), QStringLiteral("150|56|150"));
    QVector<std::int32_t> last100;
    for (int i = 51; i <= 150; ++i)
        last100 << i;
    QCOMPARE(chart(), last100);
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 150 - Valeur Maxi: 900 msec"));
    // The scroll happens after the window lays itself out, so QTRY polls until it holds.
    QTRY_VERIFY(table()->verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(table()->verticalScrollBar()->value(),
                 table()->verticalScrollBar()->maximum());
}

// Every pass of a hand-edited "nb" has its row, made when it is shown: the window opens at once on
// the last row, and the summary takes the largest of the values present.
void TestRecordGraph::largestPassCountOpensOnItsLastRow()
{
    open(writeRecord(QStringLiteral("huge.ecr"),
                     "[Passes]\r\nnb=2147483647\r\nrtt1=5\r\nrtt2=6\r\nrtt2147483647=9\r\noctets=56\r\n"),
         QStringLiteral("L"));
    // INT32_MAX rows, which comes to 2147483647, one per pass of nb.
    QCOMPARE(table()->model()->rowCount(), INT32_MAX);
    QCOMPARE(row(1), QStringLiteral("2|56|6"));
    // Pass 3 has no key and shows 0.
    QCOMPARE(row(2), QStringLiteral("3|56|0"));
    QCOMPARE(row(INT32_MAX - 1), QStringLiteral("2147483647|56|9"));
    // The chart holds the last 100 passes, 2147483548 to 2147483647, and only the last has a
    // value.
    QVector<std::int32_t> held(100, 0);
    held[99] = 9;
    QCOMPARE(chart(), held);
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 2147483647 - Valeur Maxi: 9 msec"));
    QTRY_COMPARE(table()->verticalScrollBar()->value(), table()->verticalScrollBar()->maximum());
    // A point half a row above the viewport's bottom lies in the last row shown.
    const QModelIndex last = table()->indexAt(QPoint(1, table()->viewport()->height() - table()->rowHeight() / 2));
    QCOMPARE(last.row(), INT32_MAX - 1);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualRect(last).center());
    QVERIFY(table()->selectionModel()->isRowSelected(INT32_MAX - 1, {}));

    // The keys move through the whole count, and typing a pass number goes to its row.
    QTest::keyClick(table(), Qt::Key_End);
    QCOMPARE(table()->currentIndex().row(), INT32_MAX - 1);
    QTest::keyClick(table(), Qt::Key_Home);
    QCOMPARE(table()->currentIndex().row(), 0);
    QCOMPARE(table()->verticalScrollBar()->value(), 0);
    // Typing 2147483640 goes to that pass, whose row index is 2147483639, or INT32_MAX - 8.
    QTest::keyClicks(table(), QStringLiteral("2147483640"));
    QCOMPARE(table()->currentIndex().row(), INT32_MAX - 8);
    QTest::keyClick(table(), Qt::Key_PageDown);
    // From seven rows before the end, PageDown lands on the last row.
    QCOMPARE(table()->currentIndex().row(), INT32_MAX - 1);
    QVERIFY(dialogs->shown.isEmpty());
}

void TestRecordGraph::badValueStopsTheFillingWithAnError_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<std::int32_t>>("chart");
    QTest::addColumn<QString>("error");

    // Rows stop at the failing pass, which still shows its raw text "1x", and pass 3 gets no row.
    QTest::newRow("rtt not a number") << QByteArray("[Passes]\r\nnb=3\r\nrtt1=12\r\nrtt2=1x\r\nrtt3=13\r\noctets=56\r\n")
                                      << QStringList{"1|56|12", "2|56|1x"} << QVector<std::int32_t>{0, 0, 12}
                                      << QStringLiteral("error: '1x' n'est pas une valeur entière correcte.");
    QTest::newRow("rtt empty") << QByteArray("[Passes]\r\nnb=2\r\nrtt1=\r\noctets=56\r\n") << QStringList{"1|56|"}
                               << QVector<std::int32_t>{0, 0}
                               << QStringLiteral("error: '' n'est pas une valeur entière correcte.");
    // 4294967295 does not fit a 32-bit signed value, so it is rejected like text.
    QTest::newRow("rtt beyond 32 bits") << QByteArray("[Passes]\r\nnb=1\r\nrtt1=4294967295\r\noctets=56\r\n")
                                        << QStringList{"1|56|4294967295"} << QVector<std::int32_t>{0, 0}
                                        << QStringLiteral("error: '4294967295' n'est pas une valeur entière correcte.");
    // A bad nb leaves no rows, and the chart holds ten zeros.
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
    // The window stays shown after the error dialog.
    QVERIFY(graph->isVisible());
    QTEST(rows(), "rows");
    QTEST(chart(), "chart");
    QFETCH(QString, error);
    // Exactly one dialog, the error quoting the text read.
    QCOMPARE(dialogs->shown, QStringList{error});
    // The steps after the failing read do not happen: no summary, no title.
    QCOMPARE(comment(), QString());
    QCOMPARE(figures(), QString());
    QCOMPARE(title(), QString());
}

QString TestRecordGraph::chartToolTipAt(int slot) const
{
    // Divisions is the number of chart slots, so this is the width of one slot in pixels.
    const double slotWidth = double(trend()->width()) / trend()->Divisions();
    int x = 0;
    // Steps across mid-height by a quarter slot, at least one pixel, until slotAt names the wanted
    // slot. If none does, x ends at the chart's width.
    while (x < trend()->width() && trend()->slotAt(QPointF(x, trend()->height() / 2)) != slot)
        x += std::max(1, int(slotWidth / 4));
    // A tooltip event at that point, sent directly to the chart.
    QHelpEvent help(QEvent::ToolTip, QPoint(x, trend()->height() / 2), trend()->mapToGlobal(QPoint(x, trend()->height() / 2)));
    QApplication::sendEvent(trend(), &help);
    // Empty when the chart shows no tooltip at that point.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A pass whose echo failed: its row keeps its texts, in the loss colour with the engine's status text;
// the chart marks its slot; the figures count it as lost.
void TestRecordGraph::lostPassStandsOutInTableAndChart()
{
    // A fixed size gives the chart slots a known width for the tooltip search.
    graph->resize(476, 377);
    open(writeRecord(QStringLiteral("loss.ecr"),
                     "[Passes]\r\nnb=3\r\nrtt1=21\r\nrtt2=0\r\nstatus2=11010\r\nrtt3=13\r\noctets=56\r\n"),
         QStringLiteral("L"));
    QCOMPARE(rows(), (QStringList{"1|56|21", "2|56|0", "3|56|13"}));
    const QAbstractItemModel* model = table()->model();
    // The loss colour is on the rtt cell of the lost row.
    QCOMPARE(model->index(1, 2).data(Qt::ForegroundRole).value<QBrush>().color(), LossColor);
    // The status text shows as the tooltip of the pass cell.
    QCOMPARE(model->index(1, 0).data(Qt::ToolTipRole).toString(), IcmpStatusText(platform::IpStatus::IP_REQ_TIMED_OUT));
    // Rows of answered passes have no foreground role set.
    QVERIFY(!model->index(0, 0).data(Qt::ForegroundRole).isValid());
    QCOMPARE(chart(), (QVector<std::int32_t>{21, 0, 13}));
    QVERIFY(!trend()->isLost(0) && trend()->isLost(1) && !trend()->isLost(2));
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 3 - Valeur Maxi: 21 msec"));
    // 3 sent and 2 received give a loss of 1/3, shown as 33,3 %, with a decimal comma and no-break
    // spaces.
    QVERIFY2(figures().startsWith(QStringLiteral("Envoyés\u00a0:\u00a03   Reçus\u00a0:\u00a02   "
                                                 "Perte\u00a0:\u00a033,3\u00a0%   Min\u00a0:\u00a013\u00a0ms")),
             qPrintable(figures()));
    QCOMPARE(chartToolTipAt(0), QStringLiteral("Passe 1 : 21 ms"));
    QCOMPARE(chartToolTipAt(1), QStringLiteral("Passe 2 : perdu (%1)").arg(IcmpStatusText(platform::IpStatus::IP_REQ_TIMED_OUT)));
}

// Declared here because the test below uses it before its definition further down.
QByteArray readFile(const QString& path);

// The count in the header, the rows and the figures say the same of a record made by hand: a count is
// never taken from a lone high pass number, a stopped run made at most its "nb" passes, and a time
// below 0 is no time.
void TestRecordGraph::handMadeRecordsShowAgreeingCounts_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("figuresStart");
    // Turns the plain spaces around " : ", before "ms" and before "%" into the no-break spaces the
    // figures label uses, so the rows can be typed plainly.
    const auto start = [](const char* text) {
        return QString::fromUtf8(text).replace(QStringLiteral(" : "), QStringLiteral("\u00a0:\u00a0"))
            .replace(QStringLiteral(" ms"), QStringLiteral("\u00a0ms"))
            .replace(QStringLiteral(" %"), QStringLiteral("\u00a0%"));
    };
    // A continuous record counts from pass 1 on, so a lone high pass number yields 0 passes.
    QTest::newRow("continuous, a lone pass 1000000")
        << QByteArray("[Passes]\r\ncontinu=1\r\nrtt1000000=5\r\n") << "Nombre de passes: 0 - Valeur Maxi: 0 msec" << 0
        << start("Envoyés : 0   Reçus : 0   Perte : -");
    // Counting stops at the first missing pass, so rtt9 past the gap after pass 2 is not counted.
    QTest::newRow("continuous, a gap after pass 2")
        << QByteArray("[Passes]\r\ncontinu=1\r\nrtt1=4\r\nrtt2=6\r\nrtt9=8\r\n") << "Nombre de passes: 2 - Valeur Maxi: 6 msec"
        << 2 << start("Envoyés : 2   Reçus : 2   Perte : 0,0 %   Min : 4 ms");
    // A done count of 50 above nb 3 is held to 3.
    QTest::newRow("faites 50 of nb 3")
        << QByteArray("[Passes]\r\nnb=3\r\nrtt1=4\r\nrtt2=5\r\nrtt3=6\r\nfaites=50\r\n")
        << "Nombre de passes: 3 - Valeur Maxi: 6 msec" << 3 << start("Envoyés : 3   Reçus : 3");
    // The -5 pass still has a row but is neither sent nor received, so the figures count only pass
    // 1.
    QTest::newRow("a time below 0")
        << QByteArray("[Passes]\r\nnb=2\r\nrtt1=4\r\nrtt2=-5\r\noctets=56\r\n")
        << "Nombre de passes: 2 - Valeur Maxi: 4 msec" << 2
        << start("Envoyés : 1   Reçus : 1   Perte : 0,0 %   Min : 4 ms   Moy : 4,0 ms");
}

void TestRecordGraph::handMadeRecordsShowAgreeingCounts()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, figuresStart);
    open(writeRecord(QStringLiteral("hand.ecr"), contents), QStringLiteral("H"));
    QTEST(comment(), "comment");
    // rows().size() is a qsizetype, cast to match the int column.
    QTEST(static_cast<int>(rows().size()), "rowCount");
    QVERIFY2(figures().startsWith(figuresStart), qPrintable(figures()));
    QVERIFY(dialogs->shown.isEmpty());
}

// A record with times to the microsecond beside its whole milliseconds: the table and the header keep
// the whole milliseconds, the figures, the chart's tooltips and the CSV show the finer time.
void TestRecordGraph::timesToTheMicrosecondShowInFiguresToolTipsAndCsv()
{
    graph->resize(476, 377);
    // us keys hold microseconds: 47 reads 0,047 ms, 2345 reads 2,35 ms and 51400 reads 51 ms,
    // while the rtt keys keep whole milliseconds.
    open(writeRecord(QStringLiteral("fine.ecr"), "[Passes]\r\ndate=d\r\nnb=3\r\nrtt1=0\r\nus1=47\r\nrtt2=2\r\n"
                                                 "us2=2345\r\nrtt3=51\r\nus3=51400\r\noctets=56\r\n"),
         QStringLiteral("F"));
    QCOMPARE(rows(), (QStringList{"1|56|0", "2|56|2", "3|56|51"}));
    QCOMPARE(comment(), QStringLiteral("Nombre de passes: 3 - Valeur Maxi: 51 msec"));
    // Pass 1 has rtt 0 but, having a microsecond time and no status, counts as answered for the
    // minimum.
    QVERIFY2(figures().contains(QStringLiteral("Min\u00a0:\u00a00,047\u00a0ms")), qPrintable(figures()));
    QVERIFY2(figures().contains(QStringLiteral("Max\u00a0:\u00a051\u00a0ms")), qPrintable(figures()));
    QCOMPARE(chartToolTipAt(0), QStringLiteral("Passe 1 : 0,047 ms"));
    QCOMPARE(chartToolTipAt(1), QStringLiteral("Passe 2 : 2,35 ms"));
    QCOMPARE(chartToolTipAt(2), QStringLiteral("Passe 3 : 51 ms"));
    dialogs->saveAnswer = folder.filePath(QStringLiteral("fine.csv"));
    // Only the first data row carries date, domain, IP and octets, and the later rows stop after
    // the loss field.
    graph->pExporter->trigger();
    QCOMPARE(readFile(dialogs->saveAnswer),
             QByteArray("\xEF\xBB\xBFPasse;RTT (ms);Perte;Date;Domaine;Adresse IP;Octets\r\n"
                        "1;0,047;;d;0;0;56\r\n2;2,35;\r\n3;51;\r\n"));
}

QByteArray readFile(const QString& path)
{
    QByteArray bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

// A host name holding the separator and a quote is quoted as RFC 4180 says; a lost pass has no time.
void TestRecordGraph::exportsThePassesAsCsv()
{
    // The host name holds the ';' separator, double quotes and a non-ASCII byte, which comes out
    // UTF-8 encoded in the CSV.
    open(writeRecord(QStringLiteral("2003-12-25 (14,05,09).ecr"),
                     "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\nrtt1=12\r\nrtt2=0\r\nstatus2=11010\r\n"
                     "rtt3=13\r\ndomaine=h\xf4te;\"x\"\r\nip=192.0.2.10\r\noctets=56\r\n"),
         QStringLiteral("L"));
    dialogs->saveAnswer = folder.filePath(QStringLiteral("out.csv"));
    graph->pExporter->trigger();
    QCOMPARE(dialogs->shown.size(), 1);
    // The save dialog is titled "Exporter en CSV" and suggests the record's name with a .csv
    // ending.
    QVERIFY2(dialogs->shown[0].startsWith(QStringLiteral("save: Exporter en CSV | ")), qPrintable(dialogs->shown[0]));
    QVERIFY(dialogs->shown[0].endsWith(QStringLiteral("/2003-12-25 (14,05,09).csv")));
    QCOMPARE(readFile(dialogs->saveAnswer),
             QByteArray("\xEF\xBB\xBFPasse;RTT (ms);Perte;Date;Domaine;Adresse IP;Octets\r\n"
                        "1;12;;25/12/2003 14:05:09;\"h\xC3\xB4te;\"\"x\"\"\";192.0.2.10;56\r\n"
                        "2;;perdu\r\n"
                        "3;13;\r\n"));

    // Cancelled: nothing written.
    dialogs->saveAnswer.clear();
    // Removing the first export makes the existence check below test only this second trigger.
    QFile::remove(folder.filePath(QStringLiteral("out.csv")));
    graph->pExporter->trigger();
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("out.csv"))));
}

void TestRecordGraph::savesTheChartAsPng()
{
    graph->resize(476, 377);
    open(writeRecord(QStringLiteral("png.ecr"), passes(5)), QStringLiteral("L"));
    dialogs->saveAnswer = folder.filePath(QStringLiteral("chart.png"));
    // The suggested PNG name comes from the record's name, png.ecr giving png.png.
    graph->pEnregistrergraphique->trigger();
    QVERIFY2(dialogs->shown.size() == 1 && dialogs->shown[0].endsWith(QStringLiteral("/png.png")),
             qPrintable(dialogs->shown.join(", ")));
    const QImage saved(dialogs->saveAnswer, "PNG");
    // The saved image has the chart widget's size in pixels.
    QCOMPARE(saved.size(), trend()->size());
}

void TestRecordGraph::exportThatCannotBeWrittenLeavesNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("error");
    // The expected error codes are the standard errno values, passed through systemErrorText for
    // the message.
    QTest::newRow("folder missing") << QStringLiteral("missing/out.csv") << ENOENT;
    QTest::newRow("a folder in the way") << QStringLiteral("taken") << EISDIR;
}

void TestRecordGraph::exportThatCannotBeWrittenLeavesNothing()
{
    QFETCH(QString, target);
    QFETCH(int, error);
    QTemporaryDir exports;
    // A folder named taken makes a file at that path impossible to create.
    QVERIFY(QDir(exports.path()).mkdir(QStringLiteral("taken")));
    open(writeRecord(QStringLiteral("r.ecr"), passes(3)), QStringLiteral("L"));
    dialogs->saveAnswer = exports.filePath(target);
    graph->pExporter->trigger();
    QCOMPARE(dialogs->shown.last(),
             QStringLiteral("error: ") + withFullStop(QStringLiteral("Impossible de créer le fichier \"%1\". %2")
                                                         .arg(dialogs->saveAnswer, platform::systemErrorText(error))));
    // After the failure only the folder that was there remains, with no file left behind.
    QCOMPARE(QDir(exports.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("taken")});
    QVERIFY(QDir(exports.filePath(QStringLiteral("taken"))).isEmpty());
}

void TestRecordGraph::missingRecordShowsNothing()
{
    // A missing record shows an empty table and a zero summary yet keeps its title, with no error
    // dialog.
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
    // a has five passes of 56 octets, b two of 32 octets, and c none.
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
    // Even with no passes, the chart plots two zero points.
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

QStringList TestRecordGraph::outageRows() const
{
    const QAbstractItemModel* model = outageList()->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        texts << cells.join(QLatin1Char('|'));
    }
    return texts;
}

QList<int> TestRecordGraph::selectedTableRows() const
{
    QList<int> selected;
    for (const QModelIndex& index : table()->selectionModel()->selectedRows())
        selected << index.row();
    // Sorted so the comparison does not depend on the selection model's order.
    std::sort(selected.begin(), selected.end());
    return selected;
}

namespace {

// 150 passes whose rtt is the pass number, passes 10 to 12 lost with the clock times of a record made
// today, and pass 140 lost as a record made before outages were timed shows it.
QByteArray passesWithOutages()
{
    QByteArray lines = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=150\r\n";
    const QDateTime start(QDate(2003, 12, 25), QTime(14, 5, 10, 300));
    for (int i = 1; i <= 150; ++i) {
        // Passes 10 to 12 and 140 are lost, with rtt 0 and a status line.
        const bool lost = (i >= 10 && i <= 12) || i == 140;
        lines += "rtt" + QByteArray::number(i) + "=" + QByteArray::number(lost ? 0 : i) + "\r\n";
        if (lost)
            lines += "status" + QByteArray::number(i) + "=11010\r\n";
        // The outage's keys go in mid-section after pass 13 and are named by its first pass. Its
        // end is 12.4 s after its start.
        if (i == 13)
            lines += "debut10=" + outageTimeText(start).toLatin1() + "\r\nfin10="
                + outageTimeText(start.addMSecs(12'400)).toLatin1() + "\r\n";
    }
    return lines + "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n";
}

} // namespace

void TestRecordGraph::listsTheOutagesAndChoosingOneSelectsItsPasses()
{
    open(writeRecord(QStringLiteral("outages.ecr"), passesWithOutages()), QStringLiteral("L"));
    // A timed outage shows its clock times to the second and its duration. An untimed one shows
    // pass numbers and "-".
    QCOMPARE(outageRows(), (QStringList{"14:05:10|14:05:22|12 s|3 (10 à 12)", "passe 140|passe 140|-|1 (140)"}));
    QVERIFY(dialogs->shown.isEmpty());
    // The chart shows the last 100 passes; the table is scrolled to its end.
    QCOMPARE(chart().first(), 51);

    // An outage out of the chart's view: the chart shows the passes around it from pass 1 on.
    outageList()->setCurrentIndex(outageList()->model()->index(0, 0));
    // Rows are 0-based, so passes 10 to 12 are rows 9 to 11.
    QCOMPARE(selectedTableRows(), (QList<int>{9, 10, 11}));
    // The view now starts at pass 1, so slots 7 to 13 hold passes 8 to 14, the lost ones as 0.
    QCOMPARE(chart().mid(7, 7), (QVector<std::int32_t>{8, 9, 0, 0, 0, 13, 14}));
    QCOMPARE(trend()->selectedSlots(), std::make_pair(9, 11));
    // The scroll position is in rows, so 9 puts pass 10 at the top.
    QCOMPARE(table()->verticalScrollBar()->value(), 9);
    QVERIFY(trend()->accessibleDescription().startsWith(QStringLiteral("Temps de réponse des passes 1 à 100 sur 150. ")));

    // Pass 140 is already in the view of passes 51 to 150, so the view stays and its slot is 140 -
    // 51 = 89.
    outageList()->setCurrentIndex(outageList()->model()->index(1, 0));
    QCOMPARE(selectedTableRows(), QList<int>{139});
    QCOMPARE(chart().last(), 150);
    QCOMPARE(trend()->selectedSlots(), std::make_pair(89, 89));
    QVERIFY(trend()->isLost(89));

    // Another record clears the marks.
    open(writeRecord(QStringLiteral("plain.ecr"), passes(3)), QStringLiteral("P"));
    // The selected slots (0, -1) form an empty range.
    QCOMPARE(outageRows(), QStringList{});
    QCOMPARE(trend()->selectedSlots(), std::make_pair(0, -1));
}

void TestRecordGraph::exportsTheOutagesAsCsv()
{
    open(writeRecord(QStringLiteral("2003-12-25 (14,05,09).ecr"), passesWithOutages()), QStringLiteral("L"));
    dialogs->saveAnswer = folder.filePath(QStringLiteral("outages.csv"));
    // The suggested name adds " interruptions" to the record's name.
    graph->pExporterinterruptions->trigger();
    QCOMPARE(dialogs->shown.size(), 1);
    QVERIFY2(dialogs->shown[0].startsWith(QStringLiteral("save: Exporter les interruptions en CSV | "))
                 && dialogs->shown[0].endsWith(QStringLiteral("/2003-12-25 (14,05,09) interruptions.csv")),
             qPrintable(dialogs->shown[0]));
    // The 12.4 s outage has a duration of "12,400", and the untimed one has empty time fields.
    QCOMPARE(readFile(dialogs->saveAnswer),
             QByteArray("\xEF\xBB\xBF"
                        "Début;Fin;Durée (s);Passes perdues;Première passe;Dernière passe\r\n"
                        "2003-12-25 14:05:10;2003-12-25 14:05:22;12,400;3;10;12\r\n"
                        ";;;1;140;140\r\n"));
}

QTEST_MAIN(TestRecordGraph)
#include "test_record_graph.moc"
