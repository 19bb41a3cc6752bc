#pragma once

#include <QString>

// Case-sensitive search for the first occurrence of Delimiter, which may be longer than one character.

// The characters of Text before Delimiter; empty when Delimiter is empty or does not occur.
QString TextBefore(const QString& Delimiter, const QString& Text);

// The characters of Text after Delimiter, to the end; empty when Delimiter is empty or does not occur.
QString TextAfter(const QString& Delimiter, const QString& Text);
