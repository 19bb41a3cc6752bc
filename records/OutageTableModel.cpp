/*
 * Shows outages as a four-column table for a view: start, end, duration and lost passes. show
 * swaps in the whole list inside a model reset, so views drop every index they held. data formats
 * each cell on demand from the stored Outage. The two time columns also give the full local date
 * and time as a tool tip.
 */
#include "records/OutageTableModel.h"

#include "platform/DateTimeText.h"

#include <array>

namespace {

// The order here is the column order that data uses; columnCount and headerData take their bounds
// from this array's size.
const std::array<QString, 4> Headers = {QStringLiteral("Début"), QStringLiteral("Fin"), QStringLiteral("Durée"),
                                        QStringLiteral("Passes perdues")};

// The clock time, or for an outage without one the pass it stands for.
QString momentText(const std::optional<QDateTime>& moment, std::int32_t pass)
{
    if (!moment)
        return QStringLiteral("passe %1").arg(pass);
    // Shown in the user's local time, to the second; the date appears only in the tool tip.
    return moment->toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString momentToolTip(const std::optional<QDateTime>& moment)
{
    return moment ? platform::DateTimeText(moment->toLocalTime()) : QString();
}

} // namespace

void OutageTableModel::show(std::vector<Outage> outages)
{
    beginResetModel();
    outages_ = std::move(outages);
    endResetModel();
}

int OutageTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(outages_.size());
}

int OutageTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Headers.size());
}

QVariant OutageTableModel::data(const QModelIndex& index, int role) const
{
    // An index whose row lies past the current list yields nothing rather than reading outside it.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Outage& outage = outages_[static_cast<std::size_t>(index.row())];
    // Only the start and end columns have a tool tip, and only when their time is known.
    if (role == Qt::ToolTipRole) {
        if (index.column() == 0)
            return momentToolTip(outage.start);
        if (index.column() == 1)
            return momentToolTip(outage.end);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return momentText(outage.start, outage.firstPass);
    case 1:
        // The end falls back to the outage's last pass, the start to its first.
        return momentText(outage.end, outage.lastPass);
    case 2: {
        const std::optional<std::int64_t> duration = outage.durationMs();
        return duration ? durationText(*duration) : QStringLiteral("-");
    }
    default:
        // Column 3, and any column beyond it, shows the lost passes.
        return lostPassesText(outage);
    }
}

QVariant OutageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(Headers.size()))
        return {};
    return Headers[section];
}

QString lostPassesText(const Outage& outage)
{
    // A one-pass outage drops the "à" range: pass 9 alone reads "1 (9)".
    if (outage.firstPass == outage.lastPass)
        return QStringLiteral("1 (%1)").arg(outage.firstPass);
    return QStringLiteral("%1 (%2 à %3)").arg(outage.passesLost()).arg(outage.firstPass).arg(outage.lastPass);
}
