#include "app/LiveChart.h"
#include "app/UnitMain.h"
#include "platform/FileSystem.h"
#include "records/Outage.h"
#include "records/RecordFile.h"
#include "records/RecordStats.h"
#include "records/TrendChart.h"
#include "records/UnitGraph.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/MainForm.h"
#include "support/NetHarness.h"
#include "support/NotificationService.h"
#include "support/PrivateBus.h"
#include "widgets/LossStyle.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <optional>

// A main window over a program folder of its own (logs/ and an empty host.dat), with sounds off and
// the first-run rule already applied so that showing the window keeps them off; shown, its dialogs
// recorded from then on.
struct NetworkWindow {
    NetworkWindow()
        : ProgramFolder(preparedProgramFolder(folder)), LogsFolder(ProgramFolder + QStringLiteral("logs/")),
          form(ProgramPaths{ProgramFolder, LogsFolder})
    {
        form.show();
        ui = std::make_unique<MainForm>(form);
        dialogs.shown.clear();
    }

    static QString preparedProgramFolder(const QTemporaryDir& folder)
    {
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("flag"), QStringLiteral("1"));
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), QStringLiteral("0"));
        QDir(folder.path()).mkdir(QStringLiteral("logs"));
        const QString programFolder = folder.path() + QLatin1Char('/');
        QFile(programFolder + QStringLiteral("host.dat")).open(QIODevice::WriteOnly);
        return programFolder;
    }

    QTemporaryDir folder;
    DialogRecorder dialogs;
    const QString ProgramFolder;
    const QString LogsFolder;
    TFormMain form;
    std::unique_ptr<MainForm> ui;
};

// A whole run with the real echo engine, resolver and clock, against the test host of the harness:
// from the Ping command to the record file and the host history.
class TestRunNetwork : public QObject {
    Q_OBJECT

private slots:
    // The notifications of every run go to a session bus of this test's own.
    void initTestCase()
    {
        bus.emplace();
        if (bus->available())
            bus->becomeSessionBus();
    }

    // The test host stops answering for four passes: one notification when the outage starts and one
    // when the link is back, both reaching the notification service on the session bus, and the
    // outage's clock times in the record.
    void testOutageAndRecoveryReachTheNotificationService()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        QVERIFY2(bus->available(), qPrintable(bus->whyNot()));
        NotificationService service;
        QVERIFY(service.start(bus->address()));
        NetworkWindow window;
        QVERIFY(QDir(window.LogsFolder).exists());
        TFormMain& form = window.form;
        const std::unique_ptr<MainForm>& ui = window.ui;
        DialogRecorder& dialogs = window.dialogs;
        const QString& LogsFolder = window.LogsFolder;

        // Passes 3 to 6 get no answer: the behaviour changes as each row comes, before the next echo.
        QObject::connect(ui->ListView->model(), &QAbstractItemModel::rowsInserted, &form, [&](const QModelIndex&, int, int last) {
            if (last + 1 == 2)
                hosts.setBehaviour({.answer = ResponderBehaviour::Answer::Drop});
            else if (last + 1 == 6)
                hosts.setBehaviour({});
        });
        const QString name = QString::fromLatin1(TestHosts::HostName);
        ui->HostEdit->setEditText(name);
        ui->SpinEdit->findChild<QLineEdit*>()->setText(QStringLiteral("10"));
        ui->PingButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui->PingButton->isEnabled(), 60000);
        // Calls from one connection arrive in order: once the service has answered a later one, no
        // notification of the run is still on its way.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                                          QStringLiteral("/org/freedesktop/Notifications"),
                                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                                          QStringLiteral("GetCapabilities")),
                                           QDBus::BlockWithGui);
        QCOMPARE(service.calls.size(), 2);

        const NotificationService::Call& outage = service.calls[0];
        QCOMPARE(outage.appName, QStringLiteral("Echomir"));
        QCOMPARE(outage.summary, name + QStringLiteral(" : 3 pertes consécutives"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Passes 3 à 5, \\d\\d:\\d\\d:\\d\\d\nPerte du test : 60,0\u00a0% \\(3 sur 5 passes\\)$"))
                     .match(outage.body).hasMatch(),
                 qPrintable(outage.body));
        QCOMPARE(urgencyOf(outage), 2);
        const NotificationService::Call& recovery = service.calls[1];
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral(" : rétabli après 1\\d s$"))
                     .match(recovery.summary).hasMatch(),
                 qPrintable(recovery.summary));
        QVERIFY2(recovery.body.startsWith(QStringLiteral("Passes 3 à 9, ")) && recovery.body.endsWith(QStringLiteral("(4 sur 9 passes)")),
                 qPrintable(recovery.body));
        QCOMPARE(urgencyOf(recovery), 1);
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(QLatin1Char('\n'))));

        // The record holds the outage's clock times, 4 timeouts and more apart.
        const QStringList records = QDir(LogsFolder).entryList({RecordFilePattern}, QDir::Files);
        QCOMPARE(records.size(), 1);
        const std::vector<Outage> outages = findOutages(RecordValues::read(LogsFolder + records[0]), 10);
        QCOMPARE(outages.size(), std::size_t(1));
        QCOMPARE(outages[0].firstPass, 3);
        QCOMPARE(outages[0].lastPass, 6);
        QVERIFY(outages[0].durationMs().value_or(0) >= 4 * 4000);
    }

    // The loopback answers within microseconds: the live chart's figures show them as the kernel stamps
    // them, while the table's rows and the record's rtt values keep their whole milliseconds, the
    // record holding the finer time under a key of its own.
    void testLoopbackFiguresToTheMicrosecond()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        NetworkWindow window;
        const std::unique_ptr<MainForm>& ui = window.ui;
        ui->HostEdit->setEditText(QStringLiteral("127.0.0.1"));
        ui->SpinEdit->findChild<QLineEdit*>()->setText(QStringLiteral("3"));
        ui->PingButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui->PingButton->isEnabled(), 30000);

        const RecordStats figures = window.form.findChild<LiveChart*>(QStringLiteral("LiveGraph"))->figures();
        QCOMPARE(figures.received, 3);
        QVERIFY(figures.fine);
        QVERIFY2(figures.line().contains(QStringLiteral("Min\u00a0:\u00a00,")), qPrintable(figures.line()));
        const QStringList records = QDir(window.LogsFolder).entryList({RecordFilePattern}, QDir::Files);
        QCOMPARE(records.size(), 1);
        const RecordValues record = RecordValues::read(window.LogsFolder + records[0]);
        for (const char* pass : {"1", "2", "3"}) {
            const QString rtt = record.value(QStringLiteral("rtt") + QLatin1String(pass));
            const QString us = record.value(QStringLiteral("us") + QLatin1String(pass));
            QVERIFY2(!us.isEmpty() && rtt == QString::number(us.toLongLong() / 1000), qPrintable(rtt + QLatin1Char('/') + us));
        }
        QCOMPARE(ui->ListView->model()->index(0, 4).data().toString(), record.value(QStringLiteral("rtt1")) + QStringLiteral(" ms"));
    }

    void testPassesAgainstANamedHost_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("dropEvery");
        QTest::newRow("answers late") << 30 << 0;
        QTest::newRow("every second echo lost") << 0 << 2;
    }

    void testPassesAgainstANamedHost()
    {
        QFETCH(int, delayMs);
        QFETCH(int, dropEvery);
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        hosts.setBehaviour({.delayMs = delayMs, .dropEvery = dropEvery});
        NetworkWindow window;
        QVERIFY(QDir(window.LogsFolder).exists());
        const std::unique_ptr<MainForm>& ui = window.ui;
        DialogRecorder& dialogs = window.dialogs;
        const QString& ProgramFolder = window.ProgramFolder;
        const QString& LogsFolder = window.LogsFolder;

        constexpr int Passes = 4;
        const auto lost = [&](int pass) { return dropEvery > 0 && pass % dropEvery == 0; }; // pass from 1
        const QString name = QString::fromLatin1(TestHosts::HostName);
        const QString address = QString::fromLatin1(TestHosts::HostAddress);
        ui->HostEdit->setEditText(name);
        ui->SpinEdit->findChild<QLineEdit*>()->setText(QString::number(Passes));
        ui->PingButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui->PingButton->isEnabled(), 30000);

        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(QLatin1Char('\n'))));
        const QStringList memo = ui->DisplayMemo->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(memo.size(), 3 + Passes * 3);
        QVERIFY(QRegularExpression(QStringLiteral("^ Requête le: \\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?$"))
                    .match(memo[0]).hasMatch());
        QCOMPARE(memo[1], " Resolution host '" + name + "'");
        QCOMPARE(memo[2], " Host '" + name + "' est " + name);
        const QRegularExpression received(" Reçu 56 Octets depuis " + QRegularExpression::escape(address)
                                          + " en (\\d+) msecs");
        QStringList roundTripTimes;
        for (int pass = 1; pass <= Passes; ++pass) {
            const int at = 3 * pass;
            QCOMPARE(memo[at], " Envoyé 56 Octets vers " + name + " (" + address + ")");
            if (lost(pass)) {
                QCOMPARE(memo[at + 1], " Ne peut pas pinguer le host (" + address
                                           + ") : Request timed out. Status = 11010");
                roundTripTimes << QStringLiteral("0");
            } else {
                const QRegularExpressionMatch match = received.match(memo[at + 1]);
                QVERIFY2(match.hasMatch(), qPrintable(memo[at + 1]));
                roundTripTimes << match.captured(1);
            }
            QCOMPARE(memo[at + 2], QString());
        }

        // Every row keeps its texts; a lost pass's row shows in the loss colour, with its status text.
        const QAbstractItemModel* table = ui->ListView->model();
        QCOMPARE(table->rowCount(), Passes + 1);
        for (int pass = 1; pass <= Passes; ++pass) {
            const auto cell = [&](int column, int role = Qt::DisplayRole) {
                return table->index(pass - 1, column).data(role);
            };
            QCOMPARE((QStringList{cell(0).toString(), cell(1).toString(), cell(2).toString(), cell(3).toString(),
                                  cell(4).toString()}),
                     (QStringList{QString::number(pass), name, address, "56", roundTripTimes[pass - 1] + " ms"}));
            QCOMPARE(cell(4, Qt::ForegroundRole), lost(pass) ? QVariant(LossColor) : QVariant());
            QCOMPARE(cell(0, Qt::ToolTipRole), lost(pass) ? QVariant(QStringLiteral("Request timed out")) : QVariant());
        }

        // A lost pass adds its status right after its round-trip time and, as the start of an outage,
        // its clock time; the answer that follows, the outage's end (each time read as "<time>" here).
        // Nothing else differs.
        QStringList expected = {"[Passes]", "nb=" + QString::number(Passes)};
        for (int pass = 1; pass <= Passes; ++pass) {
            expected << "rtt" + QString::number(pass) + "=" + roundTripTimes[pass - 1];
            if (!lost(pass))
                expected << "us" + QString::number(pass) + "=<us>";
            if (lost(pass))
                expected << "status" + QString::number(pass) + "=11010" << "debut" + QString::number(pass) + "=<time>";
            else if (pass > 1 && lost(pass - 1))
                expected << "fin" + QString::number(pass - 1) + "=<time>";
        }
        if (lost(Passes))
            expected << "fin" + QString::number(Passes) + "=<time>";
        expected << "domaine=" + name << "ip=" + address << "octets=56";
        const QStringList records = QDir(LogsFolder).entryList({RecordFilePattern}, QDir::Files);
        QCOMPARE(records.size(), 1);
        QByteArray bytes;
        QCOMPARE(platform::readWholeFile(LogsFolder + records[0], bytes), 0);
        QVERIFY(bytes.endsWith("\r\n"));
        QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        QVERIFY(lines.value(1).startsWith("date="));
        lines.removeAt(1);
        for (QString& line : lines) {
            // The time in µs, which the ms before it are the whole part of.
            if (line.startsWith(QLatin1String("us"))) {
                const QString previous = lines.value(lines.indexOf(line) - 1);
                QCOMPARE(QString::number(line.section(QLatin1Char('='), 1).toLongLong() / 1000),
                         previous.section(QLatin1Char('='), 1));
                line = line.section(QLatin1Char('='), 0, 0) + QStringLiteral("=<us>");
            }
            if (line.startsWith(QLatin1String("debut")) || line.startsWith(QLatin1String("fin"))) {
                QVERIFY2(outageTime(line.section(QLatin1Char('='), 1)).has_value(), qPrintable(line));
                line = line.section(QLatin1Char('='), 0, 0) + QStringLiteral("=<time>");
            }
        }
        QCOMPARE(lines, expected);
        checkGraphWindow(LogsFolder + records[0], Passes, lost);
        QCOMPARE(ui->HostEdit->itemText(ui->HostEdit->count() - 1), name);
        QByteArray hostFile;
        QCOMPARE(platform::readWholeFile(ProgramFolder + QStringLiteral("host.dat"), hostFile), 0);
        QCOMPARE(hostFile, name.toLatin1() + "\r\n");
    }

    // A name server that never answers: the address's name is asked once, off the user-interface thread,
    // which goes on handling its events meanwhile; the run then goes on without a name.
    void testResolverThatNeverAnswers()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        hosts.setResolver(TestHosts::SilentResolverAddress);
        NetworkWindow window;
        QVERIFY(QDir(window.LogsFolder).exists());
        const std::unique_ptr<MainForm>& ui = window.ui;
        DialogRecorder& dialogs = window.dialogs;
        const QString& LogsFolder = window.LogsFolder;

        // Ticks while the name is awaited (nothing in the memo yet) and while the passes run.
        int ticksAwaitingName = 0;
        int ticksDuringPasses = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout,
                         [&] { ++(ui->DisplayMemo->toPlainText().isEmpty() ? ticksAwaitingName : ticksDuringPasses); });
        ticks.start(20);
        constexpr int Passes = 5;
        const QString address = QString::fromLatin1(TestHosts::UnnamedAddress);
        ui->HostEdit->setEditText(address);
        ui->SpinEdit->setValue(Passes);
        ui->PingButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui->PingButton->isEnabled(), 60000);
        ticks.stop();

        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(QLatin1Char('\n'))));
        QVERIFY(ticksAwaitingName > 0);
        QVERIFY(ticksDuringPasses > 0);
        const QStringList memo = ui->DisplayMemo->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(memo.value(2), " Host '" + address + "' est ");
        QCOMPARE(memo.value(3), " Envoyé 56 Octets vers  (" + address + ")");
        QCOMPARE(ui->ListView->model()->rowCount(), Passes + 1);
        QCOMPARE(ui->ListView->model()->index(0, 1).data().toString(), QString());
        const QStringList records = QDir(LogsFolder).entryList({RecordFilePattern}, QDir::Files);
        QCOMPARE(records.size(), 1);
        QCOMPARE(ReadIniString(LogsFolder + records[0], RecordSection, QStringLiteral("domaine")), QString());
        QCOMPARE(ReadIniString(LogsFolder + records[0], RecordSection, QStringLiteral("rtt5")).isEmpty(), false);
    }

private:
    std::optional<PrivateBus> bus;

    // The record in the graph window: its figures count the lost passes, and its chart marks each one.
    template <class Lost>
    static void checkGraphWindow(const QString& record, int passes, Lost lost)
    {
        int lostPasses = 0;
        for (int pass = 1; pass <= passes; ++pass)
            lostPasses += lost(pass) ? 1 : 0;
        TFormGraph graph;
        FormGraph = &graph;
        GraphFile = record;
        graph.show();
        const QString figures = graph.findChild<QLabel*>(QStringLiteral("LabelFigures"))->text();
        const QString loss = QString::number(100.0 * lostPasses / passes, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
        QVERIFY2(figures.startsWith(QStringLiteral("Envoyés\u00a0:\u00a0%1   Reçus\u00a0:\u00a0%2   Perte\u00a0:\u00a0%3\u00a0%")
                                        .arg(passes)
                                        .arg(passes - lostPasses)
                                        .arg(loss)),
                 qPrintable(figures));
        const TrendChart* chart = graph.findChild<TrendChart*>(QStringLiteral("Trend"));
        for (int pass = 1; pass <= passes; ++pass)
            QCOMPARE(chart->isLost(pass - 1), lost(pass));
        graph.hide();
        FormGraph = nullptr;
    }
};

ECHOMIR_TEST_HOSTS_MAIN(TestRunNetwork)
#include "test_run_network.moc"
