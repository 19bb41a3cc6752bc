/*
 * Drives AlertNotifier with scripted passes and checks what reaches the user: notifications taken
 * by a notification service on the test's own session bus, the tray icon's messages and tip when
 * no service owns the name, and the alert sound commands. Before each test the settings store is
 * cleared with sound off, and the clock and WatchedTarget are reset. start reads the stored alert
 * settings into both the target and the notifier; passes feeds the target one report per second
 * and hands each result to the notifier. QTRY waits let the bus answers arrive before a check.
 */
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
    void aHostsAlertsShareOneNotification_data();
    void aHostsAlertsShareOneNotification();
    void singleCountsReadSingular_data();
    void singleCountsReadSingular();
    void withoutServiceTheTrayIconSaysIt();
    void withoutServiceNorTrayOnlyTheStateShows();
    void alertSoundPlaysWhenOnAndPresent_data();
    void alertSoundPlaysWhenOnAndPresent();

private:
    // The watched target starts a run towards host under the alert settings stored.
    void start(AlertNotifier& alerts, const QString& host);
    // Passes sent one second apart from 14:05:09 on; "-" is a lost pass, a number an answer in ms,
    // "N*10" N answers of 10 ms, "@host" a new run towards host.
    void passes(AlertNotifier& alerts, const QString& sequence);

    // Kept optional so that initTestCase builds the bus itself and can skip every test when no bus
    // can be started.
    std::optional<PrivateBus> bus;
    WatchedTarget target;
    // Pass numbers since the latest start, so each run numbers its passes from 1.
    std::int64_t passNumber = 0;
    const ProgramPaths paths;
    // Advanced one second before every pass, so pass n of a fresh clock is sent n seconds after
    // 14:05:09; pass 3 falls at 14:05:12.
    QDateTime clock{QDate(2003, 12, 25), QTime(14, 5, 9)};
};

void TestAlerts::initTestCase()
{
    bus.emplace();
    if (!bus->available())
        QSKIP(qPrintable(bus->whyNot()));
    // From here on, the notifier's session bus calls go to this private bus instead of the
    // desktop's bus.
    bus->becomeSessionBus();
}

void TestAlerts::init()
{
    // Clears every value, so that alert rules written by an earlier test read as their defaults
    // here.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ambrevo"), QStringLiteral("Echomir")).clear();
    // Sound stays off unless a test turns it on, so only the sound test sends sound commands.
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), QStringLiteral("0"));
    clock = QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9));
    // A fresh target, so no pass history carries over between tests.
    target = WatchedTarget();
}

void TestAlerts::start(AlertNotifier& alerts, const QString& host)
{
    // One read feeds both the target and the notifier, so both judge the run by the same rules.
    const AlertSettings settings = readAlertSettings();
    target.startRun(host, settings);
    alerts.runStarted(settings);
    passNumber = 0;
}

void TestAlerts::passes(AlertNotifier& alerts, const QString& sequence)
{
    for (const QString& pass : sequence.split(QLatin1Char(' '))) {
        // "@other.example" starts a new run in the middle of a sequence, and numbering restarts at
        // pass 1 while the clock runs on.
        if (pass.startsWith(QLatin1Char('@'))) {
            start(alerts, pass.mid(1));
            continue;
        }
        const QStringList repeated = pass.split(QLatin1Char('*'));
        // "23*10" splits into "23" and "10" and runs 23 times; a plain "10" or "-" splits into one
        // part and runs once.
        for (int time = 0; time < (repeated.size() == 2 ? repeated[0].toInt() : 1); ++time) {
            clock = clock.addSecs(1);
            PassReport report;
            report.pass = ++passNumber;
            report.lost = repeated.last() == QLatin1String("-");
            // toUInt fails on "-" and gives 0, so a lost pass carries 0 ms, while "300" carries
            // 300 ms.
            report.roundTripTimeMs = repeated.last().toUInt();
            report.sentAtMs = clock.toMSecsSinceEpoch();
            // The second argument grows by 1 000 000 000 with each pass number.
            alerts.passDone(target.add(report, passNumber * 1'000'000'000), clock);
        }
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
    // Worked trace under the defaults (3 losses, recovery after 3 answered passes): passes 2, 3
    // and 4 are lost, so the outage fires at pass 4, 14:05:13, with 3 of 4 passes lost (75 %).
    // Passes 6 to 8 answer, so the recovery fires at pass 8, 14:05:17, with 4 of 8 lost. Pass 9's
    // single loss raises nothing.
    passes(alerts, QStringLiteral("10 - - - - 10 10 10 - 10"));
    QTRY_COMPARE(service.calls.size(), 2);

    const NotificationService::Call& outage = service.calls[0];
    QCOMPARE(outage.appName, QStringLiteral("Echomir"));
    QCOMPARE(outage.appIcon, QStringLiteral("example.ambrevo.Echomir"));
    QCOMPARE(outage.summary, QStringLiteral("host.example : 3 pertes consécutives"));
    QCOMPARE(outage.body, QStringLiteral("Passes 2 à 4, 14:05:13\nPerte du test : 75,0\u00a0% (3 sur 4 passes)"));
    // Freedesktop urgency levels: 2 is critical for the outage and 1 is normal for the recovery;
    // an expire timeout of -1 leaves the display time to the server.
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

namespace {

// The session bus's notifications, counting the calls that have no answer yet.
class AnswersCounted : public platform::Notifications {
public:
    // While this object lives, override_ makes it the Notifications service that the notifier
    // calls; each call is passed on to the real service.
    AnswersCounted() : override_(*this) {}
    void notify(const platform::DesktopNotification& notification, std::uint32_t replacesId,
                std::function<void(std::uint32_t id)> shown, std::function<void()> unanswered) override
    {
        // Counted before the call is passed on, so the test's wait for 0 cannot end before the
        // answer.
        ++waiting;
        platform::realService<platform::Notifications>().notify(
            notification, replacesId,
            [this, shown](std::uint32_t id) {
                shown(id);
                // Lowered only after the notifier's callback has run, so its reaction to the
                // answer is done before the test moves on.
                --waiting;
            },
            [this, unanswered] {
                unanswered();
                --waiting;
            });
    }
    int waiting = 0;

private:
    platform::Service<platform::Notifications>::Override override_;
};

} // namespace

// Each step's passes run without a pause (the service answers in between steps): "replaces id:
// summary | the body's last line" for every call the service took. An outage and its recovery are one
// notification; a host gets at most one new notification in 30 s, the alerts in between gathered into
// it, the latest of the updates made while the service had not answered yet sent once it has.
void TestAlerts::aHostsAlertsShareOneNotification_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    const QString outage = "host.example : 3 pertes consécutives | ";
    const QString recovery = "host.example : rétabli après 3 s | ";
    // "0:" is a new notification and "1:" replaces the number the service gave it. The outage
    // fires at pass 4 (3 of 4 lost); the recovery fires at pass 7 (3 of 7, 42.9 %), 3 s later.
    QTest::newRow("outage, then its recovery in place")
        << QStringList{"10 - - -", "10 10 10"}
        << QStringList{"0: " + outage + "Perte du test : 75,0\u00a0% (3 sur 4 passes)",
                       "1: " + recovery + "Perte du test : 42,9\u00a0% (3 sur 7 passes)"};
    QTest::newRow("recovery before the service answered: it waits for the outage's number")
        << QStringList{"- - - 10 10 10"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "1: " + recovery + "Perte du test : 50,0\u00a0% (3 sur 6 passes)"};
    // The first outage fires at pass 3, 14:05:12. Each later alert updates the same notification,
    // and its body's last line counts the alerts since that time.
    QTest::newRow("flapping link: gathered, counted from the first")
        << QStringList{"- - -", "10 10 10 - - -", "10 10 10 - - -", "10 10 10"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "1: " + recovery + "Perte du test : 50,0\u00a0% (3 sur 6 passes)",
                       "1: " + outage + "2 alertes depuis 14:05:12", "1: " + recovery + "2 alertes depuis 14:05:12",
                       "1: " + outage + "3 alertes depuis 14:05:12", "1: " + recovery + "3 alertes depuis 14:05:12"};
    QTest::newRow("flapping faster than the service answers: the latest update only")
        << QStringList{"- - - 10 10 10 - - - 10 10 10"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "1: " + recovery + "2 alertes depuis 14:05:12"};
    // The outage fires at 14:05:12. After 23 answered passes (passes 7 to 29), passes 30 to 32 are
    // lost, so the next outage fires at pass 32, 14:05:41: 29 s later, and it is gathered into
    // notification 1.
    QTest::newRow("29 s after the new one: gathered")
        << QStringList{"- - - 10 10 10", "23*10 - - -"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "1: " + recovery + "Perte du test : 50,0\u00a0% (3 sur 6 passes)",
                       "1: " + outage + "2 alertes depuis 14:05:12"};
    // With 24 answered passes, the outage fires at pass 33, 14:05:42, 30 s after the first, so a
    // new notification is made (6 of 33 lost, 18.2 %). Its recovery at pass 36 replaces the number
    // the service gave that new notification.
    QTest::newRow("30 s after the new one: a new one, its recovery in place")
        << QStringList{"- - - 10 10 10", "24*10 - - -", "10 10 10"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "1: " + recovery + "Perte du test : 50,0\u00a0% (3 sur 6 passes)",
                       "0: " + outage + "Perte du test : 18,2\u00a0% (6 sur 33 passes)",
                       "3: " + recovery + "Perte du test : 16,7\u00a0% (6 sur 36 passes)"};
    // Passes 1 to 63 are lost and 64 to 66 answer: 63 of 66 is 95.5 %. The recovery at pass 66
    // comes 63 s after the outage at pass 3 and still replaces notification 1.
    QTest::newRow("a long outage: its recovery still in place")
        << QStringList{"- - -", "60*- 10 10 10"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "1: host.example : rétabli après 1 min 03 s | Perte du test : 95,5\u00a0% (63 sur 66 passes)"};
    // The new run numbers its passes from 1 again, and the other host gets a new notification, not
    // an update of the first.
    QTest::newRow("another host: a notification of its own")
        << QStringList{"- - -", "@other.example - - -"}
        << QStringList{"0: " + outage + "Perte du test : 100,0\u00a0% (3 sur 3 passes)",
                       "0: other.example : 3 pertes consécutives | Perte du test : 100,0\u00a0% (3 sur 3 passes)"};
}

void TestAlerts::aHostsAlertsShareOneNotification()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    NotificationService service;
    QVERIFY(service.start(bus->address()));
    AnswersCounted answers;
    AlertNotifier alerts(target, nullptr, QIcon(), paths);
    start(alerts, QStringLiteral("host.example"));
    QStringList made;
    for (const QString& step : steps) {
        passes(alerts, step);
        // Each step starts only after every earlier call has its answer, which fixes which updates
        // the service sees.
        QTRY_COMPARE(answers.waiting, 0);
    }
    for (const NotificationService::Call& call : service.calls)
        made << QStringLiteral("%1: %2 | %3").arg(call.replacesId).arg(call.summary, call.body.split('\n').last());
    QCOMPARE(made, calls);
}

void TestAlerts::singleCountsReadSingular_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("one loss") << "loss" << "-" << "host.example : 1 perte consécutive"
                              << "Passe 1, 14:05:10\nPerte du test : 100,0\u00a0% (1 sur 1 passe)";
    QTest::newRow("two losses") << "loss2" << "- -" << "host.example : 2 pertes consécutives"
                                << "Passes 1 à 2, 14:05:11\nPerte du test : 100,0\u00a0% (2 sur 2 passes)";
    QTest::newRow("one slow pass") << "slow" << "300" << "host.example : RTT >= 200 ms pendant 1 passe"
                                   << "Passe 1, 14:05:10\nPerte du test : 0,0\u00a0% (0 sur 1 passe)";
}

void TestAlerts::singleCountsReadSingular()
{
    QFETCH(QString, rule);
    QFETCH(QString, sequence);
    NotificationService service;
    QVERIFY(service.start(bus->address()));
    AlertSettings settings;
    // "loss" gives a rule of 1 loss and "loss2" a rule of 2 losses. "slow" turns the loss rule off
    // and fires on one pass at or above the default 200 ms.
    settings.lossRun = rule == QLatin1String("loss2") ? 2 : 1;
    settings.slowOn = rule == QLatin1String("slow");
    settings.lossRunOn = !settings.slowOn;
    settings.slowPasses = 1;
    writeAlertSettings(settings);
    AlertNotifier alerts(target, nullptr, QIcon(), paths);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, sequence);
    QTRY_COMPARE(service.calls.size(), 1);
    QTEST(service.calls[0].summary, "summary");
    QTEST(service.calls[0].body, "body");
}

void TestAlerts::withoutServiceTheTrayIconSaysIt()
{
    DialogRecorder dialogs;
    FakeTray tray;
    QWidget window;
    platform::TrayIcon icon(&window, QIcon(), QStringLiteral("Echomir"), nullptr, [] {});
    // Active: the window is hidden in the notification area, so the icon is already there for the
    // message.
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
    // The count is taken before the RTT part below, which changes the state again.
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

// The main window is on screen, so the icon is not in the notification area: the message places it
// there for the message's time. Without a notification area, only the state shows.
void TestAlerts::withoutServiceNorTrayOnlyTheStateShows()
{
    DialogRecorder dialogs;
    FakeTray tray;
    QWidget window;
    platform::TrayIcon icon(&window, QIcon(), QStringLiteral("Echomir"), nullptr, [] {});
    AlertNotifier alerts(target, &icon, QIcon(), paths);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, QStringLiteral("- - - -"));
    QTRY_COMPARE(tray.messages.size(), 1);
    QVERIFY(tray.messages[0].startsWith(QStringLiteral("critical: host.example : 3 pertes consécutives | ")));
    // The message puts the icon into the notification area for its own time.
    QCOMPARE(tray.iconsShown, 1);
    QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir - host.example : liaison coupée"));
    // Hidden in the notification area meanwhile, the window keeps the one icon there.
    icon.setActive(true);
    QCOMPARE(tray.iconsShown, 1);
    icon.setActive(false);
    QCOMPARE(tray.iconsShown, 0);

    // From here on the fake tray refuses the icon, as a desktop without a notification area does.
    tray.refuse = true;
    QSignalSpy states(&alerts, &AlertNotifier::stateChanged);
    passes(alerts, QStringLiteral("10 10 10"));
    // The second argument of the last state change is the tip, back to the bare program name after
    // the recovery.
    QCOMPARE(states.last().at(1).toString(), QStringLiteral("Echomir"));
    // The bus answers in order: once a later call has its answer, that of the notification is in too.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    QCoreApplication::processEvents();
    // The recovery added no message, since no service and no notification area took one.
    QCOMPARE(tray.messages.size(), 1);
    QVERIFY(dialogs.shown.isEmpty());
}

namespace {

// Keeps the sound commands; every one answers failure (0: done).
class SoundCommands : public platform::Mci {
public:
    SoundCommands() : override_(*this) {}
    std::uint32_t mciSendString(const QString& command) override
    {
        sent << command;
        // 0 means success; a test sets another code to make every command fail.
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
    // Even when every command fails with a missing device, all three commands are sent and no
    // dialog shows.
    QTest::newRow("no audio output: no error box") << "1" << true << platform::MCIERR_DEVICE_NOT_INSTALLED << played;
}

void TestAlerts::alertSoundPlaysWhenOnAndPresent()
{
    QFETCH(QString, sound);
    QFETCH(bool, fileThere);
    QFETCH(std::uint32_t, failure);
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), sound);
    QTemporaryDir folder;
    // alert.wav is looked for in ProgramFolder, here a temporary folder that is removed when the
    // test ends.
    const ProgramPaths program{folder.path() + QLatin1Char('/'), folder.path() + QStringLiteral("/logs/")};
    if (fileThere)
        QFile(program.ProgramFolder + QStringLiteral("alert.wav")).open(QIODevice::WriteOnly);
    SoundCommands mci;
    mci.failure = failure;
    DialogRecorder dialogs;
    AlertNotifier alerts(target, nullptr, QIcon(), program);
    start(alerts, QStringLiteral("host.example"));
    passes(alerts, QStringLiteral("10 - -"));
    // Two losses are fewer than the default 3, so no alert fires and no sound is sent.
    QVERIFY(mci.sent.isEmpty());
    passes(alerts, QStringLiteral("- -")); // the outage: one alert, one sound
    QTEST(mci.sent, "sent");
    QVERIFY(dialogs.shown.isEmpty());
}

QTEST_MAIN(TestAlerts)
#include "test_alerts.moc"
