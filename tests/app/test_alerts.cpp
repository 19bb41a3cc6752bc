#include "app/AlertNotifier.h"
#include "platform/Mci.h"
#include "platform/Tray.h"
#include "settings/AlertSettings.h"
#include "settings/UnitReg.h"
#include "support/DesktopFakes.h"
#include "support/DialogRecorder.h"
#include "support/NotificationService.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

// What an alert does, on a session bus of the test's own: a notification when a service owns the
// name there, the tray icon's message when none does, and the link's state in the tray icon's tip.
class TestAlerts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void notificationsCarryTheAlertsToTheService();
    void withoutServiceTheTrayIconSaysIt();
    void withoutServiceNorTrayOnlyTheStateShows();
    void alertSoundPlaysWhenOnAndPresent_data();
    void alertSoundPlaysWhenOnAndPresent();

private:
    // The watched target starts a run towards host under the alert settings stored.
    void start(AlertNotifier& alerts, const QString& host);
    // Passes sent one second apart from 14:05:09 on; "-" is a lost pass, a number an answer in ms.
    void passes(AlertNotifier& alerts, const QString& sequence);

    std::optional<PrivateBus> bus;
    WatchedTarget target;
    std::int64_t passNumber = 0;
    const ProgramPaths paths;
    QDateTime clock{QDate(2003, 12, 25), QTime(14, 5, 9)};
};

void TestAlerts::initTestCase()
{
    bus.emplace();
    if (!bus->available())
        QSKIP(qPrintable(bus->whyNot()));
    bus->becomeSessionBus();
}

void TestAlerts::init()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ambrevo"), QStringLiteral("Echomir")).clear();
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), QStringLiteral("0"));
    clock = QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9));
    target = WatchedTarget();
}

void TestAlerts::start(AlertNotifier& alerts, const QString& host)
{
    const AlertSettings settings = readAlertSettings();
    target.startRun(host, settings);
    alerts.runStarted(settings);
    passNumber = 0;
}

void TestAlerts::passes(AlertNotifier& alerts, const QString& sequence)
{
    for (const QString& pass : sequence.split(QLatin1Char(' '))) {
        clock = clock.addSecs(1);
        PassReport report;
        report.pass = ++passNumber;
        report.lost = pass == QLatin1String("-");
        report.roundTripTimeMs = pass.toUInt();
        report.sentAtMs = clock.toMSecsSinceEpoch();
        alerts.passDone(target.add(report, passNumber * 1'000'000'000), clock);
    }
}

void TestAlerts::notificationsCarryTheAlertsToTheService()
{
    NotificationService service;
    QVERIFY(service.start(bus->address()));
    DialogRecorder dialogs;
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    AlertNotifier alerts(target, nullptr, QIcon(picture), paths);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, QStringLiteral("10 - - - - 10 10 10 - 10"));
    QTRY_COMPARE(service.calls.size(), 2);

    const NotificationService::Call& outage = service.calls[0];
    QCOMPARE(outage.appName, QStringLiteral("Echomir"));
    QCOMPARE(outage.appIcon, QStringLiteral("example.ambrevo.Echomir"));
    QCOMPARE(outage.summary, QStringLiteral("host.example : 3 pertes consécutives"));
    QCOMPARE(outage.body, QStringLiteral("Passes 2 à 4, 14:05:13\nPerte du test : 75,0\u00a0% (3 sur 4 passes)"));
    QCOMPARE(urgencyOf(outage), 2);
    QCOMPARE(outage.expireTimeout, -1);
    QCOMPARE(outage.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("example.ambrevo.Echomir"));
    QVERIFY(outage.hints.contains(QStringLiteral("image-data")));

    const NotificationService::Call& recovery = service.calls[1];
    QCOMPARE(recovery.summary, QStringLiteral("host.example : rétabli après 4 s"));
    QCOMPARE(recovery.body, QStringLiteral("Passes 2 à 8, 14:05:17\nPerte du test : 50,0\u00a0% (4 sur 8 passes)"));
    QCOMPARE(urgencyOf(recovery), 1);
    QVERIFY(dialogs.shown.isEmpty());
}

void TestAlerts::withoutServiceTheTrayIconSaysIt()
{
    DialogRecorder dialogs;
    FakeTray tray;
    QWidget window;
    platform::TrayIcon icon(&window, QIcon(), QStringLiteral("Echomir"), nullptr, [] {});
    icon.setActive(true);
    AlertNotifier alerts(target, &icon, QIcon(), paths);
    QSignalSpy states(&alerts, &AlertNotifier::stateChanged);
    start(alerts, QStringLiteral("host.example"));
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir"));

    passes(alerts, QStringLiteral("- - -"));
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir - host.example : liaison coupée"));
    QTRY_COMPARE(tray.messages.size(), 1);
    QCOMPARE(tray.messages[0], QStringLiteral("critical: host.example : 3 pertes consécutives | Passes 1 à 3, 14:05:12\n"
                                              "Perte du test : 100,0\u00a0% (3 sur 3 passes)"));
    passes(alerts, QStringLiteral("10 10 10"));
    QTRY_COMPARE(tray.messages.size(), 2);
    QVERIFY(tray.messages[1].startsWith(QStringLiteral("normal: host.example : rétabli après 3 s | ")));
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir"));
    QCOMPARE(states.size(), 3); // normal at the start, down, normal again
    QVERIFY(dialogs.shown.isEmpty());

    // The RTT rule degrades the link: its own tip, and the icon is neither the normal one nor the down one.
    AlertSettings slow;
    slow.slowOn = true;
    writeAlertSettings(slow);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, QStringLiteral("300 300 300"));
    QCOMPARE(alerts.state(), LinkState::Degraded);
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir - host.example : liaison dégradée"));
    QTRY_COMPARE(tray.messages.size(), 3);
    QVERIFY2(tray.messages[2].startsWith(QStringLiteral("critical: host.example : RTT >= 200 ms pendant 3 passes | ")),
             qPrintable(tray.messages[2]));
}

void TestAlerts::withoutServiceNorTrayOnlyTheStateShows()
{
    DialogRecorder dialogs;
    FakeTray tray;
    QWidget window;
    // The main window is on screen: the icon is not in the notification area.
    platform::TrayIcon icon(&window, QIcon(), QStringLiteral("Echomir"), nullptr, [] {});
    AlertNotifier alerts(target, &icon, QIcon(), paths);
    QSignalSpy states(&alerts, &AlertNotifier::stateChanged);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, QStringLiteral("- - - -"));
    QCOMPARE(states.last().at(1).toString(), QStringLiteral("Echomir - host.example : liaison coupée"));
    // The bus answers in order: once a later call has its answer, that of the notification is in too.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    QCoreApplication::processEvents();
    QVERIFY(tray.messages.isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
    // Shown in the notification area later, the icon has the state's tip.
    icon.setActive(true);
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir - host.example : liaison coupée"));
}

namespace {

// Keeps the sound commands; every one answers failure (0: done).
class SoundCommands : public platform::Mci {
public:
    SoundCommands() : override_(*this) {}
    std::uint32_t mciSendString(const QString& command) override
    {
        sent << command;
        return failure;
    }
    QString mciGetErrorString(std::uint32_t error, int) override { return platform::mciErrorText(error); }

    QStringList sent;
    std::uint32_t failure = 0;

private:
    platform::Service<platform::Mci>::Override override_;
};

} // namespace

void TestAlerts::alertSoundPlaysWhenOnAndPresent_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<std::uint32_t>("failure");
    QTest::addColumn<QStringList>("sent");
    const QStringList played = {"open waveaudio shareable", "play \"alert.wav\"", "close waveaudio"};
    QTest::newRow("on, alert.wav there") << "1" << true << 0u << played;
    QTest::newRow("on, no alert.wav: no error") << "1" << false << 0u << QStringList{};
    QTest::newRow("off") << "0" << true << 0u << QStringList{};
    QTest::newRow("no audio output: no error box") << "1" << true << platform::MCIERR_DEVICE_NOT_INSTALLED << played;
}

void TestAlerts::alertSoundPlaysWhenOnAndPresent()
{
    QFETCH(QString, sound);
    QFETCH(bool, fileThere);
    QFETCH(std::uint32_t, failure);
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), sound);
    QTemporaryDir folder;
    const ProgramPaths program{folder.path() + QLatin1Char('/'), folder.path() + QStringLiteral("/logs/")};
    if (fileThere)
        QFile(program.ProgramFolder + QStringLiteral("alert.wav")).open(QIODevice::WriteOnly);
    SoundCommands mci;
    mci.failure = failure;
    DialogRecorder dialogs;
    AlertNotifier alerts(target, nullptr, QIcon(), program);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, QStringLiteral("10 - -"));
    QVERIFY(mci.sent.isEmpty());
    passes(alerts, QStringLiteral("- -")); // the outage: one alert, one sound
    QTEST(mci.sent, "sent");
    QVERIFY(dialogs.shown.isEmpty());
}

QTEST_MAIN(TestAlerts)
#include "test_alerts.moc"
