// The window "Itinéraire" as a screen reader meets it on a real accessibility bus: the hop table's
// cells, the verdicts as text, the route changes and the chart by name.

#include "app/UnitRoute.h"
#include "monitor/HopVerdict.h"
#include "support/DialogRecorder.h"
#include "support/SampleTrace.h"
#include "support/ScreenReaderSession.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using Node = ScreenReaderSession::Node;

// The same executable plays both sides of the test. Run with "--show-route" and a folder, main
// opens the route window on a saved sample trace. Run otherwise, it runs these slots. initTestCase
// launches that window through the ScreenReaderSession. tableAndVerdictsAreRead then walks the
// accessibility tree the window exposes and reads it. cleanupTestCase stops the session. The
// session and the temporary folder are members, so they outlive the single test between those two
// calls.
class TestRouteScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tableAndVerdictsAreRead();

private:
    QTemporaryDir folder;
    ScreenReaderSession screen;
};

void TestRouteScreenReader::initTestCase()
{
    // A non-empty answer names what is lacking and becomes the skip reason, so the whole case is
    // skipped rather than failed.
    if (const QString missing = ScreenReaderSession::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // These are the two arguments main checks for, so the session relaunches this binary as the
    // window; an empty string means the start succeeded.
    const QString failure = screen.start({QStringLiteral("--show-route"), folder.path()});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestRouteScreenReader::cleanupTestCase()
{
    screen.stop();
}

void TestRouteScreenReader::tableAndVerdictsAreRead()
{
    std::optional<Node> app;
    // The assignment sits inside the condition so that each retry asks the bus again and the last
    // answer is kept once it has a value.
    QTRY_VERIFY_WITH_TIMEOUT((app = screen.application()).has_value(), ScreenReaderSession::WaitMs);
    QList<Node> nodes;
    // The group around the route changes bears the table's name: a role tells them apart.
    const auto byName = [&](const QString& wanted, const QString& role = {}) -> std::optional<Node> {
        for (const Node& node : nodes)
            if (screen.name(node) == wanted && (role.isEmpty() || screen.role(node) == role))
                return node;
        return std::nullopt;
    };
    const TraceRecord trace = sampleTrace();
    // Hop 4 of the window is index 3 of the trace's hops, which is zero-based.
    const QString verdict = QStringLiteral("Saut 4 : ") + verdictText(HopVerdict::LossStartsHere, trace.hops[3]);
    // The comma operator walks the tree again on every retry, since the verdict may be named only
    // after the window has filled its table.
    QTRY_VERIFY_WITH_TIMEOUT((nodes = screen.walk(*app, {QStringLiteral("table")}), byName(verdict).has_value()),
                             ScreenReaderSession::WaitMs);

    const std::optional<Node> hops = byName(QStringLiteral("Sauts"));
    QVERIFY(hops.has_value());
    QCOMPARE(screen.role(*hops), QStringLiteral("table"));
    // Rows and columns count from zero: row 3, column 14 is the same hop 4 verdict as above.
    const struct {
        int row;
        int column;
        QString text;
    } cells[] = {{0, 1, QStringLiteral("192.0.2.11")},
                 {1, 1, QStringLiteral("Aucune réponse")},
                 {1, 14, QStringLiteral("Aucune réponse")},
                 {2, 1, QStringLiteral("192.0.2.3 (50\u00a0%), 192.0.2.33 (50\u00a0%)")},
                 {3, 3, QStringLiteral("25,0")},
                 {3, 4, QStringLiteral("20")},
                 {3, 14, verdictText(HopVerdict::LossStartsHere, trace.hops[3])}};
    for (const auto& expected : cells)
        QCOMPARE(screen.name(screen.cell(*hops, expected.row, expected.column)), expected.text);

    const std::optional<Node> changes = byName(QStringLiteral("Changement d'itinéraire"), QStringLiteral("table"));
    QVERIFY(changes.has_value());
    QCOMPARE(screen.name(screen.cell(*changes, 0, 3)), QStringLiteral("192.0.2.11"));
    const std::optional<Node> chart = byName(QStringLiteral("Graphique du saut"));
    QVERIFY(chart.has_value());
    QVERIFY(!screen.description(*chart).isEmpty());
    // value() throws if a button is not found, which also ends the test.
    for (const char* button : {"Démarrer", "Arrêter"})
        QCOMPARE(screen.role(byName(QString::fromUtf8(button)).value()), QStringLiteral("push button"));
}

int main(int argc, char** argv)
{
    // The program's side: the window with a kept trace opened, until the test ends it.
    if (argc == 3 && qstrcmp(argv[1], "--show-route") == 0) {
        // Only the window side needs widgets; the test side below runs on a QCoreApplication.
        QApplication app(argc, argv);
        DialogRecorder dialogs; // no message box waits for an answer
        const QString folder = QString::fromLocal8Bit(argv[2]);
        auto* window = new TFormRoute(QStringLiteral("cible.test"), folder);
        window->openTrace(saveTrace(folder, sampleTrace()));
        window->show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestRouteScreenReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_route_screen_reader.moc"
