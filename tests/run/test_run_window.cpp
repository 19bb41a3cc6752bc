#include "app/LiveChart.h"
#include "app/UnitMain.h"
#include "engine/Ping.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/IcmpLibrary.h"
#include "platform/Mci.h"
#include "records/Outage.h"
#include "records/RecordFile.h"
#include "support/TestFiles.h"
#include "records/RecordStats.h"
#include "records/UnitGraph.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/FakeClock.h"
#include "support/FakeEcho.h"
#include "support/MainForm.h"
#include "support/ProgramFileOverride.h"
#include "widgets/LossStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTest>
#include <QWindow>

#include <memory>

// The run driven through the real main window, with the echo engine, the clock, the sound device
// and the dialogs replaced by fakes.

// The folders this test hands the windows.
QString ProgramFolder;
QString LogsFolder;

namespace {

class FakeMci : public platform::Mci {
public:
    FakeMci() : override_(*this) {}
    std::uint32_t mciSendString(const QString& command) override
    {
        commands << command;
        folders << QDir::currentPath();
        return failure;
    }
    QString mciGetErrorString(std::uint32_t error, int bufferLength) override
    {
        return platform::mciErrorText(error).left(bufferLength - 1);
    }

    std::uint32_t failure = 0; // what every command answers
    QStringList commands;
    QStringList folders;       // the current folder when each command was sent

private:
    platform::Service<platform::Mci>::Override override_;
};

const QString Open = QStringLiteral("open waveaudio shareable");
const QString PlayStart = QStringLiteral("play \"start.wav\"");
const QString PlayStop = QStringLiteral("play \"stop.wav\"");
const QString Close = QStringLiteral("close waveaudio");
const QString Record = QStringLiteral("2003-12-25 (14,05,09).ecr");

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Where the pointer's moves that reach a window go.
class PointerMoves : public QObject {
public:
    explicit PointerMoves(QWindow* window) { window->installEventFilter(this); }
    QList<QPoint> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            at << static_cast<QMouseEvent*>(event)->position().toPoint();
        return false;
    }
};

// A program folder with its logs folder, the fakes, and the main window shown over them.
struct Station {
    explicit Station(const QString& sound = QStringLiteral("1"))
    {
        QDir(folder.path()).mkdir(QStringLiteral("logs"));
        QSettings(QStringLiteral("Ambrevo"), QStringLiteral("Echomir")).clear();
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("flag"), QStringLiteral("1"));
        if (!sound.isNull())
            WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), sound);
        winsock.hosts[QStringLiteral("host.example")] = QStringLiteral("192.0.2.10");
        winsock.names[QStringLiteral("192.0.2.10")] = QStringLiteral("host.example");
        QFile(programFolder() + QStringLiteral("host.dat")).open(QIODevice::WriteOnly);
        ProgramFolder = programFolder();
        LogsFolder = ProgramFolder + QStringLiteral("logs/");
        form = std::make_unique<TFormMain>(ProgramPaths{ProgramFolder, LogsFolder});
        ui = std::make_unique<MainForm>(*form);
        form->show();
        // Exposed, so that each repaint really paints.
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("the main window was never exposed");
        dialogs.shown.clear();
    }

    QString programFolder() const { return folder.path() + QLatin1Char('/'); }

    void start(const QString& host, const QString& passes = QStringLiteral("1"))
    {
        ui->HostEdit->setEditText(host);
        ui->SpinEdit->findChild<QLineEdit*>()->setText(passes);
        ui->PingButton->click();
        waitForRun();
    }

    // A run goes on from the event loop: until it is over, or waits for an answer to its name lookup.
    void waitForRun() const
    {
        const auto* run = form->findChild<RunController*>(QStringLiteral("Run"));
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!run->running() || ui->CancelButton->isEnabled(), 60000);
        QCoreApplication::processEvents();
    }

    QStringList memo() const { return ui->DisplayMemo->toPlainText().split(QLatin1Char('\n')); }

    QList<QStringList> rows() const
    {
        QList<QStringList> rows;
        const QAbstractItemModel* table = ui->ListView->model();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 5; ++column)
                cells << table->index(row, column).data().toString();
            rows << cells;
        }
        return rows;
    }

    QStringList hosts() const
    {
        QStringList items;
        for (int item = 0; item < ui->HostEdit->count(); ++item)
            items << ui->HostEdit->itemText(item);
        return items;
    }

    QByteArray record(const QString& name = Record) const
    {
        QByteArray bytes;
        platform::readWholeFile(LogsFolder + name, bytes);
        return bytes;
    }

    QByteArray hostFile() const
    {
        QByteArray bytes;
        platform::readWholeFile(ProgramFolder + QStringLiteral("host.dat"), bytes);
        return bytes;
    }

    // Ping ready, Cancel off; or the other way round while a lookup is pending.
    bool commandsReady() const
    {
        return ui->PingButton->isEnabled() && ui->mPing->isEnabled() && !ui->CancelButton->isEnabled()
            && !ui->mAnnuler->isEnabled();
    }
    bool commandsPending() const
    {
        return !ui->PingButton->isEnabled() && !ui->mPing->isEnabled() && ui->CancelButton->isEnabled()
            && ui->mAnnuler->isEnabled();
    }

    QTemporaryDir folder;
    FakeIcmpLibrary icmp;
    FakeWinSock winsock;
    FakeClock clock;
    FakeMci mci;
    DialogRecorder dialogs;
    std::unique_ptr<TFormMain> form;
    std::unique_ptr<MainForm> ui;
};

const QStringList NotFoundLines = {" Requête le: 25/12/2003 14:05:09", " Resolution host 'nowhere.example'",
                                   " Host inconnu 'nowhere.example'", ""};

} // namespace

class TestRunWindow : public QObject {
    Q_OBJECT

private slots:
    void testThreePassesThroughANameLookup()
    {
        Station station;
        station.icmp.script(FakeEchoOutcome::answered(12));
        station.icmp.script(FakeEchoOutcome::answered(11));
        station.icmp.script(FakeEchoOutcome::answered(13));
        PaintCounter memoPaints(station.ui->DisplayMemo->viewport());
        PaintCounter tablePaints(station.ui->ListView->viewport());
        QList<int> paintsAtSend;
        QList<QStringList> memoAtSend;
        bool queuedEventHandled = false;
        QList<bool> handledAtSend;
        station.icmp.duringSend = [&] {
            paintsAtSend << memoPaints.paints << tablePaints.paints;
            memoAtSend << station.memo();
            if (paintsAtSend.size() == 2)
                QMetaObject::invokeMethod(this, [&] { queuedEventHandled = true; }, Qt::QueuedConnection);
            handledAtSend << queuedEventHandled;
        };

        station.start(QStringLiteral("host.example"), QStringLiteral("3"));
        QVERIFY(station.commandsPending());
        QCOMPARE(station.memo(), QStringList{""});
        station.winsock.completeLookup();
        QTRY_VERIFY(station.commandsReady());
        // The run holds no event back: what was queued during pass 1 came before pass 2.
        QCOMPARE(handledAtSend, (QList<bool>{false, true, true}));

        const QStringList pass1 = {" Envoyé 56 Octets vers host.example (192.0.2.10)",
                                   " Reçu 56 Octets depuis 192.0.2.10 en 12 msecs", ""};
        const QStringList head = {" Requête le: 25/12/2003 14:05:09", " Resolution host 'host.example'",
                                  " Host 'host.example' est host.example"};
        const QStringList expected = head + pass1
            + QStringList{" Envoyé 56 Octets vers host.example (192.0.2.10)",
                          " Reçu 56 Octets depuis 192.0.2.10 en 11 msecs", "",
                          " Envoyé 56 Octets vers host.example (192.0.2.10)",
                          " Reçu 56 Octets depuis 192.0.2.10 en 13 msecs", ""};
        QCOMPARE(station.memo(), expected);
        // The sent line is on screen before the echo goes out; each pass painted memo and table anew.
        QCOMPARE(memoAtSend[0], head + pass1.first(1));
        for (int pass = 1; pass < 3; ++pass) {
            QVERIFY2(paintsAtSend[2 * pass] > paintsAtSend[2 * (pass - 1)], "memo not repainted");
            QVERIFY2(paintsAtSend[2 * pass + 1] > paintsAtSend[2 * (pass - 1) + 1], "table not repainted");
        }
        QCOMPARE(station.rows(), (QList<QStringList>{{"1", "host.example", "192.0.2.10", "56", "12 ms"},
                                                      {"2", "host.example", "192.0.2.10", "56", "11 ms"},
                                                      {"3", "host.example", "192.0.2.10", "56", "13 ms"},
                                                      {" ", " ", " ", " ", " "}}));
        QCOMPARE(station.record(), QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\nrtt1=12\r\nus1=12000\r\nrtt2=11\r\nus2=11000\r\n"
                                              "rtt3=13\r\nus3=13000\r\ndomaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n"));
        QCOMPARE(station.clock.sleeps, (QList<std::int32_t>{200, 200, 200}));
        // The reverse name is asked once, off this thread, for the host line, each sent line and row,
        // and "domaine".
        QCOMPARE(station.winsock.reverseLookupsStarted, 1);
        QCOMPARE(station.winsock.gethostbyaddrCalls, 0);
        QCOMPARE(station.icmp.sent.size(), 3);
        QCOMPARE(station.icmp.sent[0].addressText, QStringLiteral("192.0.2.10"));
        QCOMPARE(station.mci.commands, (QStringList{Open, PlayStart, Close, Open, PlayStop, Close}));
        for (const QString& folder : station.mci.folders)
            QCOMPARE(QDir(folder), QDir(station.folder.path()));
        QCOMPARE(station.hosts(), QStringList{"host.example"});
        QCOMPARE(station.hostFile(), QByteArray("host.example\r\n"));
        QVERIFY(station.dialogs.shown.isEmpty());
    }

    // Each line and row is painted on its own during the passes; what the screen shows must be what
    // painting the memo and table in full would show, once the memo scrolls and the table overflows.
    // A name of both families is pinged in the one the setting "protocole" chooses; its IPv6 address
    // stands wherever the dotted address stands, and everything else is as for IPv4.
    void testFamilySettingChoosesTheAddress_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::newRow("missing: automatic") << QString() << "192.0.2.10";
        QTest::newRow("automatic") << "0" << "192.0.2.10";
        QTest::newRow("IPv4") << "4" << "192.0.2.10";
        QTest::newRow("IPv6") << "6" << "2001:db8::10";
    }
    void testFamilySettingChoosesTheAddress()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        Station station;
        if (!setting.isNull())
            WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("protocole"), setting);
        station.winsock.hosts[QStringLiteral("host.example")] = QStringLiteral("192.0.2.10 2001:db8::10");
        station.winsock.names[QStringLiteral("2001:db8::10")] = QStringLiteral("host.example");
        station.icmp.script(FakeEchoOutcome::answered(12));
        station.icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT, 4000));
        station.start(QStringLiteral("host.example"), QStringLiteral("2"));
        station.winsock.completeLookup();
        QTRY_VERIFY(station.commandsReady());

        QCOMPARE(station.memo(),
                 (QStringList{" Requête le: 25/12/2003 14:05:09", " Resolution host 'host.example'",
                              " Host 'host.example' est host.example",
                              " Envoyé 56 Octets vers host.example (" + address + ")",
                              " Reçu 56 Octets depuis " + address + " en 12 msecs", "",
                              " Envoyé 56 Octets vers host.example (" + address + ")",
                              " Ne peut pas pinguer le host (" + address + ") : Request timed out. Status = 11010", ""}));
        QCOMPARE(station.rows(), (QList<QStringList>{{"1", "host.example", address, "56", "12 ms"},
                                                      {"2", "host.example", address, "56", "4000 ms"},
                                                      {" ", " ", " ", " ", " "}}));
        QCOMPARE(station.record(), "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=2\r\nrtt1=12\r\nus1=12000\r\nrtt2=4000\r\n"
                                   "status2=11010\r\ndebut2=2003-12-25T14:05:09.000Z\r\nfin2=2003-12-25T14:05:09.000Z\r\n"
                                   "domaine=host.example\r\nip=" + address.toLatin1() +
                                   "\r\noctets=56\r\n");
        QCOMPARE(station.icmp.sent.size(), 2);
        QCOMPARE(station.icmp.sent[0].addressText, address);
    }

    void testScreenDuringARunShowsEveryLineAndRow()
    {
        Station station;
        const auto onScreen = [&](QWidget* viewport) {
            const QPoint at = viewport->mapTo(station.form.get(), QPoint(0, 0));
            return station.form->screen()
                ->grabWindow(station.form->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto painted = [](QWidget* viewport) {
            return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        int sends = 0;
        int mismatches = 0;
        station.clock.duringSleep = [&] {
            // The run is between two of its events: the window paints what is pending first.
            QCoreApplication::processEvents();
            ++sends;
            for (QWidget* viewport : {station.ui->DisplayMemo->viewport(), station.ui->ListView->viewport()})
                if (onScreen(viewport) != painted(viewport))
                    ++mismatches;
        };
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("40"));
        QCOMPARE(sends, 40);
        QCOMPARE(mismatches, 0);
        QVERIFY(station.ui->DisplayMemo->verticalScrollBar()->value() > 0);
        QVERIFY(station.ui->ListView->verticalScrollBar()->maximum() > 0);
    }

    void testNoPassesStillRecordsTheRun_data()
    {
        QTest::addColumn<QString>("passes");
        QTest::addColumn<QByteArray>("nb");
        QTest::newRow("zero") << "0" << QByteArray("0");
        QTest::newRow("negative") << "-2" << QByteArray("-2");
        QTest::newRow("not a number") << "abc" << QByteArray("0");
    }

    void testNoPassesStillRecordsTheRun()
    {
        QFETCH(QString, passes);
        QFETCH(QByteArray, nb);
        Station station;
        station.start(QStringLiteral("192.0.2.10"), passes);
        // Dotted text: the whole run happened inside the click.
        QVERIFY(station.commandsReady());
        QCOMPARE(station.memo(), (QStringList{" Requête le: 25/12/2003 14:05:09", " Resolution host '192.0.2.10'",
                                              " Host '192.0.2.10' est host.example"}));
        QCOMPARE(station.rows(), (QList<QStringList>{{" ", " ", " ", " ", " "}}));
        QVERIFY(station.icmp.sent.isEmpty());
        QVERIFY(station.clock.sleeps.isEmpty());
        QCOMPARE(station.record(), "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=" + nb
                                       + "\r\ndomaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n");
        QCOMPARE(station.mci.commands, (QStringList{Open, PlayStart, Close, Open, PlayStop, Close}));
        QCOMPARE(station.hosts(), QStringList{"192.0.2.10"});
    }

    void testLookupThatFindsNothing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("name not found") << false;
        QTest::newRow("cancelled while pending") << true;
    }

    void testLookupThatFindsNothing()
    {
        QFETCH(bool, cancel);
        Station station;
        station.start(QStringLiteral("nowhere.example"));
        QVERIFY(station.commandsPending());
        if (cancel) {
            station.ui->CancelButton->click();
            QVERIFY(station.commandsReady()); // inside the click
        } else {
            station.winsock.completeLookup();
            QTRY_VERIFY(station.commandsReady());
        }
        QCOMPARE(station.memo(), NotFoundLines);
        QVERIFY(station.rows().isEmpty());
        QVERIFY(QDir(LogsFolder).isEmpty());
        QVERIFY(station.hosts().isEmpty());
        QCOMPARE(station.mci.commands, (QStringList{Open, PlayStart, Close}));
        // Cancel with nothing pending does nothing.
        station.ui->CancelButton->setEnabled(true);
        station.ui->CancelButton->click();
        QCOMPARE(station.memo(), NotFoundLines);
    }

    void testEnterWhilePendingStartsOneRunForTheNewText()
    {
        Station station;
        station.winsock.hosts[QStringLiteral("other.example")] = QStringLiteral("192.0.2.20");
        station.start(QStringLiteral("host.example"));
        const std::uintptr_t first = station.winsock.pendingLookups().value(0);
        station.winsock.completeLookup(first); // its completion is queued already
        station.ui->HostEdit->setEditText(QStringLiteral("other.example"));
        QTest::keyClick(station.ui->HostEdit, Qt::Key_Return); // Enter works though Ping is disabled
        QVERIFY(station.commandsPending());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(station.memo(), QStringList{""}); // the first lookup ended without a line
        station.winsock.completeLookup();
        QTRY_VERIFY(station.commandsReady());
        QCOMPARE(station.memo().mid(0, 3), (QStringList{" Requête le: 25/12/2003 14:05:09",
                                                        " Resolution host 'other.example'", " Host 'other.example' est "}));
        QCOMPARE(station.memo().size(), 6);
        QCOMPARE(station.icmp.sent.size(), 1);
        QCOMPARE(station.icmp.sent[0].addressText, QStringLiteral("192.0.2.20"));
    }

    void testHostTextEditedWhilePending()
    {
        Station station;
        station.start(QStringLiteral("host.example"));
        station.ui->HostEdit->setEditText(QStringLiteral("edited"));
        station.winsock.completeLookup();
        QTRY_VERIFY(station.commandsReady());
        // Lines and history take the text as it is now; the echoes go where the lookup pointed.
        QCOMPARE(station.memo().mid(1, 3), (QStringList{" Resolution host 'edited'", " Host 'edited' est host.example",
                                                        " Envoyé 56 Octets vers host.example (192.0.2.10)"}));
        QCOMPARE(station.icmp.sent[0].addressText, QStringLiteral("192.0.2.10"));
        QCOMPARE(station.hosts(), QStringList{"edited"});
    }

    void testHistoryComparesWholeTextWithCase_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("Ping button") << false;
        QTest::newRow("Enter in the host box") << true;
    }

    void testHistoryComparesWholeTextWithCase()
    {
        QFETCH(bool, byEnter);
        Station station;
        station.ui->HostEdit->addItems({QStringLiteral("Example.com"), QStringLiteral("192.0.2.1")});
        station.winsock.hosts[QStringLiteral("example.com")] = QStringLiteral("192.0.2.30");
        for (int run = 0; run < 2; ++run) {
            if (byEnter) {
                station.ui->HostEdit->setEditText(QStringLiteral("example.com"));
                QTest::keyClick(station.ui->HostEdit, Qt::Key_Return);
            } else {
                station.start(QStringLiteral("example.com"));
            }
            station.winsock.completeLookup();
            QTRY_COMPARE(station.rows().size(), 2 * (run + 1));
        }
        // The box keeps the text as typed: no list item of other letter case takes its place.
        QCOMPARE(station.ui->HostEdit->currentText(), QStringLiteral("example.com"));
        QCOMPARE(station.memo().count(QStringLiteral(" Resolution host 'example.com'")), 2);
        QCOMPARE(station.hosts(), (QStringList{"Example.com", "192.0.2.1", "example.com"}));
        QCOMPARE(station.hostFile(), QByteArray("Example.com\r\n192.0.2.1\r\nexample.com\r\n"));
    }

    // Two runs within one second: each its own record, so that nothing of the first (its status value,
    // its later passes) passes for the second's.
    void testTwoRunsInOneSecondHaveARecordEach()
    {
        Station station;
        station.icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        station.icmp.script(FakeEchoOutcome::answered(40));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("1"));
        QCOMPARE(station.record(), QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\nrtt1=0\r\nstatus1=11010\r\n"
                                              "debut1=2003-12-25T14:05:09.000Z\r\nrtt2=0\r\nus2=0\r\nfin1=2003-12-25T14:05:09.000Z\r\n"
                                              "rtt3=0\r\nus3=0\r\ndomaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n"));
        QCOMPARE(station.record(QStringLiteral("2003-12-25 (14,05,09,2).ecr")),
                 QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=1\r\nrtt1=40\r\nus1=40000\r\ndomaine=host.example\r\n"
                            "ip=192.0.2.10\r\noctets=56\r\n"));
        QCOMPARE(QDir(LogsFolder).entryList(QDir::Files, QDir::Name),
                 (QStringList{Record, QStringLiteral("2003-12-25 (14,05,09,2).ecr")}));
    }

    // A continuous run makes passes until Stop, whatever the passes box says, and ends as every run:
    // closing row, stop sound, host history. Its record names the host before the first pass and the
    // passes made at the end; the graph window shows it whole. The choice is kept in the settings.
    void testContinuousRunUntilStopped()
    {
        Station station;
        QWindow* window = station.form->windowHandle();
        auto* continuous = station.form->findChild<QCheckBox*>(QStringLiteral("CheckContinu"));
        continuous->click();
        QCOMPARE(ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("continu")), QStringLiteral("1"));
        auto* stop = station.form->findChild<QToolButton*>(QStringLiteral("StopButton"));
        const QPoint stopButton = stop->mapTo(station.form.get(), stop->rect().center());
        for (const std::uint32_t milliseconds : {12, 11, 13})
            station.icmp.script(FakeEchoOutcome::answered(milliseconds));
        QList<bool> stopEnabled;
        station.icmp.duringSend = [&] {
            stopEnabled << stop->isEnabled();
            if (station.icmp.sent.size() == 3)
                QTest::mouseClick(window, Qt::LeftButton, {}, stopButton); // the echo wait of pass 3
        };
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("1"));
        QCOMPARE(station.icmp.sent.size(), 3);
        QCOMPARE(stopEnabled, (QList<bool>{true, true, true}));
        QVERIFY(!stop->isEnabled());
        QCOMPARE(station.memo().mid(9), (QStringList{" Envoyé 56 Octets vers host.example (192.0.2.10)"}));
        QCOMPARE(station.rows(), (QList<QStringList>{{"1", "host.example", "192.0.2.10", "56", "12 ms"},
                                                      {"2", "host.example", "192.0.2.10", "56", "11 ms"},
                                                      {" ", " ", " ", " ", " "}}));
        QCOMPARE(station.record(), QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\ncontinu=1\r\n"
                                              "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n"
                                              "rtt1=12\r\nus1=12000\r\nrtt2=11\r\nus2=11000\r\nnb=2\r\n"));
        QCOMPARE(station.mci.commands, (QStringList{Open, PlayStart, Close, Open, PlayStop, Close}));
        QCOMPARE(station.hostFile(), QByteArray("192.0.2.10\r\n"));

        TFormGraph graph;
        FormGraph = &graph;
        GraphFile = LogsFolder + Record;
        graph.show();
        QCOMPARE(graph.findChild<QAbstractItemView*>(QStringLiteral("ListView"))->model()->rowCount(), 2);
        QVERIFY(graph.findChild<QLabel*>(QStringLiteral("LabelFigures"))
                    ->text()
                    .startsWith(QStringLiteral("Envoyés\u00a0:\u00a02   Reçus\u00a0:\u00a02   Perte\u00a0:\u00a00,0\u00a0%")));
        graph.hide();
        FormGraph = nullptr;
    }

    // Stop in a run of five passes, through the button or the menu item's shortcut: during the echo
    // wait of pass 2, that pass has no row and no value; during the pause after pass 2, the pass is
    // whole. The record says how many passes were made, and the next run starts as usual.
    void testStopInAFixedRun_data()
    {
        QTest::addColumn<bool>("duringPause");
        QTest::addColumn<bool>("byShortcut");
        QTest::addColumn<int>("passesMade");
        QTest::newRow("echo wait, button") << false << false << 1;
        QTest::newRow("pause, button") << true << false << 2;
        QTest::newRow("pause, shortcut") << true << true << 2;
    }

    void testStopInAFixedRun()
    {
        QFETCH(bool, duringPause);
        QFETCH(bool, byShortcut);
        QFETCH(int, passesMade);
        Station station;
        QWindow* window = station.form->windowHandle();
        station.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* stop = station.form->findChild<QToolButton*>(QStringLiteral("StopButton"));
        const QPoint stopButton = stop->mapTo(station.form.get(), stop->rect().center());
        const auto pressStop = [&] {
            if (byShortcut)
                QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
            else
                QTest::mouseClick(window, Qt::LeftButton, {}, stopButton);
        };
        for (const std::uint32_t milliseconds : {12, 11, 13})
            station.icmp.script(FakeEchoOutcome::answered(milliseconds));
        (duringPause ? station.clock.duringSleep : station.icmp.duringSend) = [&] {
            if ((duringPause ? station.clock.sleeps.size() : station.icmp.sent.size()) == 2)
                pressStop();
        };
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("5"));
        QCOMPARE(station.icmp.sent.size(), 2);
        QCOMPARE(station.rows().size(), passesMade + 1);
        QCOMPARE(station.rows().last(), (QStringList{" ", " ", " ", " ", " "}));
        QByteArray passes = "rtt1=12\r\nus1=12000\r\n";
        if (passesMade == 2)
            passes += "rtt2=11\r\nus2=11000\r\n";
        QCOMPARE(station.record(), "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=5\r\n" + passes + "faites="
                                       + QByteArray::number(passesMade)
                                       + "\r\ndomaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n");
        QVERIFY(station.commandsReady());
        QVERIFY(!stop->isEnabled());

        station.clock.duringSleep = nullptr;
        station.icmp.duringSend = nullptr;
        station.clock.moment = station.clock.moment.addSecs(1);
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("2"));
        QCOMPARE(station.icmp.sent.size(), 4);
        QVERIFY(station.record(QStringLiteral("2003-12-25 (14,05,10).ecr")).contains("nb=2\r\nrtt1=13\r\nus1=13000\r\nrtt2=0\r\nus2=0\r\ndomaine="));
    }

    void testLongRunEndsWithTheTableScrolledDown()
    {
        Station station;
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("60"));
        const QScrollBar* bar = station.ui->ListView->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void testRunAtMidnight()
    {
        Station station;
        station.clock.moment = QDateTime(QDate(2004, 1, 2), QTime(0, 0, 0));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("0"));
        QCOMPARE(station.memo().first(), QStringLiteral(" Requête le: 02/01/2004"));
        QCOMPARE(station.record(QStringLiteral("2004-01-02 (00,00,00).ecr")).split('\r').value(1),
                 QByteArray("\ndate=02/01/2004"));
    }

    void testFailedEchoGetsItsLineRowAndValue()
    {
        Station station;
        station.icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT, 7));
        station.icmp.script(FakeEchoOutcome::answered(5));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("2"));
        QCOMPARE(station.memo().mid(3, 6),
                 (QStringList{" Envoyé 56 Octets vers host.example (192.0.2.10)",
                              " Ne peut pas pinguer le host (192.0.2.10) : Request timed out. Status = 11010", "",
                              " Envoyé 56 Octets vers host.example (192.0.2.10)",
                              " Reçu 56 Octets depuis 192.0.2.10 en 5 msecs", ""}));
        QCOMPARE(station.rows().value(0), (QStringList{"1", "host.example", "192.0.2.10", "56", "7 ms"}));
        // The lost pass keeps its status code right after its round-trip time, then the outage it starts
        // its clock time, and the answer that ends it the outage's end; its row shows the loss in the loss
        // colour with the status text; the answered pass is as it always was.
        const QByteArray at = outageTimeText(station.clock.moment).toLatin1();
        QCOMPARE(station.record(), "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=2\r\nrtt1=7\r\nstatus1=11010\r\ndebut1="
                                       + at + "\r\nrtt2=5\r\nus2=5000\r\nfin1=" + at + "\r\ndomaine=host.example\r\n"
                                       + "ip=192.0.2.10\r\noctets=56\r\n");
        const QAbstractItemModel* table = station.ui->ListView->model();
        for (int column = 0; column < 5; ++column) {
            QCOMPARE(table->index(0, column).data(Qt::ForegroundRole).value<QColor>(), LossColor);
            QCOMPARE(table->index(0, column).data(Qt::ToolTipRole).toString(), QStringLiteral("Request timed out"));
            QVERIFY(!table->index(1, column).data(Qt::ForegroundRole).isValid());
            QVERIFY(!table->index(1, column).data(Qt::ToolTipRole).isValid());
        }
    }

    // An outage still going on when the run ends is closed before the run's last values; a second
    // one has keys of its own.
    void testRunEndingDuringAnOutageRecordsItsEnd()
    {
        Station station;
        for (const bool lost : {true, false, true, true}) {
            station.icmp.script(lost ? FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT, 0)
                                     : FakeEchoOutcome::answered(5));
        }
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("4"));
        const QByteArray at = outageTimeText(station.clock.moment).toLatin1();
        QCOMPARE(station.record(), "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=4\r\nrtt1=0\r\nstatus1=11010\r\n"
                                   "debut1=" + at + "\r\nrtt2=5\r\nus2=5000\r\nfin1=" + at + "\r\nrtt3=0\r\nstatus3=11010\r\ndebut3=" + at
                                       + "\r\nrtt4=0\r\nstatus4=11010\r\nfin3=" + at
                                       + "\r\ndomaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n");
        QVERIFY(station.dialogs.shown.isEmpty());
    }

    // The memo makes a pass's lines, and the table its row, from the store of passes: the text must be
    // what the run wrote, whoever reads it: the widgets, the clipboard, or a screen reader stepping
    // line by line through the memo and cell by cell through the table.
    void testMemoAndTableReadAsTheRunWroteThem()
    {
        Station station;
        station.icmp.script(FakeEchoOutcome::answered(12));
        station.icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT, 7));
        station.icmp.script(FakeEchoOutcome::answered(1234));
        station.icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_DEST_HOST_UNREACHABLE));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("1"));

        const QStringList head = {" Requête le: 25/12/2003 14:05:09", " Resolution host '192.0.2.10'",
                                  " Host '192.0.2.10' est host.example"};
        const QString sent = QStringLiteral(" Envoyé 56 Octets vers host.example (192.0.2.10)");
        const QStringList lines = head
            + QStringList{sent, " Reçu 56 Octets depuis 192.0.2.10 en 12 msecs", "",
                          sent, " Ne peut pas pinguer le host (192.0.2.10) : Request timed out. Status = 11010", "",
                          sent, " Reçu 56 Octets depuis 192.0.2.10 en 1234 msecs", ""}
            + head
            + QStringList{sent,
                          " Ne peut pas pinguer le host (192.0.2.10) : Destination host unreachable. Status = 11003",
                          ""};
        const QString text = lines.join(QLatin1Char('\n'));
        const QList<QStringList> rows = {{"1", "host.example", "192.0.2.10", "56", "12 ms"},
                                         {"2", "host.example", "192.0.2.10", "56", "7 ms"},
                                         {"3", "host.example", "192.0.2.10", "56", "1234 ms"},
                                         {" ", " ", " ", " ", " "},
                                         {"1", "host.example", "192.0.2.10", "56", "0 ms"},
                                         {" ", " ", " ", " ", " "}};

        QCOMPARE(station.ui->DisplayMemo->toPlainText(), text);
        QCOMPARE(station.ui->DisplayMemo->lines().keptLineCount(), 2 * head.size()); // the rest made from the store
        QCOMPARE(station.rows(), rows);

        station.ui->DisplayMemo->setFocus();
        QTest::keySequence(station.ui->DisplayMemo, QKeySequence::SelectAll);
        QTest::keySequence(station.ui->DisplayMemo, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        QAccessibleTextInterface* memo =
            QAccessible::queryAccessibleInterface(station.ui->DisplayMemo)->textInterface();
        QVERIFY(memo);
        QCOMPARE(memo->characterCount(), int(text.size()));
        QCOMPARE(memo->text(0, memo->characterCount()), text);
        // Each line from its first character on, with its line end.
        int offset = 0;
        for (qsizetype line = 0; line < lines.size(); ++line) {
            int start = -1;
            int end = -1;
            const QString read = memo->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(read, lines[line] + (line + 1 < lines.size() ? "\n" : ""));
            QCOMPARE(start, offset);
            offset = end;
        }

        QAccessibleTableInterface* table =
            QAccessible::queryAccessibleInterface(station.ui->ListView)->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), int(rows.size()));
        for (int row = 0; row < rows.size(); ++row)
            for (int column = 0; column < 5; ++column)
                QCOMPARE(table->cellAt(row, column)->text(QAccessible::Name), rows[row][column]);
    }

    // The table lays out only the rows in sight: a click and the keys still reach the row they aim at,
    // and a click below the last row selects none.
    void testTableRowsChosenByMouseAndKeys()
    {
        Station station;
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        QAbstractItemView* table = station.ui->ListView;
        const auto selectedRows = [&] {
            QList<int> rows;
            for (const QModelIndex& index : table->selectionModel()->selectedRows())
                rows << index.row();
            return rows;
        };
        const QAbstractItemModel* rows = table->model();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(rows->index(1, 2)).center());
        QCOMPARE(selectedRows(), QList<int>{1});
        QCOMPARE(table->indexAt(table->visualRect(rows->index(2, 4)).center()), rows->index(2, 4));
        QTest::keyClick(table, Qt::Key_End);
        QCOMPARE(selectedRows(), QList<int>{3}); // the closing row
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(selectedRows(), QList<int>{2});
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(rows->index(3, 0)).bottomLeft() + QPoint(5, 20));
        QCOMPARE(selectedRows(), QList<int>{});
    }

    // The live chart takes each pass as the table does, with the figures the record gives the graph
    // window; the next run starts it afresh.
    void testPassesReachTheLiveChart()
    {
        Station station;
        station.icmp.script(FakeEchoOutcome::answered(12));
        station.icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT, 7));
        station.icmp.script(FakeEchoOutcome::answered(14));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        const auto* chart = station.form->findChild<LiveChart*>(QStringLiteral("LiveGraph"));
        QCOMPARE(chart->figures().line(), RecordStats::of(RecordValues::read(LogsFolder + Record), 3).line());
        QCOMPARE(chart->figures().sent, 3);

        station.icmp.script(FakeEchoOutcome::answered(30));
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("1"));
        QCOMPARE(chart->figures().sent, 1);
        QCOMPARE(chart->figures().maxMs, 30.0);
    }

    void testMissingLogsFolderStopsAfterTheHostLine()
    {
        Station station;
        QVERIFY(QDir(LogsFolder).removeRecursively());
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        QCOMPARE(station.dialogs.shown,
                 QStringList{"error: Impossible d'écrire dans " + LogsFolder + Record + "."});
        QCOMPARE(station.memo().size(), 3);
        QCOMPARE(station.memo().last(), QStringLiteral(" Host '192.0.2.10' est host.example"));
        QVERIFY(station.rows().isEmpty());
        QVERIFY(station.icmp.sent.isEmpty());
        QVERIFY(station.commandsReady());
        QCOMPARE(station.mci.commands, (QStringList{Open, PlayStart, Close})); // no stop sound
        QVERIFY(station.hosts().isEmpty());
        QVERIFY(!QDir(LogsFolder).exists());
    }

    void testHostListThatCannotBeSavedEndsTheRunLast()
    {
        Station station;
        const QString hostFile = ProgramFolder + QStringLiteral("host.dat");
        QVERIFY(QFile::remove(hostFile));
        QVERIFY(QDir().mkdir(hostFile)); // a folder where the file should be
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("2"));
        QCOMPARE(station.dialogs.shown.size(), 1);
        QVERIFY2(station.dialogs.shown[0].startsWith("error: Impossible de créer le fichier \"" + hostFile + "\". "),
                 qPrintable(station.dialogs.shown[0]));
        // Everything else of the run was done; the new item stays in the list.
        QVERIFY(station.record().endsWith("octets=56\r\n"));
        QCOMPARE(station.rows().size(), 3);
        QCOMPARE(station.mci.commands.mid(3), (QStringList{Open, PlayStop, Close}));
        QCOMPARE(station.hosts(), QStringList{"192.0.2.10"});
        QVERIFY(station.commandsReady());
    }

    void testSounds_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<std::uint32_t>("failure");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("off") << "0" << 0u << QStringList{} << 0;
        QTest::newRow("missing setting") << QString() << 0u << QStringList{} << 0;
        QTest::newRow("not exactly 1") << " 1" << 0u << QStringList{} << 0;
        QTest::newRow("device fails") << "1" << platform::MCIERR_DEVICE_NOT_INSTALLED
                                      << QStringList{Open, PlayStart, Close, Open, PlayStop, Close} << 6;
    }

    void testSounds()
    {
        QFETCH(QString, sound);
        QFETCH(std::uint32_t, failure);
        QFETCH(QStringList, commands);
        QFETCH(int, dialogs);
        Station station(sound);
        station.mci.failure = failure;
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("2"));
        QCOMPARE(station.mci.commands, commands);
        const QString text = "dialog: " + platform::mciErrorText(failure);
        QCOMPARE(station.dialogs.shown, QStringList(dialogs, text));
        QVERIFY(station.record().endsWith("octets=56\r\n")); // the run went on to its end
    }

    // With the real sound interpreter and no audio output: the program's first sound says so in one
    // dialog; its later sounds, in this run and the next, say nothing, and the runs go on to their end.
    void testNoAudioOutputIsSaidOncePerStart()
    {
        Station station;
        for (const char* sound : {"start.wav", "stop.wav"})
            QVERIFY(QFile::copy(QStringLiteral(ECHOMIR_SOUNDS_DIR "/") + QLatin1String(sound),
                                station.programFolder() + QLatin1String(sound)));
        ProgramFileOverride program(station.programFolder() + QStringLiteral("echomir")); // no sound module there
        const std::unique_ptr<platform::Mci> interpreter = platform::newMciInterpreter();
        const platform::Service<platform::Mci>::Override atProgramStart(*interpreter);
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("2"));
        QCOMPARE(station.dialogs.shown,
                 QStringList{"dialog: " + platform::mciErrorText(platform::MCIERR_DEVICE_NOT_INSTALLED)});
        QVERIFY(station.record().endsWith("octets=56\r\n"));
        QCOMPARE(station.rows().size(), 3);
        station.clock.moment = station.clock.moment.addSecs(1);
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("1"));
        QCOMPARE(station.dialogs.shown.size(), 1);
        QVERIFY(station.record(QStringLiteral("2003-12-25 (14,05,10).ecr")).endsWith("octets=56\r\n"));
    }

    void testUnusualHostTexts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("resolvable");
        QTest::addColumn<bool>("found");
        const QString longName = QString(10000, QLatin1Char('a'));
        const QString controls = QStringLiteral("a\x01\x07\x1b[2Jb\tc");
        const QString idn = QStringLiteral("bücher.exemple.fr");
        const QString blanks = QStringLiteral("   ");
        // A host entry of 10,000 characters cannot fit the lookup's buffer: the lookup fails.
        QTest::newRow("10,000 characters, resolvable") << longName << true << false;
        QTest::newRow("control characters, resolvable") << controls << true << true;
        QTest::newRow("control characters, unknown") << controls << false << false;
        QTest::newRow("IDN, resolvable") << idn << true << true;
        QTest::newRow("IDN, unknown") << idn << false << false;
        QTest::newRow("blanks are not empty") << blanks << false << false;
        QTest::newRow("line break, resolvable") << QStringLiteral("host\r\nexample\u2028") << true << true;
        QTest::newRow("C1 control, unknown") << QStringLiteral("192.0.2.10\u0085") << false << false;
    }

    void testUnusualHostTexts()
    {
        QFETCH(QString, host);
        QFETCH(bool, resolvable);
        QFETCH(bool, found);
        // A control character or a line break never reaches a memo line, the lookup or host.dat as it
        // is: each shows as U+FFFD, written "?" in the code page.
        const QString shown = platform::visibleText(host);
        Station station;
        if (resolvable)
            station.winsock.hosts[shown] = QStringLiteral("192.0.2.10");
        station.start(host);
        QCOMPARE(station.winsock.lookedUpNames, QStringList{shown});
        station.winsock.completeLookup();
        QTRY_VERIFY(station.commandsReady());
        QCOMPARE(station.memo().value(1), " Resolution host '" + shown + "'");
        QCOMPARE(station.memo().value(2), (found ? " Host '" : " Host inconnu '") + shown
                                              + (found ? "' est host.example" : "'"));
        QVERIFY(station.dialogs.shown.isEmpty());
        QCOMPARE(station.rows().size(), found ? 2 : 0);
        QCOMPARE(station.hosts(), found ? QStringList{shown} : QStringList{});
        QCOMPARE(station.hostFile(), found ? platform::toAnsi(shown) + "\r\n" : QByteArray());
        QCOMPARE(QDir(LogsFolder).entryList(QDir::Files), found ? QStringList{Record} : QStringList{});
    }

    // Two copies of the program on one folder: a run saves the hosts the other saved meanwhile, then
    // its own that are not among them, then the new host.
    void testHistoryKeepsWhatAnotherCopySaved()
    {
        Station station;
        station.ui->HostEdit->addItems({QStringLiteral("mine.example"), QStringLiteral("both.example")});
        writeFile(ProgramFolder + QStringLiteral("host.dat"), "other.example\r\nboth.example\r\n");
        station.start(QStringLiteral("192.0.2.10"));
        QCOMPARE(station.hostFile(), QByteArray("other.example\r\nboth.example\r\nmine.example\r\n192.0.2.10\r\n"));
        QCOMPARE(station.hosts(), (QStringList{"other.example", "both.example", "mine.example", "192.0.2.10"}));
    }

    // Where this user may open no echo socket at all, the box says why and what to do, in French,
    // after the engine's own text.
    void testWithoutAnEchoRequesterTheRunCommandsStayOff_data()
    {
        QTest::addColumn<quint32>("createError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no handle") << quint32(platform::IpStatus::IP_GENERAL_FAILURE)
                                   << QStringLiteral("error: Unable to get ping handle.");
        QTest::newRow("no socket allowed")
            << platform::ICMP_ACCESS_DENIED
            << QStringLiteral("error: Unable to get ping handle.\n\n"
                              "Ni le socket ICMP sans privilège ni le socket brut n'ont pu être ouverts : le réglage "
                              "net.ipv4.ping_group_range du système ne compte pas votre groupe parmi ceux qui peuvent "
                              "pinguer.\n\n"
                              "La page d'aide « Lancer un ping » explique ce réglage. Pour l'ouvrir à tous les groupes, "
                              "en administrateur :\n"
                              "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"");
    }
    void testWithoutAnEchoRequesterTheRunCommandsStayOff()
    {
        QFETCH(quint32, createError);
        QFETCH(QString, shown);
        FakeIcmpLibrary icmp;
        icmp.createFails = true;
        icmp.createError = createError;
        FakeWinSock winsock;
        DialogRecorder dialogs;
        TFormMain form(programPaths());
        const auto ui = std::make_unique<MainForm>(form);
        QCOMPARE(dialogs.shown, QStringList{shown});
        for (const bool enabled : {ui->PingButton->isEnabled(), ui->mPing->isEnabled(),
                                   ui->CancelButton->isEnabled(), ui->mAnnuler->isEnabled()})
            QVERIFY(!enabled);
        ui->HostEdit->setEditText(QStringLiteral("192.0.2.10"));
        QTest::keyClick(ui->HostEdit, Qt::Key_Return); // Enter still reaches the handler
        QVERIFY(ui->DisplayMemo->toPlainText().isEmpty());
        QVERIFY(icmp.sent.isEmpty());
    }

    // During the passes what the run does not take is off, not held: a digit typed into the host box
    // changes nothing, a click on Ping starts nothing, and nothing of either comes after the run.
    void testInputDuringThePassesTakesEffectAfterThem()
    {
        Station station;
        QWindow* window = station.form->windowHandle();
        station.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        station.ui->HostEdit->setFocus();
        const QPoint pingButton = station.ui->PingButton->mapTo(station.form.get(), station.ui->PingButton->rect().center());
        QStringList hostTextAtSend;
        station.icmp.duringSend = [&] {
            hostTextAtSend << station.ui->HostEdit->currentText();
            if (station.icmp.sent.size() == 2) {
                for (const int x : {10, 20, 30})
                    QTest::mouseMove(window, QPoint(x, 100));
                QTest::keyClick(window, Qt::Key_2);
                QTest::mouseClick(window, Qt::LeftButton, {}, pingButton);
            }
        };
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        QCOMPARE(station.icmp.sent.size(), 3);
        QCOMPARE(hostTextAtSend, (QStringList{"192.0.2.10", "192.0.2.10", "192.0.2.10"}));
        QCOMPARE(station.rows().size(), 4);
        QCOMPARE(station.hostFile(), QByteArray("192.0.2.10\r\n"));

        QTest::qWait(50);
        QCOMPARE(station.icmp.sent.size(), 3);
        QCOMPARE(station.ui->HostEdit->currentText(), QStringLiteral("192.0.2.10"));
        QVERIFY(station.commandsReady());
    }

    // The live chart's own input goes through during the passes (a click gives it the focus, its keys
    // reach it), while input for anything else still waits for the end of the run.
    void testLiveChartTakesItsInputDuringThePasses()
    {
        Station station;
        station.form->findChild<QAction*>(QStringLiteral("mGraphiqueendirect"))->trigger();
        QWindow* window = station.form->windowHandle();
        station.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* chart = station.form->findChild<LiveChart*>(QStringLiteral("LiveGraph"));
        QTRY_VERIFY(chart->height() > 0);
        station.ui->HostEdit->setFocus();
        const QPoint onChart = chart->mapTo(station.form.get(), chart->rect().center());
        const QPoint pingButton = station.ui->PingButton->mapTo(station.form.get(), station.ui->PingButton->rect().center());
        QWidget* focusAfterClick = nullptr;
        QWidget* focusAfterTab = nullptr;
        station.icmp.duringSend = [&] {
            if (station.icmp.sent.size() != 2)
                return;
            QTest::mouseClick(window, Qt::LeftButton, {}, onChart);
            focusAfterClick = QApplication::focusWidget();
            QTest::keyClick(window, Qt::Key_Tab);
            focusAfterTab = QApplication::focusWidget();
            QTest::mouseClick(window, Qt::LeftButton, {}, pingButton);
        };
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        QCOMPARE(station.icmp.sent.size(), 3);
        QCOMPARE(focusAfterClick, chart);
        QVERIFY(focusAfterTab && focusAfterTab != chart);
        QTest::qWait(50);
        QCOMPARE(station.icmp.sent.size(), 3); // the click on Ping was refused, and comes to nothing later
    }

    // During a continuous run the window takes its input at once: the Fichier menu opens, and its
    // Arrêter stops the run, which then ends as every stopped run does.
    void testMenuOpensAndStopsAContinuousRun()
    {
        Station station;
        station.form->findChild<QCheckBox*>(QStringLiteral("CheckContinu"))->click();
        QMenuBar* bar = station.form->menuBar();
        auto* fichier = station.form->findChild<QMenu*>(QStringLiteral("mFichier"));
        auto* arreter = station.form->findChild<QAction*>(QStringLiteral("mArreter"));
        QWidget* openDuringRun = nullptr;
        station.clock.duringSleep = [&] {
            if (station.clock.sleeps.size() != 3)
                return;
            // From the event loop, as the user's clicks come: between two steps of the run.
            QTimer::singleShot(0, bar, [&] {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fichier->menuAction()).center());
                QTimer::singleShot(0, fichier, [&] {
                    openDuringRun = QApplication::activePopupWidget();
                    QTest::mouseClick(fichier, Qt::LeftButton, {}, fichier->actionGeometry(arreter).center());
                });
            });
        };
        station.start(QStringLiteral("192.0.2.10"));
        QCOMPARE(openDuringRun, fichier);
        const int passesMade = int(station.rows().size()) - 1;
        QVERIFY(passesMade >= 3);
        QVERIFY(station.record().endsWith("\r\nnb=" + QByteArray::number(passesMade) + "\r\n"));
        QCOMPARE(station.rows().last(), (QStringList{" ", " ", " ", " ", " "}));
        QVERIFY(!arreter->isEnabled());
        QVERIFY(station.commandsReady());
    }

    // During a continuous run Ping is off: neither its button, its menu item nor Enter in the host box
    // starts anything, then or after Stop; the run has its one record.
    void testPingIsRefusedDuringARunAndNothingReplays()
    {
        Station station;
        station.form->findChild<QCheckBox*>(QStringLiteral("CheckContinu"))->click();
        QWindow* window = station.form->windowHandle();
        station.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QPoint pingButton = station.ui->PingButton->mapTo(station.form.get(), station.ui->PingButton->rect().center());
        auto* stop = station.form->findChild<QToolButton*>(QStringLiteral("StopButton"));
        const QPoint stopButton = stop->mapTo(station.form.get(), stop->rect().center());
        QList<bool> pingEnabled;
        station.clock.duringSleep = [&] {
            if (station.clock.sleeps.size() == 2) {
                pingEnabled << station.ui->PingButton->isEnabled() << station.ui->mPing->isEnabled()
                            << station.ui->mEffacerlesresultats->isEnabled();
                QTest::mouseClick(window, Qt::LeftButton, {}, pingButton);
                station.ui->mPing->trigger();
                QTest::keyClick(station.ui->HostEdit, Qt::Key_Return);
            } else if (station.clock.sleeps.size() == 4) {
                QTest::mouseClick(window, Qt::LeftButton, {}, stopButton);
            }
        };
        station.start(QStringLiteral("192.0.2.10"));
        QCOMPARE(pingEnabled, (QList<bool>{false, false, false}));
        QCOMPARE(station.icmp.sent.size(), 4);
        QTest::qWait(50);
        QCOMPARE(station.icmp.sent.size(), 4);
        QCOMPARE(QDir(LogsFolder).entryList(QDir::Files), QStringList{Record});
        QVERIFY(station.commandsReady());
        QVERIFY(station.ui->mEffacerlesresultats->isEnabled());
    }

    // A pass that cannot be sent, after a run to another host, is a failed pass that says why, never
    // the other host's reply: its failure line, its row and its value with a status.
    void testUnsendablePassAfterAnotherHost_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("broadcast") << QStringLiteral("255.255.255.255");
        QTest::newRow("this network") << QStringLiteral("0.0.0.0");
    }
    void testUnsendablePassAfterAnotherHost()
    {
        QFETCH(QString, target);
        Station station;
        station.icmp.script(FakeEchoOutcome::answered(51));
        station.start(QStringLiteral("192.0.2.10"));
        QCOMPARE(station.rows().first().last(), QStringLiteral("51 ms"));
        station.clock.moment = station.clock.moment.addSecs(1);
        // The broadcast address reads as no address: it is looked up as a name, which finds it.
        station.winsock.hosts[target] = target;
        station.winsock.asyncMode = FakeWinSock::AsyncMode::Immediate;
        station.start(target);
        QTRY_VERIFY(station.commandsReady());
        QCOMPARE(station.icmp.sent.size(), 1);
        QCOMPARE(station.memo().mid(station.memo().size() - 2),
                 (QStringList{" Ne peut pas pinguer le host (" + target + ") : Bad Destination. Status = 11018", ""}));
        QCOMPARE(station.rows().at(station.rows().size() - 2), (QStringList{"1", "", target, "56", "0 ms"}));
        const QByteArray record = station.record(QStringLiteral("2003-12-25 (14,05,10).ecr"));
        QVERIFY2(record.contains("\r\nrtt1=0\r\nstatus1=11018\r\n"), record.constData());
    }

    // A request to close the window during pass k ends the run after that pass and the program with
    // it: the record holds what was written so far, and nothing of the run's end follows.
    void testCloseRequestEndsTheRunAfterTheCurrentPass_data()
    {
        QTest::addColumn<int>("closedDuringPass");
        QTest::addColumn<bool>("fromTrayMenu"); // Quitter, which the desktop's tray brings as no window input
        QTest::addColumn<QByteArray>("passValues");
        QTest::newRow("first of three") << 1 << false << QByteArray("rtt1=11\r\nus1=11000\r\n");
        QTest::newRow("last of three") << 3 << false << QByteArray("rtt1=11\r\nus1=11000\r\nrtt2=12\r\nus2=12000\r\nrtt3=13\r\nus3=13000\r\n");
        QTest::newRow("tray menu, second of three") << 2 << true << QByteArray("rtt1=11\r\nus1=11000\r\nrtt2=12\r\nus2=12000\r\n");
    }

    void testCloseRequestEndsTheRunAfterTheCurrentPass()
    {
        QFETCH(int, closedDuringPass);
        QFETCH(bool, fromTrayMenu);
        QFETCH(QByteArray, passValues);
        Station station;
        for (const std::uint32_t milliseconds : {11, 12, 13})
            station.icmp.script(FakeEchoOutcome::answered(milliseconds));
        QWindow* window = station.form->windowHandle();
        const QPoint pingButton = station.ui->PingButton->mapTo(station.form.get(), station.ui->PingButton->rect().center());
        station.icmp.duringSend = [&] {
            if (station.icmp.sent.size() == closedDuringPass) {
                // A click first: input held before the close request is dropped with the program.
                QTest::mouseClick(window, Qt::LeftButton, {}, pingButton);
                if (fromTrayMenu) {
                    station.ui->pQuitter->trigger();
                } else {
                    QCloseEvent close; // what the desktop's close request becomes
                    QCoreApplication::sendEvent(window, &close);
                }
            }
        };
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        QVERIFY(!station.form->isVisible());
        QCOMPARE(station.icmp.sent.size(), closedDuringPass);
        QCOMPARE(station.rows().size(), closedDuringPass); // no closing row
        QCOMPARE(station.record(), "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\n" + passValues);
        QCOMPARE(ReadIniString(LogsFolder + Record, RecordSection, QStringLiteral("octets")), QStringLiteral("0"));
        QCOMPARE(station.mci.commands, (QStringList{Open, PlayStart, Close})); // no stop sound
        QVERIFY(station.hostFile().isEmpty());
        QTest::qWait(50);
        QCOMPARE(station.icmp.sent.size(), closedDuringPass);
    }

    // A dialog that is open while the passes run (modal, so that the run could wait for its answer)
    // takes its input at once, while the main window's waits.
    void testModalDialogTakesInputDuringThePasses()
    {
        Station station;
        QDialog dialog(station.form.get());
        auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
        int dialogClicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++dialogClicks; });
        dialog.setModal(true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<int> clicksAtSend;
        station.icmp.duringSend = [&] {
            if (station.icmp.sent.size() == 1)
                QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
            clicksAtSend << dialogClicks;
        };
        station.ui->HostEdit->setEditText(QStringLiteral("192.0.2.10"));
        station.ui->SpinEdit->setValue(2);
        station.form->PingButtonClick(); // the window itself is blocked by the dialog
        station.waitForRun();
        QCOMPARE(clicksAtSend, (QList<int>{1, 1}));
    }

    // While the reverse name is awaited, the window handles its events and takes the user's input, but
    // Ping is off; Cancel's button and shortcut end the run as a cancelled lookup; a close request ends the
    // program with nothing run.
    void testWhileTheReverseNameIsAwaited_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel clicked") << "click";
        QTest::newRow("Cancel's shortcut") << "shortcut";
        QTest::newRow("close request") << "close";
    }

    void testWhileTheReverseNameIsAwaited()
    {
        QFETCH(QString, how);
        Station station;
        station.winsock.reverseMode = FakeWinSock::AsyncMode::Pending;
        QWindow* window = station.form->windowHandle();
        station.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QPoint pingButton = station.ui->PingButton->mapTo(station.form.get(), station.ui->PingButton->rect().center());
        const QPoint cancelButton =
            station.ui->CancelButton->mapTo(station.form.get(), station.ui->CancelButton->rect().center());
        bool pendingMeanwhile = false;
        QTimer::singleShot(0, [&] {
            pendingMeanwhile = station.commandsPending() && station.winsock.pendingLookups().size() == 1;
            QTest::mouseClick(window, Qt::LeftButton, {}, pingButton); // refused: Ping is off meanwhile
            if (how == QLatin1String("click")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, cancelButton);
            } else if (how == QLatin1String("shortcut")) {
                QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier);
            } else {
                QCloseEvent close;
                QCoreApplication::sendEvent(window, &close);
            }
        });
        station.start(QStringLiteral("192.0.2.10"), QStringLiteral("3"));
        QVERIFY(pendingMeanwhile); // the event came while the name was awaited
        QVERIFY(station.winsock.pendingLookups().isEmpty());
        QVERIFY(station.icmp.sent.isEmpty());
        QVERIFY(QDir(LogsFolder).isEmpty());
        if (how == QLatin1String("close")) {
            QVERIFY(!station.form->isVisible());
            QCOMPARE(station.memo(), QStringList{""});
            QVERIFY(station.mci.commands.isEmpty());
            return;
        }
        QCOMPARE(station.memo(), (QStringList{" Requête le: 25/12/2003 14:05:09", " Resolution host '192.0.2.10'",
                                              " Host inconnu '192.0.2.10'", ""}));
        QVERIFY(station.commandsReady());
        // The click on Ping was refused while the name was awaited: nothing follows the run.
        station.winsock.reverseMode = FakeWinSock::AsyncMode::Immediate;
        QTest::qWait(50);
        QVERIFY(station.icmp.sent.isEmpty());
    }

    void testClosingWhileLookupPendingRunsNothing()
    {
        Station station;
        station.start(QStringLiteral("host.example"));
        QPointer<TFormMain> form = station.form.get();
        station.form.reset();
        QVERIFY(form.isNull());
        QVERIFY(station.mci.commands.isEmpty());
        QVERIFY(station.dialogs.shown.isEmpty());
        QVERIFY(station.winsock.pendingLookups().isEmpty());
        QVERIFY(QDir(LogsFolder).isEmpty());
    }
};

QTEST_MAIN(TestRunWindow)
#include "test_run_window.moc"
