#include "records/RecordFile.h"
#include "records/RecordWriter.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

// What happens to the record between two values of its run.
enum class Meddling { Delete, ReplaceWithOther };
Q_DECLARE_METATYPE(Meddling)

namespace {

const QDateTime Moment(QDate(2003, 12, 25), QTime(14, 5, 9));
const QString DateText = QStringLiteral("25/12/2003 14:05:09");

// A small file system of its own, for a disk that fills or turns read-only under a run.
class SmallDisk {
public:
    SmallDisk()
    {
        if (::geteuid() != 0)
            return;
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString folder() const { return dir_.path() + QLatin1Char('/'); }
    void fill()
    {
        QFile filler(folder() + QStringLiteral("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void makeReadOnly()
    {
        QCOMPARE(::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                 0);
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

} // namespace

class TestRecordWriter : public QObject {
    Q_OBJECT
private slots:
    // Deleted by another copy of the program, or replaced, the record is made again: first the values
    // that name its run, then the value at hand, and the run goes on appending to it.
    void recordGoneOrReplacedStartsAgainWithItsHeader_data()
    {
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<Meddling>("meddling");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray fixed = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=5\r\nrtt3=13\r\nrtt4=14\r\n";
        const QByteArray continuous = "[Passes]\r\ndate=25/12/2003 14:05:09\r\ncontinu=1\r\ndomaine=host.example\r\n"
                                      "ip=192.0.2.10\r\noctets=56\r\nrtt3=13\r\nrtt4=14\r\n";
        QTest::newRow("fixed run, deleted") << false << Meddling::Delete << fixed;
        QTest::newRow("continuous run, deleted") << true << Meddling::Delete << continuous;
        QTest::newRow("fixed run, replaced by another file")
            << false << Meddling::ReplaceWithOther
            << QByteArray("[Passes]\r\nnb=5\r\nrtt1=99\r\ndate=25/12/2003 14:05:09\r\nrtt3=13\r\nrtt4=14\r\n");
    }
    void recordGoneOrReplacedStartsAgainWithItsHeader()
    {
        QFETCH(bool, continuous);
        QFETCH(Meddling, meddling);
        QFETCH(QByteArray, expected);
        QTemporaryDir folder;
        RecordWriter record(folder.path() + QLatin1Char('/'), Moment);
        if (continuous)
            record.continuousRunStarted(DateText, QStringLiteral("host.example"), QStringLiteral("192.0.2.10"), 56);
        else
            record.runStarted(DateText, 5);
        record.passAnswered(1, 11);
        record.passAnswered(2, 12);
        const QString file = record.fileName();
        QVERIFY(QFile::remove(file));
        if (meddling == Meddling::ReplaceWithOther)
            writeFile(file, "[Passes]\r\nnb=0\r\nrtt1=99\r\n");

        record.passAnswered(3, 13);
        record.passAnswered(4, 14);
        QCOMPARE(readFile(file), expected);
    }

    // The time to the microsecond goes in a key of its own after the rtt value, which keeps its whole
    // milliseconds; without it the record is as ever.
    void microsecondsBesideTheWholeMilliseconds()
    {
        QTemporaryDir folder;
        RecordWriter record(folder.path() + QLatin1Char('/'), Moment);
        record.runStarted(DateText, 2);
        record.passAnswered(1, 0, 47);
        record.passAnswered(2, 12);
        QCOMPARE(readFile(record.fileName()),
                 QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=2\r\nrtt1=0\r\nus1=47\r\nrtt2=12\r\n"));
        const RecordValues values = RecordValues::read(record.fileName());
        QCOMPARE(values.pass(1)->rttUs(), std::optional<std::int64_t>(47));
        QCOMPARE(values.pass(2)->rttUs(), std::optional<std::int64_t>(12000));
    }

    // A write that fails during the run says why, and names the run's own record.
    void failureDuringTheRunSaysWhy_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << false << QStringLiteral("Espace insuffisant sur le disque.");
        QTest::newRow("read-only file system") << true << QStringLiteral("Le support est protégé en écriture.");
    }
    void failureDuringTheRunSaysWhy()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("Mounting a small tmpfs needs root");
        RecordWriter record(disk.folder(), Moment);
        record.runStarted(DateText, 100000);
        record.passAnswered(1, 11);
        if (readOnly)
            disk.makeReadOnly();
        else
            disk.fill();
        QString error;
        for (int pass = 2; pass < 100000 && error.isEmpty(); ++pass)
            error = errorOf([&] { record.passLost(pass, 0, 11010); });
        QCOMPARE(error, QStringLiteral("Impossible d'écrire dans %1. %2").arg(record.fileName(), reason));
        QVERIFY(readFile(record.fileName()).startsWith("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=100000\r\nrtt1=11\r\n"));
    }

    // The second run of a second on a full disk: its box names the record it could not make, not the
    // first run's, which is there.
    void recordThatCannotBeMadeNamesItself()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("Mounting a small tmpfs needs root");
        {
            RecordWriter first(disk.folder(), Moment);
            first.runStarted(DateText, 1);
        }
        disk.fill();
        RecordWriter second(disk.folder(), Moment);
        QCOMPARE(errorOf([&] { second.runStarted(DateText, 1); }),
                 QStringLiteral("Impossible d'écrire dans %1").arg(disk.folder() + RecordFileName(Moment, 2)));
    }
};

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "test_record_writer.moc"
