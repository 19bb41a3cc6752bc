#include "app/UnitMain.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "records/RecordFile.h"
#include "records/UnitGraph.h"
#include "records/UnitList.h"
#include "support/DialogRecorder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractItemView>

#include <cerrno>
#include <sys/stat.h>

// Entries of the logs folder and host histories that are not regular files, and files far larger than
// the program makes: every reader finishes, takes a bounded amount, and reads such an entry as missing.
// A hang shows as this program running into its time limit.
class TestFileInput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;

    QString path(const QString& name) const { return folder_.filePath(name); }

    // An entry of the kind at entryPath: a named pipe nobody writes to, a link to an endless device,
    // a folder, or a link to a named pipe.
    void makeEntry(const QString& kind, const QString& entryPath)
    {
        const QByteArray name = QFile::encodeName(entryPath);
        if (kind == QLatin1String("named pipe"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == QLatin1String("link to /dev/zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), entryPath));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(entryPath));
        else if (kind == QLatin1String("link to a named pipe")) {
            QCOMPARE(::mkfifo((name + ".fifo").constData(), 0600), 0);
            QVERIFY(QFile::link(entryPath + QStringLiteral(".fifo"), entryPath));
        }
    }

    static void addEntryKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("systemText");
        QTest::newRow("named pipe") << "named pipe" << EINVAL << "Paramètre incorrect.";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero" << EINVAL << "Paramètre incorrect.";
        QTest::newRow("folder") << "folder" << EISDIR << "Accès refusé.";
        QTest::newRow("link to a named pipe") << "link to a named pipe" << EINVAL << "Paramètre incorrect.";
    }

private slots:
    void testEntryThatIsNotAFileIsNeitherReadNorWritten_data() { addEntryKinds(); }

    void testEntryThatIsNotAFileIsNeitherReadNorWritten()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        const QString entry = path(QString(kind).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".ecr"));
        makeEntry(kind, entry);
        QByteArray contents = "left over";
        QCOMPARE(platform::readWholeFile(entry, contents), error);
        QVERIFY(contents.isEmpty());
        QCOMPARE(ReadIniString(entry, RecordSection, "nb"), QStringLiteral("0"));
        QVERIFY(!platform::WritePrivateProfileString(RecordSection, "nb", "1", entry));
        QVERIFY(!QFileInfo(entry).isFile());
    }

    // The list shows each such entry as a record with nothing in it, and the graph window shows it
    // with no pass.
    void testRecordWindowsShowEntriesThatAreNotFilesAsEmpty()
    {
        DialogRecorder dialogs;
        TFormGraph graph;
        FormGraph = &graph;
        const QString LogsFolder = path(QStringLiteral("logs/"));
        TFormList list(LogsFolder);
        FormList = &list;
        QVERIFY(QDir().mkpath(LogsFolder));
        QFile record(LogsFolder + QStringLiteral("a.ecr"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=1\r\nrtt1=12\r\ndomaine=host.example\r\n"
                     "ip=192.0.2.10\r\noctets=56\r\n");
        record.close();
        const QStringList kinds{"named pipe", "link to /dev/zero", "folder"};
        for (int i = 0; i < kinds.size(); ++i)
            makeEntry(kinds[i], LogsFolder + QStringLiteral("%1.ecr").arg(QChar(u'b' + i)));

        list.show();
        QStringList lines;
        const auto* log = list.findChild<QListWidget*>(QStringLiteral("ListBoxLog"));
        for (int i = 0; i < log->count(); ++i)
            lines << log->item(i)->text();
        QCOMPARE(lines, (QStringList{"25/12/2003 14:05:09 - host.example (192.0.2.10)", "0 - 0 (0)", "0 - 0 (0)",
                                     "0 - 0 (0)"}));
        list.hide();

        for (const QString name : {"b.ecr", "c.ecr", "d.ecr"}) {
            graph.hide();
            GraphFile = LogsFolder + name;
            graph.show();
            QCOMPARE(graph.findChild<QAbstractItemView*>(QStringLiteral("ListView"))->model()->rowCount(), 0);
        }
        QCOMPARE(dialogs.shown, QStringList{});
        FormGraph = nullptr;
        FormList = nullptr;
    }

    // At start-up as at every showing: the open error, and the list as it was.
    void testHostHistoryThatIsNotAFileGivesTheOpenError_data() { addEntryKinds(); }

    void testHostHistoryThatIsNotAFileGivesTheOpenError()
    {
        QFETCH(QString, kind);
        QFETCH(QString, systemText);
        DialogRecorder dialogs;
        QTemporaryDir programFolder;
        const QString ProgramFolder = programFolder.path() + QLatin1Char('/');
        TFormMain window(ProgramPaths{ProgramFolder, ProgramFolder + QStringLiteral("logs/")});
        QFile history(ProgramFolder + QStringLiteral("host.dat"));
        QVERIFY(history.open(QIODevice::WriteOnly));
        history.write("alpha\r\nbeta\r\n");
        history.close();
        window.LoadHostList();
        QVERIFY(history.remove());
        makeEntry(kind, history.fileName());

        QString message;
        try {
            window.LoadHostList();
        } catch (const Exception& error) {
            message = error.message();
        }
        QCOMPARE(message,
                 QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2").arg(history.fileName(), systemText));
        const auto* hosts = window.findChild<QComboBox*>(QStringLiteral("HostEdit"));
        QCOMPARE(hosts->count(), 2);
        QCOMPARE(hosts->itemText(1), QStringLiteral("beta"));
    }

    // A record longer than the limit of the files that do not tell their size (sparse, so that it costs
    // little disk): it reads whole, and a write keeps all of it.
    void testRecordBeyondTheReadingLimitIsReadAndWrittenWhole()
    {
        const QString file = path(QStringLiteral("huge.ecr"));
        QFile huge(file);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        huge.write("[Passes]\r\nnb=3\r\n");
        QVERIFY(huge.resize(platform::WholeFileLimit + (1 << 20)));
        QVERIFY(huge.seek(huge.size()));
        huge.write("\r\nip=192.0.2.10\r\n");
        huge.close();
        const qint64 size = QFileInfo(file).size();

        QByteArray contents;
        QCOMPARE(platform::readWholeFile(file, contents), 0);
        QCOMPARE(contents.size(), size);
        contents.clear();
        QCOMPARE(ReadIniString(file, RecordSection, "ip"), QStringLiteral("192.0.2.10"));
        QVERIFY(platform::WritePrivateProfileString(RecordSection, "nb", "4", file));
        QCOMPARE(QFileInfo(file).size(), size);
        QCOMPARE(ReadIniString(file, RecordSection, "nb"), QStringLiteral("4"));
        QCOMPARE(ReadIniString(file, RecordSection, "ip"), QStringLiteral("192.0.2.10"));
    }

    // A pseudo-file that says it is empty still reads, up to the limit.
    void testFileThatSaysItIsEmptyReads()
    {
        QByteArray contents;
        QCOMPARE(platform::readWholeFile(QStringLiteral("/proc/self/status"), contents), 0);
        QVERIFY(contents.contains("Pid:"));
    }
};

QTEST_MAIN(TestFileInput)
#include "test_file_input.moc"
