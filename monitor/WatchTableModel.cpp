/*
 * Table model of the watched hosts, with one WatchTarget per row owned by targets_. data serves
 * display text, the state through StateRole, and through SortRole a value from sortValue, so the
 * figure columns sort by number rather than by text. Rows marked with markChanged are announced
 * together by flushChanges, which also refreshes the columns that depend on the nowMs_ clock given
 * at construction. remove renumbers the marked rows so that a later flush names the right rows.
 */
#include "monitor/WatchTableModel.h"

#include "records/RecordStats.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

QString decimalText(double value, int decimals)
{
    // The decimal point becomes a comma: 12.5 with one decimal gives "12,5".
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString figureText(const std::optional<double>& ms)
{
    return ms ? fineMsText(*ms) : QString();
}

QString percentText(double percent)
{
    // A loss under 1 % is not shown as none.
    if (percent > 0 && percent < 1)
        return decimalText(percent, 1);
    return QString::number(std::lround(percent));
}

} // namespace

QString watchDurationText(std::int64_t ms)
{
    // Negative durations count as 0 s. Only the two largest units are shown: 3725000 ms is 3725 s,
    // giving "1 h 02 min", and 90061 s gives "1 j 01 h".
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    const auto twoDigits = [](std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(twoDigits(seconds % 60));
    if (seconds < 86400)
        return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(twoDigits(seconds / 60 % 60));
    return QStringLiteral("%1 j %2 h").arg(seconds / 86400).arg(twoDigits(seconds / 3600 % 24));
}

WatchTableModel::WatchTableModel(std::function<std::int64_t()> nowMs, QObject* parent)
    : QAbstractTableModel(parent),
      nowMs_(std::move(nowMs))
{
}

WatchTableModel::~WatchTableModel() = default;

int WatchTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(targets_.size());
}

int WatchTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WatchTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const WatchTarget& target = this->target(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return displayText(target, index.column());
    case Qt::TextAlignmentRole:
        // The figure columns, Latest through Received, are right-aligned; Since and History stay
        // left.
        return index.column() >= Latest && index.column() <= Received
            ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
            : QVariant();
    case StateRole:
        return int(target.state());
    case SortRole:
        return sortValue(target, index.column());
    default:
        return {};
    }
}

QVariant WatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList titles{
        QStringLiteral("État"),    QStringLiteral("Hôte"),        QStringLiteral("Adresse"),
        QStringLiteral("Description"), QStringLiteral("Groupe"),  QStringLiteral("Dernier"),
        QStringLiteral("Min"),     QStringLiteral("Moy"),         QStringLiteral("Médiane"),
        QStringLiteral("P95"),     QStringLiteral("Max"),         QStringLiteral("Gigue"),
        QStringLiteral("Perte (%)"), QStringLiteral("Envoyés"),   QStringLiteral("Reçus"),
        QStringLiteral("Depuis"),  QStringLiteral("Historique")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return titles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void WatchTableModel::append(std::vector<std::unique_ptr<WatchTarget>> targets)
{
    if (targets.empty())
        return;
    const int first = rowCount();
    // The new rows go after the last one, numbered first to first + n - 1, and the model takes
    // ownership of the targets.
    beginInsertRows({}, first, first + int(targets.size()) - 1);
    for (auto& target : targets)
        targets_.push_back(std::move(target));
    endInsertRows();
}

void WatchTableModel::remove(int row)
{
    beginRemoveRows({}, row, row);
    targets_.erase(targets_.begin() + row);
    // Marks above the removed row move down by one and its own mark is dropped, so {2, 5, 7}
    // without row 5 becomes {2, 6}.
    std::set<int> shifted;
    for (const int changed : changedRows_) {
        if (changed != row)
            shifted.insert(changed > row ? changed - 1 : changed);
    }
    changedRows_ = std::move(shifted);
    endRemoveRows();
}

void WatchTableModel::markChanged(int row)
{
    changedRows_.insert(row);
}

void WatchTableModel::flushChanges()
{
    for (auto changed = changedRows_.begin(); changed != changedRows_.end();) {
        const int first = *changed;
        int last = first;
        // The set is ordered, so each run of consecutive rows becomes one signal: {1, 2, 3, 7}
        // sends rows 1 to 3, then row 7.
        while (++changed != changedRows_.end() && *changed == last + 1)
            last = *changed;
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    }
    changedRows_.clear();
    // Since and History change with the clock alone, so every flush refreshes those columns in all
    // rows, for both display and sorting.
    if (rowCount() > 0)
        emit dataChanged(index(0, Since), index(rowCount() - 1, History), {Qt::DisplayRole, SortRole});
}

int WatchTableModel::watchedCount() const
{
    // Waiting hosts count as watched; only paused ones do not.
    return int(std::count_if(targets_.begin(), targets_.end(),
                             [](const auto& target) { return target->state() != WatchState::Paused; }));
}

int WatchTableModel::downCount() const
{
    return int(std::count_if(targets_.begin(), targets_.end(),
                             [](const auto& target) { return target->state() == WatchState::Down; }));
}

QStringList WatchTableModel::groupCounts() const
{
    struct Counts {
        int hosts = 0;
        int down = 0;
    };
    QMap<QString, Counts> groups;
    for (const auto& target : targets_) {
        // Hosts without a group are left out, and QMap lists the groups by name, as in "Bureau :
        // 5, dont 2 coupés".
        if (target->entry().group.isEmpty())
            continue;
        Counts& counts = groups[target->entry().group];
        ++counts.hosts;
        counts.down += target->state() == WatchState::Down ? 1 : 0;
    }
    QStringList texts;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QString text = QStringLiteral("%1 : %2").arg(group.key()).arg(group->hosts);
        if (group->down > 0)
            text += QStringLiteral(", dont %1 %2").arg(group->down).arg(group->down == 1 ? QStringLiteral("coupé")
                                                                                           : QStringLiteral("coupés"));
        texts << text;
    }
    return texts;
}

QString WatchTableModel::displayText(const WatchTarget& target, int column) const
{
    const RecordStats& figures = target.figures();
    switch (Column(column)) {
    case State:
        return watchStateText(target.state());
    case Host:
        return target.entry().host;
    case Address:
        return target.address();
    case Description:
        return target.entry().description;
    case Group:
        return target.entry().group;
    case Latest:
        // The cell is empty before the first send and shows "-" when the last probe was lost; the
        // round-trip time comes in microseconds.
        if (figures.sent == 0)
            return {};
        return target.target().latestLost() ? QStringLiteral("-") : fineMsText(target.latestRttUs() / 1000.0);
    case Min:
        return figureText(figures.minMs);
    case Mean:
        return figureText(figures.meanMs);
    case Median:
        return figureText(figures.medianMs);
    case P95:
        return figureText(figures.p95Ms);
    case Max:
        return figureText(figures.maxMs);
    case Jitter:
        return figureText(figures.jitterMs);
    case Loss:
        return figures.lossPercent ? decimalText(*figures.lossPercent, 1) : QString();
    case Sent:
        return QString::number(figures.sent);
    case Received:
        return QString::number(figures.received);
    case Since:
        return watchDurationText(nowMs_() - target.stateSinceMs());
    case History:
        return historyText(target);
    case ColumnCount:
        break;
    }
    return {};
}

QVariant WatchTableModel::sortValue(const WatchTarget& target, int column) const
{
    const RecordStats& figures = target.figures();
    // A figure without value sorts before every value.
    const auto figure = [](const std::optional<double>& value) { return value.value_or(-1.0); };
    switch (Column(column)) {
    case State:
        return int(target.state());
    case Latest:
        // A host not yet sent to, or whose last probe was lost, sorts as -1, before any measured
        // time.
        return figures.sent == 0 || target.target().latestLost() ? -1.0 : target.latestRttUs() / 1000.0;
    case Min:
        return figure(figures.minMs);
    case Mean:
        return figure(figures.meanMs);
    case Median:
        return figure(figures.medianMs);
    case P95:
        return figure(figures.p95Ms);
    case Max:
        return figure(figures.maxMs);
    case Jitter:
        return figure(figures.jitterMs);
    case Loss:
        return figure(figures.lossPercent);
    case Sent:
        return qlonglong(figures.sent);
    case Received:
        return qlonglong(figures.received);
    case Since:
        return qlonglong(nowMs_() - target.stateSinceMs());
    case History:
        return historyLossPercent(target);
    // Host, Address, Description and Group sort by their text, which WatchSortFilter compares in
    // the locale's order.
    default:
        return displayText(target, column);
    }
}

namespace {

// The passes of the chart in the last HistoryMs before nowMs, from first to the end.
std::int64_t historyStart(const WatchedTarget& target, std::int64_t nowMs, std::int64_t historyMs)
{
    // runStartNs divided by 1 000 000 is in ms, so nowMs is moved onto the chart's time scale
    // before the window start is looked up.
    const std::int64_t chartNowMs = nowMs - target.runStartNs() / 1'000'000;
    return target.runPasses().firstFrom(chartNowMs - historyMs);
}

} // namespace

double WatchTableModel::historyLossPercent(const WatchTarget& target) const
{
    const PassPyramid& passes = target.target().runPasses();
    const std::int64_t nowMs = nowMs_();
    const std::int64_t first = historyStart(target.target(), nowMs, HistoryMs);
    // When the window holds no pass, -1 is returned; historyText shows it as no measure, and it
    // sorts before every percentage.
    if (first >= passes.count())
        return -1;
    // The result is losses over passes in the window: 6 lost out of 600 gives 1.0.
    return 100.0 * double(target.lossesSince(nowMs - HistoryMs)) / double(passes.count() - first);
}

QString WatchTableModel::historyText(const WatchTarget& target) const
{
    const double lossPercent = historyLossPercent(target);
    if (lossPercent < 0)
        return QStringLiteral("10 min : aucune mesure");
    const PassPyramid& passes = target.target().runPasses();
    const PassPyramid::Span span = passes.span(historyStart(target.target(), nowMs_(), HistoryMs), passes.count());
    QString text = QStringLiteral("10 min : perte %1 %").arg(percentText(lossPercent));
    // The maximum is shown only when some pass in the window was answered.
    if (span.answered)
        text += QStringLiteral(", max %1 ms").arg(fineMsText(span.maxUs / 1000.0));
    return text;
}
