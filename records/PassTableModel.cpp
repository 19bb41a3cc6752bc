/*
 * Serves a record's passes to a view without storing any rows. show() swaps in the record and the
 * row count inside a model reset. data() then derives each cell from its row number on demand,
 * looking up that pass in the record for the loss colour and tooltip.
 */
#include "records/PassTableModel.h"

#include "records/LossMark.h"

#include <QBrush>

#include <algorithm>
#include <array>

namespace {

const std::array<QString, 3> Headers = {QStringLiteral("Passe"), QStringLiteral("Octets"), QStringLiteral("RTT")};

} // namespace

void PassTableModel::show(RecordValues record, std::int32_t rows)
{
    beginResetModel();
    record_ = std::move(record);
    octets_ = record_.value(QStringLiteral("octets"));
    // A negative count gives an empty table rather than a negative rowCount.
    rows_ = std::max(rows, 0);
    endResetModel();
}

void PassTableModel::clear()
{
    show({}, 0);
}

int PassTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int PassTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Headers.size());
}

QVariant PassTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Row 0 is pass 1. The Octets column repeats the run's single size on every row.
    const std::int32_t number = index.row() + 1;
    const RecordedPass* pass = record_.pass(number);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0)
            return QString::number(number);
        if (index.column() == 1)
            return octets_;
        return record_.rtt(number);
    case Qt::ForegroundRole:
        // pass is null for a number the record holds no entry for, so such a row is drawn plainly.
        return pass && pass->lost ? QVariant(QBrush(LossColor)) : QVariant();
    case Qt::ToolTipRole:
        return pass && pass->lost ? QVariant(lossStatusText(record_, number)) : QVariant();
    default:
        return {};
    }
}

QVariant PassTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(Headers.size()))
        return {};
    return Headers[section];
}
