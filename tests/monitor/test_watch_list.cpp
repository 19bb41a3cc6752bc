/*
 * Checks how host lists are imported into the watch list and how an entry is written back as a
 * line, through importWatchList, WatchImport::badLinesMessage, watchLine and parseWatchLine. Each
 * data function builds rows of input text and expected results. The matching test passes the text,
 * with the hosts already watched, to importWatchList. It then compares the added entries,
 * flattened to text by describe, and the numbers of the rejected lines. Other tests check that an
 * import over 4,096 new hosts adds nothing and is refused, and that a written line parses back to
 * the same host and is written again identically.
 */
#include "monitor/WatchList.h"

#include <QtTest>

// The host lists that the many-hosts window imports, line by line.
class TestWatchList : public QObject {
    Q_OBJECT
private slots:
    void importedLines_data();
    void importedLines();
    void importSizeLimit_data();
    void importSizeLimit();
    void badLinesMessage_data();
    void badLinesMessage();
    void lineReadsBackAsItsHost_data();
    void lineReadsBackAsItsHost();
};

namespace {

// "host|description|group", the fields left out when empty at the end.
QStringList describe(const std::vector<WatchEntry>& entries)
{
    QStringList texts;
    for (const WatchEntry& entry : entries) {
        QString text = entry.host;
        // The separator before an empty description is kept when a group follows, so {host, "",
        // "Sites"} reads "[2001:db8::2]||Sites" and the group is not mistaken for a description.
        if (!entry.description.isEmpty() || !entry.group.isEmpty())
            text += QLatin1Char('|') + entry.description;
        if (!entry.group.isEmpty())
            text += QLatin1Char('|') + entry.group;
        texts << text;
    }
    return texts;
}

QStringList addresses(const QString& prefix, int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << prefix + QString::number(i);
    return list;
}

} // namespace

void TestWatchList::importedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("watched");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QList<int>>("badLines");

    QTest::newRow("names and addresses of both families, with description and group")
        << "gw.example\tPasserelle\tBureau\n192.0.2.1\tDNS\n2001:db8::1\n[2001:db8::2]\t\tSites\nsrv_01.lan."
        << QStringList{}
        << QStringList{"gw.example|Passerelle|Bureau", "192.0.2.1|DNS", "2001:db8::1", "[2001:db8::2]||Sites",
                       "srv_01.lan."}
        << QList<int>{};
    // Lines holding only spaces count as blank, and a line whose first non-blank character is # is
    // a comment even when indented.
    QTest::newRow("blank lines, comments, CR LF and spaces around the fields are skipped")
        << "\xEF\xBB\xBF# bureau\r\n\r\n   \r\n  # indented comment\r\n  a.example  \t  Un  \t G \r\nb.example\r\n"
        << QStringList{} << QStringList{"a.example|Un|G", "b.example"} << QList<int>{};
    QTest::newRow("a /30 network without its network and broadcast addresses")
        << "192.0.2.4/30\tLien" << QStringList{} << QStringList{"192.0.2.5|Lien", "192.0.2.6|Lien"} << QList<int>{};
    QTest::newRow("a /31 is both its addresses, a /32 its one address")
        << "192.0.2.8/31\n192.0.2.20/32" << QStringList{} << QStringList{"192.0.2.8", "192.0.2.9", "192.0.2.20"}
        << QList<int>{};
    QTest::newRow("a network given by one of its addresses")
        << "192.0.2.77/24" << QStringList{} << addresses(QStringLiteral("192.0.2."), 1, 254) << QList<int>{};
    QTest::newRow("a /22 crosses its third number")
        << "10.1.4.0/22" << QStringList{}
        << addresses(QStringLiteral("10.1.4."), 1, 255) + addresses(QStringLiteral("10.1.5."), 0, 255)
               + addresses(QStringLiteral("10.1.6."), 0, 255) + addresses(QStringLiteral("10.1.7."), 0, 254)
        << QList<int>{};
    // A range varies only the last number, from the first end to the second inclusive; equal ends
    // give one host, and 255 is a valid end.
    QTest::newRow("ranges, one address long and up to 255")
        << "192.0.2.10-12\tR\n192.0.2.30-30\n192.0.2.254-255" << QStringList{}
        << QStringList{"192.0.2.10|R", "192.0.2.11|R", "192.0.2.12|R", "192.0.2.30", "192.0.2.254", "192.0.2.255"}
        << QList<int>{};
    QTest::newRow("bad lines are listed and the rest is imported")
        << "a.example\n300.1.1.1\n1.2.3\nbad host\n-x.example\n192.0.2.1/21\n192.0.2.1/33\n192.0.2.9-3\n"
           "192.0.2.1-256\n\tdescription only\na\tb\tc\td\n2001:db8::g\nx..example\nb.example\n192.0.2.1/\n123"
        << QStringList{} << QStringList{"a.example", "b.example"}
        << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};
    QTest::newRow("a host twice, whatever the case of a name or the form of an address, is added once")
        << "A.Example\na.example.\n2001:DB8:0::1\n2001:db8::1\n192.0.2.1\n192.0.2.0/30" << QStringList{}
        << QStringList{"A.Example", "2001:DB8:0::1", "192.0.2.1", "192.0.2.2"} << QList<int>{};
    QTest::newRow("hosts already watched are not added again")
        << "a.example\nB.example\n192.0.2.1-3" << QStringList{"b.EXAMPLE", "192.0.2.2"}
        << QStringList{"a.example", "192.0.2.1", "192.0.2.3"} << QList<int>{};
}

void TestWatchList::importedLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, watched);
    // Only the host of a watched entry takes part in the comparison, so description and group stay
    // empty.
    std::vector<WatchEntry> watchedEntries;
    for (const QString& host : watched)
        watchedEntries.push_back({host, {}, {}});
    const WatchImport result = importWatchList(text, watchedEntries);
    QTEST(describe(result.added), "added");
    QTEST(result.badLines, "badLines");
    // These imports stay under the size limit, so none may carry a refusal.
    QVERIFY(result.refusal.isEmpty());
}

void TestWatchList::importSizeLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("added");
    // Four /22 networks are 4,088 hosts.
    const QString networks = QStringLiteral("10.0.0.0/22\n10.0.4.0/22\n10.0.8.0/22\n10.0.12.0/22\n");
    // 4,088 hosts from the networks plus 8 from the range make exactly 4,096, the largest import
    // accepted; one more host refuses the whole import, not just the excess.
    QTest::newRow("4,096 hosts are imported") << networks + "10.1.0.1-8" << 4096;
    QTest::newRow("4,097 hosts are none") << networks + "10.1.0.1-9" << 0;
    // The repeated address and the repeated /22 bring no new host, so the count stays at 4,096 and
    // the import passes.
    QTest::newRow("duplicates do not count") << networks + "10.1.0.1-8\n10.0.0.1\n10.0.0.0/22" << 4096;
}

void TestWatchList::importSizeLimit()
{
    QFETCH(QString, text);
    QFETCH(int, added);
    // No host is watched, so every valid host counts toward the limit.
    const WatchImport result = importWatchList(text, {});
    QTEST(int(result.added.size()), "added");
    // A refusal comes exactly when nothing was added.
    QCOMPARE(result.refusal.isEmpty(), added > 0);
    if (added == 0)
        QCOMPARE(result.refusal, QStringLiteral("Plus de 4\u00A0096 hôtes dans cette importation : aucun n'a été "
                                                "importé. Importez la liste en plusieurs fois."));
}

void TestWatchList::badLinesMessage_data()
{
    QTest::addColumn<QList<int>>("badLines");
    QTest::addColumn<QString>("start");
    QTest::newRow("none") << QList<int>{} << QString();
    // Only the start of the message is compared: the line numbers, singular or plural, joined by
    // commas and a final "et".
    QTest::newRow("one") << QList<int>{7} << "La ligne 7 n'est pas un hôte ; elle a été ignorée. Une ligne donne";
    QTest::newRow("two") << QList<int>{3, 12} << "Les lignes 3 et 12 ne sont pas des hôtes ; elles ont été ignorées.";
    QTest::newRow("three") << QList<int>{3, 7, 12} << "Les lignes 3, 7 et 12 ne sont pas des hôtes";
    QList<int> many;
    for (int line = 1; line <= 25; ++line)
        many << line;
    // Past 20 lines only the first 20 are named and the rest counted: 25 lines give "20 et 5
    // autres".
    QTest::newRow("many: the first 20 and a count")
        << many << "Les lignes 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 et 5 autres ne";
}

void TestWatchList::badLinesMessage()
{
    QFETCH(QList<int>, badLines);
    QFETCH(QString, start);
    WatchImport result;
    result.badLines = badLines;
    const QString message = result.badLinesMessage();
    QVERIFY2(message.startsWith(start), qPrintable(message));
    // An empty list must give an empty message and any bad line a non-empty one.
    QCOMPARE(message.isEmpty(), start.isEmpty());
}

void TestWatchList::lineReadsBackAsItsHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("line");
    QTest::newRow("host alone") << "a.example" << "" << "" << "a.example";
    QTest::newRow("description") << "192.0.2.1" << "DNS" << "" << "192.0.2.1\tDNS";
    QTest::newRow("group without description") << "2001:db8::1" << "" << "Sites" << "2001:db8::1\t\tSites";
    // Each tab, CR or LF inside a field becomes one space, so "\r\n" becomes two spaces before
    // "trois"; the written line then keeps its own tabs and line end unambiguous.
    QTest::newRow("tabs and line ends inside a field become spaces")
        << "a.example" << "un\tdeux\r\ntrois" << "G\nH" << "a.example\tun deux  trois\tG H";
    // Only a line starting with # is a comment, so a description starting with # must survive the
    // round trip.
    QTest::newRow("a field that starts with # is no comment") << "a.example" << "#1" << "" << "a.example\t#1";
}

void TestWatchList::lineReadsBackAsItsHost()
{
    QFETCH(QString, host);
    QFETCH(QString, description);
    QFETCH(QString, group);
    const WatchEntry entry{host, description, group};
    const QString line = watchLine(entry);
    QTEST(line, "line");
    // The written line must read back as exactly one entry with the same host, and writing that
    // entry again must give the same line.
    const auto read = parseWatchLine(line);
    QVERIFY(read && read->size() == 1);
    QCOMPARE(read->front().host, host);
    QCOMPARE(watchLine(read->front()), line);
}

QTEST_MAIN(TestWatchList)
#include "test_watch_list.moc"
