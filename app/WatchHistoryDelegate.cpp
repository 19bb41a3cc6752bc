/*
 * Paints the many-hosts table's cells. The State column keeps the usual drawing with its text
 * tinted, and bold for Down. The History column gets the style's background and selection, then a
 * chart of one pixel column per slice of WatchTableModel::HistoryMs, ending now. Each slice is
 * drawn as a vertical line from the least to the most round-trip time, with a loss mark below.
 * Every other column goes to the base delegate. model_ is the source model, so each view index is
 * first mapped back through any proxies to its source row.
 */
#include "app/WatchHistoryDelegate.h"

#include "app/WatchRunner.h"
#include "monitor/WatchTableModel.h"
#include "widgets/LossStyle.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace {

const QColor LineColor(0, 120, 215);
constexpr int HistoryWidth = 160;

// The row of the source model that index stands for, through any proxies.
int sourceRow(QModelIndex index)
{
    // Unwraps stacked proxies until the model is no proxy; an invalid index has no model and
    // yields row -1, which paintHistory refuses.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        index = proxy->mapToSource(index);
    return index.row();
}

} // namespace

QColor watchStateColor(int state)
{
    // Waiting, Paused and any int matching no case all fall through to the colour returned at the
    // end.
    switch (WatchState(state)) {
    case WatchState::Up:
        return QColor(0x2e, 0x7d, 0x32);
    case WatchState::Degraded:
        return QColor(0xe6, 0x7e, 0x00);
    case WatchState::Down:
        return LossColor;
    case WatchState::Waiting:
    case WatchState::Paused:
        break;
    }
    return QColor(0x75, 0x75, 0x75);
}

WatchHistoryDelegate::WatchHistoryDelegate(const WatchTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{
}

void WatchHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() == WatchTableModel::State) {
        QStyleOptionViewItem coloured = option;
        // initStyleOption fills the copy from the index first, so the palette colour set next is
        // what the base paint uses for the text.
        initStyleOption(&coloured, index);
        const QColor colour = watchStateColor(index.data(WatchTableModel::StateRole).toInt());
        coloured.palette.setColor(QPalette::Text, colour);
        coloured.font.setBold(WatchState(index.data(WatchTableModel::StateRole).toInt()) == WatchState::Down);
        QStyledItemDelegate::paint(painter, coloured, index);
        return;
    }
    if (index.column() != WatchTableModel::History) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell's background and selection as the style draws them, without its words.
    QStyleOptionViewItem background = option;
    // initStyleOption must run before the text is cleared, as it fills the text from the index;
    // clearing it keeps words from being drawn under the chart.
    initStyleOption(&background, index);
    background.text.clear();
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    // save and restore keep the pens and fills of paintHistory from leaking into the cells painted
    // after this one.
    painter->save();
    paintHistory(*painter, option.rect.adjusted(2, 3, -2, -3), sourceRow(index));
    painter->restore();
}

QSize WatchHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == WatchTableModel::History)
        size.setWidth(HistoryWidth);
    return size;
}

void WatchHistoryDelegate::paintHistory(QPainter& painter, const QRect& rect, int row) const
{
    // Also rejects a row gone from the model since the repaint was queued.
    if (rect.width() < 4 || rect.height() < 4 || row < 0 || row >= model_.rowCount())
        return;
    // The baseline spans the whole 10 minutes, so that a host watched for a short while shows where
    // its probes stand in them.
    painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
    painter.drawLine(rect.left(), rect.bottom() - 4, rect.right(), rect.bottom() - 4);
    const WatchedTarget& target = model_.target(row).target();
    const PassPyramid& passes = target.runPasses();
    if (passes.count() == 0)
        return;
    // Brings now onto the pyramid's time origin, the target's run start in milliseconds, so fromMs
    // is the chart's left edge in the same terms.
    const std::int64_t chartNowMs = WatchRunner::monotonicMs() - target.runStartNs() / 1'000'000;
    const std::int64_t fromMs = chartNowMs - WatchTableModel::HistoryMs;
    const int columns = rect.width();
    const std::int64_t first = passes.firstFrom(fromMs);
    // No pass inside the window: only the baseline shows.
    if (first >= passes.count())
        return;
    // The scale: the largest time of the 10 minutes, so that each row shows its own shape.
    const PassPyramid::Span whole = passes.span(first, passes.count());
    // A 10% headroom over the largest time, floored at 1000 µs; e.g. a 20000 µs maximum gives a
    // 22000 µs top, so the tallest line reaches about 91% of the chart height.
    const double topUs = whole.answered ? std::max<double>(whole.maxUs, 1000.0) * 1.1 : 1000.0;
    const int lossBand = 3;
    // The bottom lossBand + 1 pixels are kept for the loss marks.
    const int chartHeight = rect.height() - lossBand - 1;
    painter.setPen(QPen(LineColor, 1));
    std::int64_t start = passes.firstFrom(fromMs);
    for (int x = 0; x < columns; ++x) {
        // Multiplying before dividing makes the last column end exactly at chartNowMs, with no
        // rounding drift across columns.
        const std::int64_t endMs = fromMs + WatchTableModel::HistoryMs * (x + 1) / columns;
        const std::int64_t end = passes.firstFrom(endMs);
        // A slice holding no pass draws nothing, leaving a gap.
        if (end > start) {
            const PassPyramid::Span span = passes.span(start, end);
            if (span.answered) {
                // Heights scale from the chart's bottom; e.g. chartHeight 20, topUs 22000 and
                // maxUs 11000 put top 10 pixels above it.
                const int top = rect.top() + chartHeight - int(chartHeight * (span.maxUs / topUs));
                const int bottom = rect.top() + chartHeight - int(chartHeight * (span.minUs / topUs));
                painter.drawLine(rect.left() + x, top, rect.left() + x, std::max(top, bottom));
            }
            if (span.lost)
                painter.fillRect(rect.left() + x, rect.bottom() - lossBand + 1, 1, lossBand, LossColor);
        }
        // Each slice starts where the last ended, so every pass is counted in exactly one column.
        start = end;
    }
}
