/*
 * Presents a trace's hop rows as a Qt table model. setRows replaces the rows and recomputes one
 * verdict per row with judgeHops, and setName records reverse names that the Name column looks up
 * by responder address. data takes each cell's text from text(), whose switch follows the Column
 * enum; that enum also indexes Headers.
 */
#include "app/HopModel.h"

#include <QStringList>

namespace {

// Indexed by section, so it holds ColumnCount titles in the Column enum's order.
const char* const Headers[HopModel::ColumnCount] = {
    "N°", "Adresse", "Nom", "Perte (%)", "Envoyés", "Dernier", "Moy", "Médiane", "P95", "Min", "Max",
    "Écart-type", "Gigue", "Perte directe", "Verdict"};

// The hop's times are whole milliseconds, as every figure of a run: the means to a tenth, as the
// export has them; only the latest probe is timed to the microsecond.
QString decimal(const std::optional<double>& value, int decimals)
{
    // A missing value gives an empty cell; 12.34 to one decimal gives "12,3".
    return value ? QString::number(*value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(',')) : QString();
}

QString percent(const std::optional<double>& value)
{
    return decimal(value, 1);
}

bool silent(const HopRow& row)
{
    return row.responders.empty();
}

} // namespace

HopModel::HopModel(QObject* parent) : QAbstractTableModel(parent) {}

void HopModel::setRows(std::vector<HopRow> rows)
{
    // With the same row count, the whole table is marked changed and views keep their selection
    // and scroll; otherwise the model is reset. Verdicts are recomputed inside the reset, so views
    // never see rows and verdicts out of step.
    const bool sameCount = rows.size() == rows_.size();
    if (!sameCount)
        beginResetModel();
    rows_ = std::move(rows);
    verdicts_ = judgeHops(rows_);
    if (!sameCount)
        endResetModel();
    else if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void HopModel::setName(const QString& address, const QString& name)
{
    // Kept even when no row has the address yet, so rows set later show the name.
    names_.insert(address, name);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        for (const Responder& responder : rows_[i].responders)
            if (responder.address == address) {
                const QModelIndex cell = index(int(i), Name);
                emit dataChanged(cell, cell);
            }
}

int HopModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int HopModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HopModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size())
        return {};
    // Text columns align left, figures align right.
    if (role == Qt::TextAlignmentRole)
        return index.column() == Address || index.column() == Name || index.column() == Verdict
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // Display, tooltip and accessible text are the same string.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    const std::size_t i = std::size_t(index.row());
    return text(rows_[i], verdicts_[i], index.column());
}

QVariant HopModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(Headers[section]);
}

QString HopModel::text(const HopRow& row, HopVerdict verdict, int column) const
{
    const RecordStats& figures = row.figures;
    switch (Column(column)) {
    case Number:
        return QString::number(row.ttl);
    case Address:
        return silent(row) ? QStringLiteral("Aucune réponse") : row.addressText();
    case Name: {
        QStringList names;
        // Each distinct name appears once and unnamed responders are skipped, so two addresses
        // with the same name give that name once.
        for (const Responder& responder : row.responders)
            if (const QString name = names_.value(responder.address); !name.isEmpty() && !names.contains(name))
                names << name;
        return names.join(QStringLiteral(", "));
    }
    case Loss:
        // A hop that never answers is silent, not lossy.
        return silent(row) ? QString() : percent(figures.lossPercent);
    case Sent:
        return QString::number(figures.sent);
    case Latest:
        // Stored in microseconds: 1234 gives fineMsText(1.234).
        return row.latestRttUs ? fineMsText(double(*row.latestRttUs) / 1000.0) : QString();
    case Mean:
        return decimal(figures.meanMs, 1);
    case Median:
        return decimal(figures.medianMs, 1);
    case P95:
        // The percentile and the extremes are shown to the whole millisecond, the means and
        // spreads to a tenth.
        return decimal(figures.p95Ms, 0);
    case Min:
        return decimal(figures.minMs, 0);
    case Max:
        return decimal(figures.maxMs, 0);
    case StdDev:
        return decimal(figures.stdDevMs, 1);
    case Jitter:
        return decimal(figures.jitterMs, 1);
    case DirectLoss:
        return percent(row.directLossPercent());
    case Verdict:
        return verdictText(verdict, row);
    // ColumnCount is not a real column and yields an empty cell.
    case ColumnCount:
        break;
    }
    return {};
}
