/*
 * Checks WatchNotices, which gathers hosts' state changes and, two seconds after the first change
 * of a batch, turns them into notification texts. Each row's changes are added with their times,
 * and due at each change's own time must return nothing. dueAtMs must then report 2000, the first
 * change at 0 plus two seconds, and due at 2000 returns the texts and empties the batch. due also
 * takes the number of watched hosts and of hosts down, which decides when one local-network notice
 * replaces the list of down hosts.
 */
#include "monitor/WatchNotices.h"

#include <QtTest>

// The notifications of the many-hosts window, gathered from the hosts' changes of state in time.
class TestWatchNotices : public QObject {
    Q_OBJECT
private slots:
    void gatheredChanges_data();
    void gatheredChanges();
    void aChangeAfterTwoSecondsStartsAnotherNotification();
};

namespace {

// Maps the letters of the test rows to states; any other letter, such as W, gives Waiting.
WatchState stateOf(QChar letter)
{
    switch (letter.unicode()) {
    case 'U':
        return WatchState::Up;
    case 'G':
        return WatchState::Degraded;
    case 'D':
        return WatchState::Down;
    case 'P':
        return WatchState::Paused;
    default:
        return WatchState::Waiting;
    }
}

// "1500 b U>D": host b went from up to down at 1500 ms.
WatchChange change(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    // The third field is "X>Y", whose first and third characters are the states before and after.
    return {parts[1], stateOf(parts[2][0]), stateOf(parts[2][2]), parts[0].toLongLong()};
}

QStringList texts(const std::vector<WatchNotice>& notices)
{
    QStringList list;
    for (const WatchNotice& notice : notices)
        list << notice.text;
    return list;
}

} // namespace

void TestWatchNotices::gatheredChanges_data()
{
    QTest::addColumn<QStringList>("changes"); // the first at 0 ms
    QTest::addColumn<int>("watched");
    QTest::addColumn<int>("down");            // at 2 s
    QTest::addColumn<QStringList>("notices"); // at 2 s; none before

    const QStringList fiveDown{"0 a U>D", "300 b U>D", "900 c U>D", "1500 d U>D", "1999 e U>D"};
    // At most three hosts are named and the rest counted: five give "a, b, c et 2 autres". The
    // change at 1999 ms is still inside the window opened at 0.
    QTest::newRow("five hosts down within 2 s: one notification names three")
        << fiveDown << 10 << 5 << QStringList{"5 hôtes coupés : a, b, c et 2 autres"};
    QTest::newRow("one host") << QStringList{"0 a U>D"} << 10 << 1 << QStringList{"1 hôte coupé : a"};
    // G>D counts as down like U>D, and D>U and G>U both as restored; each kind gets one notice,
    // naming up to three hosts.
    QTest::newRow("two and three hosts are all named")
        << QStringList{"0 a U>D", "10 b U>D", "20 c G>D", "30 x D>U", "40 y G>U"} << 10 << 3
        << QStringList{"3 hôtes coupés : a, b et c", "2 hôtes rétablis : x et y"};
    QTest::newRow("four hosts: one other")
        << QStringList{"0 a U>D", "10 b U>D", "20 c U>D", "30 d U>D"} << 10 << 4
        << QStringList{"4 hôtes coupés : a, b, c et 1 autre"};
    // The notices come down, degraded, restored, whatever the order of the changes: a, degraded at
    // 0, is named after b, down at 100.
    QTest::newRow("down, degraded and back up: one notification each")
        << QStringList{"0 a U>G", "100 b U>D", "200 c D>U", "300 d U>G"} << 10 << 1
        << QStringList{"1 hôte coupé : b", "2 hôtes dégradés : a et d", "1 hôte rétabli : c"};
    // Only a host's state before the batch and its latest state are compared, so a host back where
    // it was makes no notice.
    QTest::newRow("a host back where it was within the 2 s is no change")
        << QStringList{"0 a U>D", "1000 a D>U"} << 10 << 0 << QStringList{};
    QTest::newRow("a host that changes twice counts by its latest state")
        << QStringList{"0 a U>D", "1000 a D>G"} << 10 << 0 << QStringList{"1 hôte dégradé : a"};
    // Every change here goes into or out of Waiting or Paused, and none is news.
    QTest::newRow("first answers, waiting and pauses are no news")
        << QStringList{"0 a W>U", "10 b U>P", "20 c D>W", "30 d P>W", "40 e W>P"} << 10 << 0 << QStringList{};
    QTest::newRow("every watched host down together: the station's network")
        << QStringList{"0 a U>D", "10 b U>D", "20 c G>D"} << 3 << 3
        << QStringList{"Réseau local coupé : aucun des 3 hôtes surveillés ne répond"};
    // The network notice depends on the down count passed to due, not on how many hosts changed in
    // the batch.
    QTest::newRow("every watched host down, some of them already before")
        << QStringList{"0 b U>D", "10 c U>D"} << 3 << 3
        << QStringList{"Réseau local coupé : aucun des 3 hôtes surveillés ne répond"};
    // With one watched host down, the host itself is named rather than the network.
    QTest::newRow("one host watched and down is that host")
        << QStringList{"0 a U>D"} << 1 << 1 << QStringList{"1 hôte coupé : a"};
    QTest::newRow("all but one down: the hosts")
        << QStringList{"0 a U>D", "10 b U>D"} << 3 << 2 << QStringList{"2 hôtes coupés : a et b"};
}

void TestWatchNotices::gatheredChanges()
{
    QFETCH(QStringList, changes);
    QFETCH(int, watched);
    QFETCH(int, down);
    WatchNotices notices;
    QCOMPARE(notices.dueAtMs(), std::nullopt);
    for (const QString& text : changes) {
        notices.add(change(text));
        // Before the window ends due returns nothing, however many changes have been added.
        QCOMPARE(notices.due(change(text).atMs, watched, down), std::vector<WatchNotice>{});
    }
    QCOMPARE(notices.dueAtMs(), std::optional<std::int64_t>(2000));
    QCOMPARE(notices.due(1999, watched, down), std::vector<WatchNotice>{});
    QTEST(texts(notices.due(2000, watched, down)), "notices");
    // Once delivered, the batch is gone: no due time, and a later call returns nothing.
    QCOMPARE(notices.dueAtMs(), std::nullopt);
    QCOMPARE(notices.due(5000, watched, down), std::vector<WatchNotice>{});
}

void TestWatchNotices::aChangeAfterTwoSecondsStartsAnotherNotification()
{
    WatchNotices notices;
    notices.add(change(QStringLiteral("0 a U>D")));
    QCOMPARE(texts(notices.due(2100, 10, 1)), QStringList{"1 hôte coupé : a"});
    // This change comes after the first batch was delivered at 2100, so it opens a new window
    // ending at 4500, counted from this change; at 4000 nothing is due yet.
    notices.add(change(QStringLiteral("2500 b U>D")));
    QCOMPARE(notices.due(4000, 10, 2), std::vector<WatchNotice>{});
    QCOMPARE(notices.dueAtMs(), std::optional<std::int64_t>(4500));
    QCOMPARE(texts(notices.due(4500, 10, 2)), QStringList{"1 hôte coupé : b"});
}

QTEST_MAIN(TestWatchNotices)
#include "test_watch_notices.moc"
