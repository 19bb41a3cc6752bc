/*
 * Checks how GetVersionText turns the version section of a program file into dotted text, or
 * raises an Exception when there is none to read. Each data row copies the built program into the
 * temporary folder and lets objcopy replace or remove that section. It then sets a
 * ProgramFileOverride on the copy and compares either the text or the exception's message. Other
 * cases try an unreadable file, a missing path and the running program. writeRecord and writeBytes
 * build the bytes that objcopy loads into the section.
 */
#include "desktop/UnitAbout.h"
#include "platform/Exception.h"
#include "platform/VersionInfo.h"
#include "support/ProgramFileOverride.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// The version is read from the program file on disk, so the cases are copies of the built program
// whose version section objcopy has replaced or removed.
class TestVersionText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // The test needs ECHOMIR_PROGRAM_DIR to name the folder of the built program; every data
        // row copies it.
        builtProgram = qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QStringLiteral("/echomir");
        QVERIFY2(QFile::exists(builtProgram), qPrintable(builtProgram));
    }

    void versionFromProgramFile_data()
    {
        QTest::addColumn<QStringList>("objcopyArguments");
        QTest::addColumn<QString>("expected");

        const QString section = QString::fromLatin1(platform::VersionSectionName);
        QTest::newRow("built program") << QStringList{} << "1.1.2.3";
        QTest::newRow("no leading zeros, zero kept")
            << QStringList{"--update-section", section + "=" + writeRecord("v10", 0xFEEF04BD, 10, 0, 0, 255)}
            << "10.0.0.255";
        QTest::newRow("every field at its widest")
            << QStringList{"--update-section", section + "=" + writeRecord("wide", 0xFEEF04BD, 65535, 1, 65535, 2)}
            << "65535.1.65535.2";
        QTest::newRow("section removed") << QStringList{"--remove-section", section} << QString();
        // The first word is 0 rather than 0xFEEF04BD, which the other rows carry and which yields
        // text; that difference alone makes this row fail.
        QTest::newRow("record without its signature")
            << QStringList{"--update-section", section + "=" + writeRecord("unsigned", 0, 1, 1, 2, 3)} << QString();
        // 20 bytes, fewer than the 52 that writeRecord produces.
        QTest::newRow("record cut short")
            << QStringList{"--update-section", section + "=" + writeBytes("short", QByteArray(20, '\x01'))}
            << QString();
    }
    void versionFromProgramFile()
    {
        QFETCH(QStringList, objcopyArguments);
        QFETCH(QString, expected);

        // Each row gets its own copy, named from its tag with spaces made underscores ("built
        // program" gives built_program), so one row's objcopy edit never reaches another.
        const QString program = folder.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(QFile::copy(builtProgram, program));
        // The unchanged row runs no objcopy; a nonzero objcopy exit fails the row before any
        // version is read.
        if (!objcopyArguments.isEmpty())
            QCOMPARE(QProcess::execute("objcopy", objcopyArguments + QStringList{program}), 0);

        // Scoped to this call: the override ends with the row.
        ProgramFileOverride running(program);
        QString text;
        QString error;
        try {
            text = GetVersionText();
        } catch (const Exception& raised) {
            error = raised.message();
        }
        // An empty expected text means the only accepted outcome is the exception with this exact
        // message; a returned text alone would leave error empty and fail.
        if (expected.isEmpty()) {
            QCOMPARE(error, QStringLiteral("Les informations de version de sont pas inclues"));
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(text, expected);
        }
    }

    void notAProgramFileHasNoVersion()
    {
        const QString notElf = writeBytes("text", QByteArray("\x7f" "ELF but only text, no headers at all"));
        for (const QString& path : {notElf, folder.filePath("missing")}) {
            ProgramFileOverride running(path);
            QVERIFY_THROWS_EXCEPTION(Exception, GetVersionText());
        }
    }

    // No override is in place here, so the text is read from the running test program rather than
    // from a copy.
    void runningProgramCarriesTheProjectVersion() { QCOMPARE(GetVersionText(), QStringLiteral("1.1.2.3")); }

private:
    QString writeBytes(const char* name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(QString::fromLatin1(name) + ".bin");
        QFile file(path);
        // A short or failed write stops the whole run, since a row built on a partial file would
        // test nothing.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QString writeRecord(const char* name, quint32 signature, quint16 v1, quint16 v2, quint16 v3, quint16 v4)
    {
        QByteArray record(52, '\0');
        const quint32 words[] = {signature, 0x00010000, quint32(v1) << 16 | v2, quint32(v3) << 16 | v4};
        for (int i = 0; i < 4; ++i)
            qToLittleEndian(words[i], record.data() + 4 * i);
        return writeBytes(name, record);
    }

    QTemporaryDir folder;
    QString builtProgram;
};

QTEST_GUILESS_MAIN(TestVersionText)
#include "test_version_text.moc"
