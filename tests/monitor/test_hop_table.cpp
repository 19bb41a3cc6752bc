/*
 * Checks HopTable, which folds successive trace rounds into one row per TTL, against rounds
 * written in a compact text notation. expanded and roundOf turn that notation into TraceRound
 * values, and addRounds numbers each new round after the table's current count. The describe
 * overloads render rows and route changes as short strings, so a whole table compares as one
 * value. The cases cover how the rows follow the destination's TTL, the figures of one hop, when a
 * hop's addresses count as a route change, direct pings per hop and the text of a hop's address
 * shares.
 */
#include "monitor/HopTable.h"

#include <QtTest>

// The hop table over rounds written as text: one token per TTL from 1, "-" for a probe unanswered,
// a letter for the address that answered, "D" for the destination; "a:2500" answered in 2500 µs
// (otherwise the TTL in ms); "a*8" the same token 8 times (in a round, or 8 rounds in a hop's series).
class TestHopTable : public QObject {
    Q_OBJECT
private slots:
    void rowsOfRounds_data();
    void rowsOfRounds();
    void figuresOfAHop();
    void routeChangesOfAHop_data();
    void routeChangesOfAHop();
    void directPings();
    void addressesWithTheirShares();
};

namespace {

// Splits on spaces and repeats each token by the count after '*': "a*2 b" gives a, a, b. A count
// that toInt cannot read gives 0, and the token disappears.
QStringList expanded(const QString& text)
{
    QStringList tokens;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList repeated = token.split(QLatin1Char('*'));
        for (int i = 0; i < (repeated.size() > 1 ? repeated[1].toInt() : 1); ++i)
            tokens << repeated[0];
    }
    return tokens;
}

// Each token is the probe at the next TTL from 1, and an unanswered probe keeps HopProbe's
// defaults. The round's time is a fixed moment plus number seconds, which routeChangesOfAHop
// relies on to check when a change happened.
TraceRound roundOf(const QString& text, std::int64_t number)
{
    TraceRound round;
    round.number = number;
    round.at = QDateTime(QDate(2026, 3, 1), QTime(12, 0)).addSecs(number);
    int ttl = 0;
    for (const QString& token : expanded(text)) {
        HopProbe probe;
        probe.ttl = ++ttl;
        if (token != QLatin1String("-")) {
            const QStringList parts = token.split(QLatin1Char(':'));
            probe.answered = true;
            probe.responder = parts[0];
            probe.fromDestination = parts[0] == QLatin1String("D");
            // Without an explicit value the round trip is the TTL in milliseconds: "b" at TTL 3
            // answers in 3000 µs.
            probe.rttUs = parts.size() > 1 ? parts[1].toLongLong() : 1000 * ttl;
        }
        round.probes.push_back(probe);
    }
    return round;
}

// Numbers each round after those already in the table, so separate calls keep counting 1, 2, 3…
// instead of starting again at 1.
void addRounds(HopTable& table, const QStringList& rounds)
{
    for (const QString& round : rounds)
        table.addRound(roundOf(round, table.rounds() + 1));
}

// "2 a:3 b:1 4/5 D": TTL, responders with their answers, answered of sent, D for the destination.
QString describe(const HopRow& row)
{
    QStringList parts = {QString::number(row.ttl)};
    for (const Responder& responder : row.responders)
        parts << QStringLiteral("%1:%2").arg(responder.address).arg(responder.answers);
    parts << QStringLiteral("%1/%2").arg(row.figures.received).arg(row.figures.sent);
    if (row.destination)
        parts << QStringLiteral("D");
    return parts.join(QLatin1Char(' '));
}

QString describe(const std::vector<HopRow>& rows)
{
    QStringList described;
    for (const HopRow& row : rows)
        described << describe(row);
    return described.join(QStringLiteral(" | "));
}

// "2@9 a>b": at hop 2, from round 9, a replaced by b.
QString describe(const RouteChange& change)
{
    return QStringLiteral("%1@%2 %3>%4")
        .arg(change.hop)
        .arg(change.round)
        .arg(change.oldAddresses.join(QLatin1Char(',')), change.newAddresses.join(QLatin1Char(',')));
}

} // namespace

void TestHopTable::rowsOfRounds_data()
{
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<QString>("rows");

    QTest::newRow("one row per TTL up to the destination")
        << QStringList{"a b D", "a b D"} << "1 a:2 2/2 | 2 b:2 2/2 | 3 D:2 2/2 D";
    QTest::newRow("a round stops at the destination")
        << QStringList{"a D D -", "a D D D"} << "1 a:2 2/2 | 2 D:2 2/2 D";
    // The destination last answered at TTL 2, in round 1, so the x at TTL 3 of round 3 is dropped.
    // Both TTLs still count all three rounds as sent, hence 2/3 and 1/3.
    QTest::newRow("probes past the TTL where the destination last answered are not taken")
        << QStringList{"a D", "a - - -", "- - x"} << "1 a:2 2/3 | 2 D:1 1/3 D";
    QTest::newRow("before the destination answers every TTL probed is kept")
        << QStringList{"a - c", "a - -"} << "1 a:2 2/2 | 2 0/2 | 3 c:1 1/2";
    QTest::newRow("a shorter path drops the rows past the destination")
        << QStringList{"a b c D", "a D"} << "1 a:2 2/2 | 2 b:1 D:1 2/2 D";
    // The second round moves the destination to TTL 3. Row 2 keeps D's earlier answer beside b's,
    // and the new row 3 has been sent only once.
    QTest::newRow("a longer path adds rows, the old destination TTL is a hop")
        << QStringList{"a D", "a b D"} << "1 a:2 2/2 | 2 D:1 b:1 2/2 | 3 D:1 1/1 D";
    QTest::newRow("several paths through a hop each count")
        << QStringList{"a b D", "a c D", "a b D", "a b D"} << "1 a:4 4/4 | 2 b:3 c:1 4/4 | 3 D:4 4/4 D";
    QTest::newRow("a destination that stops answering is lost at its TTL")
        << QStringList{"a D", "a -", "a -"} << "1 a:3 3/3 | 2 D:1 1/3 D";
    QTest::newRow("a hop that never answers") << QStringList{"a - D", "a - D"} << "1 a:2 2/2 | 2 0/2 | 3 D:2 2/2 D";
}

void TestHopTable::rowsOfRounds()
{
    QFETCH(QStringList, rounds);
    HopTable table;
    addRounds(table, rounds);
    QTEST(describe(table.rows()), "rows");
    QCOMPARE(table.rounds(), rounds.size());
}

// Round trips of 1500, 2999 and 10000 µs become 1, 2 and 10 ms, giving min 1, max 10 and median 2.
// The jitter of 4.5 matches the mean of the steps 1 and 8 between successive answers. value_or(-1)
// turns a missing figure into a failed comparison.
void TestHopTable::figuresOfAHop()
{
    HopTable table;
    addRounds(table, {"a:1500 D", "a:2999 D", "- D", "a:10000 D"});
    HopRow row = table.rows().front();
    // Whole milliseconds, truncated, as every figure of a run; the latest probe to the microsecond.
    QCOMPARE(row.figures.sent, 4);
    QCOMPARE(row.figures.received, 3);
    QCOMPARE(row.figures.lossPercent.value_or(-1), 25.0);
    QCOMPARE(row.figures.minMs.value_or(-1), 1.0);
    QCOMPARE(row.figures.maxMs.value_or(-1), 10.0);
    QCOMPARE(row.figures.medianMs.value_or(-1), 2.0);
    QCOMPARE(row.figures.jitterMs.value_or(-1), 4.5);
    QCOMPARE(row.latestRttUs.value_or(-1), 10000);

    addRounds(table, {"- D"});
    row = table.rows().front();
    // A lost probe in the latest round leaves no latest round trip, while sent still counts it.
    QVERIFY(!row.latestRttUs);
    QCOMPARE(row.figures.sent, 5);
}

void TestHopTable::routeChangesOfAHop_data()
{
    // What hop 2 gives, round by round, on a path "x <hop 2> D".
    QTest::addColumn<QString>("hop");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("row");

    // On the path x, hop, D, the hop is TTL 2. In these rows eight answers from a new address make
    // a change, and lost rounds in between count toward the new path but not toward the eight. One
    // answer from an old address, answers in the first rounds, or silence keep all addresses as
    // paths of the hop.
    QTest::newRow("a steady hop") << "a*20" << QStringList{} << "2 a:20 20/20";
    QTest::newRow("a new address for good: the figures start again with the new path")
        << "a*10 b*8" << QStringList{"2@11 a>b"} << "2 b:8 8/8";
    QTest::newRow("one round short of a change") << "a*10 b*7" << QStringList{} << "2 a:10 b:7 17/17";
    QTest::newRow("lost probes during the change belong to the new path, the count needs answers")
        << "a*10 b - b - b*6" << QStringList{"2@11 a>b"} << "2 b:8 8/10";
    QTest::newRow("an old address answering in between makes a second path, never a change")
        << "a*10 b*7 a b*20 a" << QStringList{} << "2 a:12 b:27 39/39";
    QTest::newRow("paths that alternate") << "a b a a b b a b*3 a*2 b a" << QStringList{} << "2 a:7 b:7 14/14";
    QTest::newRow("an address answering in the first rounds is one of the hop's paths")
        << "a*3 b*20" << QStringList{} << "2 a:3 b:20 23/23";
    QTest::newRow("two paths replaced by one") << "a b a b a b a b c*8" << QStringList{"2@9 a,b>c"} << "2 c:8 8/8";
    QTest::newRow("a hop moved twice, the old paths kept")
        << "a*8 b*8 c*8" << QStringList{"2@9 a>b", "2@17 b>c"} << "2 c:8 8/8";
    QTest::newRow("a hop that falls silent has not changed") << "a*10 -*20" << QStringList{} << "2 a:10 10/30";
    QTest::newRow("a hop coming back after silence") << "a*10 -*20 a" << QStringList{} << "2 a:11 11/31";
}

// Each token becomes one round "x token D", so rows()[1] is the hop under test. Each change's time
// must be the time roundOf gave its round.
void TestHopTable::routeChangesOfAHop()
{
    QFETCH(QString, hop);
    HopTable table;
    for (const QString& token : expanded(hop))
        addRounds(table, {QStringLiteral("x %1 D").arg(token)});
    QStringList changes;
    for (const RouteChange& change : table.routeChanges())
        changes << describe(change);
    QTEST(changes, "changes");
    QTEST(describe(table.rows()[1]), "row");
    for (const RouteChange& change : table.routeChanges())
        QCOMPARE(change.at, QDateTime(QDate(2026, 3, 1), QTime(12, 0)).addSecs(change.round));
}

// Direct pings count only for a TTL that already has a row. The ping sent before any round, the
// one at TTL 4 past the destination and the one at TTL 0 change no count, and hop 2 ends with 3 of
// 4 received, 25 % lost.
void TestHopTable::directPings()
{
    HopTable table;
    table.addDirectPing(1, true); // before the hop is known: nothing to count it in
    addRounds(table, {"a b D"});
    table.addDirectPing(2, true);
    table.addDirectPing(2, false);
    table.addDirectPing(2, true);
    table.addDirectPing(2, true);
    table.addDirectPing(4, false); // past the destination
    table.addDirectPing(0, false);
    std::vector<HopRow> rows = table.rows();
    QCOMPARE(rows[0].directSent, 0);
    QVERIFY(!rows[0].directLossPercent());
    QCOMPARE(rows[1].directSent, 4);
    QCOMPARE(rows[1].directReceived, 3);
    QCOMPARE(rows[1].directLossPercent().value_or(-1), 25.0);
    QCOMPARE(rows[2].directSent, 0);

    // A new router at the hop: its direct pings are its own.
    addRounds(table, QStringList(8, QStringLiteral("a b D")));
    addRounds(table, QStringList(8, QStringLiteral("a c D")));
    // Hop 2 answered from b in nine rounds, then from c in eight, which the table takes as one
    // route change; the pings sent to the old router no longer count.
    QCOMPARE(table.routeChanges().size(), 1u);
    QCOMPARE(table.rows()[1].directSent, 0);
}

// Hop 2 answered from b three times and from c once, hence 75 % and 25 %, with a no-break space
// before the sign. A hop with one address shows it alone whatever its losses, and a hop that never
// answered gives an empty text.
void TestHopTable::addressesWithTheirShares()
{
    HopTable table;
    addRounds(table, {"a b D", "- c D", "a b D", "a b D", "a - D"});
    const std::vector<HopRow> rows = table.rows();
    QCOMPARE(rows[0].addressText(), "a");
    QCOMPARE(rows[1].addressText(), "b (75\u00a0%), c (25\u00a0%)");
    QCOMPARE(rows[2].addressText(), "D");
    HopTable silent;
    addRounds(silent, {"- D"});
    QCOMPARE(silent.rows()[0].addressText(), QString());
}

QTEST_MAIN(TestHopTable)
#include "test_hop_table.moc"
