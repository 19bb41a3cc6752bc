/*
 * Writes a QDateTime as the environment's LC_TIME settings do. The date and time are copied into a
 * std::tm, then strftime_l formats it with "%x" alone at exactly midnight, or "%x %X" otherwise.
 */
#include "platform/DateTimeText.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace platform {

namespace {

// The C library's conversion under LC_TIME as the environment sets it, whatever locale the process
// itself runs under.
QString formatted(const char* format, const std::tm& fields)
{
    // "" reads LC_TIME from the environment; if that locale cannot be made, the C locale is used.
    const locale_t regional = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    const locale_t used = regional ? regional : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[256];
    // strftime returns 0 when the text does not fit the 256 bytes, which yields an empty string.
    const size_t length = ::strftime_l(buffer, sizeof buffer, format, &fields, used);
    ::freelocale(used);
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(length));
}

} // namespace

QString DateTimeText(const QDateTime& moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    std::tm fields{};
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    // Qt counts Monday 1 to Sunday 7; % 7 turns Sunday into the 0 that tm_wday expects.
    fields.tm_wday = date.dayOfWeek() % 7;
    fields.tm_yday = date.dayOfYear() - 1;
    fields.tm_hour = time.hour();
    fields.tm_min = time.minute();
    fields.tm_sec = time.second();
    fields.tm_isdst = -1;
    // At exactly 00:00:00 only the date is written.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return formatted("%x", fields);
    return formatted("%x %X", fields);
}

} // namespace platform
