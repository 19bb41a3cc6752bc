#pragma once

#include "platform/PrivateProfile.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The run record: one private-profile file per run in LogsFolder, a single section "Passes" holding
// date, nb, rtt1..rttN, domaine, ip and octets, and "status" + i after the rtt value of a pass whose
// echo failed, or "us" + i, its time in microseconds, after the rtt value of an answered pass. A run that was stopped adds "faites", the passes made, before "domaine". A continuous run
// writes date, "continu" (1), domaine, ip and octets before its first pass, and "nb", the passes made,
// once it is stopped.

inline const QString RecordSection = QStringLiteral("Passes");
inline const QString RecordFilePattern = QStringLiteral("*.ecr");

// One value of a record, by full path: "0" for a missing file, section or key, empty text for a key
// with nothing after "=", at most platform::ProfileValueLength characters. Never fails.
QString ReadIniString(const QString& FileName, const QString& Section, const QString& Ident);

// One value into a record, by full path, through the private-profile writer (a new key appended at
// the end of the section, an existing one replaced); raises "Impossible d'écrire dans %s" when it
// cannot be written.
void WriteIniString(const QString& FileName, const QString& Section, const QString& Ident, const QString& Value);

// The record's file name for a run whose name is built at that moment, from the clock's own fields:
// "2003-12-25 (14,05,09).ecr". One name per second under any regional settings; a later run that builds
// its name in the same second takes the next free one of "2003-12-25 (14,05,09,2).ecr",
// "2003-12-25 (14,05,09,3).ecr"..., which list after the first and before the next second's.
QString RecordFileName(const QDateTime& moment, int run = 1);

// What a record holds of one pass: whether it has its rtt value and that value as a whole number
// (nothing when it is not one), and whether its echo failed (a status value follows the rtt value).
struct RecordedPass {
    std::int32_t number = 0;
    bool hasRtt = false;
    std::optional<std::int32_t> rttMs;
    bool lost = false;
    std::int64_t storedUs = -1; // the "us" value beside the rtt value, -1 for none

    // The time in microseconds: the "us" value where it agrees with the whole milliseconds of the rtt
    // value, else those milliseconds. Nothing without a whole rtt value.
    std::optional<std::int64_t> rttUs() const
    {
        if (!rttMs)
            return std::nullopt;
        return storedUs >= 0 && storedUs / 1000 == *rttMs ? storedUs : std::int64_t{*rttMs} * 1000;
    }
    bool hasFineTime() const { return rttMs && storedUs >= 0 && storedUs / 1000 == *rttMs; }
};

// A record read once: every value of section "Passes" as ReadIniString gives it, and the passes
// that have a value, so that a reader never has to try the pass numbers one by one up to "nb".
class RecordValues {
public:
    static RecordValues read(const QString& FileName);

    // "0" when the key is missing, like ReadIniString.
    QString value(const QString& Ident) const;
    bool contains(const QString& Ident) const;

    // The number of passes the record holds, as text: "faites" for a run that was stopped (at most
    // "nb"), else "nb", else, for a continuous run cut short, the passes written in order from 1; "0"
    // when it says nothing.
    QString passCountText() const;

    // The passes with an rtt or a status value, in pass order.
    const std::vector<RecordedPass>& passes() const { return passes_; }
    // One pass; nothing when the record holds no value for it.
    const RecordedPass* pass(std::int32_t number) const;
    // The texts of one pass's values, "0" when missing.
    QString rtt(std::int32_t number) const;
    QString status(std::int32_t number) const;

private:
    std::int32_t leadingPasses() const;

    platform::ProfileSection values_;
    std::vector<RecordedPass> passes_;
};
