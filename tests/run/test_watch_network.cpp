#include "app/UnitWatch.h"
#include "app/WatchRunner.h"
#include "monitor/WatchSortFilter.h"
#include "support/DialogRecorder.h"
#include "support/NetHarness.h"
#include "support/NotificationService.h"
#include "support/PrivateBus.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The many-hosts window on a real network: 500 loopback addresses of the client namespace and the
// test host answer; addresses beyond the router, where no one is, never do, and one address has no
// route at all. Each host ends in the state it should, no answered host loses a probe, and the hosts
// that go down together make one notification.
class TestWatchNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void manyHostsUpAndSomeDown();

private:
    std::optional<PrivateBus> bus;
};

namespace {

constexpr int LoopbackHosts = 500;
const QStringList Silent{"192.0.2.130", "192.0.2.131", "192.0.2.132", "192.0.2.133", "192.0.2.134", "192.0.2.135"};

QString hostLines()
{
    QString lines;
    for (int host = 1; host <= LoopbackHosts; ++host)
        lines += QStringLiteral("127.0.%1.%2\tBoucle %3\t%4\n")
                     .arg(host / 250)
                     .arg(host % 250 + 1)
                     .arg(host)
                     .arg(host % 3 == 0 ? QStringLiteral("Bureau") : QStringLiteral("Serveurs"));
    lines += QStringLiteral("%1\tHôte de test\tBureau\n").arg(QLatin1String(TestHosts::HostAddress));
    for (const QString& address : Silent)
        lines += address + QStringLiteral("\tSite sans réponse\tSites distants\n");
    lines += QStringLiteral("%1\tSans route\tSites distants\n").arg(QLatin1String(TestHosts::UnroutedAddress));
    return lines;
}

} // namespace

void TestWatchNetwork::initTestCase()
{
    bus.emplace();
    if (!bus->available())
        QSKIP(qPrintable(bus->whyNot()));
    bus->becomeSessionBus();
}

void TestWatchNetwork::manyHostsUpAndSomeDown()
{
    TestHosts hosts;
    if (!hosts.available())
        QSKIP(qPrintable(hosts.whyNot()));
    NotificationService service;
    QVERIFY(service.start(bus->address()));
    // The test host drops every fourth request: lost now and then, never three in a row.
    hosts.setBehaviour({.dropEvery = 4});
    QTemporaryDir folder;
    const ProgramPaths paths{folder.path() + QLatin1Char('/'), folder.path() + QStringLiteral("/logs/")};
    QVERIFY(QDir().mkpath(paths.LogsFolder));
    DialogRecorder dialogs;

    TFormWatch window(paths);
    window.resize(1500, 860);
    window.show();
    window.findChild<QPlainTextEdit*>(QStringLiteral("HostsEdit"))->setPlainText(hostLines());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    QCOMPARE(dialogs.shown, QStringList());
    const WatchTableModel& model = window.runner().model();
    QCOMPARE(model.rowCount(), LoopbackHosts + 1 + Silent.size() + 1);

    const auto stateOf = [&](int row) { return model.target(row).state(); };
    QTRY_VERIFY_WITH_TIMEOUT(model.downCount() == Silent.size() + 1, 30000);
    for (int row = 0; row < LoopbackHosts; ++row) {
        QCOMPARE(stateOf(row), WatchState::Up);
        QCOMPARE(model.index(row, WatchTableModel::Loss).data().toString(), QStringLiteral("0,0"));
    }
    QCOMPARE(stateOf(LoopbackHosts), WatchState::Up);
    for (int row = LoopbackHosts + 1; row < model.rowCount(); ++row)
        QCOMPARE(stateOf(row), WatchState::Down);
    QCOMPARE(model.groupCounts(),
             (QStringList{"Bureau : 167, dont 0 coupé", "Serveurs : 334", "Sites distants : 7, dont 7 coupés"}
                  .replaceInStrings(QStringLiteral(", dont 0 coupé"), QString())));

    // Hosts that go down together make one notification, not one each: the silent ones within a
    // second of each other, the one without a route maybe apart.
    const auto downNamed = [&] {
        int named = 0;
        for (const NotificationService::Call& call : service.calls) {
            if (call.summary.contains(QStringLiteral(" coupé")))
                named += call.summary.section(QLatin1Char(' '), 0, 0).toInt();
        }
        return named;
    };
    QTRY_COMPARE_WITH_TIMEOUT(downNamed(), int(Silent.size()) + 1, 10000);
    QVERIFY2(service.calls.size() <= 2, qPrintable(service.calls.first().summary));

    // Grouped, the hosts that are down first: the picture of the window for a look at it.
    window.findChild<QTableView*>(QStringLiteral("HostTable"))->sortByColumn(WatchTableModel::Group, Qt::AscendingOrder);
    window.findChild<QCheckBox*>(QStringLiteral("DownFirstCheck"))->click();
    QTest::qWait(600);
    // ECHOMIR_WATCH_PICTURE=file.png [ECHOMIR_WATCH_PICTURE_AFTER_S=seconds]: the window and the first
    // host's chart window, for a look at them.
    if (const QString picture = qEnvironmentVariable("ECHOMIR_WATCH_PICTURE"); !picture.isEmpty()) {
        QTest::qWait(1000 * qEnvironmentVariableIntValue("ECHOMIR_WATCH_PICTURE_AFTER_S"));
        QVERIFY(window.grab().save(picture));
        window.openChart(window.table().mapToSource(window.table().index(0, 0)).row());
        QTest::qWait(300);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle().startsWith(QStringLiteral("Surveillance - ")))
                QVERIFY(top->grab().save(QString(picture).replace(QStringLiteral(".png"), QStringLiteral("-chart.png"))));
        }
    }
    QCOMPARE(window.table().index(0, WatchTableModel::State).data().toString(), QStringLiteral("Coupé"));
}

ECHOMIR_TEST_HOSTS_MAIN(TestWatchNetwork)
#include "test_watch_network.moc"
