/*
 * ResultsModel shows passes from a PassStore as a five-column table without copying them. Its rows
 * are grouped into segments: a segment is either a run of consecutive store indices or a run of
 * closing rows, each shown as a single space. An append grows the last segment when the new row
 * continues it and starts a new segment otherwise, and data finds a row's segment by binary search
 * on firstRow. Only a reference to the store is kept.
 */
#include "app/ResultsModel.h"

#include "monitor/PassStore.h"
#include "widgets/LossStyle.h"

#include <algorithm>
#include <array>

namespace {

const std::array<QString, 5> ColumnTitles = {QStringLiteral("Passe"), QStringLiteral("Domaine"),
                                             QStringLiteral("Adresse IP"), QStringLiteral("Octets"),
                                             QStringLiteral("RTT")};

QString cellText(const PassStore& store, std::int64_t index, int column)
{
    const PassStore::Run& run = store.runOf(index);
    switch (column) {
    case 0: return QString::number(store.passNumber(index));
    case 1: return run.name;
    case 2: return run.address;
    case 3: return QString::number(run.size);
    // Column 4 and any other column show the round-trip time.
    default: return QString::number(store.at(index).roundTripTimeMs) + QStringLiteral(" ms");
    }
}

} // namespace

ResultsModel::ResultsModel(const PassStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ColumnTitles.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const Segment& segment = segmentOf(index.row());
    // Closing rows show a single space, with no colour or tip.
    if (segment.closing)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral(" ")) : QVariant();
    // With firstRow 10 and first 500, row 13 is the pass at store index 503.
    const std::int64_t pass = segment.first + (index.row() - segment.firstRow);
    switch (role) {
    case Qt::DisplayRole:
        return cellText(store_, pass, index.column());
    case Qt::ForegroundRole:
        // Lost passes are coloured, and their tooltip gives the store's status text.
        return store_.lost(pass) ? QVariant(LossColor) : QVariant();
    case Qt::ToolTipRole:
        return store_.lost(pass) ? QVariant(store_.statusText(pass)) : QVariant();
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

void ResultsModel::appendPass(std::int64_t index)
{
    appendRow(false, index);
}

void ResultsModel::appendClosingRow()
{
    appendRow(true, 0);
}

void ResultsModel::clear()
{
    beginResetModel();
    segments_ = {};
    rows_ = 0;
    endResetModel();
}

void ResultsModel::appendRow(bool closing, std::int64_t index)
{
    // The insert is announced before the segments change, as Qt's model rules need.
    beginInsertRows({}, rows_, rows_);
    // A pass continues the last segment only when its index directly follows the segment's last
    // one: with first 500 and count 4, index 504 continues it and 506 starts a new segment. A
    // closing row always joins a closing segment just before it.
    const bool continues = !segments_.empty() && segments_.back().closing == closing
        && (closing || segments_.back().first + segments_.back().count == index);
    if (!continues)
        segments_.push_back({rows_, index, 0, closing});
    ++segments_.back().count;
    ++rows_;
    endInsertRows();
}

const ResultsModel::Segment& ResultsModel::segmentOf(int row) const
{
    // upper_bound finds the first segment starting after row, so the one before it holds the row.
    // This needs row < rows_, as data checks, so that some segment exists and the result is not
    // the first.
    return *(std::upper_bound(segments_.begin(), segments_.end(), std::int64_t(row),
                              [](std::int64_t at, const Segment& segment) { return at < segment.firstRow; })
             - 1);
}
