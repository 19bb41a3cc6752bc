/*
 * Drives the many-hosts watch window over fake echo sockets, a fake resolver and a dialog
 * recorder, all made anew in init and destroyed in cleanup after the window. Most tests go through
 * startWatch, which fills the paste box, clicks Add, speeds every row and waits until the Office
 * list settles with one host down and three up. column reads through the sort-filter proxy while
 * rowOf searches the runner's model, so their row numbers differ once sorting or filtering
 * applies. What is kept is checked by reading watch.dat back with readWatchFile, and one test runs
 * the built program itself.
 */
#include "app/LiveChart.h"
#include "app/UnitMain.h"
#include "app/UnitWatch.h"
#include "app/WatchRunner.h"
#include "monitor/WatchFile.h"
#include "monitor/WatchSortFilter.h"
#include "support/DesktopFakes.h"
#include "support/DialogRecorder.h"
#include "support/FakeEcho.h"
#include "support/FakeEchoSocket.h"
#include "support/TestFiles.h"
#include "widgets/ErrorBoundary.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The many-hosts window on fake echo sockets and a fake resolver: hosts added from pasted lines, the
// table sorted, filtered and with the hosts that are down first, pause and resume, the list kept in
// watch.dat across windows, a record per host, and the exports.
class TestWatchWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pastedLinesAddTheirHostsAndNameTheBadOnes();
    void aListTooLargeAddsNothing();
    void hostsGoUpAndDownAndTheTableReadsThem();
    void theListOutlivesTheWindow();
    void exportsTheTableAndTheOutages();
    void theCommandLineWatchesAFileAndTheWatchComesBack();
    void theMainWindowOpensIt();
    void theTrayShowsTheWorstHost();

private:
    // The hosts of a window, shown, each probed every 100 ms with a time-out of 50 ms; returns once
    // every host has settled (up, down, or waiting for a name that is not found).
    void startWatch(TFormWatch& window, const QString& lines);
    // Display texts of one column in the proxy's current order, so sorting and filtering show in
    // the result.
    QStringList column(int column) const;
    // Row in the runner's model, in insertion order, or -1 when no entry has that host.
    int rowOf(const QString& host) const;

    // Held by unique_ptr so cleanup destroys them in a set order: the window first, then sockets,
    // resolver, recorder and folder.
    std::unique_ptr<QTemporaryDir> folder;
    ProgramPaths paths;
    std::unique_ptr<DialogRecorder> dialogs;
    std::unique_ptr<FakeWinSock> winsock;
    std::unique_ptr<FakeEchoSockets> sockets;
    TFormWatch* window = nullptr;
};

namespace {

// Answered: everything but 192.0.2.11, which a router says is unreachable.
const char* const DownAddress = "192.0.2.11";

const QString Office = QStringLiteral("192.0.2.10\tRouteur\tBureau\n"
                                      "192.0.2.11\tImprimante\tBureau\n"
                                      "192.0.2.12\t\tSites\n"
                                      "serveur.test\tMessagerie\n"
                                      "perdu.test\n");

} // namespace

void TestWatchWindow::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Both paths end with a slash because the window's file names are appended to them.
    paths.ProgramFolder = folder->path() + QLatin1Char('/');
    paths.LogsFolder = paths.ProgramFolder + QStringLiteral("logs/");
    QVERIFY(QDir().mkpath(paths.LogsFolder));
    dialogs = std::make_unique<DialogRecorder>();
    winsock = std::make_unique<FakeWinSock>();
    winsock->asyncMode = FakeWinSock::AsyncMode::Immediate;
    // Only serveur.test resolves; perdu.test has no entry here and so gets Nom introuvable.
    winsock->hosts[QStringLiteral("serveur.test")] = QStringLiteral("192.0.2.20");
    sockets = std::make_unique<FakeEchoSockets>();
    // The reply time of 1500 becomes the 1,50 latest time that the table and exports show.
    sockets->onSend = [this](int index) {
        const platform::HostAddress destination = sockets->sent[index].destination;
        if (platform::literalText(destination) == QLatin1String(DownAddress))
            sockets->error(index, platform::IpStatus::IP_DEST_HOST_UNREACHABLE, destination, 200);
        else
            sockets->reply(index, 1500);
    };
}

void TestWatchWindow::cleanup()
{
    // The window goes first, so its probes and lookups end while the fakes they use still exist.
    delete window;
    window = nullptr;
    sockets.reset();
    winsock.reset();
    dialogs.reset();
    folder.reset();
}

void TestWatchWindow::startWatch(TFormWatch& watch, const QString& lines)
{
    watch.show();
    watch.findChild<QPlainTextEdit*>(QStringLiteral("HostsEdit"))->setPlainText(lines);
    QTest::mouseClick(watch.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    WatchRunner& runner = watch.runner();
    for (int row = 0; row < runner.model().rowCount(); ++row)
        runner.setPace(row, 100, 50);
    // perdu.test counts as neither down nor Disponible, so the four others settling is enough; the
    // 10 s limit covers the first probes.
    QTRY_VERIFY_WITH_TIMEOUT(runner.model().downCount() == 1 && column(WatchTableModel::State).count(QStringLiteral("Disponible")) == 3,
                             10000);
}

QStringList TestWatchWindow::column(int column) const
{
    QStringList texts;
    const WatchSortFilter& table = window->table();
    // The row count is the proxy's, so hosts filtered out are not listed.
    for (int row = 0; row < table.rowCount(); ++row)
        texts << table.index(row, column).data().toString();
    return texts;
}

int TestWatchWindow::rowOf(const QString& host) const
{
    const WatchTableModel& model = window->runner().model();
    for (int row = 0; row < model.rowCount(); ++row) {
        // Compares the host as typed, not its resolved address.
        if (model.target(row).entry().host == host)
            return row;
    }
    return -1;
}

void TestWatchWindow::pastedLinesAddTheirHostsAndNameTheBadOnes()
{
    window = new TFormWatch(paths);
    window->show();
    auto* box = window->findChild<QPlainTextEdit*>(QStringLiteral("HostsEdit"));
    box->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("192.0.2.10\tRouteur\tBureau\n"
                                                      "\n"
                                                      "pas un hôte!\n"
                                                      "# un commentaire\n"
                                                      "192.0.2.12-13\t\tSites\n"
                                                      "999.1.1.1\n"
                                                      "serveur.test\n"
                                                      "192.0.2.10\tencore lui\n"));
    // Ctrl+V into the focused box pastes from the clipboard, unlike setPlainText in the other
    // tests.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);

    WatchImport bad;
    bad.badLines = {3, 6};
    QCOMPARE(dialogs->shown, QStringList{QStringLiteral("error: ") + withFullStop(bad.badLinesMessage())});
    window->table().sort(WatchTableModel::Host);
    QCOMPARE(column(WatchTableModel::Host), (QStringList{"192.0.2.10", "192.0.2.12", "192.0.2.13", "serveur.test"}));
    QCOMPARE(column(WatchTableModel::Group), (QStringList{"Bureau", "Sites", "Sites", ""}));
    // The box is emptied once its lines are taken.
    QVERIFY(box->toPlainText().isEmpty());

    WatchListFile kept;
    // readWatchFile returns 0 on success; the list is saved at once, already marked running.
    QCOMPARE(readWatchFile(paths.ProgramFolder + QStringLiteral("watch.dat"), kept), 0);
    QVERIFY(kept.running);
    QCOMPARE(int(kept.hosts.size()), 4);
    QCOMPARE(kept.hosts[0].entry, (WatchEntry{"192.0.2.10", "Routeur", "Bureau"}));
}

void TestWatchWindow::aListTooLargeAddsNothing()
{
    window = new TFormWatch(paths);
    // Five /22 blocks of 1024 addresses each, 5120 in all, pasted at once.
    const QString lines = QStringLiteral("10.0.0.0/22\n10.0.4.0/22\n10.0.8.0/22\n10.0.12.0/22\n10.0.16.0/22\n");
    window->findChild<QPlainTextEdit*>(QStringLiteral("HostsEdit"))->setPlainText(lines);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    QCOMPARE(window->runner().model().rowCount(), 0);
    // The refusal text is taken from importWatchList on the same lines, so the dialog must carry
    // exactly it.
    const QString refusal = importWatchList(lines, {}).refusal;
    QVERIFY(!refusal.isEmpty());
    QCOMPARE(dialogs->shown, QStringList{QStringLiteral("error: ") + withFullStop(refusal)});
    // Nothing added means nothing saved: no watch.dat appears.
    QVERIFY(!QFile::exists(paths.ProgramFolder + QStringLiteral("watch.dat")));
}

void TestWatchWindow::hostsGoUpAndDownAndTheTableReadsThem()
{
    window = new TFormWatch(paths);
    startWatch(*window, Office);
    WatchSortFilter& table = window->table();

    // A name the resolver does not know waits, and its address says why.
    QCOMPARE(window->runner().model().target(rowOf("perdu.test")).state(), WatchState::Waiting);
    QCOMPARE(window->runner().model().target(rowOf("perdu.test")).address(), QStringLiteral("Nom introuvable"));
    QCOMPARE(window->runner().model().target(rowOf("serveur.test")).address(), QStringLiteral("192.0.2.20"));

    table.sort(WatchTableModel::Host, Qt::DescendingOrder);
    QCOMPARE(column(WatchTableModel::Host),
             (QStringList{"serveur.test", "perdu.test", "192.0.2.12", "192.0.2.11", "192.0.2.10"}));
    window->findChild<QCheckBox*>(QStringLiteral("DownFirstCheck"))->click();
    QCOMPARE(column(WatchTableModel::Host),
             (QStringList{"192.0.2.11", "serveur.test", "perdu.test", "192.0.2.12", "192.0.2.10"}));
    QCOMPARE(column(WatchTableModel::State).first(), QStringLiteral("Coupé"));

    auto* filter = window->findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
    // The filter matches group, description and resolved address regardless of case; an empty text
    // shows every host again.
    for (const auto& [text, hosts] : {std::pair{"bureau", QStringList{"192.0.2.11", "192.0.2.10"}},
                                      std::pair{"MESSAG", QStringList{"serveur.test"}},
                                      std::pair{"192.0.2.20", QStringList{"serveur.test"}},
                                      std::pair{"", QStringList{"192.0.2.11", "serveur.test", "perdu.test", "192.0.2.12", "192.0.2.10"}}}) {
        filter->setText(QString::fromUtf8(text));
        QCOMPARE(column(WatchTableModel::Host), hosts);
    }
    // Each group with its count and, when it has any, its down hosts; hosts without a group are
    // not counted.
    QTRY_COMPARE(window->findChild<QLabel*>(QStringLiteral("GroupsLabel"))->text(),
                 QStringLiteral("Bureau : 2, dont 1 coupé   ·   Sites : 1"));

    // A double click opens the host's live chart with its outage under way.
    auto* view = window->findChild<QTableView*>(QStringLiteral("HostTable"));
    const QModelIndex printer = table.index(0, WatchTableModel::Host);
    QCOMPARE(printer.data().toString(), QStringLiteral("192.0.2.11"));
    // A click selects the row first, then the double click opens the chart.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(printer).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(printer).center());
    QPointer<QWidget> chart;
    // The chart is found among visible top-level windows by its title; QPointer turns null when
    // that window is destroyed, which the removal below relies on.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == QStringLiteral("Surveillance - 192.0.2.11"))
            chart = top;
    }
    QVERIFY(chart);
    QVERIFY(chart->findChild<LiveChart*>());
    auto* outages = chart->findChild<QLabel*>();
    QVERIFY2(outages->text().startsWith(QStringLiteral("Coupé depuis ")), qPrintable(outages->text()));

    // Paused, a host leaves the probes and says so; resumed, it is watched again.
    const int router = rowOf("192.0.2.10");
    window->runner().pause(router);
    QCOMPARE(window->runner().model().target(router).state(), WatchState::Paused);
    const auto probesTo = [&](const char* address) {
        return std::count_if(sockets->sent.begin(), sockets->sent.end(), [&](const FakeEchoSockets::Sent& sent) {
            return platform::literalText(sent.destination) == QLatin1String(address);
        });
    };
    // Probes counted before and after a wait longer than one 100 ms interval; equal counts mean
    // the paused host was not probed.
    const auto sentWhilePaused = probesTo("192.0.2.10");
    QTest::qWait(150);
    QCOMPARE(probesTo("192.0.2.10"), sentWhilePaused);
    WatchListFile kept;
    QCOMPARE(readWatchFile(paths.ProgramFolder + QStringLiteral("watch.dat"), kept), 0);
    // The pause is saved to watch.dat at once, and the model row indexes the saved hosts in the
    // same order.
    QVERIFY(kept.hosts[std::size_t(router)].settings.paused);
    window->runner().resume(router);
    QTRY_COMPARE(window->runner().model().target(router).state(), WatchState::Up);
    QVERIFY(probesTo("192.0.2.10") > sentWhilePaused);

    // Each host probed has a record of its own, written as a continuous run.
    const QStringList records = QDir(paths.LogsFolder).entryList({QStringLiteral("*.ecr")}, QDir::Files);
    // Four records for five hosts: perdu.test never resolves, so it is never probed.
    QCOMPARE(records.size(), 4);
    for (const QString& record : records)
        QVERIFY(readFile(paths.LogsFolder + record).contains("continu="));

    // Removed, the host takes its chart window with it, and leaves the list.
    window->runner().remove(rowOf("192.0.2.11"));
    QVERIFY(chart.isNull());
    QCOMPARE(column(WatchTableModel::Host), (QStringList{"serveur.test", "perdu.test", "192.0.2.12", "192.0.2.10"}));
    // Removal rewrites watch.dat without the host.
    QVERIFY(!readFile(paths.ProgramFolder + QStringLiteral("watch.dat")).contains("192.0.2.11"));
}

void TestWatchWindow::theListOutlivesTheWindow()
{
    window = new TFormWatch(paths);
    startWatch(*window, Office);
    window->runner().pause(rowOf("192.0.2.12"));
    // A slower pace for one host, to show that per-host settings are kept.
    window->runner().setPace(rowOf("serveur.test"), 2000, 1500);
    // Running, then each host with its entry and settings (paused, interval, time-out) in
    // insertion order.
    const WatchListFile expected{true,
                                 {{{"192.0.2.10", "Routeur", "Bureau"}, {false, 100, 50, {}}},
                                  {{"192.0.2.11", "Imprimante", "Bureau"}, {false, 100, 50, {}}},
                                  {{"192.0.2.12", "", "Sites"}, {true, 100, 50, {}}},
                                  {{"serveur.test", "Messagerie", ""}, {false, 2000, 1500, {}}},
                                  {{"perdu.test", "", ""}, {false, 100, 50, {}}}},
                                 {}};
    // Ended with the program, the watch opens again with its hosts as they were.
    delete window;
    window = new TFormWatch(paths);
    QVERIFY(window->wasRunning());
    // Rebuilt from the model; running is then forced to true, so the comparison is about the
    // hosts, the flag having been checked by wasRunning.
    WatchListFile read{window->runner().running(), {}, {}};
    for (int row = 0; row < window->runner().model().rowCount(); ++row)
        read.hosts.push_back({window->runner().model().target(row).entry(), window->runner().model().target(row).settings()});
    read.running = true;
    QCOMPARE(read, expected);
    QCOMPARE(window->runner().model().target(2).state(), WatchState::Paused);

    // Closed by the user, it stays closed at the next start.
    window->show();
    // close, unlike a bare delete, counts as the user closing it: the next window does not resume,
    // yet keeps all five hosts.
    window->close();
    delete window;
    window = new TFormWatch(paths);
    QVERIFY(!window->wasRunning());
    QCOMPARE(window->runner().model().rowCount(), 5);
}

void TestWatchWindow::exportsTheTableAndTheOutages()
{
    window = new TFormWatch(paths);
    startWatch(*window, Office);
    window->table().sort(WatchTableModel::Host);
    dialogs->saveAnswer = folder->filePath(QStringLiteral("etat.json"));
    // Exported through the save dialog, which the recorder answers with etat.json.
    window->mExporterClick();
    const QJsonArray rows = QJsonDocument::fromJson(readFile(dialogs->saveAnswer)).array();
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[1].toObject()[QStringLiteral("Hôte")].toString(), QStringLiteral("192.0.2.11"));
    QCOMPARE(rows[1].toObject()[QStringLiteral("État")].toString(), QStringLiteral("Coupé"));
    QCOMPARE(rows[1].toObject()[QStringLiteral("Perte (%)")].toString(), QStringLiteral("100,0"));

    // exportTo takes the path itself; a CSV export also writes the outages beside it under the
    // -coupures name.
    window->exportTo(folder->filePath(QStringLiteral("etat.csv")));
    const QList<QByteArray> lines = readFile(folder->filePath(QStringLiteral("etat.csv"))).split('\n');
    QVERIFY(lines[0].startsWith("\xEF\xBB\xBF\xC3\x89tat;H\xC3\xB4te;Adresse;"));
    QVERIFY(lines[2].startsWith("Coup\xC3\xA9;192.0.2.11;192.0.2.11;Imprimante;Bureau;"));
    const QList<QByteArray> outages = readFile(folder->filePath(QStringLiteral("etat-coupures.csv"))).split('\n');
    QCOMPARE(outages.size(), 3); // the header, the down host's outage, and the end of the last line
    QVERIFY(outages[1].startsWith("192.0.2.11;"));
}

// The real program, from a copy of its folder: `--watch FILE` adds the file's hosts and starts their
// probes (loopback addresses: each makes its record); started again without it, the watch that was
// running goes on.
void TestWatchWindow::theCommandLineWatchesAFileAndTheWatchComesBack()
{
    // Copying the built program with host.dat into the temporary folder keeps this run's watch.dat
    // and records out of the build folder.
    const QString built = qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QLatin1Char('/');
    for (const char* name : {"echomir", "host.dat"})
        QVERIFY(QFile::copy(built + QLatin1String(name), paths.ProgramFolder + QLatin1String(name)));
    const QString list = folder->filePath(QStringLiteral("hotes.txt"));
    writeFile(list, "127.0.0.1\tBoucle\tLocal\n127.0.0.2\n");
    const auto records = [&] { return QDir(paths.LogsFolder).entryList({QStringLiteral("*.ecr")}, QDir::Files).size(); };
    // First with --watch, then with no arguments; each run must add two records, one per loopback
    // host.
    for (const QStringList& arguments : {QStringList{QStringLiteral("--watch"), list}, QStringList{}}) {
        const qsizetype before = records();
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(paths.ProgramFolder + QStringLiteral("echomir"), arguments);
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(records(), before + 2, 20000);
        // Killed rather than closed, so the program records no close by the user and the second
        // run takes up the watch.
        program.kill();
        program.waitForFinished();
    }
    WatchListFile kept;
    QCOMPARE(readWatchFile(paths.ProgramFolder + QStringLiteral("watch.dat"), kept), 0);
    QVERIFY(kept.running);
    // The second run added no hosts: the list still holds the file's two.
    QCOMPARE(int(kept.hosts.size()), 2);
    QCOMPARE(kept.hosts[0].entry, (WatchEntry{"127.0.0.1", "Boucle", "Local"}));
}

// Fichier > "Surveiller plusieurs hôtes..." (Ctrl+M), after the run's commands, and its toolbar button
// beside the records' one open the window.
void TestWatchWindow::theMainWindowOpensIt()
{
    TFormMain main(paths);
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    window = new TFormWatch(paths);
    // FormWatch is the window the main window opens; set for this test and cleared at its end,
    // before cleanup deletes the window.
    FormWatch = window;
    QStringList fichier;
    for (const QAction* command : main.findChild<QMenu*>(QStringLiteral("mFichier"))->actions())
        fichier << command->text();
    // Empty texts are the menu's separators.
    QCOMPARE(fichier, (QStringList{"Ping", "Annuler", "Arrêter", "", "Surveiller plusieurs hôtes...", "Itinéraire...", "", "Quitter"}));

    // Ctrl+M goes to the main window, which had to become active first, hence the wait above.
    QTest::keyClick(&main, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Surveillance"));
    // Closed again so the toolbar button is seen to show it anew.
    window->close();
    auto* button = main.findChild<QToolButton*>(QStringLiteral("WatchButton"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Surveiller plusieurs hôtes"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(window->isVisible());
    FormWatch = nullptr;
}

// Hidden in the notification area, the main window's icon tells of the watch's hosts that are down,
// and of their notices when no notification service takes them; it says no more once the watch is
// closed.
void TestWatchWindow::theTrayShowsTheWorstHost()
{
    // The fake tray keeps the icon's last settings and every message it shows, which the checks
    // below read.
    FakeTray tray;
    window = new TFormWatch(paths);
    FormWatch = window;
    TFormMain main(paths);
    startWatch(*window, Office);
    main.mSystrayClick();
    // QTRY because the hint follows the watch's state as it changes.
    QTRY_COMPARE(tray.lastSettings.hint, QStringLiteral("Echomir - Surveillance : 1 hôte coupé"));
    // No notification service on this test's bus: the icon says it in its own message.
    QTRY_COMPARE(tray.messages, QStringList{QStringLiteral("critical: Echomir - Surveillance | 1 hôte coupé : 192.0.2.11")});
    window->close();
    // Once the watch is closed the hint drops back at once, with no wait.
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir"));
    FormWatch = nullptr;
}

QTEST_MAIN(TestWatchWindow)
#include "test_watch_window.moc"
