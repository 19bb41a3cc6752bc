// The many-hosts table at 2,000 rows, each host with ten minutes of probes once a second: how long a
// sort by a few columns, "Coupés d'abord" and a filter take through the sort and filter proxy, and a
// flush of every row's change; and a page of scrolling in a table view of 1200 x 800 pixels, drawn
// into an image with the small charts. One host in fifty is down.

#include "app/WatchHistoryDelegate.h"
#include "monitor/WatchSortFilter.h"
#include "monitor/WatchTableModel.h"
#include "LoadAverage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int Rows = 2000;
constexpr std::int64_t Probes = 600;

// The proxy works out its rows when they are next asked for, so each measure ends with the first row
// as a view would read it.
template <class Work>
double ms(const QAbstractItemModel& shown, Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    shown.index(0, 0).data();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::int64_t nowMs = Probes * 1000;
    WatchTableModel model([&nowMs] { return nowMs; });
    std::vector<std::unique_ptr<WatchTarget>> targets;
    for (int host = 0; host < Rows; ++host) {
        auto target = std::make_unique<WatchTarget>(
            WatchEntry{QStringLiteral("host%1.example").arg(host), QStringLiteral("Poste %1").arg(host % 37),
                       QStringLiteral("Groupe %1").arg(host % 12)},
            WatchHostSettings{}, AlertSettings{}, 0);
        for (std::int64_t second = 1; second <= Probes; ++second) {
            const bool lost = host % 50 == 0 ? second > 500 : (second * 31 + host) % 97 == 0;
            target->addProbe(lost, std::uint32_t(150 + (second * 7919 + host * 104'729) % 30'000), second * 1000,
                             second * 1000);
        }
        target->setAddress(QStringLiteral("10.0.%1.%2").arg(host / 250).arg(host % 250 + 1));
        targets.push_back(std::move(target));
    }
    model.append(std::move(targets));
    WatchSortFilter proxy;
    proxy.setSourceModel(&model);

    std::printf("%d rows (at most 50 ms each):\n", Rows);
    for (const int column : {int(WatchTableModel::Host), int(WatchTableModel::Median), int(WatchTableModel::Loss),
                             int(WatchTableModel::History)}) {
        const double sortMs = ms(proxy, [&] { proxy.sort(column, Qt::AscendingOrder); });
        std::printf("  sort by %s: %.1f ms\n", qPrintable(model.headerData(column, Qt::Horizontal).toString()), sortMs);
    }
    std::printf("  Coupés d'abord: %.1f ms\n", ms(proxy, [&] { proxy.setDownFirst(true); }));
    const double filterMs = ms(proxy, [&] { proxy.setFilterText(QStringLiteral("groupe 7")); });
    std::printf("  filter \"groupe 7\": %.1f ms, %d rows\n", filterMs, proxy.rowCount());
    std::printf("  filter cleared: %.1f ms\n", ms(proxy, [&] { proxy.setFilterText({}); }));
    proxy.sort(WatchTableModel::Host, Qt::AscendingOrder);
    for (int row = 0; row < Rows; ++row)
        model.markChanged(row);
    std::printf("  every row changed, flushed, sorted by host: %.1f ms\n", ms(proxy, [&] { model.flushChanges(); }));
    std::printf("  the 10-minute summaries of 40 shown rows: %.2f ms\n", ms(proxy, [&] {
                    for (int row = 0; row < 40; ++row)
                        proxy.index(row, WatchTableModel::History).data();
                }));

    QTableView view;
    view.setModel(&proxy);
    view.setItemDelegateForColumn(WatchTableModel::History, new WatchHistoryDelegate(model, &view));
    view.resize(1200, 800);
    view.show();
    view.viewport()->grab();
    QScrollBar& scroll = *view.verticalScrollBar();
    std::vector<double> pages;
    for (int page = 0; page < 20 && scroll.value() < scroll.maximum(); ++page)
        pages.push_back(ms(proxy, [&] {
            scroll.triggerAction(QAbstractSlider::SliderPageStepAdd);
            view.viewport()->grab();
        }));
    std::sort(pages.begin(), pages.end());
    std::printf("  a page scrolled and drawn: median %.1f ms, at most %.1f ms (%zu pages)\n", pages[pages.size() / 2],
                pages.back(), pages.size());

    std::printf("load average: %s\n", qPrintable(loadAverage()));
    return 0;
}
