/*
 * Sorts the host table by the model's SortRole and filters it by text. Each setter acts only when
 * its value changes: the down-first flag re-sorts through invalidate, and the filter text reruns
 * only the filter.
 */
#include "monitor/WatchSortFilter.h"

#include "monitor/WatchTableModel.h"

WatchSortFilter::WatchSortFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSortRole(WatchTableModel::SortRole);
    setSortLocaleAware(true);
}

void WatchSortFilter::setDownFirst(bool downFirst)
{
    if (downFirst == downFirst_)
        return;
    downFirst_ = downFirst;
    invalidate();
}

void WatchSortFilter::setFilterText(const QString& text)
{
    if (text == filterText_)
        return;
    filterText_ = text;
    invalidateFilter();
}

bool WatchSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (downFirst_) {
        const bool leftDown = isDown(left);
        const bool rightDown = isDown(right);
        // The view turns the order round for a descending sort, so "first" is the greater then.
        if (leftDown != rightDown)
            return sortOrder() == Qt::AscendingOrder ? leftDown : rightDown;
    }
    const QVariant leftValue = left.data(sortRole());
    const QVariant rightValue = right.data(sortRole());
    // Text columns sort in the locale's order. Other values go through QVariant::compare, and a
    // pair it cannot order counts as not less.
    if (leftValue.typeId() == QMetaType::QString)
        return QString::localeAwareCompare(leftValue.toString(), rightValue.toString()) < 0;
    return QVariant::compare(leftValue, rightValue) == QPartialOrdering::Less;
}

bool WatchSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (filterText_.isEmpty())
        return true;
    for (const int column : {WatchTableModel::Host, WatchTableModel::Address, WatchTableModel::Description,
                             WatchTableModel::Group}) {
        // The filter reads the display text, so it matches what the user sees in the four columns.
        const QString text = sourceModel()->index(sourceRow, column, sourceParent).data().toString();
        if (text.contains(filterText_, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool WatchSortFilter::isDown(const QModelIndex& index) const
{
    return index.data(WatchTableModel::StateRole).toInt() == int(WatchState::Down);
}
