#include "app/RunController.h"
#include "app/UnitMain.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "records/RecordFile.h"
#include "records/UnitGraph.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/FakeClock.h"
#include "support/FakeEcho.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

// A program killed at any moment, or a disk that fills up, leaves each record and the host history
// with every value that a write reported done, and never a line in part. The kill moments come from a
// seed that the test prints; ECHOMIR_DURABILITY_SEED=<seed> replays them.
namespace {

const char* const WriterFolderVariable = "ECHOMIR_DURABILITY_WRITER";
const char* const RunnerFolderVariable = "ECHOMIR_DURABILITY_RUNNER";
const char* const SeedVariable = "ECHOMIR_DURABILITY_SEED";
const char* const ContinuousFolderVariable = "ECHOMIR_DURABILITY_CONTINUOUS";
constexpr int PassesPerRun = 10;

void acknowledge(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    if (::write(STDOUT_FILENO, text.constData(), size_t(text.size())) != text.size())
        ::_exit(3);
}

// Runs take their records two by two, as two runs started within one second do: the first run of a
// record writes 30 passes, each a new key at the end of the file; the second replaces those 30 values
// and the closing ones in place and adds 20 passes after them.
int recordOfRun(int run)
{
    return (run + 1) / 2;
}

int passesOfRun(int run)
{
    return run % 2 == 1 ? 30 : 50;
}

// The child: runs one record value at a time, then the host list saved, as a run does. Each write is
// announced on stdout before it begins and acknowledged once it returned.
int writeRunsUntilKilled(const QString& folder)
{
    QStringList hosts;
    for (int run = 1;; ++run) {
        const QString file = folder + QStringLiteral("/run-%1.ecr").arg(recordOfRun(run));
        platform::ProfileWriter writer(file);
        const auto record = [&](const QString& key, const QString& value) {
            const QByteArray what = QStringLiteral("%1 %2 %3").arg(recordOfRun(run)).arg(key, value).toUtf8();
            acknowledge("writing " + what);
            if (writer.write(RecordSection, key, value) != 0)
                ::_exit(2);
            acknowledge("written " + what);
        };
        record(QStringLiteral("date"), QStringLiteral("25/12/2003 14:05:%1").arg(run % 60, 2, 10, QLatin1Char('0')));
        record(QStringLiteral("nb"), QString::number(passesOfRun(run)));
        for (int pass = 1; pass <= passesOfRun(run); ++pass)
            record(QStringLiteral("rtt%1").arg(pass), QString::number(run * 1000 + pass));
        record(QStringLiteral("domaine"), QStringLiteral("host-%1.example").arg(run));
        record(QStringLiteral("ip"), QStringLiteral("192.0.2.%1").arg(run % 250));
        record(QStringLiteral("octets"), QStringLiteral("56"));
        hosts << QStringLiteral("host-%1.example").arg(run);
        const QByteArray hostList = hosts.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
        if (platform::replaceFileAtomically(folder + QStringLiteral("/host.dat"), hostList) != 0)
            ::_exit(2);
        acknowledge(QStringLiteral("hosts %1").arg(run).toUtf8());
    }
}

// What the parent may find in each record after the kill: for each key, the value last acknowledged
// ("0" when none was), or the value of the write the kill interrupted.
struct AllowedValues {
    QMap<int, QMap<QString, QStringList>> byRecord;
    int hostsSaved = 0;
    bool killedMidRun = false;

    explicit AllowedValues(const QByteArray& output)
    {
        for (const QByteArray& line : output.split('\n')) {
            const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
            if (fields[0] == QLatin1String("hosts")) {
                hostsSaved = fields[1].toInt();
            } else if (fields.size() >= 3) {
                QStringList& allowed = byRecord[fields[1].toInt()][fields[2]];
                const QString value = fields.mid(3).join(QLatin1Char(' '));
                const bool begun = fields[0] == QLatin1String("writing");
                allowed = begun ? QStringList{allowed.value(0, QStringLiteral("0")), value} : QStringList{value};
                killedMidRun = begun || fields[2] != QLatin1String("octets");
            }
        }
    }
};

QRandomGenerator& killMoments()
{
    static QRandomGenerator generator = [] {
        bool given = false;
        const quint32 seed = qEnvironmentVariable(SeedVariable).toUInt(&given);
        const quint32 used = given ? seed : QRandomGenerator::system()->generate();
        qInfo("kill moments from seed %u (replay with %s=%u)", used, SeedVariable, used);
        return QRandomGenerator(used);
    }();
    return generator;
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

    // One run of passes against a dotted host; the clock says which second it is. The run goes on from
    // the event loop until its end.
    void run(const QString& host, int passes)
    {
        form.findChild<QComboBox*>(QStringLiteral("HostEdit"))->setEditText(host);
        form.findChild<QSpinBox*>(QStringLiteral("SpinEdit"))->setValue(passes);
        form.PingButtonClick();
        const auto* controller = form.findChild<RunController*>(QStringLiteral("Run"));
        while (controller->running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    int rows() { return form.findChild<QAbstractItemView*>(QStringLiteral("ListView"))->model()->rowCount(); }

    FakeIcmpLibrary icmp;
    FakeWinSock winsock;
    FakeClock clock;
    DialogRecorder dialogs;
    TFormMain form;
};

// Each run pings a host of its own, so that each adds an item to the host history, and takes the
// second after that of the run before.
QString runHost(int run)
{
    return QStringLiteral("192.0.2.%1").arg(run % 200 + 1);
}

QDateTime runMoment(int run)
{
    return QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9)).addSecs(run);
}

// The child: real runs of 10 passes. Each value the run has written is acknowledged on stdout before
// the next echo goes out, and each whole run once the Ping command returns.
int runUntilKilled(const QString& folder)
{
    RunWindow window(folder);
    int run = 0;
    int pass = 0;
    window.icmp.duringSend = [&] {
        if (++pass == 1)
            acknowledge(QStringLiteral("record %1 nb").arg(run).toUtf8());
        else
            acknowledge(QStringLiteral("record %1 rtt%2").arg(run).arg(pass - 1).toUtf8());
    };
    for (run = 1;; ++run) {
        window.clock.moment = runMoment(run);
        pass = 0;
        for (int scripted = 1; scripted <= PassesPerRun; ++scripted)
            window.icmp.script(FakeEchoOutcome::answered(std::uint32_t(scripted)));
        window.run(runHost(run), PassesPerRun);
        if (!window.dialogs.shown.isEmpty())
            ::_exit(2);
        acknowledge(QStringLiteral("run %1").arg(run).toUtf8());
    }
}

// The child: one continuous run against a named host, each pass answered in as many ms as its number
// (up to 1000). Each pass is acknowledged once its value is written, as the next echo goes out.
int runContinuouslyUntilKilled(const QString& folder)
{
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("continu"), QStringLiteral("1"));
    RunWindow window(folder);
    window.winsock.names[QStringLiteral("192.0.2.10")] = QStringLiteral("host.example");
    int sends = 0;
    window.icmp.duringSend = [&] {
        window.icmp.script(FakeEchoOutcome::answered(std::uint32_t(sends % 1000 + 1)));
        if (sends > 0)
            acknowledge(QStringLiteral("pass %1").arg(sends).toUtf8());
        ++sends;
    };
    window.icmp.defaultOutcome = FakeEchoOutcome::answered(1);
    window.run(QStringLiteral("192.0.2.10"), 1);
    ::_exit(2); // only a stop ends a continuous run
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

    // Starts this program as the child that the variable names, writing into folder, kills it at a
    // moment of the seeded sequence once its first value is on disk, and gives what it acknowledged.
    static QByteArray outputUntilKilled(const char* childVariable, const QString& folder)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), folder);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForStarted() || !child.waitForReadyRead(30000))
            qFatal("the child writer did not start");
        QTest::qWait(int(killMoments().bounded(0, 400)));
        // A child that has ended already has no id (0): kill(0) would end this whole process group.
        if (child.processId() > 0)
            ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        if (child.exitStatus() != QProcess::CrashExit)
            qFatal("the child writer ended on its own (%d)", child.exitCode());
        return child.readAllStandardOutput();
    }

private slots:
    void testKilledAtRandomMomentsLosesNothingWritten()
    {
        constexpr int Kills = 40;
        int killedMidRun = 0;
        int valuesChecked = 0;
        for (int round = 0; round < Kills; ++round) {
            QTemporaryDir folder;
            const QByteArray output = outputUntilKilled(WriterFolderVariable, folder.path());
            const AllowedValues allowed(output);
            for (auto record = allowed.byRecord.cbegin(); record != allowed.byRecord.cend(); ++record) {
                const QString file = folder.filePath(QStringLiteral("run-%1.ecr").arg(record.key()));
                // A kill during a record's very first write may leave no record at all, and nothing of it
                // was acknowledged.
                const bool exists = QFileInfo::exists(file);
                const QByteArray contents = contentsOf(file);
                QVERIFY2(!exists || isWellFormedRecord(contents),
                         qPrintable(file + QStringLiteral(" holds: ")
                                    + QString::fromLatin1(contents.right(200).toPercentEncoding(" =[]"))));
                for (auto value = record->cbegin(); value != record->cend(); ++value) {
                    const QString found = ReadIniString(file, RecordSection, value.key());
                    QVERIFY2(value->contains(found), qPrintable(QStringLiteral("%1 %2=%3, expected one of %4")
                                                                   .arg(file, value.key(), found, value->join(", "))));
                    ++valuesChecked;
                }
            }
            if (allowed.hostsSaved > 0) {
                const QList<QByteArray> hosts = contentsOf(folder.filePath(QStringLiteral("host.dat"))).split('\n');
                QVERIFY(hosts.size() - 1 >= allowed.hostsSaved);
                for (int host = 1; host <= allowed.hostsSaved; ++host)
                    QCOMPARE(hosts[host - 1], QStringLiteral("host-%1.example\r").arg(host).toLatin1());
            }
            if (allowed.killedMidRun)
                ++killedMidRun;
        }
        qInfo("%d kills, %d of them in the middle of a run; every file parsed and held every value written (%d)",
              Kills, killedMidRun, valuesChecked);
    }

    void testRealRunsKilledAtRandomMomentsLoseNothingWritten()
    {
        constexpr int Kills = 30;
        int killedMidRun = 0;
        int valuesChecked = 0;
        for (int round = 0; round < Kills; ++round) {
            QTemporaryDir folder;
            const QByteArray output = outputUntilKilled(RunnerFolderVariable, folder.path());
            QMap<int, QStringList> written; // run -> keys acknowledged, "octets" for a whole run
            int runsDone = 0;
            for (const QByteArray& line : output.split('\n')) {
                const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
                if (fields[0] == QLatin1String("record"))
                    written[fields[1].toInt()] << fields[2];
                else if (fields[0] == QLatin1String("run")) {
                    written[fields[1].toInt()] << QStringLiteral("octets");
                    runsDone = fields[1].toInt();
                }
            }
            for (auto run = written.cbegin(); run != written.cend(); ++run) {
                const QString file = folder.filePath(QStringLiteral("logs/") + RecordFileName(runMoment(run.key())));
                // A kill during a record's very first write may leave no record at all, and nothing of it
                // was acknowledged.
                const bool exists = QFileInfo::exists(file);
                const QByteArray contents = contentsOf(file);
                QVERIFY2(!exists || isWellFormedRecord(contents),
                         qPrintable(file + QStringLiteral(" holds: ")
                                    + QString::fromLatin1(contents.right(200).toPercentEncoding(" =[]"))));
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
                    QCOMPARE(ReadIniString(file, RecordSection, "ip"), runHost(run.key()));
                    QCOMPARE(ReadIniString(file, RecordSection, "octets"), QStringLiteral("56"));
                }
            }
            // host.dat holds the host of every run that ended, in order (and perhaps that of the next).
            if (runsDone > 0) {
                const QList<QByteArray> hosts = contentsOf(folder.filePath(QStringLiteral("host.dat"))).split('\n');
                // The hosts come round again after 200 runs, and the history keeps each once.
                const int hostsKept = std::min(runsDone, 200);
                QVERIFY(hosts.size() - 1 >= hostsKept);
                QVERIFY(hosts.last().isEmpty());
                for (int run = 1; run <= hostsKept; ++run)
                    QCOMPARE(hosts[run - 1], runHost(run).toLatin1() + '\r');
            }
            if (!written.isEmpty() && !written.last().contains(QStringLiteral("octets")))
                ++killedMidRun;
        }
        qInfo("%d kills of the program during real runs, %d of them in the middle of a run; every record "
              "and host.dat parsed and held every value acknowledged (%d)", Kills, killedMidRun, valuesChecked);
    }

    // A continuous run killed once it has written some passes: its record lists with its host and
    // address, and the graph window shows every pass written.
    void testKilledContinuousRunReadsWhole()
    {
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ContinuousFolderVariable), folder.path());
        // Settings of its own: the child turns continuous runs on for itself alone.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        while (!output.contains("pass 50\n") && child.waitForReadyRead(30000))
            output += child.readAllStandardOutput();
        // A child that has ended already has no id (0): kill(0) would end this whole process group.
        if (child.processId() > 0)
            ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        output += child.readAllStandardOutput();
        const int acknowledged = output.trimmed().split('\n').last().split(' ').value(1).toInt();
        QVERIFY(acknowledged >= 50);

        const QString file = folder.filePath(QStringLiteral("logs/2003-12-25 (14,05,09).ecr"));
        QVERIFY(isWellFormedRecord(contentsOf(file)));
        const RecordValues record = RecordValues::read(file);
        QCOMPARE(QStringList({record.value("date"), record.value("domaine"), record.value("ip")}),
                 QStringList({"25/12/2003 14:05:09", "host.example", "192.0.2.10"}));
        const int passes = record.passCountText().toInt();
        QVERIFY(passes >= acknowledged);
        for (int pass = 1; pass <= passes; ++pass)
            QCOMPARE(record.rtt(pass), QString::number((pass - 1) % 1000 + 1));

        TFormGraph graph;
        FormGraph = &graph;
        GraphFile = file;
        graph.show();
        QCOMPARE(graph.findChild<QAbstractItemView*>(QStringLiteral("ListView"))->model()->rowCount(), passes);
        QVERIFY(graph.findChild<QLabel*>(QStringLiteral("LabelFigures"))
                    ->text()
                    .startsWith(QStringLiteral("Envoyés\u00a0:\u00a0%1   Reçus\u00a0:\u00a0%1   ").arg(passes)));
        graph.hide();
        FormGraph = nullptr;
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
        QCOMPARE(shown, QStringList{QStringLiteral("error: Impossible d'écrire dans %1. Espace insuffisant sur le disque.")
                                        .arg(file)});
        QVERIFY(rows > 100);
        QVERIFY(isWellFormedRecord(kept));
        // Each pass before it has its two values (the time in ms, then in µs); of its own, the first may
        // have fitted.
        const int whole = 3 + 2 * (rows - 1);
        QVERIFY(kept.count('\n') == whole || kept.count('\n') == whole + 1);
        QVERIFY(kept.startsWith("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=100000\r\nrtt1=7\r\nus1=7000\r\n"));
        QVERIFY(kept.endsWith(QStringLiteral("\r\nus%1=7000\r\n").arg(rows - 1).toLatin1())
                || kept.endsWith(QStringLiteral("\r\nrtt%1=7\r\n").arg(rows).toLatin1()));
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
    const QString continuousFolder = qEnvironmentVariable(ContinuousFolderVariable);
    if (!continuousFolder.isEmpty())
        return runContinuouslyUntilKilled(continuousFolder);
    TestRecordDurability test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_record_durability.moc"
