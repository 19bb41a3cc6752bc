// The many-hosts window as a screen reader meets it, on a real X server (Xvfb) with the accessibility
// bus of at-spi2-core: the table found by its name, every cell read as shown, the state in words and
// the small chart as its summary.

#include "app/UnitWatch.h"
#include "app/WatchRunner.h"
#include "support/DialogRecorder.h"
#include "support/FakeEcho.h"
#include "support/FakeEchoSocket.h"
#include "support/ScreenReaderSession.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using Node = ScreenReaderSession::Node;

// screen.start passes --show-watch and a folder, the arguments that main below answers by showing
// the watch window, and this test then reads that window over the accessibility bus.
class TestWatchScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theTableReadsAsShown();

private:
    // Given to the program side as its program folder; that side creates logs inside it.
    QTemporaryDir folder;
    ScreenReaderSession screen;
};

void TestWatchScreenReader::initTestCase()
{
    // A missing tool skips the whole case, naming the tool, rather than failing it.
    if (const QString missing = ScreenReaderSession::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // start returns an empty string on success, otherwise the reason, which is shown if the check
    // fails.
    const QString failure = screen.start({QStringLiteral("--show-watch"), folder.path()});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestWatchScreenReader::cleanupTestCase()
{
    screen.stop();
}

void TestWatchScreenReader::theTableReadsAsShown()
{
    std::optional<Node> app;
    // The application shows up on the bus only once the other process is running, hence the wait
    // with the session's timeout.
    QTRY_VERIFY_WITH_TIMEOUT((app = screen.application()).has_value(), ScreenReaderSession::WaitMs);
    std::optional<Node> table;
    // Walks the tree for table nodes and keeps the one named Hôtes surveillés, retrying until it
    // has appeared.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (const Node& node : screen.walk(*app, {QStringLiteral("table")})) {
                                     if (screen.name(node) == QStringLiteral("Hôtes surveillés"))
                                         table = node;
                                 }
                                 return table.has_value();
                             }()),
                             ScreenReaderSession::WaitMs);
    QCOMPARE(screen.role(*table), QStringLiteral("table"));
    const auto text = [&](int row, int column) { return screen.name(screen.cell(*table, row, column)); };
    // States are awaited first, since they change only once replies and errors arrive; rows are in
    // the order the hosts were added.
    QTRY_COMPARE_WITH_TIMEOUT(text(1, WatchTableModel::State), QStringLiteral("Coupé"), ScreenReaderSession::WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(text(0, WatchTableModel::State), QStringLiteral("Disponible"), ScreenReaderSession::WaitMs);

    // Each cell must read exactly as displayed, with decimal commas and a dash where no answer
    // came.
    const QList<std::tuple<int, int, QString>> cells = {
        {0, WatchTableModel::Host, "192.0.2.10"},       {0, WatchTableModel::Address, "192.0.2.10"},
        {0, WatchTableModel::Description, "Routeur"},  {0, WatchTableModel::Group, "Bureau"},
        {0, WatchTableModel::Latest, "1,50"},          {0, WatchTableModel::Max, "1,50"},
        {0, WatchTableModel::Loss, "0,0"},              {1, WatchTableModel::Host, "192.0.2.11"},
        {1, WatchTableModel::Latest, "-"},              {1, WatchTableModel::Loss, "100,0"},
        {1, WatchTableModel::History, "10 min : perte 100 %"}};
    for (const auto& [row, column, wanted] : cells)
        QCOMPARE(text(row, column), wanted);
    // The history cell reads the chart's summary: its span, the loss and, when the host answered,
    // the maximum time.
    QCOMPARE(text(0, WatchTableModel::History), QStringLiteral("10 min : perte 0 %, max 1,50 ms"));
}

int main(int argc, char** argv)
{
    // The program's side: the window over fake echo sockets, 192.0.2.10 answering in 1.5 ms and
    // 192.0.2.11 unreachable, until the test ends it.
    if (argc == 3 && qstrcmp(argv[1], "--show-watch") == 0) {
        QApplication app(argc, argv);
        // The trailing slash matters: the logs path is built by appending to it.
        const QString folder = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
        QDir(folder).mkdir(QStringLiteral("logs"));
        DialogRecorder dialogs; // no message box waits for an answer
        FakeWinSock winsock;
        FakeEchoSockets sockets;
        sockets.onSend = [&](int index) {
            const platform::HostAddress destination = sockets.sent[index].destination;
            if (platform::literalText(destination) == QLatin1String("192.0.2.11"))
                sockets.error(index, platform::IpStatus::IP_DEST_HOST_UNREACHABLE, destination, 200);
            else
                sockets.reply(index, 1500);
        };
        TFormWatch window(ProgramPaths{folder, folder + QStringLiteral("logs/")});
        window.show();
        window.findChild<QPlainTextEdit*>(QStringLiteral("HostsEdit"))
            ->setPlainText(QStringLiteral("192.0.2.10\tRouteur\tBureau\n192.0.2.11\tImprimante\tBureau\n"));
        window.AddButtonClick();
        // A fast pace for both rows so their states settle within the test's waits.
        for (int row = 0; row < 2; ++row)
            window.runner().setPace(row, 100, 50);
        return app.exec();
    }
    // The test side needs no widgets of its own: the window lives in the other process.
    QCoreApplication app(argc, argv);
    TestWatchScreenReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_watch_screen_reader.moc"
