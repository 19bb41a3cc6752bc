/*
 * Checks judgeHops against PathSimulation. Each case builds a PathModel and runs it into a fresh
 * HopTable for Rounds rounds under seeds 1 to Runs, then counts across the seeds which hop is
 * marked as the start of loss, and which are judged limited or silent. A loss case passes when its
 * expected hop is marked in at least the number of runs its data row asks for, so most rows allow
 * one seed in twenty to miss. Two further tests read the table itself: a hop answered from two
 * addresses, and a hop whose address changes partway through a run.
 */
#include "PathModel.h"
#include "monitor/HopVerdict.h"

#include <QtTest>

#include <map>

// Lets PathModel be a column type in the QTest data table of whereTheLossStarts.
Q_DECLARE_METATYPE(PathModel)

// The hop table and its verdicts over seeded simulations of paths: 20 runs of 100 rounds each, the
// runs seeded 1 to 20, as the namespace lab runs them on real routers.
class TestPathSimulation : public QObject {
    Q_OBJECT
private slots:
    void whereTheLossStarts_data();
    void whereTheLossStarts();
    void pathsSharingAHop();
    void aRouteChangedMidRun();
};

namespace {

// Seeds go from 1 to Runs, and the limited and silent checks demand their verdict in all Runs
// runs.
constexpr int Runs = 20;
// Also the expected answer count of a hop that never loses, and the base of the sent count after a
// route change.
constexpr int Rounds = 100;

// The verdict a run gives each hop.
std::vector<HopVerdict> verdictsOfRun(const PathModel& model, std::uint32_t seed)
{
    // A fresh table per seed, so no seed's answers leak into the next run's verdicts.
    HopTable table;
    PathSimulation(model, seed).run(table, Rounds);
    return judgeHops(table.rows());
}

// Here hop is a zero-based index into hops: lossAfterHop(3, 0.1) puts the loss on the fourth
// entry, and the rows expect hop 4 to be blamed; an index of count or more is not checked.
PathModel lossAfterHop(int hop, double loss, int count = 6)
{
    PathModel model = PathModel::plain(count);
    model.hops[std::size_t(hop)].linkLoss = loss;
    return model;
}

PathModel withLimited(PathModel model, int hop, double share)
{
    // Unlike lossAfterHop, hop is one-based here: withLimited(model, 2, 0.5) changes hops[1].
    model.hops[std::size_t(hop - 1)].limited = share;
    return model;
}

PathModel withSilent(PathModel model, int hop)
{
    // One-based as in withLimited.
    model.hops[std::size_t(hop - 1)].silent = true;
    return model;
}

} // namespace

void TestPathSimulation::whereTheLossStarts_data()
{
    QTest::addColumn<PathModel>("model");
    QTest::addColumn<int>("cause");        // the hop where the loss starts, 0 for none
    QTest::addColumn<int>("atLeastRuns");  // of 20 that find it there
    QTest::addColumn<int>("limitedHop");   // a hop to be told limited in every run, 0 for none
    QTest::addColumn<int>("silentHop");    // a hop to be told silent in every run, 0 for none

    // Nothing is lost, so a run passes only when no hop is marked (cause 0), and that must hold in
    // all 20 runs.
    QTest::newRow("hop 2 limited to half, nothing lost") << withLimited(PathModel::plain(6), 2, 0.5) << 0 << Runs << 2 << 0;
    QTest::newRow("10 % lost on the link from hop 3 to 4") << lossAfterHop(3, 0.1) << 4 << 19 << 0 << 0;
    QTest::newRow("the same behind a limited hop 2")
        << withLimited(lossAfterHop(3, 0.1), 2, 0.5) << 4 << 19 << 2 << 0;
    QTest::newRow("the same before a limited hop 5")
        << withLimited(lossAfterHop(3, 0.1), 5, 0.5) << 4 << 19 << 5 << 0;
    QTest::newRow("the same on a path of 12 hops") << lossAfterHop(3, 0.1, 12) << 4 << 19 << 0 << 0;
    // The loss sits on index 2, before the silent hop 3, yet the blame is expected at hop 4, the
    // next hop that answers, while hop 3 must read NoAnswer.
    QTest::newRow("lost on the way to a silent hop 3") << withSilent(lossAfterHop(2, 0.1), 3) << 4 << 19 << 0 << 3;
    QTest::newRow("a silent hop 2, nothing lost") << withSilent(PathModel::plain(5), 2) << 0 << Runs << 0 << 2;
    // Index 0 maps to hop 1, and index 5, the last of 6, maps to hop 6 in the next row.
    QTest::newRow("lost on the first link") << lossAfterHop(0, 0.1) << 1 << 19 << 0 << 0;
    QTest::newRow("lost on the last link") << lossAfterHop(5, 0.1) << 6 << 19 << 0 << 0;
}

void TestPathSimulation::whereTheLossStarts()
{
    QFETCH(PathModel, model);
    QFETCH(int, cause);
    QFETCH(int, atLeastRuns);
    QFETCH(int, limitedHop);
    QFETCH(int, silentHop);

    // Keyed by one-based hop; std::map keeps the keys sorted, so the summary below lists hops in
    // order.
    std::map<int, int> runsByCause; // 0: no hop marked
    int limitedRuns = 0;
    int silentRuns = 0;
    for (std::uint32_t seed = 1; seed <= Runs; ++seed) {
        const std::vector<HopVerdict> verdicts = verdictsOfRun(model, seed);
        // The verdict vector has one entry per hop of the model.
        QCOMPARE(verdicts.size(), model.hops.size());
        int marked = 0;
        for (std::size_t i = 0; i < verdicts.size(); ++i) {
            if (verdicts[i] == HopVerdict::LossStartsHere) {
                // At most one hop per run may be marked: a second mark finds marked already set
                // and fails.
                QCOMPARE(marked, 0);
                // Stored one-based so that 0 stays free to mean no hop was marked.
                marked = int(i + 1);
            }
            // Checked for every silent hop in every run, whatever the silentHop column says.
            if (model.hops[i].silent)
                QCOMPARE(verdicts[i], HopVerdict::NoAnswer);
        }
        ++runsByCause[marked];
        // The bool adds 0 or 1; when limitedHop is 0 the && stops before indexing at -1.
        limitedRuns += limitedHop > 0 && verdicts[std::size_t(limitedHop - 1)] == HopVerdict::LimitedReplies;
        silentRuns += silentHop > 0 && verdicts[std::size_t(silentHop - 1)] == HopVerdict::NoAnswer;
    }
    QString found;
    for (const auto& [hop, runs] : runsByCause)
        found += QStringLiteral(" hop %1: %2 runs").arg(hop).arg(runs);
    // Printed on success too, and reused as the failure message below.
    qInfo("Where the loss starts:%s", qPrintable(found));
    QVERIFY2(runsByCause[cause] >= atLeastRuns, qPrintable(found));
    if (limitedHop > 0)
        QCOMPARE(runsByCause[limitedHop], 0);
    if (limitedHop > 0)
        QCOMPARE(limitedRuns, Runs);
    if (silentHop > 0)
        QCOMPARE(silentRuns, Runs);
}

void TestPathSimulation::pathsSharingAHop()
{
    PathModel model = PathModel::plain(5);
    // Hop 3 gets two addresses, so the simulation answers it from both.
    model.hops[2].addresses = QStringList{"192.0.2.31", "192.0.2.32"};
    for (std::uint32_t seed = 1; seed <= Runs; ++seed) {
        HopTable table;
        PathSimulation(model, seed).run(table, Rounds);
        // Two addresses answering in turn must not be taken for a route change.
        QVERIFY(table.routeChanges().empty());
        const HopRow shared = table.rows()[2];
        QCOMPARE(shared.responders.size(), 2u);
        for (const Responder& responder : shared.responders)
            QVERIFY2(responder.answers >= 30 && responder.answers <= 70, qPrintable(shared.addressText()));
        // The two responders together answer every round; only the split between them varies.
        QCOMPARE(shared.figures.received, Rounds);
    }
}

void TestPathSimulation::aRouteChangedMidRun()
{
    PathModel model = PathModel::plain(5);
    // changedHop is one-based: hop 2 here is hops[1] below and rows[1] in the table.
    model.changedHop = 2;
    model.changeRound = 50;
    model.changedAddresses = QStringList{"192.0.2.22"};
    // Rate-limited too, so that the change shows through the gaps.
    model.hops[1].limited = 0.3;
    for (std::uint32_t seed = 1; seed <= Runs; ++seed) {
        HopTable table;
        PathSimulation(model, seed).run(table, Rounds);
        QCOMPARE(table.routeChanges().size(), 1u);
        const RouteChange& change = table.routeChanges().front();
        QCOMPARE(change.hop, 2);
        // The plain model's address for hop 2, the one it had before the change.
        QCOMPARE(change.oldAddresses, QStringList{"192.0.2.2"});
        QCOMPARE(change.newAddresses, QStringList{"192.0.2.22"});
        // The change is recorded no earlier than changeRound, and may be later when the
        // rate-limited hop misses answers there.
        QVERIFY(change.round >= 50);
        // The hop's figures start again from the first answer of the new path.
        const HopRow hop = table.rows()[1];
        // After the change, only the new address is listed, credited with every answer received.
        QCOMPARE(hop.responders, (std::vector<Responder>{{"192.0.2.22", hop.figures.received}}));
        // Sent counts restart at the recorded round: a change at round 50 leaves 100 - 50 + 1 = 51
        // probes, one at round 57 leaves 44.
        QCOMPARE(hop.figures.sent, Rounds - change.round + 1);
    }
}

QTEST_MAIN(TestPathSimulation)
#include "test_path_simulation.moc"
