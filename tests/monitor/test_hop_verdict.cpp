/*
 * Checks judgeHops, which gives each hop of a traced path a verdict from its loss counts, together
 * with verdictText and fewerLostPValue. pathOf builds HopRow values straight from one token per
 * hop, filling only the TTL, the sent and received counts, the direct ping counts and the
 * destination flag. marks renders the verdicts one character each, so a whole path compares as one
 * string. fewerLostPValue is checked against values given to seventeen digits, within a small
 * tolerance.
 */
#include "monitor/HopVerdict.h"

#include <QtTest>

// The verdict over paths written as text: one token per hop, "lost/sent" of its probes, with
// "+lost/sent" of its direct pings; the last hop is the destination unless a "?" ends the path.
// Verdicts: "." none, "x" no answer, "C" the loss starts here, "L" limited replies.
class TestHopVerdict : public QObject {
    Q_OBJECT
private slots:
    void verdictsOfPaths_data();
    void verdictsOfPaths();
    void verdictTexts();
    void fewerLostPValue_data();
    void fewerLostPValue();
};

namespace {

// A token "lost/sent" sets sent, and received as sent − lost, so "10/100" gives 90 of 100. An
// extra "+lost/sent" does the same for the direct pings, as in "150/300+0/60" with all 60
// answered. Only the last row carries the destination flag, which a trailing "?" clears.
std::vector<HopRow> pathOf(const QString& text)
{
    std::vector<HopRow> rows;
    QStringList tokens = text.split(QLatin1Char(' '));
    const bool reached = tokens.last() != QLatin1String("?");
    if (!reached)
        tokens.removeLast();
    for (const QString& token : tokens) {
        const QStringList samples = token.split(QLatin1Char('+'));
        const QStringList probes = samples[0].split(QLatin1Char('/'));
        HopRow row;
        row.ttl = int(rows.size()) + 1;
        row.figures.sent = probes[1].toLongLong();
        row.figures.received = row.figures.sent - probes[0].toLongLong();
        if (samples.size() > 1) {
            const QStringList direct = samples[1].split(QLatin1Char('/'));
            row.directSent = direct[1].toLongLong();
            row.directReceived = row.directSent - direct[0].toLongLong();
        }
        rows.push_back(row);
    }
    rows.back().destination = reached;
    return rows;
}

QString marks(const std::vector<HopVerdict>& verdicts)
{
    QString text;
    for (HopVerdict verdict : verdicts) {
        switch (verdict) {
        case HopVerdict::None:
            text += QLatin1Char('.');
            break;
        case HopVerdict::NoAnswer:
            text += QLatin1Char('x');
            break;
        case HopVerdict::LossStartsHere:
            text += QLatin1Char('C');
            break;
        case HopVerdict::LimitedReplies:
            text += QLatin1Char('L');
            break;
        }
    }
    return text;
}

} // namespace

void TestHopVerdict::verdictsOfPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("verdicts");

    QTest::newRow("a clean path") << "0/100 0/100 0/100" << "...";
    // Hop 2 loses 48 of 100, yet the hops after it lose none, so its loss does not carry on down
    // the path and it is marked as limiting its replies.
    QTest::newRow("a rate-limited hop before a clean destination is never the cause")
        << "0/100 48/100 0/100 0/100" << ".L..";
    QTest::newRow("loss from the link before hop 4 on") << "0/100 0/100 0/100 10/100 12/100 9/100" << "...C..";
    QTest::newRow("the same after a rate-limited hop") << "0/100 50/100 0/100 10/100 12/100 9/100" << ".L.C..";
    QTest::newRow("loss from the first link") << "9/100 11/100 10/100" << "C..";
    QTest::newRow("loss on the last link starts at the destination") << "0/100 0/100 12/100" << "..C";
    // Two lost of 100 at the destination is too few to place a start, while 12 of 100 in the row
    // above is placed at the destination.
    QTest::newRow("too few losses at the destination to place") << "0/100 0/100 2/100" << "...";
    QTest::newRow("a silent hop inside the loss is passed over") << "0/100 0/100 10/100 100/100 10/100" << "..Cx.";
    QTest::newRow("a silent hop where the loss may start is not the cause")
        << "0/100 0/100 100/100 11/100 10/100" << "..xC.";
    QTest::newRow("a hop past the start that limits its replies") << "0/100 0/100 0/100 10/100 55/100 10/100"
                                                                  << "...CL.";
    QTest::newRow("a hop with a little more loss than the destination carries it")
        << "0/100 0/100 14/100 12/100 10/100" << "..C..";
    QTest::newRow("a hop with not clearly less loss than the destination carries it")
        << "0/100 0/100 5/100 10/100" << "..C.";
    // Hop 3's 2 of 100 is clearly below the destination's 30 of 100, so the start moves on to hop
    // 4. In the row above, 5 against 10 still places it at hop 3.
    QTest::newRow("a hop with clearly less loss than the destination does not")
        << "0/100 0/100 2/100 30/100 30/100" << "...C.";
    QTest::newRow("loss that stops at a clean hop does not persist") << "0/100 10/100 0/100 10/100 10/100"
                                                                    << ".L.C.";
    // Hop 3's own direct pings come back 60 of 60, so its 150 lost probes are held-back replies
    // and the start is hop 4. The next row, without the pings, places the start at hop 3.
    QTest::newRow("direct pings tell a rate-limited hop just before the lossy link")
        << "0/300 0/300 150/300+0/60 30/300 30/300" << "..LC.";
    QTest::newRow("without them its probes alone cannot clear it") << "0/300 0/300 150/300 30/300 30/300"
                                                                   << "..C..";
    // Here the direct pings lose 10 of 20 as well, so hop 3 is the start.
    QTest::newRow("a hop whose direct pings lose as well is where the loss starts")
        << "0/100 0/100 50/100+10/20 10/100 10/100" << "..C..";
    QTest::newRow("a destination never reached: nothing starts, limits still told") << "0/100 50/100 0/100 ?"
                                                                                    << ".L.";
    QTest::newRow("a destination never reached after silent hops") << "0/100 100/100 100/100 ?" << ".xx";
    QTest::newRow("a destination that never answered") << "0/100 0/100 100/100" << "..x";
    // At these counts, 100 lost of 100000 is clearly below the later 5000, so hop 3 is passed over
    // and hop 4 is the start.
    QTest::newRow("long traces") << "0/100000 0/100000 100/100000 5000/100000 5000/100000" << "...C.";
    QTest::newRow("a hop not probed yet") << "0/0 0/100 10/100" << "..C";
}

void TestHopVerdict::verdictsOfPaths()
{
    QFETCH(QString, path);
    QTEST(marks(judgeHops(pathOf(path))), "verdicts");
}

// The loss text quotes the row's own counts, 12 lost of 100 sent, and None gives an empty string.
// The strings must match exactly, no-break space included.
void TestHopVerdict::verdictTexts()
{
    const HopRow row = pathOf(QStringLiteral("12/100")).front();
    QCOMPARE(verdictText(HopVerdict::LossStartsHere, row), "La perte commence ici\u00a0: 12 perdus sur 100 envoyés");
    QCOMPARE(verdictText(HopVerdict::LimitedReplies, row), "Réponses limitées, le trafic passe");
    QCOMPARE(verdictText(HopVerdict::NoAnswer, row), "Aucune réponse");
    QCOMPARE(verdictText(HopVerdict::None, row), QString());
}

void TestHopVerdict::fewerLostPValue_data()
{
    // Expected values summed exactly over the hypergeometric distribution.
    QTest::addColumn<qint64>("lostA");
    QTest::addColumn<qint64>("sentA");
    QTest::addColumn<qint64>("lostB");
    QTest::addColumn<qint64>("sentB");
    QTest::addColumn<double>("pValue");

    // The rows fit the chance that, with all the lost probes of A and B spread at random over all
    // the probes sent, A gets lostA or fewer of them. One probe each, with one lost, gives 1/2;
    // with nothing lost, or everything lost, the chance is 1.
    QTest::newRow("none lost against 10 of 100") << 0LL << 100LL << 10LL << 100LL << 0.0007710260627178503;
    QTest::newRow("a small sample") << 0LL << 20LL << 10LL << 100LL << 0.14913914958821436;
    QTest::newRow("half as many") << 5LL << 100LL << 10LL << 100LL << 0.1413819151888903;
    QTest::newRow("as many") << 10LL << 100LL << 10LL << 100LL << 0.5928511035198103;
    QTest::newRow("more") << 12LL << 100LL << 10LL << 100LL << 0.7507074107989188;
    QTest::newRow("far more against a large sample") << 3LL << 20LL << 1LL << 1000LL << 0.9999998919407531;
    QTest::newRow("one probe each") << 0LL << 1LL << 1LL << 1LL << 0.5;
    QTest::newRow("nothing lost") << 0LL << 100LL << 0LL << 100LL << 1.0;
    QTest::newRow("everything lost") << 100LL << 100LL << 100LL << 100LL << 1.0;
    QTest::newRow("thousands") << 60LL << 1000LL << 100LL << 1000LL << 0.0006232909932626503;
    QTest::newRow("tens of thousands") << 480LL << 10000LL << 500LL << 10000LL << 0.2668581870266393;
}

void TestHopVerdict::fewerLostPValue()
{
    QFETCH(qint64, lostA);
    QFETCH(qint64, sentA);
    QFETCH(qint64, lostB);
    QFETCH(qint64, sentB);
    QFETCH(double, pValue);
    // The global scope operator picks the free function, which the slot of the same name would
    // otherwise hide.
    const double computed = ::fewerLostPValue(lostA, sentA, lostB, sentB);
    // Every expected value is at most 1, so the allowed error is about 1e-9 in absolute terms. On
    // failure the message shows the computed value to 17 significant digits.
    QVERIFY2(std::abs(computed - pValue) <= 1e-9 * std::max(1.0, pValue) + 1e-12,
             qPrintable(QString::number(computed, 'g', 17)));
}

QTEST_MAIN(TestHopVerdict)
#include "test_hop_verdict.moc"
