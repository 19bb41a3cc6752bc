#include "app/UnitMain.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "records/RecordFile.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/FakeClock.h"
#include "support/FakeEcho.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTreeView>
#include <QProcess>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

// Records and the host history are replaced atomically on every write: a program killed at any moment,
// or a disk that fills up, leaves each file as its last complete write made it.
namespace {

const char* const WriterFolderVariable = "ECHOMIR_DURABILITY_WRITER";
const char* const RunnerFolderVariable = "ECHOMIR_DURABILITY_RUNNER";
constexpr int PassesPerRun = 10;

void acknowledge(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    if (::write(STDOUT_FILENO, text.constData(), size_t(text.size())) != text.size())
        ::_exit(3);
}

// The child: runs of 50 passes, one record value at a time, then the host list saved, as a run does;
// every write that returned is acknowledged on stdout before the next begins.
int writeRunsUntilKilled(const QString& folder)
{
    QStringList hosts;
    for (int run = 1;; ++run) {
        const QString file = folder + QStringLiteral("/run-%1.ecr").arg(run);
        const auto record = [&](const QString& key, const QString& value) {
            if (!platform::WritePrivateProfileString(RecordSection, key, value, file))
                ::_exit(2);
            acknowledge(QStringLiteral("record %1 %2 %3").arg(run).arg(key, value).toUtf8());
        };
        record(QStringLiteral("date"), QStringLiteral("25/12/2003 14:05:09"));
        record(QStringLiteral("nb"), QStringLiteral("50"));
        for (int pass = 1; pass <= 50; ++pass)
            record(QStringLiteral("rtt%1").arg(pass), QString::number(run * 100 + pass));
        record(QStringLiteral("domaine"), QStringLiteral("host.example"));
        record(QStringLiteral("ip"), QStringLiteral("192.0.2.10"));
        record(QStringLiteral("octets"), QStringLiteral("56"));
        hosts << QStringLiteral("host-%1.example").arg(run);
        if (platform::replaceFileAtomically(folder + QStringLiteral("/host.dat"), hosts.join(QStringLiteral("\r\n")).toLatin1() + "\r\n") != 0)
            ::_exit(2);
        acknowledge(QStringLiteral("hosts %1").arg(run).toUtf8());
    }
}

// The real main window over fakes of the echo engine and the clock, in a program folder with logs/
// and sounds off.
struct RunWindow {
    explicit RunWindow(const QString& folder)
        : form(ProgramPaths{folder + QLatin1Char('/'), folder + QStringLiteral("/logs/")})
    {
        // Sounds off, and the first-run rule already applied so that showing the window keeps them off.
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("flag"), QStringLiteral("1"));
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), QStringLiteral("0"));
        QDir(folder).mkpath(QStringLiteral("logs"));
    }

    // One run of passes against a dotted host; the clock says which second it is.
    void run(const QString& host, int passes)
    {
        form.findChild<QComboBox*>(QStringLiteral("HostEdit"))->setEditText(host);
        form.findChild<QSpinBox*>(QStringLiteral("SpinEdit"))->setValue(passes);
        form.PingButtonClick();
    }

    int rows() { return form.findChild<QTreeView*>(QStringLiteral("ListView"))->model()->rowCount(); }

    FakeIcmpLibrary icmp;
    FakeWinSock winsock;
    FakeClock clock;
    DialogRecorder dialogs;
    TFormMain form;
};

// Each run pings a host of its own, so that each adds an item to the host history.
QString runHost(int run)
{
    return QStringLiteral("192.0.2.%1").arg(run % 200 + 1);
}

// The child: real runs of 10 passes, one second apart. Each value the run has written is acknowledged
// on stdout before the next echo goes out, and each whole run once the Ping command returns.
int runUntilKilled(const QString& folder)
{
    RunWindow window(folder);
    QString file;
    int pass = 0;
    window.icmp.duringSend = [&] {
        if (++pass == 1)
            acknowledge(QStringLiteral("record %1 nb %2").arg(file).arg(PassesPerRun).toUtf8());
        else
            acknowledge(QStringLiteral("record %1 rtt%2 %3").arg(file).arg(pass - 1).arg(pass - 1).toUtf8());
    };
    for (int run = 1;; ++run) {
        window.clock.moment = window.clock.moment.addSecs(1);
        file = RecordFileName(window.clock.moment);
        pass = 0;
        for (int scripted = 1; scripted <= PassesPerRun; ++scripted)
            window.icmp.script(FakeEchoOutcome::answered(std::uint32_t(scripted)));
        window.run(runHost(run), PassesPerRun);
        if (!window.dialogs.shown.isEmpty())
            ::_exit(2);
        acknowledge(QStringLiteral("run %1").arg(file).toUtf8());
    }
}

bool isWellFormedRecord(const QByteArray& contents)
{
    const QList<QByteArray> lines = contents.split('\n');
    if (!contents.startsWith("[Passes]\r\n") || !contents.endsWith("\r\n"))
        return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        if (!lines[i].endsWith('\r') || !lines[i].contains('='))
            return false;
    return true;
}

QByteArray contentsOf(const QString& path)
{
    QByteArray bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

} // namespace

class TestRecordDurability : public QObject {
    Q_OBJECT

private slots:
    void testKilledAtRandomMomentsLosesNothingWritten()
    {
        constexpr int Kills = 40;
        int killedMidRun = 0;
        for (int round = 0; round < Kills; ++round) {
            QTemporaryDir folder;
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(WriterFolderVariable), folder.path());
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(30000)); // the first value is on disk
            QTest::qWait(int(QRandomGenerator::global()->bounded(0, 400)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            QMap<QString, QMap<QString, QString>> written; // file -> key -> value
            int hostsSaved = 0;
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
                if (fields.value(0) == QLatin1String("record"))
                    written[fields[1]][fields[2]] = fields.mid(3).join(QLatin1Char(' '));
                else if (fields.value(0) == QLatin1String("hosts"))
                    hostsSaved = fields[1].toInt();
            }
            for (auto run = written.cbegin(); run != written.cend(); ++run) {
                const QString file = folder.filePath(QStringLiteral("run-%1.ecr").arg(run.key()));
                QVERIFY2(isWellFormedRecord(contentsOf(file)), qPrintable(file));
                for (auto value = run->cbegin(); value != run->cend(); ++value)
                    QCOMPARE(ReadIniString(file, RecordSection, value.key()), value.value());
            }
            if (hostsSaved > 0) {
                const QList<QByteArray> hosts = contentsOf(folder.filePath(QStringLiteral("host.dat"))).split('\n');
                QVERIFY(hosts.size() - 1 >= hostsSaved);
                for (int host = 1; host <= hostsSaved; ++host)
                    QCOMPARE(hosts[host - 1], QStringLiteral("host-%1.example\r").arg(host).toLatin1());
            }
            if (!written.last().contains(QStringLiteral("octets")))
                ++killedMidRun;
        }
        qInfo("%d kills, %d of them in the middle of a run; every file parsed and held every value written", Kills,
              killedMidRun);
    }

    void testRealRunsKilledAtRandomMomentsLoseNothingWritten()
    {
        constexpr int Kills = 30;
        int killedMidRun = 0;
        int valuesChecked = 0;
        for (int round = 0; round < Kills; ++round) {
            QTemporaryDir folder;
            QProcess runner;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(RunnerFolderVariable), folder.path());
            runner.setProcessEnvironment(environment);
            runner.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(runner.waitForStarted());
            QVERIFY(runner.waitForReadyRead(30000));
            QTest::qWait(int(QRandomGenerator::global()->bounded(0, 400)));
            ::kill(pid_t(runner.processId()), SIGKILL);
            QVERIFY(runner.waitForFinished());
            QCOMPARE(runner.exitStatus(), QProcess::CrashExit);

            QMap<QString, QStringList> written; // file -> keys acknowledged, "octets" for a whole run
            int runsDone = 0;
            for (const QByteArray& line : runner.readAllStandardOutput().split('\n')) {
                const QString text = QString::fromUtf8(line);
                const QString file = text.section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 1) + ").ecr";
                if (text.startsWith(QLatin1String("record ")))
                    written[file] << text.section(QStringLiteral(".ecr "), 1).section(QLatin1Char(' '), 0, 0);
                else if (text.startsWith(QLatin1String("run "))) {
                    written[file] << QStringLiteral("octets");
                    ++runsDone;
                }
            }
            for (auto run = written.cbegin(); run != written.cend(); ++run) {
                const QString file = folder.filePath(QStringLiteral("logs/") + run.key());
                QVERIFY2(isWellFormedRecord(contentsOf(file)), qPrintable(file));
                QCOMPARE(ReadIniString(file, RecordSection, "date").size(), 19);
                QCOMPARE(ReadIniString(file, RecordSection, "nb"), QString::number(PassesPerRun));
                for (const QString& key : *run) {
                    if (key.startsWith(QLatin1String("rtt")))
                        QCOMPARE(ReadIniString(file, RecordSection, key), key.mid(3));
                    ++valuesChecked;
                }
                if (run->contains(QStringLiteral("octets"))) {
                    QCOMPARE(ReadIniString(file, RecordSection, QStringLiteral("rtt%1").arg(PassesPerRun)),
                             QString::number(PassesPerRun));
                    QVERIFY(ReadIniString(file, RecordSection, "ip").startsWith(QLatin1String("192.0.2.")));
                    QCOMPARE(ReadIniString(file, RecordSection, "octets"), QStringLiteral("56"));
                }
            }
            // host.dat holds the host of every run that ended, in order (and perhaps that of the next).
            if (runsDone > 0) {
                const QList<QByteArray> hosts = contentsOf(folder.filePath(QStringLiteral("host.dat"))).split('\n');
                QVERIFY(hosts.size() - 1 >= runsDone);
                QVERIFY(hosts.last().isEmpty());
                for (int run = 1; run <= runsDone; ++run)
                    QCOMPARE(hosts[run - 1], runHost(run).toLatin1() + '\r');
            }
            if (!written.isEmpty() && !written.last().contains(QStringLiteral("octets")))
                ++killedMidRun;
        }
        qInfo("%d kills of the program during real runs, %d of them in the middle of a run; every record "
              "and host.dat parsed and held every value acknowledged (%d)", Kills, killedMidRun, valuesChecked);
    }

    void testFullDiskDuringARunShowsTheErrorAndKeepsTheRecord()
    {
        if (::geteuid() != 0)
            QSKIP("Mounting a small tmpfs as a full disk needs root");
        QTemporaryDir mountPoint;
        const QByteArray target = QFile::encodeName(mountPoint.path());
        if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        QByteArray kept;
        QStringList shown;
        int rows = 0;
        {
            RunWindow window(mountPoint.path());
            window.icmp.defaultOutcome = FakeEchoOutcome::answered(7);
            window.run(QStringLiteral("192.0.2.10"), 100000);
            shown = window.dialogs.shown;
            rows = window.rows();
        }
        const QString file = mountPoint.filePath(QStringLiteral("logs/2003-12-25 (14,05,09).ecr"));
        kept = contentsOf(file);
        ::umount2(target.constData(), MNT_DETACH);

        // The pass whose value did not fit has its row; every value before it is in the record.
        QCOMPARE(shown, QStringList{QStringLiteral("error: Impossible d'écrire dans %1.").arg(file)});
        QVERIFY(rows > 100);
        QVERIFY(isWellFormedRecord(kept));
        QCOMPARE(kept.count('\n'), 3 + rows - 1);
        QVERIFY(kept.startsWith("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=100000\r\nrtt1=7\r\n"));
        QVERIFY(kept.endsWith(QStringLiteral("\r\nrtt%1=7\r\n").arg(rows - 1).toLatin1()));
    }

    void testFullDiskKeepsWhatWasWritten()
    {
        if (::geteuid() != 0)
            QSKIP("Mounting a small tmpfs as a full disk needs root");
        QTemporaryDir mountPoint;
        QByteArray target = QFile::encodeName(mountPoint.path());
        if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        const QString file = mountPoint.filePath(QStringLiteral("2003-12-25 (14,05,09).ecr"));
        QVERIFY(platform::WritePrivateProfileString(RecordSection, "date", "25/12/2003 14:05:09", file));
        int pass = 0;
        while (platform::WritePrivateProfileString(RecordSection, QStringLiteral("rtt%1").arg(pass + 1),
                                                   QString(20, QLatin1Char('9')), file))
            ++pass;
        const QByteArray kept = contentsOf(file);
        ::umount2(target.constData(), MNT_DETACH);
        QVERIFY(pass > 100);
        QVERIFY(isWellFormedRecord(kept));
        QCOMPARE(kept.count('\n'), pass + 2);
        QVERIFY(kept.contains(QStringLiteral("rtt%1=").arg(pass).toLatin1()));
    }
};

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString writerFolder = qEnvironmentVariable(WriterFolderVariable);
    if (!writerFolder.isEmpty())
        return writeRunsUntilKilled(writerFolder);
    const QString runnerFolder = qEnvironmentVariable(RunnerFolderVariable);
    if (!runnerFolder.isEmpty())
        return runUntilKilled(runnerFolder);
    TestRecordDurability test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_record_durability.moc"
