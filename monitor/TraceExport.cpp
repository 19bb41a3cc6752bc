/*
 * Turns a TraceRecord into two CSV texts, one with a line per hop and one with a line per route
 * change. Each line is built with csvLine and the whole text is encoded by spreadsheetUtf8.
 * Figures go through decimal, which writes a fixed number of decimals with a comma. The hop
 * verdicts come from judgeHops over all hops at once.
 */
#include "monitor/TraceExport.h"

#include "monitor/HopVerdict.h"
#include "records/RecordExport.h"

#include <QStringList>

namespace {

QString decimal(const std::optional<double>& value, int decimals)
{
    // A missing value gives an empty field; 12.34 with one decimal gives "12,3".
    return value ? QString::number(*value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(',')) : QString();
}

} // namespace

QByteArray hopTableCsv(const TraceRecord& trace)
{
    QString text = csvLine({QStringLiteral("N°"), QStringLiteral("Adresse"), QStringLiteral("Perte (%)"),
                            QStringLiteral("Envoyés"), QStringLiteral("Dernier (ms)"), QStringLiteral("Moy (ms)"),
                            QStringLiteral("Médiane (ms)"), QStringLiteral("P95 (ms)"), QStringLiteral("Min (ms)"),
                            QStringLiteral("Max (ms)"), QStringLiteral("Écart-type (ms)"), QStringLiteral("Gigue (ms)"),
                            QStringLiteral("Perte directe (%)"), QStringLiteral("Verdict")});
    // The verdicts are judged over the whole list and read back by the same index as the hops.
    const std::vector<HopVerdict> verdicts = judgeHops(trace.hops);
    for (std::size_t i = 0; i < trace.hops.size(); ++i) {
        const HopRow& hop = trace.hops[i];
        const RecordStats& figures = hop.figures;
        // The latest RTT is kept in microseconds; 12345 µs becomes 12.345 ms, written "12,345".
        const std::optional<double> latestMs =
            hop.latestRttUs ? std::optional<double>(double(*hop.latestRttUs) / 1000.0) : std::nullopt;
        text += csvLine({QString::number(hop.ttl), hop.addressText(), decimal(figures.lossPercent, 1),
                         QString::number(figures.sent), decimal(latestMs, 3), decimal(figures.meanMs, 1),
                         decimal(figures.medianMs, 1), decimal(figures.p95Ms, 0), decimal(figures.minMs, 0),
                         decimal(figures.maxMs, 0), decimal(figures.stdDevMs, 1), decimal(figures.jitterMs, 1),
                         decimal(hop.directLossPercent(), 1), verdictText(verdicts[i], hop)});
    }
    return spreadsheetUtf8(text);
}

QByteArray routeChangesCsv(const TraceRecord& trace)
{
    QString text = csvLine({QStringLiteral("Heure"), QStringLiteral("Saut"), QStringLiteral("Anciennes adresses"),
                            QStringLiteral("Nouvelles adresses")});
    for (const RouteChange& change : trace.routeChanges)
        text += csvLine({change.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         QString::number(change.hop), change.oldAddresses.join(QStringLiteral(", ")),
                         change.newAddresses.join(QStringLiteral(", "))});
    return spreadsheetUtf8(text);
}
