#include "app/ResultsModel.h"

#include "widgets/LossStyle.h"

#include <array>

namespace {

const std::array<QString, 5> ColumnTitles = {QStringLiteral("Passe"), QStringLiteral("Domaine"),
                                             QStringLiteral("Adresse IP"), QStringLiteral("Octets"),
                                             QStringLiteral("RTT")};

// Keeps one copy of a text that rows repeat: the text is replaced by the latest one like it.
void share(QString& text, QString& latest)
{
    if (text.isEmpty())
        return;
    if (text == latest)
        text = latest;
    else
        latest = text;
}

QString cellText(const ResultRow& row, int column)
{
    if (row.pass == 0)
        return QStringLiteral(" ");
    switch (column) {
    case 0: return QString::number(row.pass);
    case 1: return row.name;
    case 2: return row.address;
    case 3: return QString::number(row.size);
    default: return QString::number(row.roundTripTimeMs) + QStringLiteral(" ms");
    }
}

} // namespace

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ColumnTitles.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ResultRow& row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, index.column());
    case Qt::ForegroundRole:
        return row.lost ? QVariant(LossColor) : QVariant();
    case Qt::ToolTipRole:
        return row.lost ? QVariant(row.statusText) : QVariant();
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(ColumnTitles.size()))
        return {};
    return ColumnTitles[std::size_t(section)];
}

void ResultsModel::append(ResultRow row)
{
    share(row.name, latestName_);
    share(row.address, latestAddress_);
    share(row.statusText, latestStatusText_);
    const int at = int(rows_.size());
    beginInsertRows({}, at, at);
    rows_.append(std::move(row));
    endInsertRows();
}

void ResultsModel::clear()
{
    beginResetModel();
    rows_ = {};
    latestName_ = latestAddress_ = latestStatusText_ = QString();
    endResetModel();
}
