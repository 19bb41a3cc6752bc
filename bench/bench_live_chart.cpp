// The live chart over a run of 1,000,000 passes, set against one of 1,000: the heap its watched target
// keeps a pass (every pass shown, and the chart's passes),
// what one new pass costs (taken alone, and with the redraw that follows it), and a whole redraw
// zoomed out over the whole run and zoomed in on its last passes, at the main window's width and at
// a wide one. Passes come 250 ms apart; one in a hundred is lost, in outages of ten.

#include "app/LiveChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr std::int64_t PassGapMs = 250;

std::uint32_t rttOf(std::int64_t pass)
{
    return static_cast<std::uint32_t>(10 + pass * 7919 % 31 + (pass % 5000 < 50 ? 400 : 0));
}

bool lostAt(std::int64_t pass)
{
    return pass % 1000 >= 990;
}

// Passes from to to - 1 of the target's run, numbered from 1, each followed by the chart.
void feed(WatchedTarget& target, LiveChart& chart, std::int64_t from, std::int64_t to)
{
    for (std::int64_t pass = from; pass < to; ++pass) {
        PassReport report;
        report.pass = pass + 1;
        report.roundTripTimeMs = rttOf(pass);
        report.lost = lostAt(pass);
        target.add(report, pass * PassGapMs * 1'000'000);
        chart.passAdded();
    }
}

double heapBytes()
{
    return double(::mallinfo2().uordblks);
}

struct Times {
    double medianMs;
    double worstMs;
};

template <class Work>
Times measure(int repeats, Work work)
{
    std::vector<double> ms;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// A redraw as the window makes it: the whole chart painted into an image of its size.
void redraw(LiveChart& chart, QImage& image)
{
    QPainter painter(&image);
    chart.render(&painter);
}

void measureRun(std::int64_t passes)
{
    const double heapBefore = heapBytes();
    WatchedTarget target;
    LiveChart chart;
    chart.setTarget(target);
    feed(target, chart, 0, passes);
    const double heapPerPass = (heapBytes() - heapBefore) / double(passes);
    std::printf("\n%lld passes: heap kept %.2f bytes a pass\n", static_cast<long long>(passes), heapPerPass);

    std::int64_t next = passes;
    const Times add = measure(2000, [&] {
        feed(target, chart, next, next + 1);
        ++next;
    });
    std::printf("  new pass, alone:              median %.4f ms, worst %.4f ms\n", add.medianMs, add.worstMs);

    std::printf("  %-7s %-10s %18s %18s %18s\n", "width", "view", "redraw median ms", "redraw worst ms",
                "pass + redraw ms");
    for (const int width : {569, 1600}) {
        chart.resize(width, 200);
        QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
        for (const bool zoomedIn : {false, true}) {
            chart.showWholeRun();
            if (zoomedIn) {
                for (int press = 0; press < 40; ++press)
                    chart.zoomIn(); // the last seconds, the narrowest view
            }
            redraw(chart, image); // the fonts and glyphs are ready from here on
            const Times whole = measure(50, [&] { redraw(chart, image); });
            const Times passAndRedraw = measure(50, [&] {
                feed(target, chart, next, next + 1);
                ++next;
                redraw(chart, image);
            });
            std::printf("  %-7d %-10s %18.3f %18.3f %18.3f\n", width, zoomedIn ? "zoomed in" : "whole run",
                        whole.medianMs, whole.worstMs, passAndRedraw.medianMs);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::printf("live chart: passes %lld ms apart, one in a hundred lost\n", static_cast<long long>(PassGapMs));
    measureRun(1000);
    measureRun(1000000);
    return 0;
}
