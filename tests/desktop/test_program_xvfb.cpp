// The whole program from outside: the built program, started from a copy of its program folder on a
// real X server (Xvfb), pings 127.0.0.1 typed into its host box with the keyboard, writes host.dat and
// a record, and ends on Ctrl+Q.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int WaitMs = 30000; // generous: a loaded machine must not fail the test

QString runTool(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(arguments.first(), arguments.mid(1));
    if (!tool.waitForFinished(WaitMs))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        // A copy of the program folder that the build lays out: the program, its sounds and help, an
        // empty history (so that the first showing has a file to load) and an empty logs folder.
        QTemporaryDir folder;
        const QString built = qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QLatin1Char('/');
        for (const char* name : {"echomir", "start.wav", "stop.wav", "Echomr.chm", "host.dat"})
            QVERIFY2(QFile::copy(built + name, folder.filePath(name)), name);
        QCOMPARE(QFileInfo(folder.filePath("host.dat")).size(), 0);
        QVERIFY(QDir(folder.path()).mkdir("logs"));

        // Settings of a user who has turned the sounds off: a test machine has no sound card.
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("Ambrevo"));
        QFile settings(home.filePath("Ambrevo/Echomir.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nflag=1\nsound=0\ngraph=1\n");
        settings.close();
        environment.insert("XDG_CONFIG_HOME", home.path());

        // Started from another folder: the program finds its files beside itself.
        QTemporaryDir elsewhere;
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(elsewhere.path());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(folder.filePath("echomir"), {});
        QVERIFY(program.waitForStarted(WaitMs));

        const QString window = runTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Echomir "}, environment)
                                   .section('\n', 0, 0);
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        runTool({"xdotool", "windowfocus", "--sync", window}, environment);
        runTool({"xdotool", "type", "--delay", "20", "127.0.0.1"}, environment);
        runTool({"xdotool", "key", "Return"}, environment);

        QDir logs(folder.filePath("logs"));
        QTRY_VERIFY_WITH_TIMEOUT(fileContents(folder.filePath("host.dat")) == "127.0.0.1\r\n", WaitMs);
        const QStringList records = logs.entryList({"*.ecr"}, QDir::Files);
        QCOMPARE(records.size(), 1);
        const QByteArray record = fileContents(logs.filePath(records.first()));
        QVERIFY2(record.startsWith("[Passes]\r\ndate=") && record.contains("\r\nnb=1\r\nrtt1=")
                     && record.endsWith("\r\nip=127.0.0.1\r\noctets=56\r\n"),
                 record.constData());

        runTool({"xdotool", "key", "--window", window, "ctrl+q"}, environment);
        QVERIFY2(program.waitForFinished(WaitMs), "the program did not end on Ctrl+Q");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

private:
    QProcess xvfb;
    QString display;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

QTEST_GUILESS_MAIN(TestProgramXvfb)
#include "test_program_xvfb.moc"
