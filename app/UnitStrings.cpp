/*
 * Splits text at the first occurrence of a delimiter, giving the part before or after it.
 */
#include "app/UnitStrings.h"

QString TextBefore(const QString& Delimiter, const QString& Text)
{
    const qsizetype at = Delimiter.isEmpty() ? -1 : Text.indexOf(Delimiter);
    return at < 0 ? QString() : Text.first(at);
}

QString TextAfter(const QString& Delimiter, const QString& Text)
{
    const qsizetype at = Delimiter.isEmpty() ? -1 : Text.indexOf(Delimiter);
    // For example, "::" in "a::b::c" gives "b::c".
    return at < 0 ? QString() : Text.sliced(at + Delimiter.size());
}
