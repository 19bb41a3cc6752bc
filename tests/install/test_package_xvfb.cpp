// The Debian package as a new user meets it: unpacked into a scratch root, started on a real X server
// (Xvfb) with a fresh home, it lays out the user's data folder, starts without an error box, and keeps
// the host history and the records of a ping of 127.0.0.1 in that folder, never beside the program.
// scripts/test.sh makes the package and names it in ECHOMIR_PACKAGE.

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int WaitMs = 30000; // generous: a loaded machine must not fail the test

QString runTool(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return runTool(arguments, environment, WaitMs);
}

} // namespace

class TestPackageXvfb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        package = qEnvironmentVariable("ECHOMIR_PACKAGE");
        if (package.isEmpty())
            QSKIP("no package named in ECHOMIR_PACKAGE: scripts/test.sh makes one with scripts/package.sh");
        for (const char* tool : {"Xvfb", "xdotool", "xprop", "dpkg-deb"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        QVERIFY(QFileInfo(package).isFile());
        QCOMPARE(runTool({"dpkg-deb", "-x", package, root.path()}), QString());
        program = root.filePath("usr/lib/echomir/");
        QVERIFY(QFileInfo(root.filePath("usr/bin/echomir")).isSymLink());

        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.waitForStarted(WaitMs));
        QVERIFY(xvfb.waitForReadyRead(WaitMs));
        environment.insert("DISPLAY", ":" + QString::fromLatin1(xvfb.readLine()).trimmed());
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("XDG_CONFIG_HOME");
        environment.remove("XDG_DATA_HOME");
        environment.insert("HOME", home.path());
        data = home.filePath(".local/share/Ambrevo/Echomir/");
    }

    void cleanupTestCase()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(WaitMs);
        }
    }

    // Pinging needs no privilege: no setuid bit, no capabilities or modes set by a maintainer script.
    void packageGrantsNoPrivilegeAndNamesItsDependencies()
    {
        const QString listing = runTool({"dpkg-deb", "--contents", package});
        QVERIFY(listing.contains("./usr/lib/echomir/echomir"));
        for (const QString& line : listing.split('\n'))
            QVERIFY2(!line.section(' ', 0, 0).contains(QRegularExpression("[sS]")), qPrintable(line));
        QTemporaryDir control;
        QCOMPARE(runTool({"dpkg-deb", "--control", package, control.path()}), QString());
        for (const QString& name : QDir(control.path()).entryList(QDir::Files)) {
            const QByteArray script = readFile(control.filePath(name));
            QVERIFY2(!script.contains("setcap") && !script.contains("chmod"), qPrintable(name));
        }
        const QString depends = runTool({"dpkg-deb", "--field", package, "Depends"});
        QVERIFY2(depends.contains("libqt6widgets6") && depends.contains("qt6-translations-l10n"), qPrintable(depends));
    }

    void firstStartLaysOutTheDataFolderWithoutAnErrorBox()
    {
        QProcess echomir;
        const QString window = start(echomir);
        QVERIFY2(!window.isEmpty(), "the main window did not appear");

        // The first-run settings are written only by a showing that loaded host.dat without an error.
        const QString settingsFile = home.filePath(".config/Ambrevo/Echomir.conf");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(settingsFile), WaitMs);
        QSettings settings(settingsFile, QSettings::IniFormat);
        for (const char* name : {"flag", "sound", "graph"})
            QCOMPARE(settings.value(name).toString(), QString("1"));
        QCOMPARE(runTool({"xdotool", "search", "--onlyvisible", "--name", "^EchoMir$"}, environment), QString());

        QVERIFY(QFileInfo(data + "logs").isDir());
        QCOMPARE(readFile(data + "host.dat"), QByteArray());
        for (const char* name : {"start.wav", "stop.wav", "Echomr.chm", "help"})
            QCOMPARE(QFileInfo(data + name).symLinkTarget(), program + name);

        // The desktop entry names the window's class, so that the desktop ties the window to its entry.
        const QString wmClass = runTool({"xprop", "-id", window, "WM_CLASS"}, environment);
        QSettings entry(root.filePath("usr/share/applications/example.ambrevo.Echomir.desktop"), QSettings::IniFormat);
        const QString startupClass = entry.value("Desktop Entry/StartupWMClass").toString();
        QVERIFY(!startupClass.isEmpty());
        QVERIFY2(wmClass.endsWith(", \"" + startupClass + "\""), qPrintable(wmClass));

        quit(echomir, window);
    }

    void pingKeepsHistoryAndRecordInTheDataFolder()
    {
        // Sounds off: a test machine has no sound card.
        {
            QSettings settings(home.filePath(".config/Ambrevo/Echomir.conf"), QSettings::IniFormat);
            settings.setValue("sound", "0");
        }
        QProcess echomir;
        const QString window = start(echomir);
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        runTool({"xdotool", "windowfocus", "--sync", window}, environment);
        runTool({"xdotool", "type", "--delay", "20", "127.0.0.1"}, environment);
        runTool({"xdotool", "key", "Return"}, environment);

        QTRY_COMPARE_WITH_TIMEOUT(readFile(data + "host.dat"), QByteArray("127.0.0.1\r\n"), WaitMs);
        const QStringList records = QDir(data + "logs").entryList({"*.ecr"}, QDir::Files);
        QCOMPARE(records.size(), 1);
        QVERIFY(readFile(data + "logs/" + records.first()).endsWith("\r\nip=127.0.0.1\r\noctets=56\r\n"));
        QVERIFY(!QFileInfo::exists(program + "host.dat"));
        QVERIFY(!QFileInfo::exists(program + "logs"));

        quit(echomir, window);
    }

private:
    // Starts the installed command from an unrelated folder; gives the main window's id.
    QString start(QProcess& echomir)
    {
        echomir.setProcessEnvironment(environment);
        echomir.setWorkingDirectory(elsewhere.path());
        echomir.setProcessChannelMode(QProcess::ForwardedChannels);
        echomir.start(root.filePath("usr/bin/echomir"), {});
        if (!echomir.waitForStarted(WaitMs))
            return {};
        return runTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Echomir "}, environment).section('\n', 0, 0);
    }

    void quit(QProcess& echomir, const QString& window)
    {
        runTool({"xdotool", "windowfocus", "--sync", window}, environment);
        runTool({"xdotool", "key", "--window", window, "ctrl+q"}, environment);
        QVERIFY2(echomir.waitForFinished(WaitMs), "the program did not end on Ctrl+Q");
        QCOMPARE(echomir.exitStatus(), QProcess::NormalExit);
        QCOMPARE(echomir.exitCode(), 0);
    }

    QString package;
    QTemporaryDir root;
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QString program;
    QString data;
    QProcess xvfb;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

QTEST_GUILESS_MAIN(TestPackageXvfb)
#include "test_package_xvfb.moc"
