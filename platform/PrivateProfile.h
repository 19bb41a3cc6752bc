#pragma once

#include <QString>

// Private-profile (INI) files in the form of the run records: "[Section]" and "key=value" lines,
// CR LF, Windows-1252, section and key names matched without regard to case.
namespace platform {

// Writes one value: the file is created when missing (never its folder), the section added when
// missing, an existing key replaced in place, a new key appended at the end of its section. The
// file is replaced atomically. Returns false when the write fails.
bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName);

// Reads one value, at most Size - 1 characters of it; Default when the file, the section or the
// key is missing. A key present with nothing after "=" gives empty text.
QString GetPrivateProfileString(const QString& Section, const QString& Key, const QString& Default, int Size,
                                const QString& FileName);

// How many times the reader has parsed a file since the program started: what reading a record
// value by value costs, for the tests and benchmarks to see.
int profileParseCount();

} // namespace platform
