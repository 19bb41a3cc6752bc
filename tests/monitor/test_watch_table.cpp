/*
 * Checks WatchTableModel and the WatchSortFilter proxy over it. Tests cover the text of each
 * column for a host's probes, the ten-minute history cell, how marked rows become dataChanged
 * ranges, and the sorting, filtering and per-group counts. The Table helper builds WatchTarget
 * objects from a compact probe string, gives each an address and appends it to a model whose clock
 * reads Table::nowMs. Tests therefore move time by setting that field. The time and duration
 * formatters, fineMsText and watchDurationText, are checked on their own first.
 */
#include "monitor/WatchSortFilter.h"
#include "monitor/WatchTableModel.h"

#include <QSignalSpy>
#include <QtTest>

// The many-hosts table: its cells, its gathered changes, its sort, filter and group counts.
class TestWatchTable : public QObject {
    Q_OBJECT
private slots:
    void timeTexts_data();
    void timeTexts();
    void durationTexts_data();
    void durationTexts();
    void cellsOfARow();
    void historyOfTheLastTenMinutes();
    void changesAreFlushedInRanges();
    void removingARowKeepsTheOtherChanges();
    void sortAndDownFirst_data();
    void sortAndDownFirst();
    void filter_data();
    void filter();
    void groupCounts();
};

namespace {

// Hosts in a table, each given by its probes ("3 5 -": answered in 3 ms, 5 ms, lost), one a second
// from 1 s; "p" pauses the host.
struct Table {
    std::int64_t nowMs = 0;
    // The lambda captures this, so a Table must stay where it was built; setting nowMs after
    // adding rows moves the model's clock.
    WatchTableModel model{[this] { return nowMs; }};

    void add(const QString& host, const QString& probes, const QString& group = {}, const QString& description = {})
    {
        auto target = std::make_unique<WatchTarget>(WatchEntry{host, description, group}, WatchHostSettings{},
                                                    AlertSettings{}, 0);
        std::int64_t atMs = 0;
        // Probe n is at n seconds; a number is an answer time in ms, turned into rounded
        // microseconds, so "0.047" is 47 µs, and "-" is a loss.
        for (const QString& probe : probes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            atMs += 1000;
            if (probe == QLatin1String("p"))
                target->pause(atMs);
            else
                target->addProbe(probe == QLatin1String("-"), std::uint32_t(std::lround(probe.toDouble() * 1000)), atMs, atMs);
        }
        // A host starting with '1' is its own address; any other gets 192.0.2.N, N being the row
        // it will take, so the first row is 192.0.2.1.
        target->setAddress(host.startsWith(QLatin1Char('1')) ? host : QStringLiteral("192.0.2.%1").arg(model.rowCount() + 1));
        std::vector<std::unique_ptr<WatchTarget>> targets;
        targets.push_back(std::move(target));
        model.append(std::move(targets));
    }
};

QStringList column(const QAbstractItemModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

void TestWatchTable::timeTexts_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    // Below 1 ms three decimals are kept, from 1 ms two, and from 10 ms whole numbers, with a
    // decimal comma.
    QTest::newRow("47 µs") << 0.047 << "0,047";
    QTest::newRow("1 µs") << 0.001 << "0,001";
    QTest::newRow("half a ms keeps its digits") << 0.5 << "0,500";
    QTest::newRow("three digits from 1 ms") << 1.234 << "1,23";
    QTest::newRow("just under 10 ms") << 9.87 << "9,87";
    // 9.996 rounds to 10.00, which falls in the whole-number range and is written 10.
    QTest::newRow("rounding up to 10 ms is whole") << 9.996 << "10";
    QTest::newRow("10 ms") << 10.0 << "10";
    QTest::newRow("whole ms from 10, rounded") << 45.6 << "46";
    QTest::newRow("none") << 0.0 << "0,000";
}

void TestWatchTable::timeTexts()
{
    QFETCH(double, ms);
    QTEST(fineMsText(ms), "text");
}

void TestWatchTable::durationTexts_data()
{
    QTest::addColumn<qlonglong>("ms");
    QTest::addColumn<QString>("text");
    // Durations truncate and show at most two units, the second padded to two digits: 42.5 s is 42
    // s, and 2 h 07 min 59 s is 2 h 07 min.
    QTest::newRow("under a second") << 999LL << "0 s";
    QTest::newRow("seconds") << 42'500LL << "42 s";
    QTest::newRow("minutes") << 185'000LL << "3 min 05 s";
    QTest::newRow("hours") << (2 * 3600 + 7 * 60 + 59) * 1000LL << "2 h 07 min";
    QTest::newRow("days") << (3 * 86400 + 4 * 3600) * 1000LL << "3 j 04 h";
}

void TestWatchTable::durationTexts()
{
    QFETCH(qlonglong, ms);
    QTEST(watchDurationText(ms), "text");
}

void TestWatchTable::cellsOfARow()
{
    Table table;
    table.add(QStringLiteral("gw.example"), QStringLiteral("10 20 - 30 12"), QStringLiteral("Bureau"),
              QStringLiteral("Passerelle"));
    table.add(QStringLiteral("new.example"), {});
    table.nowMs = 65'000;
    QStringList cells;
    for (int column = 0; column < WatchTableModel::ColumnCount; ++column)
        cells << table.model.index(0, column).data().toString();
    // Probes 10, 20, lost, 30, 12 ms at 1 to 5 s: the mean is (10+20+30+12)/4 = 18. Jitter
    // averages the differences between successive answers, (10+10+18)/3 ≈ 13. Loss is 1 of 5 =
    // 20,0 %, with 5 sent and 4 received. The state began at 1 s, 64 s before 65 s.
    QCOMPARE(cells, (QStringList{"Disponible", "gw.example", "192.0.2.1", "Passerelle", "Bureau", "12", "10", "18",
                                 "16", "30", "30", "13", "20,0", "5", "4", "1 min 04 s",
                                 "10 min : perte 20 %, max 30 ms"}));
    // SortRole gives the number rather than the text, so sorting by mean compares 18.0.
    QCOMPARE(table.model.index(0, WatchTableModel::Mean).data(WatchTableModel::SortRole).toDouble(), 18.0);

    cells.clear();
    for (int column = 0; column < WatchTableModel::ColumnCount; ++column)
        cells << table.model.index(1, column).data().toString();
    // A host with no probe is Waiting with empty figures, and its time counts from its creation at
    // 0, so 65 s at 65,000 ms.
    QCOMPARE(cells, (QStringList{"En attente", "new.example", "192.0.2.2", "", "", "", "", "", "", "", "", "", "", "0",
                                 "0", "1 min 05 s", "10 min : aucune mesure"}));
    // Times under a millisecond, to the microsecond.
    table.add(QStringLiteral("lan.example"), QStringLiteral("0.047 0.051 0.063"));
    cells.clear();
    for (int column = WatchTableModel::Latest; column <= WatchTableModel::Jitter; ++column)
        cells << table.model.index(2, column).data().toString();
    // Mean (0.047+0.051+0.063)/3 ≈ 0,054; jitter (0.004+0.012)/2 = 0,008.
    QCOMPARE(cells, (QStringList{"0,063", "0,047", "0,054", "0,051", "0,063", "0,063", "0,008"}));
    QCOMPARE(table.model.headerData(WatchTableModel::Loss, Qt::Horizontal).toString(), QStringLiteral("Perte (%)"));
}

void TestWatchTable::historyOfTheLastTenMinutes()
{
    Table table;
    // 15 minutes: a loss and a slow answer in the first five, which have left the history.
    QStringList probes;
    // One probe a second: losses at 100 and at every second ending in 50, 900 ms at 200, 45 ms at
    // 800, and 0.4 ms otherwise.
    for (int second = 1; second <= 900; ++second)
        probes << (second == 100 ? "-" : second == 200 ? "900" : second % 100 == 50 ? "-" : second == 800 ? "45" : "0.4");
    table.add(QStringLiteral("a.example"), probes.join(QLatin1Char(' ')));
    table.nowMs = 900'500;
    // Seconds 301 to 900: 600 probes, 6 lost (350, 450...).
    QCOMPARE(table.model.index(0, WatchTableModel::History).data().toString(),
             QStringLiteral("10 min : perte 1 %, max 45 ms"));
    // The last probe, at 900 s, is more than ten minutes before 2,000 s, so the window holds
    // nothing.
    table.nowMs = 2'000'000;
    QCOMPARE(table.model.index(0, WatchTableModel::History).data().toString(), QStringLiteral("10 min : aucune mesure"));
}

void TestWatchTable::changesAreFlushedInRanges()
{
    Table table;
    for (int i = 0; i < 10; ++i)
        table.add(QStringLiteral("h%1.example").arg(i), QStringLiteral("1"));
    QSignalSpy changes(&table.model, &QAbstractItemModel::dataChanged);
    // Marked rows 7, 2, 1, 3, 2 are sorted, merged once each and grouped into runs of adjacent
    // rows, 1 to 3 and 7, over every column 0 to 16. A last signal then covers columns 15 and 16
    // of every row, which change with time alone.
    for (const int row : {7, 2, 1, 3, 2})
        table.model.markChanged(row);
    table.model.flushChanges();
    const auto range = [](const QList<QVariant>& signal) {
        const auto from = signal[0].toModelIndex(), to = signal[1].toModelIndex();
        return QStringLiteral("%1,%2-%3,%4").arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column());
    };
    QStringList ranges;
    for (const auto& signal : changes)
        ranges << range(signal);
    QCOMPARE(ranges, (QStringList{"1,0-3,16", "7,0-7,16", "0,15-9,16"}));

    changes.clear();
    // With no row marked, a flush still sends the time columns.
    table.model.flushChanges();
    QCOMPARE(changes.size(), 1); // only the time columns
    QCOMPARE(range(changes.front()), QStringLiteral("0,15-9,16"));
}

void TestWatchTable::removingARowKeepsTheOtherChanges()
{
    Table table;
    for (int i = 0; i < 6; ++i)
        table.add(QStringLiteral("h%1.example").arg(i), QStringLiteral("1"));
    table.model.markChanged(1);
    table.model.markChanged(3);
    table.model.markChanged(5);
    // Removing row 3 drops its mark and moves later marks up one row, so the mark of h5 follows it
    // from row 5 to 4; the flush gives rows 1 and 4 and then the time columns, three signals.
    table.model.remove(3);
    QCOMPARE(column(table.model, WatchTableModel::Host),
             (QStringList{"h0.example", "h1.example", "h2.example", "h4.example", "h5.example"}));
    QSignalSpy changes(&table.model, &QAbstractItemModel::dataChanged);
    table.model.flushChanges();
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[0][0].toModelIndex().row(), 1);
    QCOMPARE(changes[1][0].toModelIndex().row(), 4); // h5, one row up
}

void TestWatchTable::sortAndDownFirst_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("downFirst");
    QTest::addColumn<QStringList>("hosts");
    // B falls between a and c, so host names compare without regard to case.
    QTest::newRow("by host") << int(WatchTableModel::Host) << false << false << QStringList{"a", "B", "c", "d", "é"};
    // c, down after three losses, and é, down from its third loss, form a block on top, each block
    // sorted by the column.
    QTest::newRow("by host, down first") << int(WatchTableModel::Host) << false << true
                                         << QStringList{"c", "é", "a", "B", "d"};
    // Descending reverses the order inside each block, but the down block stays on top.
    QTest::newRow("by host descending, down still first")
        << int(WatchTableModel::Host) << true << true << QStringList{"é", "c", "d", "B", "a"};
    // é has no answer and sorts before c's 5 ms. B's 100 after a's 20 shows numeric order, since
    // as text "100" comes before "20".
    QTest::newRow("by mean as numbers, not as texts")
        << int(WatchTableModel::Mean) << false << false << QStringList{"é", "c", "d", "a", "B"};
    QTest::newRow("by mean descending, down first")
        << int(WatchTableModel::Mean) << true << true << QStringList{"c", "é", "B", "a", "d"};
    // d, B and a lose nothing, c loses 3 of 4 and é all of its probes.
    QTest::newRow("by loss") << int(WatchTableModel::Loss) << false << false << QStringList{"d", "B", "a", "c", "é"}; // ties keep the order of the rows
}

void TestWatchTable::sortAndDownFirst()
{
    Table table;
    table.add(QStringLiteral("d"), QStringLiteral("9 9"));
    table.add(QStringLiteral("B"), QStringLiteral("100 100"));
    table.add(QStringLiteral("c"), QStringLiteral("5 - - -"));
    table.add(QStringLiteral("a"), QStringLiteral("20 20"));
    table.add(QStringLiteral("é"), QStringLiteral("- - -"));
    WatchSortFilter proxy;
    proxy.setSourceModel(&table.model);
    QFETCH(int, sortColumn);
    QFETCH(bool, descending);
    QFETCH(bool, downFirst);
    proxy.setDownFirst(downFirst);
    proxy.sort(sortColumn, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QTEST(column(proxy, WatchTableModel::Host), "hosts");
}

void TestWatchTable::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hosts");
    QTest::newRow("none") << "" << QStringList{"gw.example", "dns.example", "192.0.2.77"};
    QTest::newRow("host, without regard to case") << "GW" << QStringList{"gw.example"};
    QTest::newRow("address") << "192.0.2.2" << QStringList{"dns.example"};
    QTest::newRow("description") << "résolveur" << QStringList{"dns.example"};
    QTest::newRow("group") << "bureau" << QStringList{"gw.example", "192.0.2.77"};
    QTest::newRow("figures are not searched") << "20" << QStringList{};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void TestWatchTable::filter()
{
    Table table;
    table.add(QStringLiteral("gw.example"), QStringLiteral("20"), QStringLiteral("Bureau"));
    table.add(QStringLiteral("dns.example"), QStringLiteral("20"), QStringLiteral("Sites"), QStringLiteral("Résolveur"));
    table.add(QStringLiteral("192.0.2.77"), QStringLiteral("20"), QStringLiteral("Bureau"));
    WatchSortFilter proxy;
    proxy.setSourceModel(&table.model);
    QFETCH(QString, text);
    proxy.setFilterText(text);
    QTEST(column(proxy, WatchTableModel::Host), "hosts");
}

void TestWatchTable::groupCounts()
{
    Table table;
    table.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("Bureau"));
    table.add(QStringLiteral("b"), QStringLiteral("- - -"), QStringLiteral("Bureau"));
    table.add(QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("Bureau"));
    table.add(QStringLiteral("d"), QStringLiteral("- - -"), QStringLiteral("Sites"));
    table.add(QStringLiteral("e"), QStringLiteral("- - -"), QStringLiteral("Sites"));
    table.add(QStringLiteral("f"), QStringLiteral("1 p"), QStringLiteral("Agence"));
    table.add(QStringLiteral("g"), QStringLiteral("- - -"));
    // Groups are listed by name and a host without one is left out of the list. b, d, e and g,
    // each with three losses, make the 4 hosts down, so g counts even without a group; 6 of the 7
    // rows count as watched.
    QCOMPARE(table.model.groupCounts(),
             (QStringList{"Agence : 1", "Bureau : 3, dont 1 coupé", "Sites : 2, dont 2 coupés"}));
    QCOMPARE(table.model.watchedCount(), 6);
    QCOMPARE(table.model.downCount(), 4);
}

QTEST_MAIN(TestWatchTable)
#include "test_watch_table.moc"
