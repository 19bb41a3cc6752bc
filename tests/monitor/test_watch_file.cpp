/*
 * Tests watch.dat: watchFileBytes turns a WatchListFile into host lines, each followed by an
 * option comment line only when its settings differ from the defaults, and parseWatchFile reads
 * such bytes back, hand-written forms included. readWatchFile and writeWatchFile do the same
 * through a path and return an errno value, 0 on success. The last test caps the file size so that
 * a write fails partway and the old list must stay in the file.
 */
#include "monitor/WatchFile.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Lets WatchListFile be a column type in the QTest data tables.
Q_DECLARE_METATYPE(WatchListFile)

// watch.dat: the many-hosts window's list between program starts.
class TestWatchFile : public QObject {
    Q_OBJECT
private slots:
    void listsReadBackAsWritten_data();
    void listsReadBackAsWritten();
    void handWrittenFiles_data();
    void handWrittenFiles();
    void aMissingFileIsAnEmptyList();
    void aFailedWriteLeavesTheOldList();
};

namespace {

// Name, description and group become the host's first part, and the settings follow.
WatchedHost host(const QString& name, const QString& description = {}, const QString& group = {},
                 WatchHostSettings settings = {})
{
    return {{name, description, group}, settings};
}

WatchHostSettings paused()
{
    WatchHostSettings settings;
    settings.paused = true;
    return settings;
}

WatchHostSettings paced(int intervalMs, int timeoutMs)
{
    WatchHostSettings settings;
    settings.intervalMs = intervalMs;
    settings.timeoutMs = timeoutMs;
    return settings;
}

WatchHostSettings alerting()
{
    WatchHostSettings settings;
    // Written in this order as one alerts= list, with the bools as 0 and 1.
    settings.alerts = AlertSettings{false, 5, true, 30, 15, true, 120, 4};
    return settings;
}

} // namespace

void TestWatchFile::listsReadBackAsWritten_data()
{
    QTest::addColumn<WatchListFile>("list");
    QTest::addColumn<QByteArray>("bytes");
    // An empty list is written as no bytes at all.
    QTest::newRow("empty") << WatchListFile{} << QByteArray();
    // Fields are tab-separated; an empty description still keeps its tab so that the group stays
    // in the third field.
    QTest::newRow("hosts with the default settings are host lines only")
        << WatchListFile{false, {host("a.example"), host("192.0.2.1", "DNS"), host("2001:db8::1", {}, "Sites")}, {}}
        << QByteArray("a.example\n192.0.2.1\tDNS\n2001:db8::1\t\tSites\n");
    QTest::newRow("a running watch, per-host settings, UTF-8 text")
        << WatchListFile{true,
                         {host("a.example", "Passerelle é", "Bureau", paused()), host("b.example", {}, {}, paced(2000, 500)),
                          host("c.example", {}, {}, alerting())},
                         {}}
        << QByteArray("#echomir: running\na.example\tPasserelle \xC3\xA9\tBureau\n#echomir: paused\nb.example\n"
                      "#echomir: interval=2000 timeout=500\nc.example\n#echomir: alerts=0,5,1,30,15,1,120,4\n");
}

void TestWatchFile::listsReadBackAsWritten()
{
    QFETCH(WatchListFile, list);
    QTEST(watchFileBytes(list), "bytes");
    QCOMPARE(parseWatchFile(watchFileBytes(list)), list);
}

void TestWatchFile::handWrittenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<WatchListFile>("list");
    // The /30 network gives its two host addresses, each with the network's description and the
    // options that follow it.
    QTest::newRow("the options after a network apply to each of its hosts; CR LF")
        << QByteArray("192.0.2.0/30\tLien\r\n#echomir: paused interval=5000\r\nz.example\r\n")
        << WatchListFile{false,
                         {host("192.0.2.1", "Lien", {}, [] { auto s = paused(); s.intervalMs = 5000; return s; }()),
                          host("192.0.2.2", "Lien", {}, [] { auto s = paused(); s.intervalMs = 5000; return s; }()),
                          host("z.example")},
                         {}};
    // Out-of-range figures and unknown or malformed words are dropped one by one, while the valid
    // timeout=60000 on the same line is kept.
    QTest::newRow("figures out of range, unknown words and bad alert lists are ignored")
        << QByteArray("a.example\n#echomir: interval=5 timeout=0 colour=red alerts=1,2,3 interval=x\n"
                      "b.example\n#echomir: alerts=1,3,0,20,101,0,200,3 timeout=60000\n")
        << WatchListFile{false, {host("a.example"), host("b.example", {}, {}, paced(1000, 60000))}, {}};
    // A plain # comment is ignored. A host given twice in other case is kept once, so the later
    // interval is dropped.
    QTest::newRow("running after a host is not the list's; a host twice is kept once, with its first options")
        << QByteArray("# bureau\na.example\n#echomir: running paused\nA.EXAMPLE\n#echomir: interval=3000\n")
        << WatchListFile{false, {host("a.example", {}, {}, paused())}, {}};
    // The {2, 4} are the one-based numbers of the two bad lines.
    QTest::newRow("bad lines are skipped and counted")
        << QByteArray("#echomir: running\nbad host\na.example\n300.0.0.1\n")
        << WatchListFile{true, {host("a.example")}, {2, 4}};
}

void TestWatchFile::handWrittenFiles()
{
    QFETCH(QByteArray, bytes);
    QTEST(parseWatchFile(bytes), "list");
}

void TestWatchFile::aMissingFileIsAnEmptyList()
{
    QTemporaryDir folder;
    WatchListFile list{true, {host("a.example")}, {}};
    // A missing file is no error: it returns 0 and empties the list passed in.
    QCOMPARE(readWatchFile(folder.filePath(QStringLiteral("watch.dat")), list), 0);
    QCOMPARE(list, WatchListFile{});
}

void TestWatchFile::aFailedWriteLeavesTheOldList()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("watch.dat"));
    const WatchListFile old{false, {host("a.example"), host("b.example")}, {}};
    QCOMPARE(writeWatchFile(path, old), 0);

    // A longer list that the file system refuses midway: the write fails past 40 bytes, as on a full disk.
    WatchListFile longer = old;
    for (int i = 1; i <= 50; ++i)
        longer.hosts.push_back(host(QStringLiteral("host%1.example").arg(i)));
    // RLIMIT_FSIZE caps what the process may write; SIGXFSZ is ignored so that going past the cap
    // fails the write with EFBIG instead of ending the process.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 40;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = writeWatchFile(path, longer);
    // Restored before any check, since a failing QCOMPARE returns from the test at once.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    QCOMPARE(error, EFBIG);

    WatchListFile read;
    QCOMPARE(readWatchFile(path, read), 0);
    // The failed write must leave the first list readable and unchanged.
    QCOMPARE(read, old);
    // Hidden files are listed too, so no temporary file may be left beside watch.dat.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"watch.dat"});
}

QTEST_MAIN(TestWatchFile)
#include "test_watch_file.moc"
