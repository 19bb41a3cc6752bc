#include "app/LiveChart.h"
#include "monitor/PassPyramid.h"
#include "records/RunningFigures.h"
#include "records/RecordFile.h"
#include "records/RecordStats.h"
#include "support/TestFiles.h"
#include "widgets/LossStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One pass as a test gives it: its round-trip time, or -1 for a lost one.
using Times = QList<int>;

// A record of passes timed in microseconds (-1: lost); a time that is not whole milliseconds has its
// "us" value beside the rtt value.
QByteArray recordOf(const Times& timesUs)
{
    QByteArray lines = "[Passes]\r\nnb=" + QByteArray::number(timesUs.size()) + "\r\n";
    for (int i = 0; i < timesUs.size(); ++i) {
        const QByteArray pass = QByteArray::number(i + 1);
        lines += "rtt" + pass + "=" + QByteArray::number(std::max(timesUs[i], 0) / 1000) + "\r\n";
        if (timesUs[i] < 0)
            lines += "status" + pass + "=11010\r\n";
        else if (timesUs[i] % 1000 != 0)
            lines += "us" + pass + "=" + QByteArray::number(timesUs[i]) + "\r\n";
    }
    return lines;
}

// The figures of passes timed in microseconds reckoned the plain way: every answered time kept and sorted.
RecordStats reckoned(const Times& timesUs)
{
    RecordStats stats;
    std::vector<double> times;
    for (const int us : timesUs) {
        ++stats.sent;
        if (us >= 0)
            times.push_back(us / 1000.0);
        stats.fine = stats.fine || (us >= 0 && us % 1000 != 0);
    }
    stats.received = std::int64_t(times.size());
    if (stats.sent > 0)
        stats.lossPercent = 100.0 * double(stats.sent - stats.received) / double(stats.sent);
    if (times.empty())
        return stats;
    double sum = 0, jitter = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        sum += times[i];
        jitter += i > 0 ? std::abs(times[i] - times[i - 1]) : 0;
    }
    const double count = double(times.size());
    stats.meanMs = sum / count;
    double squares = 0;
    for (const double time : times)
        squares += (time - *stats.meanMs) * (time - *stats.meanMs);
    stats.stdDevMs = std::sqrt(squares / count);
    if (times.size() > 1)
        stats.jitterMs = jitter / (count - 1);
    std::sort(times.begin(), times.end());
    stats.minMs = times.front();
    stats.maxMs = times.back();
    const std::size_t middle = times.size() / 2;
    stats.medianMs = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    stats.p95Ms = times[(95 * times.size() + 99) / 100 - 1];
    return stats;
}

Times randomTimes(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    Times times;
    for (int i = 0; i < count; ++i)
        times << (random.bounded(10) == 0 ? -1 : int(random.bounded(300)));
    return times;
}

// A live chart over a watched target of its own, whose run takes passes at the times given.
struct ChartedRun {
    WatchedTarget target;
    LiveChart chart;
    std::int64_t passes = 0;

    ChartedRun() { chart.setTarget(target); }
    // A lost pass is a negative time; sinceStartMs counts from the run's first pass.
    void add(std::int64_t sinceStartMs, int rttMs)
    {
        PassReport report;
        report.pass = ++passes;
        report.roundTripTimeMs = std::uint32_t(std::max(rttMs, 0));
        report.lost = rttMs < 0;
        target.add(report, sinceStartMs * 1'000'000);
        chart.passAdded();
    }
    void newRun() { passes = 0; }
};

// Passes one second apart, from 0 on.
void feed(ChartedRun& run, const Times& times)
{
    for (int i = 0; i < times.size(); ++i)
        run.add(i * 1000, times[i]);
}

// The plot's place in the chart: the chart less its margins and, at the left, its scale.
QRect plotOf(const LiveChart& chart)
{
    return chart.rect().adjusted(chart.fontMetrics().horizontalAdvance(QStringLiteral("5000 ms")) + 12, 0, -6, 0);
}

QString description(QWidget& widget)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Description);
}

// How many pixels of the loss colour lie in the columns from left to right.
int lossPixels(const QImage& image, int left, int right)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
            count += image.pixelColor(x, y) == LossColor;
    return count;
}

} // namespace

class TestLiveChart : public QObject {
    Q_OBJECT
private slots:
    void runningFiguresAreTheGraphWindowsFigures_data();
    void runningFiguresAreTheGraphWindowsFigures();
    void pyramidSumsUpAnyStretchOfPasses();
    void keysZoomPanAndFollow();
    void wheelZoomsAboutThePointerAndDragPans();
    void descriptionTellsTheFiguresTheLatestPassAndTheView();
    void lossMarksStandWhereThePassesWereLost();
    void newRunStartsAfresh();
};

void TestLiveChart::runningFiguresAreTheGraphWindowsFigures_data()
{
    QTest::addColumn<Times>("timesUs");
    const auto ms = [](const Times& times) {
        Times us;
        for (const int time : times)
            us << (time < 0 ? -1 : time * 1000);
        return us;
    };
    QTest::newRow("no pass") << Times{};
    QTest::newRow("one pass") << ms({12});
    QTest::newRow("all lost") << ms({-1, -1, -1});
    QTest::newRow("even count: median between the middle two") << ms({20, 1, 19, 2, 18, 3});
    QTest::newRow("losses between answers") << ms({10, -1, 20, -1, -1, 5, 0});
    // Beyond the counted milliseconds, an echo that came back late still has its place in the order.
    QTest::newRow("times beyond the time-out") << ms({4000, 4001, 12, 65000, 4001, 3999});
    QTest::newRow("a thousand passes, one in ten lost") << ms(randomTimes(1000, 16));
    QTest::newRow("a loopback's microseconds") << Times{47, 52, 61, -1, 45, 58, 1003};
    QTest::newRow("microseconds in every range") << Times{850, 2340, 12700, -1, 9990, 3999000, 4000700, 12700};
}

// The same passes through a record, read by the figures that the graph window and the live chart
// share, and reckoned the plain way: the same figures line, to the last digit, with a figure engine
// that keeps no time and runs at the same cost at every pass.
void TestLiveChart::runningFiguresAreTheGraphWindowsFigures()
{
    QFETCH(Times, timesUs);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("run.ecr"));
    writeFile(file, recordOf(timesUs));
    QCOMPARE(RecordStats::of(RecordValues::read(file), int(timesUs.size())).line(), reckoned(timesUs).line());

    RunningFigures running;
    running.add(99, false, 99'123);
    running.clear(); // nothing of an earlier run stays
    for (const int us : timesUs)
        running.add(std::uint32_t(std::max(us, 0) / 1000), us < 0, us % 1000 != 0 ? us : -1);
    QCOMPARE(running.figures().line(), reckoned(timesUs).line());
}

// Every stretch of passes of runs of several lengths (whole blocks, odd ends), summed up against a
// pass-by-pass reading; passes of the same time are all found from that time on.
void TestLiveChart::pyramidSumsUpAnyStretchOfPasses()
{
    for (const int count : {1, 2, 3, 8, 37, 130}) {
        const Times times = randomTimes(count, quint32(count));
        PassPyramid pyramid;
        for (int i = 0; i < count; ++i)
            pyramid.append(std::uint32_t(i / 2 * 10), 1000 * std::max(times[i], 0), times[i] < 0);
        for (int first = 0; first <= count; ++first) {
            for (int end = first; end <= count; ++end) {
                const PassPyramid::Span span = pyramid.span(first, end);
                const Times stretch = times.mid(first, end - first);
                Times answered;
                std::copy_if(stretch.begin(), stretch.end(), std::back_inserter(answered), [](int t) { return t >= 0; });
                const QString where = QStringLiteral("%1 passes, %2 to %3").arg(count).arg(first).arg(end);
                QVERIFY2(bool(span.lost) == stretch.contains(-1), qPrintable(where));
                QVERIFY2(bool(span.answered) == !answered.isEmpty(), qPrintable(where));
                if (!answered.isEmpty()) {
                    QVERIFY2(span.minUs == 1000 * *std::min_element(answered.begin(), answered.end()), qPrintable(where));
                    QVERIFY2(span.maxUs == 1000 * *std::max_element(answered.begin(), answered.end()), qPrintable(where));
                }
            }
        }
        QCOMPARE(pyramid.firstFrom(10), std::min<std::int64_t>(2, count));
        QCOMPARE(pyramid.firstFrom(11), std::min<std::int64_t>(4, count));
        // A block of any level, kept or summed up when asked, holds what its stretch holds.
        for (int level = 0; (1 << level) <= count; ++level) {
            for (std::int64_t index = 0; (index << level) < count; ++index) {
                const PassPyramid::Span block = pyramid.block(level, index);
                const PassPyramid::Span stretch = pyramid.span(index << level, (index + 1) << level);
                const QString where = QStringLiteral("%1 passes, level %2, block %3").arg(count).arg(level).arg(index);
                QVERIFY2(block.lost == stretch.lost && block.answered == stretch.answered, qPrintable(where));
                QVERIFY2(!block.answered || (block.minUs == stretch.minUs && block.maxUs == stretch.maxUs), qPrintable(where));
            }
        }
    }
}

// Without a mouse: + and - zoom about the latest pass while the view follows, the arrows pan (which
// ends following until the view reaches the latest pass again), End follows, Home shows the whole run.
void TestLiveChart::keysZoomPanAndFollow()
{
    ChartedRun run;
    LiveChart& chart = run.chart;
    chart.resize(500, 200);
    chart.show();
    feed(run, randomTimes(101, 1)); // 0 to 100 s
    QToolButton* suivre = chart.findChild<QToolButton*>();
    QCOMPARE(suivre->accessibleName(), QStringLiteral("Suivre"));
    QCOMPARE(chart.view().startMs, 0);
    QCOMPARE(chart.view().endMs, 100000);
    QVERIFY(chart.following() && !suivre->isEnabled());

    QTest::keyClick(&chart, Qt::Key_Plus);
    QCOMPARE(chart.view().endMs, 100000);
    QCOMPARE(chart.view().startMs, 36000);
    QVERIFY(chart.following());
    run.add(101000, 10);
    QCOMPARE(chart.view().endMs, 101000); // the view moves on with the run

    QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(chart.view().endMs, 85000);
    QVERIFY(!chart.following() && suivre->isEnabled());
    run.add(102000, 10);
    QCOMPARE(chart.view().endMs, 85000); // a view of its own stays where it was put
    QTest::keyClick(&chart, Qt::Key_Plus); // about its middle, 53 s
    QCOMPARE(chart.view().endMs - chart.view().startMs, 40960);
    QCOMPARE((chart.view().startMs + chart.view().endMs) / 2, 53000);
    QTest::keyClick(&chart, Qt::Key_Minus);
    QCOMPARE(chart.view().startMs, 21000);
    QCOMPARE(chart.view().endMs, 85000);
    QTest::keyClick(&chart, Qt::Key_Plus);
    QTest::keyClick(&chart, Qt::Key_Right);
    QVERIFY(!chart.following());
    QTest::keyClick(&chart, Qt::Key_End);
    QVERIFY(chart.following() && !suivre->isEnabled());
    QCOMPARE(chart.view().endMs, 102000);

    QTest::keyClick(&chart, Qt::Key_Left);
    suivre->click();
    QVERIFY(chart.following());
    QCOMPARE(chart.view().endMs, 102000);

    // Panned right past the latest pass, the view follows again.
    QTest::keyClick(&chart, Qt::Key_Left);
    QTest::keyClick(&chart, Qt::Key_Right);
    QTest::keyClick(&chart, Qt::Key_Right);
    QVERIFY(chart.following());

    QTest::keyClick(&chart, Qt::Key_Home);
    QCOMPARE(chart.view().startMs, 0);
    QCOMPARE(chart.view().endMs, 102000);
    for (int press = 0; press < 20; ++press)
        QTest::keyClick(&chart, Qt::Key_Plus);
    QCOMPARE(chart.view().endMs - chart.view().startMs, 2000); // no narrower than a few passes
    for (int press = 0; press < 20; ++press)
        QTest::keyClick(&chart, Qt::Key_Minus);
    QCOMPARE(chart.view().startMs, 0); // no wider than the whole run
    QCOMPARE(chart.view().endMs, 102000);
}

// The wheel keeps the time under the pointer where it is; a drag moves the time axis with the pointer.
void TestLiveChart::wheelZoomsAboutThePointerAndDragPans()
{
    ChartedRun run;
    LiveChart& chart = run.chart;
    chart.resize(500, 200);
    chart.show();
    feed(run, randomTimes(101, 2));
    const QPoint pointer(chart.width() / 2, chart.height() / 2);
    const auto wheel = [&](int delta) {
        QWheelEvent event(pointer, chart.mapToGlobal(pointer), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &event);
    };
    const auto timeAtPointer = [&] {
        const QRect plot = plotOf(chart);
        const LiveChart::View view = chart.view();
        return double(view.startMs) + double(pointer.x() - plot.left()) * double(view.endMs - view.startMs) / plot.width();
    };

    const double before = timeAtPointer();
    wheel(120);
    const LiveChart::View zoomed = chart.view();
    QCOMPARE(zoomed.endMs - zoomed.startMs, 80000);
    QVERIFY(std::abs(timeAtPointer() - before) < 1);
    QVERIFY(!chart.following());

    const double msPerPixel = 80000.0 / plotOf(chart).width();
    QTest::mousePress(&chart, Qt::LeftButton, {}, pointer);
    QTest::mouseMove(&chart, pointer - QPoint(50, 0));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, pointer - QPoint(50, 0));
    // Dragged left: later passes come into view.
    QVERIFY(std::abs(double(chart.view().startMs - zoomed.startMs) - 50 * msPerPixel) <= 1);
    QVERIFY(!chart.following());

    wheel(-120 * 3);
    QCOMPARE(chart.view().startMs, 0);
    QVERIFY(chart.following());
}

void TestLiveChart::descriptionTellsTheFiguresTheLatestPassAndTheView()
{
    ChartedRun run;
    LiveChart& chart = run.chart;
    chart.show();
    QCOMPARE(chart.accessibleName(), QStringLiteral("Graphique en direct"));
    QVERIFY(description(chart).contains(QStringLiteral("Aucune passe")));
    run.add(0, 12);
    run.add(1200, -1);
    run.add(62500, 14);
    RunningFigures figures;
    for (const auto& [rtt, lost] : {std::pair{12u, false}, {0u, true}, {14u, false}})
        figures.add(rtt, lost);
    QCOMPARE(description(chart), figures.figures().line()
                                     + QStringLiteral(". Dernière passe\u00a0:\u00a03 à 1:02, 14\u00a0ms. "
                                                      "Vue\u00a0: de 0:00 à 1:02, suit la dernière passe."));
    run.add(63000, -1);
    QVERIFY(description(chart).contains(QStringLiteral("Dernière passe\u00a0:\u00a04 à 1:03, perdue.")));
    QTest::keyClick(&chart, Qt::Key_Plus);
    QTest::keyClick(&chart, Qt::Key_Left);
    QVERIFY(description(chart).endsWith(QStringLiteral("Vue\u00a0: de 0:12 à 0:52.")));

    // The link's state, where nothing else may say it, leads the description until it is normal again.
    chart.setLinkState(QStringLiteral("Liaison coupée"));
    QVERIFY(description(chart).startsWith(QStringLiteral("Liaison coupée. ") + figures.figures().line().left(8)));
    chart.setLinkState({});
    QVERIFY(description(chart).startsWith(figures.figures().line().left(8)));
}

// An outage in the middle of a run of answered passes: its marks stand under it, zoomed out as zoomed
// in, and nowhere else.
void TestLiveChart::lossMarksStandWhereThePassesWereLost()
{
    ChartedRun run;
    LiveChart& chart = run.chart;
    chart.resize(600, 220);
    chart.show();
    for (int pass = 0; pass < 1000; ++pass)
        run.add(pass * 1000, pass >= 500 && pass < 520 ? -1 : 20 + pass % 7);
    const auto render = [&] {
        QImage image(chart.size(), QImage::Format_RGB32);
        chart.render(&image);
        return image;
    };
    const auto xOf = [&](std::int64_t ms) {
        // The plot spans the chart's width but for its scale at the left and its margin at the right.
        const LiveChart::View view = chart.view();
        const QRect plot = plotOf(chart);
        return plot.left() + int(double(ms - view.startMs) * plot.width() / double(view.endMs - view.startMs));
    };

    QImage image = render();
    QVERIFY(lossPixels(image, xOf(500000) - 6, xOf(519000) + 6) > 0);
    QCOMPARE(lossPixels(image, 0, xOf(500000) - 8), 0);
    QCOMPARE(lossPixels(image, xOf(519000) + 8, image.width()), 0);

    for (int press = 0; press < 6; ++press)
        QTest::keyClick(&chart, Qt::Key_Plus); // the last 68 s or so: no loss in view
    QCOMPARE(lossPixels(render(), 0, chart.width()), 0);
    while (chart.view().startMs > 505000)
        QTest::keyClick(&chart, Qt::Key_Left);
    image = render();
    const LiveChart::View view = chart.view();
    QVERIFY(view.startMs <= 505000 && view.endMs > 519000);
    QVERIFY(lossPixels(image, xOf(std::max<std::int64_t>(view.startMs, 500000)) - 6, xOf(519000) + 6) > 0);
    QCOMPARE(lossPixels(image, xOf(519000) + 8, image.width()), 0);
}

void TestLiveChart::newRunStartsAfresh()
{
    ChartedRun run;
    LiveChart& chart = run.chart;
    chart.resize(500, 200);
    feed(run, randomTimes(101, 2));
    QTest::keyClick(&chart, Qt::Key_Plus);
    QTest::keyClick(&chart, Qt::Key_Left);
    QVERIFY(!chart.following());
    run.newRun();
    run.add(0, 7);
    QVERIFY(chart.following());
    QCOMPARE(chart.figures().line(), [] {
        RunningFigures one;
        one.add(7, false);
        return one.figures().line();
    }());
    QVERIFY(description(chart).contains(QStringLiteral("Dernière passe\u00a0:\u00a01 à 0:00, 7\u00a0ms")));
}

QTEST_MAIN(TestLiveChart)
#include "test_live_chart.moc"
