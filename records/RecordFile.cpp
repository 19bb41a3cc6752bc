#include "records/RecordFile.h"

#include "platform/Exception.h"
#include "platform/PrivateProfile.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int ValueBufferSize = platform::ProfileValueLength + 1;
const QString MissingValue = QStringLiteral("0");
constexpr QByteArrayView RttPrefix("rtt");
constexpr QByteArrayView StatusPrefix("status");
constexpr QByteArrayView MicrosecondsPrefix("us");

// The pass number of a key made of a prefix and a pass number written as the run writes it:
// decimal, no leading zero, at most the largest signed 32-bit number.
std::optional<std::int32_t> passNumber(QByteArrayView key, QByteArrayView prefix)
{
    if (key.size() <= prefix.size() || key.front() != prefix.front() || !key.startsWith(prefix))
        return std::nullopt;
    const QByteArrayView digits = key.sliced(prefix.size());
    if (digits.size() > 10 || digits.front() == '0')
        return std::nullopt;
    qint64 number = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = number * 10 + (digit - '0');
    }
    if (number > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

} // namespace

QString ReadIniString(const QString& FileName, const QString& Section, const QString& Ident)
{
    return platform::GetPrivateProfileString(Section, Ident, MissingValue, ValueBufferSize, FileName);
}

void WriteIniString(const QString& FileName, const QString& Section, const QString& Ident, const QString& Value)
{
    if (!platform::WritePrivateProfileString(Section, Ident, Value, FileName))
        throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(FileName));
}

QString RecordFileName(const QDateTime& moment, int run)
{
    if (run <= 1)
        return moment.toString(QStringLiteral("yyyy-MM-dd (hh,mm,ss)'.ecr'"));
    return moment.toString(QStringLiteral("yyyy-MM-dd (hh,mm,ss")) + QStringLiteral(",%1).ecr").arg(run);
}

RecordValues RecordValues::read(const QString& FileName)
{
    RecordValues record;
    record.values_ = platform::ProfileSection::read(RecordSection, ValueBufferSize, FileName);
    std::vector<RecordedPass> found;
    found.reserve(record.values_.size());
    record.values_.forEach([&found](QByteArrayView key, QByteArrayView value) {
        if (const auto number = passNumber(key, RttPrefix)) {
            bool whole = false;
            const int ms = value.toInt(&whole, 10);
            // A time below 0 (only a hand edit writes one) is no time: the pass has no value.
            if (whole && ms < 0)
                found.push_back({*number, false, std::nullopt, false});
            else
                found.push_back({*number, true, whole ? std::optional<std::int32_t>(ms) : std::nullopt, false});
        } else if (const auto lost = passNumber(key, StatusPrefix)) {
            found.push_back({*lost, false, std::nullopt, true});
        } else if (const auto fine = passNumber(key, MicrosecondsPrefix)) {
            bool whole = false;
            const qint64 us = value.toLongLong(&whole, 10);
            if (whole && us >= 0)
                found.push_back({*fine, false, std::nullopt, false, us});
        }
    });
    std::sort(found.begin(), found.end(),
              [](const RecordedPass& a, const RecordedPass& b) { return a.number < b.number; });
    // The rtt and status values of one pass lie side by side now: each pass is merged into one entry.
    auto merged = found.begin();
    for (const RecordedPass& value : found) {
        if (merged != found.begin() && std::prev(merged)->number == value.number) {
            RecordedPass& pass = *std::prev(merged);
            if (value.hasRtt) {
                pass.hasRtt = true;
                pass.rttMs = value.rttMs;
            }
            pass.lost = pass.lost || value.lost;
            if (value.storedUs >= 0)
                pass.storedUs = value.storedUs;
        } else {
            *merged++ = value;
        }
    }
    found.erase(merged, found.end());
    record.passes_ = std::move(found);
    return record;
}

QString RecordValues::value(const QString& Ident) const
{
    return values_.value(Ident).value_or(MissingValue);
}

bool RecordValues::contains(const QString& Ident) const
{
    return values_.value(Ident).has_value();
}

QString RecordValues::rtt(std::int32_t number) const
{
    return value(QStringLiteral("rtt") + QString::number(number));
}

QString RecordValues::status(std::int32_t number) const
{
    return value(QStringLiteral("status") + QString::number(number));
}

QString RecordValues::passCountText() const
{
    const std::optional<QString> made = values_.value(QStringLiteral("faites"));
    const std::optional<QString> planned = values_.value(QStringLiteral("nb"));
    if (made && planned) {
        // A stopped run made at most the passes it was given.
        bool madeWhole = false;
        bool plannedWhole = false;
        const int madeCount = made->toInt(&madeWhole, 10);
        const int plannedCount = planned->toInt(&plannedWhole, 10);
        if (madeWhole && plannedWhole && plannedCount < madeCount)
            return *planned;
    }
    if (made)
        return *made;
    if (planned)
        return *planned;
    if (contains(QStringLiteral("continu")))
        return QString::number(leadingPasses());
    return MissingValue;
}

// A continuous run cut short wrote its passes in order from 1: the count is where they stop, so that
// a hand-made "rtt1000000" alone counts for nothing rather than for a million passes without value.
std::int32_t RecordValues::leadingPasses() const
{
    std::int32_t count = 0;
    for (const RecordedPass& pass : passes_) {
        if (!pass.hasRtt && !pass.lost)
            continue; // a "us" value alone, or a time below 0: no pass
        if (pass.number != count + 1)
            break;
        ++count;
    }
    return count;
}

const RecordedPass* RecordValues::pass(std::int32_t number) const
{
    const auto found = std::lower_bound(passes_.begin(), passes_.end(), number,
                                        [](const RecordedPass& pass, std::int32_t n) { return pass.number < n; });
    return found != passes_.end() && found->number == number ? &*found : nullptr;
}
