/*
 * Finds a record's spans of lost passes, attaches their clock times, and gives the record's text
 * forms of those times and of durations. findOutages walks the passes in order through a Streak: a
 * new loss streak opens an outage, and each further lost pass moves that outage's last pass. Only
 * once every span is known does it read each outage's start and end, under keys built from its
 * first pass by outageStartKey and outageEndKey. Times go through outageTimeText when written and
 * outageTime when read back.
 */
#include "records/Outage.h"

#include "records/RecordFile.h"
#include "records/Streak.h"

#include <algorithm>
#include <cmath>

std::optional<std::int64_t> Outage::durationMs() const
{
    if (!start || !end)
        return std::nullopt;
    return start->msecsTo(*end);
}

std::vector<Outage> findOutages(const RecordValues& record, std::int32_t passCount)
{
    std::vector<Outage> outages;
    Streak lost;
    std::int64_t previous = 0;
    for (const RecordedPass& pass : record.passes()) {
        // The walk stops at the first pass numbered beyond passCount; no later pass is looked at.
        if (pass.number > passCount)
            break;
        // A gap in the numbers feeds the streak a pass that was not lost. With passes 3 and 5 lost
        // and pass 4 missing, this makes two outages, not one.
        if (pass.number != previous + 1)
            lost.add(false, previous + 1);
        previous = pass.number;
        // The else branch relies on outages.back() existing: a lost pass either starts a streak,
        // which pushed an outage, or continues the one pushed last.
        if (lost.add(pass.lost, pass.number) == Streak::Change::Started)
            outages.push_back({pass.number, pass.number, std::nullopt, std::nullopt});
        else if (pass.lost)
            outages.back().lastPass = pass.number;
    }
    for (Outage& outage : outages) {
        outage.start = outageTime(record.value(outageStartKey(outage.firstPass)));
        outage.end = outageTime(record.value(outageEndKey(outage.firstPass)));
        // A hand-edited record may say it ended before it began: neither time can then be trusted.
        if (outage.start && outage.end && *outage.end < *outage.start) {
            outage.start.reset();
            outage.end.reset();
        }
    }
    return outages;
}

QString outageStartKey(std::int64_t firstPass)
{
    return QStringLiteral("debut") + QString::number(firstPass);
}

QString outageEndKey(std::int64_t firstPass)
{
    return QStringLiteral("fin") + QString::number(firstPass);
}

QString outageTimeText(const QDateTime& moment)
{
    // Converting to a fixed offset makes the ISO text carry an explicit offset, which outageTime
    // needs in order to accept it.
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> outageTime(const QString& text)
{
    // Without an offset ("Z" or "+01:00") Qt would take the text for local time: the record always
    // writes one.
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A time with no offset in its text comes back as local time; it is refused rather than read
    // in whatever zone is current.
    if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return moment;
}

QString durationText(std::int64_t milliseconds)
{
    // Negative durations count as zero, and milliseconds round to the nearest second. Example: 3
    // 725 400 ms gives 3725 s, so 1 hour, 3725 / 60 % 60 = 2 minutes and 3725 % 60 = 5 seconds,
    // shown as "1 h 02 min 05 s".
    const std::int64_t seconds = std::llround(double(std::max<std::int64_t>(milliseconds, 0)) / 1000.0);
    const auto twoDigits = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    if (hours > 0)
        return QStringLiteral("%1 h %2 min %3 s").arg(hours).arg(twoDigits(minutes), twoDigits(seconds % 60));
    if (minutes > 0)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(twoDigits(seconds % 60));
    return QStringLiteral("%1 s").arg(seconds);
}
