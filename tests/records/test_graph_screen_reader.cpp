// The graph window as a screen reader meets it: the program shows a record in a window of its own on a
// real X server (Xvfb), with the accessibility bus of at-spi2-core on a session bus of the test's own,
// and the test walks the window on that bus as Orca would, through the AT-SPI interfaces.

#include "records/UnitGraph.h"
#include "support/ScreenReaderSession.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using Node = ScreenReaderSession::Node;

class TestGraphScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void figuresTableChartAndOutagesAreRead();

private:
    QTemporaryDir folder;
    ScreenReaderSession screen;
};

void TestGraphScreenReader::initTestCase()
{
    if (const QString missing = ScreenReaderSession::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));

    // A record of the largest pass count a record can hold, with two outages and the last pass answered.
    QByteArray lines = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=2147483647\r\nrtt1=12\r\nrtt2=0\r\nstatus2=11010\r\n"
                       "rtt3=0\r\nstatus3=11010\r\nrtt4=11\r\ndebut2=2003-12-25T14:05:10.000+01:00\r\n"
                       "fin2=2003-12-25T14:05:22.000+01:00\r\nrtt5=0\r\nstatus5=11010\r\nrtt2147483647=42\r\n";
    const QString record = folder.filePath(QStringLiteral("record.ecr"));
    writeFile(record, lines + "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n");

    const QString failure = screen.start({QStringLiteral("--show-record"), record});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestGraphScreenReader::cleanupTestCase()
{
    screen.stop();
}

void TestGraphScreenReader::figuresTableChartAndOutagesAreRead()
{
    std::optional<Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = screen.application()).has_value(), ScreenReaderSession::WaitMs);
    QList<Node> nodes;
    // The window is in the tree once it is on screen and filled.
    const auto byName = [&](const QString& wanted, const QString& wantedRole = QString()) -> std::optional<Node> {
        for (const Node& node : nodes) {
            if (screen.name(node) == wanted && (wantedRole.isEmpty() || screen.role(node) == wantedRole))
                return node;
        }
        return std::nullopt;
    };
    const QString table = QStringLiteral("table");
    QTRY_VERIFY_WITH_TIMEOUT((nodes = screen.walk(*app, {table}), byName(QStringLiteral("Interruptions"), table).has_value()),
                             ScreenReaderSession::WaitMs);

    // The figures line reads its figures.
    bool figuresRead = false;
    for (const Node& node : nodes)
        figuresRead = figuresRead || screen.name(node).startsWith(QStringLiteral("Envoyés\u00a0:\u00a06   Reçus\u00a0:\u00a03   "));
    QVERIFY(figuresRead);

    // The pass table: a table whose rows and cells are read, its last row as its first.
    const Node passes = *byName(QStringLiteral("Passes"), table);
    QCOMPARE(screen.property(passes, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")).toInt(), 2147483647);
    QCOMPARE(screen.property(passes, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NColumns")).toInt(), 3);
    QCOMPARE(screen.call(passes, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("GetColumnDescription"), {2})
                 .arguments().value(0).toString(),
             QStringLiteral("RTT"));
    const QList<std::tuple<int, int, QString>> cells = {
        {0, 0, "1"}, {0, 2, "12"}, {1, 2, "0"}, {3, 1, "56"}, {2147483646, 0, "2147483647"}, {2147483646, 2, "42"}};
    for (const auto& [row, column, text] : cells) {
        const Node found = screen.cell(passes, row, column);
        QCOMPARE(screen.role(found), QStringLiteral("cell"));
        QCOMPARE(screen.name(found), text);
    }
    // Row by row, cell after cell: the table's children are its cells in reading order.
    const QString tableInterface = QStringLiteral("org.a11y.atspi.Table");
    QCOMPARE(screen.call(passes, tableInterface, QStringLiteral("GetIndexAt"), {1, 2}).arguments().value(0).toInt(), 5);
    QCOMPARE(screen.call(passes, tableInterface, QStringLiteral("GetRowAtIndex"), {5}).arguments().value(0).toInt(), 1);
    QCOMPARE(screen.call(passes, tableInterface, QStringLiteral("GetColumnAtIndex"), {5}).arguments().value(0).toInt(), 2);
    const Node sixth = ScreenReaderSession::readNode(
        screen.call(passes, ScreenReaderSession::Accessible, QStringLiteral("GetChildAtIndex"), {5})
            .arguments().value(0).value<QDBusArgument>());
    QCOMPARE(screen.name(sixth), QStringLiteral("0"));
    // A lost pass's cell says why.
    QCOMPARE(screen.description(screen.cell(passes, 1, 2)), QStringLiteral("Request timed out"));

    // The outage list's items.
    const Node outages = *byName(QStringLiteral("Interruptions"), table);
    QCOMPARE(screen.property(outages, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")).toInt(), 2);
    QCOMPARE(screen.name(screen.cell(outages, 0, 2)), QStringLiteral("12 s"));
    QCOMPARE(screen.name(screen.cell(outages, 0, 3)), QStringLiteral("2 (2 à 3)"));
    QCOMPARE(screen.name(screen.cell(outages, 1, 0)), QStringLiteral("passe 5"));

    // The chart's description: the passes it shows, the figures and the outages.
    const QString chart = screen.description(*byName(QStringLiteral("Graphique")));
    QVERIFY2(chart.startsWith(QStringLiteral("Temps de réponse des passes 2147483548 à 2147483647 sur 2147483647. "
                                             "Envoyés\u00a0:\u00a06")),
             qPrintable(chart));
    QVERIFY2(chart.contains(QStringLiteral(". 2 interruptions : de "))
                 && chart.endsWith(QStringLiteral(", 12 s, passes 2 à 3 perdues ; passe 5 perdue.")),
             qPrintable(chart));
}

int main(int argc, char** argv)
{
    // The program's side: the graph window on the record, until the test ends it.
    if (argc == 3 && qstrcmp(argv[1], "--show-record") == 0) {
        QApplication app(argc, argv);
        TFormGraph graph;
        FormGraph = &graph;
        GraphFile = QString::fromLocal8Bit(argv[2]);
        GraphTitle = QStringLiteral("25/12/2003 14:05:09 - host.example (192.0.2.10)");
        graph.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestGraphScreenReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_graph_screen_reader.moc"
