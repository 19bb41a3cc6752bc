#include "records/RecordStats.h"

#include "records/RecordFile.h"
#include "records/RunningFigures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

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
    // Placed by the value as shown, so that 9,996 reads 10 and not 10,00.
    if (std::round(ms * 1000) < 1000)
        return decimal(ms, 3);
    return decimal(ms, std::round(ms * 100) < 1000 ? 2 : 0);
}

RecordStats RecordStats::of(const RecordValues& record, std::int32_t passCount)
{
    RunningFigures figures;
    for (const RecordedPass& pass : record.passes()) {
        if (pass.number > passCount)
            break;
        if (!pass.hasRtt && !pass.lost)
            continue; // no value that says the pass was made
        // A whole rtt value that is not a number reads as 0 ms, as the graph window draws it.
        figures.add(std::uint32_t(std::max(pass.rttMs.value_or(0), 0)), pass.lost,
                    pass.hasFineTime() ? pass.storedUs : -1);
    }
    return figures.figures();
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
