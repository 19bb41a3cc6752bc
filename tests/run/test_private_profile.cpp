/*
 * Checks the reading and writing of INI-style records: WritePrivateProfileString and ReadIniString
 * on the record section, and ProfileWriter, which either appends to the file it left or rewrites
 * the file whole. It also checks how a file changed by someone else is found, how odd, huge or
 * binary input reads, how text is encoded in the code page, and how record file names are built
 * from a moment. Inode numbers tell whether a write went on with the same file or put a new one in
 * its place.
 */
#include "platform/PrivateProfile.h"
#include "records/RecordFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using platform::WritePrivateProfileString;

// What another program does to a record between two writes of the run.
enum class Meddling { None, RewriteInPlace, AppendInPlace, Delete };
Q_DECLARE_METATYPE(Meddling)

namespace {

// Gives 0 when stat fails, as for a deleted file. A file that comes back after a write therefore
// never compares equal to the inode taken while it was missing.
ino_t inodeOf(const QString& fileName)
{
    struct stat status {};
    return ::stat(QFile::encodeName(fileName).constData(), &status) == 0 ? status.st_ino : 0;
}

// "Section/key=value" written as one value by writer.
int writeValue(const QString& write, platform::ProfileWriter& writer)
{
    // For "Passes/rtt1=12" the section is "Passes", the key is "rtt1" and the value is "12". Only
    // the first '/' and the first '=' split, so a value may itself hold '='. The writer's code is
    // returned: 0, or FileChanged.
    const QString section = write.section(QLatin1Char('/'), 0, 0);
    const QString rest = write.section(QLatin1Char('/'), 1);
    return writer.write(section, rest.section(QLatin1Char('='), 0, 0), rest.section(QLatin1Char('='), 1));
}

} // namespace

class TestPrivateProfile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;

    QString path(const QString& name) const { return folder_.filePath(name); }

private slots:
    void testRecordOfOneRunHasItsLinesInWriteOrder()
    {
        const QString file = path(QStringLiteral("run.ecr"));
        const QList<std::pair<QString, QString>> values = {
            {"date", "25/12/2003 14:05:09"}, {"nb", "3"}, {"rtt1", "12"}, {"rtt2", "11"}, {"rtt3", "13"},
            {"domaine", "host.example"}, {"ip", "192.0.2.10"}, {"octets", "56"}};
        // The first write makes the file and its "[Passes]" header. Each later key goes under that
        // header in the order written.
        for (const auto& [key, value] : values)
            QVERIFY(WritePrivateProfileString(RecordSection, key, value, file));
        QCOMPARE(readFile(file), QByteArray("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=3\r\nrtt1=12\r\nrtt2=11\r\n"
                                            "rtt3=13\r\ndomaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n"));
        for (const auto& [key, value] : values)
            QCOMPARE(ReadIniString(file, RecordSection, key), value);
    }

    void testExistingKeyIsReplacedInPlaceWhateverItsCase()
    {
        const QString file = path(QStringLiteral("replace.ecr"));
        // The section and keys are written here in other cases ("[passes]", "DATE", "Nb"). They
        // still match, and a replaced line takes the case of the key as now given, so "Nb=5"
        // becomes "nb=2". The "nb" of "[Other]" is left alone.
        writeFile(file, "[passes]\r\nDATE=old\r\nNb=5\r\nrtt1=40\r\nrtt2=41\r\n\r\n[Other]\r\nnb=keep\r\n");
        QVERIFY(WritePrivateProfileString("Passes", "nb", "2", file));
        QVERIFY(WritePrivateProfileString("Passes", "rtt1", "7", file));
        QVERIFY(WritePrivateProfileString("Passes", "domaine", "", file));
        // The new key goes after the section's last value, before the blank line and the next section.
        QCOMPARE(readFile(file), QByteArray("[passes]\r\nDATE=old\r\nnb=2\r\nrtt1=7\r\nrtt2=41\r\ndomaine=\r\n\r\n"
                                            "[Other]\r\nnb=keep\r\n"));
        // Reads match both the section and the key whatever their case.
        QCOMPARE(ReadIniString(file, "PASSES", "Rtt2"), QStringLiteral("41"));
        QCOMPARE(ReadIniString(file, "Other", "nb"), QStringLiteral("keep"));
    }

    // A new key that ends the file the writer left goes on with one write to the same file; any other
    // change takes the whole rewrite. Either way the bytes are the same. A file changed by someone else
    // since is told to the writer, which writes nothing then, and takes the whole rewrite when asked again.
    void testWriteOnFileAsTheWriterLeftIt_data()
    {
        QTest::addColumn<QByteArray>("before");    // the file before the writer's writes; empty: none
        QTest::addColumn<QStringList>("writes");   // the writer's writes, then someone else's change
        QTest::addColumn<Meddling>("meddling");
        QTest::addColumn<QByteArray>("meddled");   // what that change writes
        QTest::addColumn<QString>("write");        // the write looked at
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("appended");        // the same file went on, not replaced

        const QStringList started{"Passes/date=d", "Passes/nb=3"};
        QTest::newRow("new key at the end")
            << QByteArray() << started << Meddling::None << QByteArray() << "Passes/rtt1=12"
            << QByteArray("[Passes]\r\ndate=d\r\nnb=3\r\nrtt1=12\r\n") << true;
        QTest::newRow("new key after a replacement")
            << QByteArray() << QStringList{"Passes/nb=3", "Passes/nb=4"} << Meddling::None << QByteArray()
            << "Passes/rtt1=12" << QByteArray("[Passes]\r\nnb=4\r\nrtt1=12\r\n") << true;
        // Replacing a line, even with the same key in another case, cannot be done by appending,
        // so the file is rewritten whole.
        QTest::newRow("key written again in other case")
            << QByteArray() << started << Meddling::None << QByteArray() << "Passes/NB=4"
            << QByteArray("[Passes]\r\ndate=d\r\nNB=4\r\n") << false;
        // The new key belongs inside "[Passes]", which is no longer at the end of the file, so it
        // takes the whole rewrite.
        QTest::newRow("section written after ours")
            << QByteArray() << QStringList{"Passes/nb=3", "Autre/x=1"} << Meddling::None << QByteArray()
            << "Passes/rtt1=12" << QByteArray("[Passes]\r\nnb=3\r\nrtt1=12\r\n[Autre]\r\nx=1\r\n") << false;
        QTest::newRow("new key of a new section")
            << QByteArray() << started << Meddling::None << QByteArray() << "Autre/x=1"
            << QByteArray("[Passes]\r\ndate=d\r\nnb=3\r\n[Autre]\r\nx=1\r\n") << false;
        // The file ends in a second "[passes]", but the new key goes into the first section of
        // that name, in the middle of the file.
        QTest::newRow("repeated section ends the file")
            << QByteArray("[Passes]\r\nnb=1\r\n[Autre]\r\n[passes]\r\n") << QStringList{"Autre/x=1"}
            << Meddling::None << QByteArray() << "Passes/rtt1=12"
            << QByteArray("[Passes]\r\nnb=1\r\nrtt1=12\r\n[Autre]\r\nx=1\r\n[passes]\r\n") << false;
        // The new key goes before the blank line that closes the section, not after it, so
        // appending cannot place it.
        QTest::newRow("blank line ends the section")
            << QByteArray("[Passes]\r\nnb=1\r\n\r\n") << QStringList{"Passes/rtt1=12"} << Meddling::None
            << QByteArray() << "Passes/rtt2=13" << QByteArray("[Passes]\r\nnb=1\r\nrtt1=12\r\nrtt2=13\r\n\r\n")
            << false;
        QTest::newRow("section added by another program")
            << QByteArray() << started << Meddling::AppendInPlace << QByteArray("[Autre]\r\nx=1\r\n")
            << "Passes/rtt1=12" << QByteArray("[Passes]\r\ndate=d\r\nnb=3\r\nrtt1=12\r\n[Autre]\r\nx=1\r\n")
            << false;
        // Same file, same size, rewritten at once: only its modification time tells.
        QTest::newRow("rewritten in place to the same size")
            << QByteArray() << started << Meddling::RewriteInPlace << QByteArray("[Passes]\r\ndate=d\r\n[Bb]\r\n")
            << "Passes/rtt1=12" << QByteArray("[Passes]\r\ndate=d\r\nrtt1=12\r\n[Bb]\r\n") << false;
        // After the deletion the rewrite makes a new file holding only the new value. The writer
        // does not put back what it wrote before.
        QTest::newRow("deleted by another program")
            << QByteArray() << started << Meddling::Delete << QByteArray() << "Passes/rtt1=12"
            << QByteArray("[Passes]\r\nrtt1=12\r\n") << false;
    }

    void testWriteOnFileAsTheWriterLeftIt()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, writes);
        QFETCH(Meddling, meddling);
        QFETCH(QByteArray, meddled);
        QFETCH(QString, write);
        QFETCH(QByteArray, expected);
        QFETCH(bool, appended);
        // Each row gets its own file, named after its data tag, so no file or inode carries over
        // from one row to the next.
        const QString file = path(QStringLiteral("%1.ecr").arg(QTest::currentDataTag()));
        if (!before.isEmpty())
            writeFile(file, before);
        platform::ProfileWriter writer(file);
        for (const QString& earlier : writes)
            QCOMPARE(writeValue(earlier, writer), 0);
        // The other program's change goes through a separate QFile. Opening it WriteOnly truncates
        // the file, so RewriteInPlace replaces the whole contents but keeps the same inode.
        QFile other(file);
        if (meddling == Meddling::RewriteInPlace)
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write(meddled) == meddled.size());
        else if (meddling == Meddling::AppendInPlace)
            QVERIFY(other.open(QIODevice::Append) && other.write(meddled) == meddled.size());
        else if (meddling == Meddling::Delete)
            QVERIFY(other.remove());
        other.close();

        // The inode is taken after the other program's change and before the write looked at, so
        // appended compares the file as it stood just then.
        const ino_t inode = inodeOf(file);
        // The first write after a change only reports FileChanged and writes nothing. The next one
        // goes through, by the whole rewrite.
        if (meddling != Meddling::None)
            QCOMPARE(writeValue(write, writer), platform::ProfileWriter::FileChanged);
        QCOMPARE(writeValue(write, writer), 0);
        QCOMPARE(readFile(file), expected);
        QCOMPARE(inodeOf(file) == inode, appended);
    }

    // Two records written at once, value by value in turn: each writer goes on with its own file by
    // appending, as a lone writer does (one process-wide "last written" file sent every value of both
    // the long way, through a whole rewrite).
    void testRecordsWrittenAtOnceEachGoOnByAppending()
    {
        const QString first = path(QStringLiteral("first.ecr"));
        const QString second = path(QStringLiteral("second.ecr"));
        platform::ProfileWriter firstWriter(first);
        platform::ProfileWriter secondWriter(second);
        // create starts each record with its header and first value. From then on each writer
        // tracks its own file, so interleaving the two writers never forces a rewrite and both
        // inodes stay the same.
        QCOMPARE(firstWriter.create(RecordSection, "date", "a"), 0);
        QCOMPARE(secondWriter.create(RecordSection, "date", "b"), 0);
        const ino_t firstInode = inodeOf(first);
        const ino_t secondInode = inodeOf(second);
        for (int pass = 1; pass <= 3; ++pass) {
            QCOMPARE(firstWriter.write(RecordSection, QStringLiteral("rtt%1").arg(pass), "1"), 0);
            QCOMPARE(secondWriter.write(RecordSection, QStringLiteral("rtt%1").arg(pass), "2"), 0);
        }
        QCOMPARE(inodeOf(first), firstInode);
        QCOMPARE(inodeOf(second), secondInode);
        QCOMPARE(readFile(first), QByteArray("[Passes]\r\ndate=a\r\nrtt1=1\r\nrtt2=1\r\nrtt3=1\r\n"));
        QCOMPARE(readFile(second), QByteArray("[Passes]\r\ndate=b\r\nrtt1=2\r\nrtt2=2\r\nrtt3=2\r\n"));
    }

    void testReading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // A key that is missing reads as "0". An empty value reads as empty.
        QTest::newRow("missing key") << QByteArray("[Passes]\r\nnb=3\r\n") << "ip" << "0";
        QTest::newRow("no section Passes") << QByteArray("nb=3\r\n[Autre]\r\nnb=4\r\n") << "nb" << "0";
        QTest::newRow("empty value is not 0") << QByteArray("[Passes]\r\ndomaine=\r\n") << "domaine" << "";
        QTest::newRow("LF line ends") << QByteArray("[Passes]\nnb=3\nip=192.0.2.1\n") << "ip" << "192.0.2.1";
        QTest::newRow("no final line end") << QByteArray("[Passes]\r\nnb=-4") << "nb" << "-4";
        // Blanks are trimmed around the section name, the key and the value.
        QTest::newRow("blanks around") << QByteArray(" [ Passes ] \r\n  nb = 3 \r\n") << "nb" << "3";
        QTest::newRow("first of a repeated key") << QByteArray("[Passes]\r\nnb=1\r\nnb=2\r\n") << "nb" << "1";
        // The bytes are read as Windows-1252: 0xE9 gives é and 0x80 gives €.
        QTest::newRow("Windows-1252") << QByteArray("[Passes]\r\ndomaine=h\xe9te\x80\r\n") << "domaine"
                                      << QString::fromUtf8("héte€");
        // The explicit length of 24 keeps the NUL bytes in the data. The key "nb\0" does not match
        // "nb", so the read falls back to "0".
        QTest::newRow("binary garbage") << QByteArray("\0\xff[\r\n=\r\n[Passes\r\nnb\0=9\r\n", 24) << "nb" << "0";
        // A section line with no closing bracket is still taken as the section.
        QTest::newRow("section without ]") << QByteArray("[Passes\r\nnb=8\r\n") << "nb" << "8";
        QTest::newRow("key after a 10 MB line")
            << QByteArray("[Passes]\r\n" + QByteArray(10 << 20, 'x') + "\r\nnb=3\r\n") << "nb" << "3";
        // The last value is 1000000 % 997 = 9, since 997 × 1003 = 999991.
        QByteArray million = "[Passes]\r\nnb=1000000\r\n";
        for (int pass = 1; pass <= 1000000; ++pass)
            million += "rtt" + QByteArray::number(pass) + '=' + QByteArray::number(pass % 997) + "\r\n";
        QTest::newRow("last pass of a million") << million << "rtt1000000" << "9";
        // The value is kept as text: the tab and spaces go, the leading zeros stay.
        QTest::newRow("leading zeros kept") << QByteArray("[Passes]\r\nrtt1=\t 007 \r\n") << "rtt1" << "007";
        // A value of 3000 bytes reads back cut to ProfileValueLength characters.
        QTest::newRow("long value cut") << QByteArray("[Passes]\r\nip=" + QByteArray(3000, 'x') + "\r\n")
                                                << "ip" << QString(platform::ProfileValueLength, QLatin1Char('x'));
    }

    void testReading()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString name = path(QStringLiteral("read.ecr"));
        QFile::remove(name);
        writeFile(name, file);
        QCOMPARE(ReadIniString(name, RecordSection, key), expected);
    }

    void testMissingFileReadsAsZero()
    {
        QCOMPARE(ReadIniString(path(QStringLiteral("absent.ecr")), RecordSection, "nb"), QStringLiteral("0"));
        // A folder in place of a file reads as "0", the same as a file that does not exist.
        QCOMPARE(ReadIniString(folder_.path(), RecordSection, "nb"), QStringLiteral("0"));
    }

    void testLineBreakInValueCannotAddKeyOrSection()
    {
        const QString file = path(QStringLiteral("inject.ecr"));
        // The value holds CR LF, a lone LF and a lone CR. None of them may start a line of their
        // own.
        QVERIFY(WritePrivateProfileString(RecordSection, "domaine", "evil\r\nip=6.6.6.6\n[Passes]\rnb=99", file));
        QVERIFY(WritePrivateProfileString(RecordSection, "nb", "1", file));
        QCOMPARE(ReadIniString(file, RecordSection, "ip"), QStringLiteral("0"));
        QCOMPARE(ReadIniString(file, RecordSection, "nb"), QStringLiteral("1"));
        // Three LF in all: the header, the domaine line and the nb line.
        QCOMPARE(readFile(file).count('\n'), 3);
    }

    void testNonLatinTextIsWrittenInTheCodePage()
    {
        const QString file = path(QStringLiteral("ansi.ecr"));
        QVERIFY(WritePrivateProfileString(RecordSection, "domaine", QString::fromUtf8("é€日"), file));
        // é becomes 0xE9 and € becomes 0x80. 日 has no byte in the code page and is written as '?'.
        QCOMPARE(readFile(file), QByteArray("[Passes]\r\ndomaine=\xe9\x80?\r\n"));
    }

    void testMissingFolderIsNeverCreated()
    {
        const QString file = path(QStringLiteral("logs/run.ecr"));
        // The write fails and no "logs" folder is made for it.
        QVERIFY(!WritePrivateProfileString(RecordSection, "date", "x", file));
        QVERIFY(!QDir(path(QStringLiteral("logs"))).exists());
    }

    void testFileReplacedBetweenReadsIsNotReadStale()
    {
        const QString file = path(QStringLiteral("changing.ecr"));
        // The values 10 to 29 all have two digits, so the file keeps one size throughout. The
        // rewrite to 77 then keeps that size too, and the read must still see the new value.
        for (int round = 0; round < 20; ++round) {
            const QString value = QString::number(10 + round);
            QVERIFY(WritePrivateProfileString(RecordSection, "rtt1", value, file));
            QCOMPARE(ReadIniString(file, RecordSection, "rtt1"), value);
        }
        // Same size, same folder, rewritten in place by another program.
        writeFile(file, "[Passes]\r\nrtt1=77\r\n");
        QCOMPARE(ReadIniString(file, RecordSection, "rtt1"), QStringLiteral("77"));
    }

    // The graph window reads a record once, often right after its run wrote it: all of it, and as it
    // was at that moment.
    void testRecordReadOnceRightAfterItsWrites()
    {
        const QString file = path(QStringLiteral("fresh.ecr"));
        constexpr int Passes = 300;
        QVERIFY(WritePrivateProfileString(RecordSection, "nb", QString::number(Passes), file));
        for (int pass = 1; pass <= Passes; ++pass)
            QVERIFY(WritePrivateProfileString(RecordSection, QStringLiteral("rtt%1").arg(pass), QString::number(pass), file));
        QVERIFY(WritePrivateProfileString(RecordSection, "octets", "56", file));
        // RecordValues::read takes the whole record at once. The values it gives later come from
        // that reading, not from the file.
        const RecordValues record = RecordValues::read(file);
        QCOMPARE(record.value("nb"), QString::number(Passes));
        QCOMPARE(record.passes().size(), std::size_t{Passes});
        for (int pass = 1; pass <= Passes; ++pass)
            QCOMPARE(record.rtt(pass), QString::number(pass));
        QCOMPARE(record.value("octets"), QStringLiteral("56"));

        // Rewritten in place by another program at once, same size: what was read stays, a new read sees it.
        QByteArray changed = readFile(file);
        // "rtt7=7" and "rtt7=8" are the same length, so the file keeps its size.
        changed.replace("rtt7=7\r\n", "rtt7=8\r\n");
        writeFile(file, changed);
        QCOMPARE(record.rtt(7), QStringLiteral("7"));
        QCOMPARE(ReadIniString(file, RecordSection, "rtt7"), QStringLiteral("8"));
    }

    void testRecordFileNameFromClockFields_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("expected");
        // The date and time fields are zero-padded, and commas separate the parts of the time, as
        // the midnight row shows with (00,00,00).
        QTest::newRow("afternoon") << QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9)) << "2003-12-25 (14,05,09).ecr";
        QTest::newRow("midnight") << QDateTime(QDate(2004, 1, 2), QTime(0, 0, 0)) << "2004-01-02 (00,00,00).ecr";
    }

    void testRecordFileNameFromClockFields()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, expected);
        QCOMPARE(RecordFileName(moment), expected);
    }
};

QTEST_GUILESS_MAIN(TestPrivateProfile)
#include "test_private_profile.moc"
