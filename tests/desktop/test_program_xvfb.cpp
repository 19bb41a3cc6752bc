// The whole program from outside: the built program, started from a copy of its program folder on a
// real X server (Xvfb), pings 127.0.0.1 typed into its host box with the keyboard, writes host.dat and
// a record, and ends on Ctrl+Q; and during long runs it answers the desktop's liveness checks, takes the
// user's input after each run, and ends within a pass on the desktop's close request.

#include "records/RecordFile.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int WaitMs = 30000; // generous: a loaded machine must not fail the test
// The Ping button's middle in the main window: right of the passes box, in the toolbar's middle row.
const char* const PingButtonX = "390";
const char* const PingButtonY = "42";

QString runTool(const QStringList& arguments, const QProcessEnvironment& environment)
{
    return runTool(arguments, environment, WaitMs);
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program folder as installed (the program, its sounds and help, an empty logs folder and an empty
// host history), the settings of a user who has turned the sounds off (a test machine has no sound
// card), and the program started from another folder: it finds its files beside itself.
class InstalledProgram {
public:
    bool start(QProcessEnvironment environment, const QStringList& arguments = {})
    {
        const QString built = qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QLatin1Char('/');
        for (const char* name : {"echomir", "start.wav", "stop.wav", "Echomr.chm", "host.dat"})
            if (!QFile::copy(built + name, folder.filePath(name)))
                return false;
        QFile settings(home.filePath("Ambrevo/Echomir.conf"));
        if (!QDir(folder.path()).mkdir("logs") || !QDir(home.path()).mkpath("Ambrevo")
            || !settings.open(QIODevice::WriteOnly))
            return false;
        settings.write("[General]\nflag=1\nsound=0\ngraph=1\n");
        settings.close();
        environment.insert("XDG_CONFIG_HOME", home.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(elsewhere.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(folder.filePath("echomir"), arguments);
        return process.waitForStarted(WaitMs);
    }

    QByteArray hostFile() const { return fileContents(folder.filePath("host.dat")); }
    QStringList records() const { return QDir(folder.filePath("logs")).entryList({"*.ecr"}, QDir::Files, QDir::Name); }
    QString recordPath(const QString& name) const { return folder.filePath("logs/" + name); }

    QTemporaryDir folder;
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QProcess process;
};

// The rtt values a record holds, counted from its lines.
int passesIn(const QByteArray& record)
{
    return int(record.count("\r\nrtt"));
}

// The desktop's side: the liveness check (_NET_WM_PING) and the close request (WM_DELETE_WINDOW) that a
// window manager sends to a window as WM_PROTOCOLS client messages. The window answers a liveness
// check by sending it back to the root window, where this connection watches for it.
class Desktop {
public:
    explicit Desktop(const QString& display) : connection_(xcb_connect(qPrintable(display), nullptr))
    {
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
    }
    ~Desktop() { xcb_disconnect(connection_); }

    bool connected() const { return root_ != 0 && ping_ != 0; }

    // Sends liveness check number `serial`; true when its answer comes back within waitMs.
    bool ping(xcb_window_t window, std::uint32_t serial, int waitMs)
    {
        send(window, ping_, serial);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE && message->type == protocols_
                    && message->data.data32[0] == ping_ && message->data.data32[1] == serial)
                    return true;
            }
            const qint64 leftMs = waitMs - waited.elapsed();
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            if (leftMs <= 0 || ::poll(&readable, 1, int(leftMs)) < 0 || xcb_connection_has_error(connection_))
                return false;
        }
    }

    void requestClose(xcb_window_t window) { send(window, deleteWindow_, XCB_CURRENT_TIME); }

private:
    xcb_atom_t atom(const char* name)
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : 0;
    }

    // The timestamp field carries the liveness check's serial, which the answer brings back.
    void send(xcb_window_t window, xcb_atom_t protocol, std::uint32_t timestamp)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = protocol;
        message.data.data32[1] = timestamp;
        message.data.data32[2] = window;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t ping_ = 0;
    xcb_atom_t deleteWindow_ = 0;
};

} // namespace

class TestProgramXvfb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("Xvfb or xdotool is not installed: the program was not tried on a real X server");

        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.waitForStarted(WaitMs));
        QVERIFY(xvfb.waitForReadyRead(WaitMs));
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        environment.insert("DISPLAY", display);
        environment.remove("QT_QPA_PLATFORM");
    }

    void cleanupTestCase()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(WaitMs);
        }
    }

    void pingLoopbackFromTheHostBox()
    {
        InstalledProgram program;
        QVERIFY(program.start(environment));
        // The build lays out an empty history, so that the first showing has a file to load.
        QCOMPARE(QFileInfo(program.folder.filePath("host.dat")).size(), 0);
        const QString window = mainWindow();
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        runTool({"xdotool", "windowfocus", "--sync", window}, environment);
        runTool({"xdotool", "type", "--delay", "20", "127.0.0.1"}, environment);
        runTool({"xdotool", "key", "Return"}, environment);

        QTRY_VERIFY_WITH_TIMEOUT(program.hostFile() == "127.0.0.1\r\n", WaitMs);
        const QStringList records = program.records();
        QCOMPARE(records.size(), 1);
        const QByteArray record = fileContents(program.recordPath(records.first()));
        QVERIFY2(record.startsWith("[Passes]\r\ndate=") && record.contains("\r\nnb=1\r\nrtt1=")
                     && record.endsWith("\r\nip=127.0.0.1\r\noctets=56\r\n"),
                 record.constData());

        runTool({"xdotool", "key", "--window", window, "ctrl+q"}, environment);
        QVERIFY2(program.process.waitForFinished(WaitMs), "the program did not end on Ctrl+Q");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

    // Runs of 40 passes while the desktop checks every 0.5 s that the window is alive, as a window
    // manager does: every check is answered within 0.5 s. A digit typed into the host box and a click
    // on Ping during the first run take effect after it, and start a second run for the new text. A
    // close request during a third run ends the program within a pass, the record cut short.
    void longRunsStayAliveAndEndOnCloseRequest()
    {
        InstalledProgram program;
        QVERIFY(program.start(environment));
        const QString window = mainWindow();
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        Desktop desktop(display);
        QVERIFY(desktop.connected());
        const xcb_window_t windowId = window.toUInt();
        runTool({"xdotool", "windowfocus", "--sync", window}, environment);
        // The host, then the passes box (the next control), and back to the host box to start.
        runTool({"xdotool", "type", "--delay", "20", "127.0.0.1"}, environment);
        runTool({"xdotool", "key", "Tab", "ctrl+a"}, environment);
        runTool({"xdotool", "type", "--delay", "20", "40"}, environment);
        runTool({"xdotool", "key", "shift+Tab", "Return"}, environment);

        std::uint32_t checks = 0;
        QList<std::uint32_t> unanswered;
        // Checks every 0.5 s until `done`; false when it never came.
        const auto checkUntil = [&](const std::function<bool()>& done, const std::function<void()>& everyThirdCheck = {}) {
            QElapsedTimer waited;
            waited.start();
            while (!done()) {
                if (waited.elapsed() > WaitMs)
                    return false;
                QElapsedTimer interval;
                interval.start();
                ++checks;
                if (!desktop.ping(windowId, checks, 500))
                    unanswered << checks;
                if (everyThirdCheck && checks % 3 == 0)
                    everyThirdCheck();
                QTest::qSleep(int(std::max<qint64>(0, 500 - interval.elapsed())));
            }
            return true;
        };

        // The first run: input comes during it.
        bool inputSent = false;
        QVERIFY(checkUntil([&] { return !program.hostFile().isEmpty(); },
                           [&] {
                               if (inputSent)
                                   return;
                               inputSent = true;
                               // Back in the host box, the text is selected: the digit goes after it.
                               runTool({"xdotool", "key", "End", "2"}, environment);
                               runTool({"xdotool", "mousemove", "--window", window, PingButtonX, PingButtonY, "click", "1"},
                                       environment);
                           }));
        QVERIFY(inputSent);
        QVERIFY2(checks >= 10, "the first run was over before the desktop could check it");
        // The host box still held the text of the run when it ended...
        QCOMPARE(program.hostFile(), QByteArray("127.0.0.1\r\n"));
        const QByteArray first = fileContents(program.recordPath(program.records().first()));
        QCOMPARE(passesIn(first), 40);
        QVERIFY2(first.endsWith("\r\nip=127.0.0.1\r\noctets=56\r\n"), first.constData());
        // ...and the digit and the click, refused during the run, make nothing after it.
        QTest::qWait(1000);
        QCOMPARE(program.records().size(), 1);
        QCOMPARE(program.hostFile(), QByteArray("127.0.0.1\r\n"));

        // The second run, closed during its passes.
        runTool({"xdotool", "key", "Return"}, environment);
        const auto thirdRecord = [&] { return program.recordPath(program.records().last()); };
        QVERIFY(checkUntil([&] { return program.records().size() == 2 && passesIn(fileContents(thirdRecord())) >= 3; }));
        const QString third = thirdRecord();
        const int passesBeforeClose = passesIn(fileContents(third));
        desktop.requestClose(windowId);
        QVERIFY2(program.process.waitForFinished(WaitMs), "the program did not end on the close request");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);

        QVERIFY2(unanswered.isEmpty(), qPrintable(QStringLiteral("%1 of %2 liveness checks unanswered within 0.5 s")
                                                      .arg(unanswered.size()).arg(checks)));
        // Cut short: the values written before the request, each on its line, and nothing after them.
        QStringList lines = QString::fromLatin1(fileContents(third)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.takeLast(), QString());
        // Each answered pass's time in µs follows its rtt value.
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("us")))
                QVERIFY2(QRegularExpression(QStringLiteral("^us[0-9]+=[0-9]+$")).match(line).hasMatch(), qPrintable(line));
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("us")); });
        QVERIFY2(lines.size() > 3 && lines[0] == "[Passes]" && lines[1].startsWith("date=") && lines[2] == "nb=40",
                 qPrintable(lines.join('|')));
        const qsizetype passes = lines.size() - 3;
        for (qsizetype pass = 1; pass <= passes; ++pass)
            QVERIFY2(QRegularExpression(QStringLiteral("^rtt%1=[0-9]+$").arg(pass)).match(lines[2 + pass]).hasMatch(),
                     qPrintable(lines.join('|')));
        // Within a pass: the one under way when the request came, perhaps one more written meanwhile.
        QVERIFY2(passes >= passesBeforeClose && passes <= passesBeforeClose + 2, qPrintable(lines.join('|')));
        for (const char* missing : {"domaine", "ip", "octets"})
            QCOMPARE(ReadIniString(third, RecordSection, missing), QStringLiteral("0"));
        QCOMPARE(program.hostFile(), QByteArray("127.0.0.1\r\n"));
    }

    // "echomir --route HOST" opens the route window beside the main window and traces at once; closing
    // it keeps the trace in the records folder.
    void routeFromTheCommandLine()
    {
        InstalledProgram program;
        QVERIFY(program.start(environment, {"--route", "127.0.0.1"}));
        const QString main = mainWindow();
        QVERIFY2(!main.isEmpty(), "the main window did not appear");
        const QString route =
            runTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Itin.*raire vers 127\\.0\\.0\\.1 - Echomir$"},
                    environment)
                .section('\n', 0, 0);
        QVERIFY2(!route.isEmpty(), "the route window did not appear");
        QTest::qWait(2500); // a few rounds
        runTool({"xdotool", "windowfocus", "--sync", route}, environment);
        runTool({"xdotool", "key", "--window", route, "ctrl+w"}, environment);
        const QDir logs(program.folder.filePath("logs"));
        QTRY_COMPARE_WITH_TIMEOUT(logs.entryList({"*.json"}, QDir::Files).size(), 1, WaitMs);
        const QString kept = logs.entryList({"*.json"}, QDir::Files).first();
        QVERIFY2(kept.endsWith(QStringLiteral(") itinéraire 127.0.0.1.json")), qPrintable(kept));
        QVERIFY(fileContents(logs.filePath(kept)).contains("\"127.0.0.1\""));
        runTool({"xdotool", "windowfocus", "--sync", main}, environment);
        runTool({"xdotool", "key", "--window", main, "ctrl+q"}, environment);
        QVERIFY(program.process.waitForFinished(WaitMs));
        QCOMPARE(program.process.exitCode(), 0);
    }

private:
    // The main window's X window, once it is on screen.
    QString mainWindow() const
    {
        return runTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Echomir "}, environment)
            .section('\n', 0, 0);
    }

    QProcess xvfb;
    QString display;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

QTEST_GUILESS_MAIN(TestProgramXvfb)
#include "test_program_xvfb.moc"
