#include "records/RecordStats.h"

#include "records/RecordFile.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QString decimal(double value, int decimals)
{
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString figure(const std::optional<double>& value, int decimals, const QString& unit)
{
    return value ? decimal(*value, decimals) + unit : QStringLiteral("-");
}

QString fineFigure(const std::optional<double>& ms, const QString& unit)
{
    return ms ? fineMsText(*ms) + unit : QStringLiteral("-");
}

} // namespace

QString fineMsText(double ms)
{
    return decimal(ms, ms < 1 ? 3 : ms < 10 ? 2 : 0);
}

RecordStats RecordStats::of(const RecordValues& record, std::int32_t passCount)
{
    RecordStats stats;
    std::vector<double> times;
    for (const RecordedPass& pass : record.passes()) {
        if (pass.number > passCount)
            break;
        if (!pass.hasRtt && !pass.lost)
            continue; // no value that says the pass was made
        ++stats.sent;
        if (!pass.lost)
            times.push_back(double(pass.rttUs().value_or(0)) / 1000);
        stats.fine = stats.fine || pass.hasFineTime();
    }
    stats.received = static_cast<std::int64_t>(times.size());
    if (stats.sent > 0)
        stats.lossPercent = 100.0 * double(stats.sent - stats.received) / double(stats.sent);
    if (times.empty())
        return stats;

    double sum = 0;
    double jitterSum = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        sum += times[i];
        if (i > 0)
            jitterSum += std::abs(times[i] - times[i - 1]);
    }
    const double count = double(times.size());
    const double mean = sum / count;
    double squares = 0;
    for (const double time : times)
        squares += (time - mean) * (time - mean);
    stats.meanMs = mean;
    stats.stdDevMs = std::sqrt(squares / count);
    if (times.size() > 1)
        stats.jitterMs = jitterSum / (count - 1);

    std::sort(times.begin(), times.end());
    stats.minMs = times.front();
    stats.maxMs = times.back();
    const std::size_t middle = times.size() / 2;
    stats.medianMs = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    // The rank ceil(0.95 n), in whole numbers so that no rounding moves it.
    const std::size_t rank = (95 * times.size() + 99) / 100;
    stats.p95Ms = times[rank - 1];
    return stats;
}

QString RecordStats::line() const
{
    // Non-breaking spaces hold each figure together where the line wraps, as French typography has
    // them before ":" and the units.
    const QString ms = QStringLiteral("\u00a0ms");
    const auto labelled = [](const char* label, const QString& text) {
        return QString::fromUtf8(label) + QStringLiteral("\u00a0:\u00a0") + text;
    };
    const QStringList figures = {
        labelled("Envoyés", QString::number(sent)),
        labelled("Reçus", QString::number(received)),
        labelled("Perte", figure(lossPercent, 1, QStringLiteral("\u00a0%"))),
        labelled("Min", fine ? fineFigure(minMs, ms) : figure(minMs, 0, ms)),
        labelled("Moy", fine ? fineFigure(meanMs, ms) : figure(meanMs, 1, ms)),
        labelled("Médiane", fine ? fineFigure(medianMs, ms) : figure(medianMs, 1, ms)),
        labelled("P95", fine ? fineFigure(p95Ms, ms) : figure(p95Ms, 0, ms)),
        labelled("Max", fine ? fineFigure(maxMs, ms) : figure(maxMs, 0, ms)),
        labelled("Écart-type", fine ? fineFigure(stdDevMs, ms) : figure(stdDevMs, 1, ms)),
        labelled("Gigue", fine ? fineFigure(jitterMs, ms) : figure(jitterMs, 1, ms)),
    };
    return figures.join(QStringLiteral("   "));
}
