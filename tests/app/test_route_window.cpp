// The window "Itinéraire", offscreen: a kept trace opened again and read cell by cell, its exports, a
// live trace over a fake path kept when it stops, and the words it has when no echo socket opens.
#include "app/HopModel.h"
#include "app/RunController.h"
#include "app/UnitRoute.h"
#include "monitor/HopVerdict.h"
#include "monitor/TraceExport.h"
#include "platform/WinSock.h"
#include "settings/FamilySetting.h"
#include "support/DialogRecorder.h"
#include "support/FakeEcho.h"
#include "support/FakeEchoSocket.h"
#include "support/SampleTrace.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads a cell through Qt::AccessibleTextRole rather than the display role, so each check sees the
// text given to assistive technology; a cell with no text yields an empty QString, which the
// checks for unanswered hops compare against.
QString cell(const QAbstractItemModel& model, int row, int column)
{
    return model.index(row, column).data(Qt::AccessibleTextRole).toString();
}

} // namespace

class TestRouteWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A new folder per test means files saved by an earlier test are not there to be listed or
        // opened.
        records = std::make_unique<QTemporaryDir>();
        // The window gets the records folder, where it keeps stopped traces and where its open
        // dialog starts, as openedTraceReadsCellByCell checks.
        window = new TFormRoute(QStringLiteral("192.0.2.30"), records->path());
    }
    // closeWindow nulls the pointer, so a window the test already closed is not deleted twice.
    void cleanup() { closeWindow(); }

    void titleAndColumns()
    {
        // The title names the target given to the constructor; once a trace is opened it names
        // that trace's target instead.
        QCOMPARE(window->windowTitle(), QStringLiteral("Itinéraire vers 192.0.2.30 - Echomir"));
        const auto* view = window->findChild<QTableView*>(QStringLiteral("HopView"));
        QCOMPARE(view->accessibleName(), QStringLiteral("Sauts"));
        QStringList headers;
        // Headers are gathered for every column the model reports, so an added or missing column
        // fails the comparison as well as a renamed one.
        for (int column = 0; column < view->model()->columnCount(); ++column)
            headers << view->model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"N°", "Adresse", "Nom", "Perte (%)", "Envoyés", "Dernier", "Moy", "Médiane",
                                       "P95", "Min", "Max", "Écart-type", "Gigue", "Perte directe", "Verdict"}));
    }

    // A kept trace, opened through Fichier: a silent hop is no lossy hop, several responders show their
    // shares, the verdict names the hop where the loss starts, and the route change is listed.
    void openedTraceReadsCellByCell()
    {
        const TraceRecord trace = sampleTrace();
        DialogRecorder dialogs;
        // saveTrace writes the sample into the records folder and returns its path, which the
        // recorder hands back as the open dialog's answer.
        dialogs.openAnswer = saveTrace(records->path(), trace);
        window->findChild<QAction*>(QStringLiteral("mOuvrirItineraire"))->trigger();
        // Exactly one dialog is recorded, the open dialog with its caption and the records folder;
        // no error follows.
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("open: Ouvrir un itinéraire | ") + records->path()});
        QCOMPARE(window->windowTitle(), QStringLiteral("Itinéraire vers cible.test - Echomir"));
        QCOMPARE(window->trace(), trace);

        const QAbstractItemModel& hops = *window->findChild<QTableView*>(QStringLiteral("HopView"))->model();
        QCOMPARE(hops.rowCount(), 4);
        QCOMPARE(cell(hops, 0, HopModel::Address), QStringLiteral("192.0.2.11"));
        QCOMPARE(cell(hops, 0, HopModel::Sent), QStringLiteral("10")); // afresh since the change
        QCOMPARE(cell(hops, 1, HopModel::Address), QStringLiteral("Aucune réponse"));
        // A silent hop leaves its loss cell empty rather than showing a loss, so it is not read as
        // a lossy hop.
        QCOMPARE(cell(hops, 1, HopModel::Loss), QString());
        QCOMPARE(cell(hops, 1, HopModel::Verdict), QStringLiteral("Aucune réponse"));
        // Both responders of this hop are listed with their share of the answers, a no-break space
        // before each percent sign.
        QCOMPARE(cell(hops, 2, HopModel::Address), QStringLiteral("192.0.2.3 (50\u00a0%), 192.0.2.33 (50\u00a0%)"));
        // Numbers use a decimal comma: one digit for loss, two for times, as in the latest time of
        // hop 3.
        QCOMPARE(cell(hops, 2, HopModel::Loss), QStringLiteral("0,0"));
        QCOMPARE(cell(hops, 3, HopModel::Loss), QStringLiteral("25,0"));
        QCOMPARE(cell(hops, 3, HopModel::Latest), QString()); // the last probe went unanswered
        QCOMPARE(cell(hops, 2, HopModel::Latest), QStringLiteral("3,00"));
        // The expected text is taken from verdictText itself, so the check is about which verdict
        // lands on hop 4, not its wording.
        const QString lossStarts = verdictText(HopVerdict::LossStartsHere, trace.hops[3]);
        QCOMPARE(cell(hops, 3, HopModel::Verdict), lossStarts);
        // The label prefixes the verdict with the hop's number counted from 1: row 3 is Saut 4.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("VerdictLabel"))->text(),
                 QStringLiteral("Saut 4 : ") + lossStarts);

        const auto* changes = window->findChild<QTableWidget*>(QStringLiteral("RouteChanges"));
        QCOMPARE(changes->accessibleName(), QStringLiteral("Changement d'itinéraire"));
        QCOMPARE(changes->rowCount(), 1);
        QCOMPARE(changes->item(0, 0)->text(), QStringLiteral("2026-03-01 12:00:15"));
        QCOMPARE(changes->item(0, 1)->text(), QStringLiteral("1"));
        QCOMPARE(changes->item(0, 2)->text(), QStringLiteral("192.0.2.1"));
        QCOMPARE(changes->item(0, 3)->text(), QStringLiteral("192.0.2.11"));
    }

    void fileThatIsNoTrace()
    {
        const QString path = records->filePath(QStringLiteral("autre.json"));
        // Valid JSON that is not a trace, so reading must fail on content, not on syntax.
        writeFile(path, "[1, 2]");
        DialogRecorder dialogs;
        dialogs.openAnswer = path;
        window->findChild<QAction*>(QStringLiteral("mOuvrirItineraire"))->trigger();
        // The open dialog is first, the error second.
        QCOMPARE(dialogs.shown.size(), 2);
        // Only the start of the error is fixed, with the path in native separators; the reason
        // after the colon is left unchecked.
        QVERIFY2(dialogs.shown[1].startsWith(QStringLiteral("error: Le fichier \"%1\" n'est pas un itinéraire lisible : ")
                                                 .arg(QDir::toNativeSeparators(path))),
                 qPrintable(dialogs.shown[1]));
        // The failed open leaves the window on its first target.
        QCOMPARE(window->windowTitle(), QStringLiteral("Itinéraire vers 192.0.2.30 - Echomir"));
    }

    void exports()
    {
        window->openTrace(saveTrace(records->path(), sampleTrace()));
        // Expected bytes come from the export functions applied to the trace as the window holds
        // it, so each menu export must match them byte for byte.
        const TraceRecord trace = window->trace();
        const struct {
            const char* action;
            QByteArray expected;
        } cases[] = {{"mExporterSautsCsv", hopTableCsv(trace)},
                     {"mExporterChangementsCsv", routeChangesCsv(trace)},
                     {"mExporterJson", traceJson(trace)}};
        for (const auto& exported : cases) {
            DialogRecorder dialogs;
            // Each export goes to a file named after its action, so the three cases never
            // overwrite one another.
            dialogs.saveAnswer = records->filePath(QString::fromLatin1(exported.action));
            window->findChild<QAction*>(QString::fromLatin1(exported.action))->trigger();
            QCOMPARE(readFile(dialogs.saveAnswer), exported.expected);
        }
    }

    // A live trace over a path of two routers: a row per hop, the selected hop's chart, and the
    // trace kept in the records folder when it stops.
    void liveTraceKeptWhenStopped()
    {
        FakeEchoSockets sockets;
        sockets.onSend = [&sockets](int index) {
            const int ttl = sockets.sent[index].options.ttl;
            if (ttl <= 2)
                sockets.error(index, platform::IpStatus::IP_TTL_EXPIRED_TRANSIT,
                              *platform::literalAddress(QStringLiteral("192.0.2.%1").arg(ttl)), 1000);
            else
                sockets.reply(index, 2000);
        };
        window->findChild<QPushButton*>(QStringLiteral("bDemarrer"))->click();
        QVERIFY(window->tracer().running());
        // Two complete rounds mean every hop has answered before the rows are read.
        QTRY_COMPARE(window->tracer().table().rounds(), 2);
        auto* view = window->findChild<QTableView*>(QStringLiteral("HopView"));
        QCOMPARE(view->model()->rowCount(), 3);
        QCOMPARE(cell(*view->model(), 1, HopModel::Address), QStringLiteral("192.0.2.2"));
        view->selectRow(1);
        window->findChild<QPushButton*>(QStringLiteral("bArreter"))->click();
        QVERIFY(!window->tracer().running());
        // The kept file is named from the trace's start time and the target, and reading it back
        // must give the window's trace.
        QCOMPARE(QFileInfo(window->savedFile()).fileName(),
                 traceFileName(window->trace().started, QStringLiteral("192.0.2.30")));
        QCOMPARE(readTrace(window->savedFile()), window->trace());
        closeWindow(); // its sockets go before the fake that made them
    }

    // A name is looked up in the family of the setting "Protocole"; each responder's reverse name once,
    // however many rounds it answers.
    void familyOfTheSettingAndNamesOnce_data()
    {
        // Each row pairs a family choice with the address the first probe must be sent to.
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("traced");
        QTest::newRow("IPv4") << int(platform::FamilyChoice::IPv4) << QStringLiteral("192.0.2.30");
        QTest::newRow("IPv6") << int(platform::FamilyChoice::IPv6) << QStringLiteral("2001:db8::30");
    }
    void familyOfTheSettingAndNamesOnce()
    {
        QFETCH(int, family);
        QFETCH(QString, traced);
        // The family is written before the window is built and starts, so the lookup of double
        // uses it.
        WriteFamilySetting(platform::FamilyChoice(family));
        FakeWinSock winsock;
        winsock.asyncMode = FakeWinSock::AsyncMode::Immediate;
        // The name double resolves to one IPv6 and one IPv4 address, so the first probe's
        // destination shows which family was chosen.
        winsock.hosts[QStringLiteral("double")] = QStringLiteral("2001:db8::30 192.0.2.30");
        // The first router carries the same reverse name in both families, so one expectation
        // serves both rows.
        winsock.names[QStringLiteral("192.0.2.1")] = QStringLiteral("routeur.test");
        winsock.names[QStringLiteral("2001:db8::1")] = QStringLiteral("routeur.test");
        FakeEchoSockets sockets;
        const bool ipv6 = traced.contains(QLatin1Char(':'));
        sockets.onSend = [&sockets, ipv6](int index) {
            if (sockets.sent[index].options.ttl == 1)
                sockets.error(index, platform::IpStatus::IP_TTL_EXPIRED_TRANSIT,
                              *platform::literalAddress(ipv6 ? QStringLiteral("2001:db8::1") : QStringLiteral("192.0.2.1")),
                              1000);
            else
                sockets.reply(index, 2000);
        };
        TFormRoute named(QStringLiteral("double"), records->path());
        named.bDemarrerClick();
        // Three rounds, each answered by the router and the target, yet each reverse name must be
        // asked for once.
        QTRY_COMPARE(named.tracer().table().rounds(), 3);
        QCOMPARE(platform::addressText(sockets.sent.first().destination), traced);
        const QAbstractItemModel& hops = *named.findChild<QTableView*>(QStringLiteral("HopView"))->model();
        QCOMPARE(hops.rowCount(), 2);
        QTRY_COMPARE(cell(hops, 0, HopModel::Name), QStringLiteral("routeur.test"));
        // The target has no reverse name in the fake, so its name cell stays empty.
        QCOMPARE(cell(hops, 1, HopModel::Name), QString());
        // Two lookups for two responders over three rounds: one per address, not one per answer.
        QCOMPARE(winsock.reverseLookupsStarted, 2);
    }

    // No echo socket: the window says why and how to widen the range, as the main window does.
    void probingRefused()
    {
        FakeEchoSockets sockets;
        // Every socket open fails, so Start cannot probe at all.
        sockets.openFails = true;
        DialogRecorder dialogs;
        window->findChild<QPushButton*>(QStringLiteral("bDemarrer"))->click();
        const auto* refused = window->findChild<QLabel*>(QStringLiteral("RefusedLabel"));
        QVERIFY(!refused->isHidden());
        // The label carries the platform's failure text inside the wording from noEchoSocketText,
        // and that wording names the sysctl that widens the ping group range.
        QCOMPARE(refused->text(), noEchoSocketText(QStringLiteral("Unable to get ping handle")));
        QVERIFY(refused->text().contains(QStringLiteral("sysctl -w net.ipv4.ping_group_range")));
        // After the refusal the buttons stay as before a run, and the label alone reports it: no
        // dialog is recorded.
        QVERIFY(window->findChild<QPushButton*>(QStringLiteral("bDemarrer"))->isEnabled());
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("bArreter"))->isEnabled());
        QVERIFY(dialogs.shown.isEmpty());
        // Closed here, while the failing fake still exists.
        closeWindow();
    }

private:
    void closeWindow()
    {
        delete window;
        window = nullptr;
    }

    // Held by unique_ptr so init can replace it; replacing it removes the previous folder and its
    // files.
    std::unique_ptr<QTemporaryDir> records;
    // The window has no parent, so closeWindow deletes it.
    TFormRoute* window = nullptr;
};

QTEST_MAIN(TestRouteWindow)
#include "test_route_window.moc"
