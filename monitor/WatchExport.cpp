/*
 * Exports the watch table and the outages of the watched hosts. The table exports read any
 * QAbstractItemModel through titles and rowFields, taking the header texts and each cell's display
 * text. Both the CSV and the JSON therefore hold what the view shows, as strings. The outages
 * export writes one CSV line per outage, hosts in the given order.
 */
#include "monitor/WatchExport.h"

#include "records/RecordExport.h"

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Every column but the small chart, whose words are the last field.
QStringList rowFields(const QAbstractItemModel& table, int row)
{
    QStringList fields;
    for (int column = 0; column < table.columnCount(); ++column)
        fields << table.index(row, column).data(Qt::DisplayRole).toString();
    return fields;
}

QStringList titles(const QAbstractItemModel& table)
{
    QStringList fields;
    for (int column = 0; column < table.columnCount(); ++column)
        fields << table.headerData(column, Qt::Horizontal).toString();
    return fields;
}

QString momentText(const std::optional<QDateTime>& moment)
{
    // An absent moment gives an empty field.
    return moment ? moment->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

QByteArray watchTableCsv(const QAbstractItemModel& table)
{
    QString text = csvLine(titles(table));
    for (int row = 0; row < table.rowCount(); ++row)
        text += csvLine(rowFields(table, row));
    return spreadsheetUtf8(text);
}

QByteArray watchTableJson(const QAbstractItemModel& table)
{
    const QStringList keys = titles(table);
    QJsonArray rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QStringList fields = rowFields(table, row);
        QJsonObject object;
        for (int column = 0; column < keys.size(); ++column)
            object.insert(keys[column], fields[column]);
        rows.append(object);
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

QByteArray watchOutagesCsv(const std::vector<HostOutages>& hosts)
{
    QString text = csvLine({QStringLiteral("Hôte"), QStringLiteral("Début"), QStringLiteral("Fin"),
                            QStringLiteral("Durée (s)"), QStringLiteral("Sondes perdues")});
    for (const HostOutages& host : hosts) {
        // A host without outages adds no line.
        for (const Outage& outage : host.outages) {
            // A missing duration leaves the field empty; 1500 ms gives "1,500".
            const std::optional<std::int64_t> duration = outage.durationMs();
            text += csvLine({host.host, momentText(outage.start), momentText(outage.end),
                             duration ? QString::number(double(*duration) / 1000.0, 'f', 3)
                                            .replace(QLatin1Char('.'), QLatin1Char(','))
                                      : QString(),
                             QString::number(outage.passesLost())});
        }
    }
    return spreadsheetUtf8(text);
}
