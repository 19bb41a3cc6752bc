#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "records/RecordFile.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

// Records and the host history are replaced atomically on every write: a program killed at any moment,
// or a disk that fills up, leaves each file as its last complete write made it.
namespace {

const char* const WriterFolderVariable = "ECHOMIR_DURABILITY_WRITER";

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
    QCoreApplication application(argc, argv);
    const QString writerFolder = qEnvironmentVariable(WriterFolderVariable);
    if (!writerFolder.isEmpty())
        return writeRunsUntilKilled(writerFolder);
    TestRecordDurability test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_record_durability.moc"
