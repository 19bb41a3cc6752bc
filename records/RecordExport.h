#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class RecordValues;
struct Outage;

// The passes of a record as CSV for a spreadsheet: UTF-8 with a byte order mark (which spreadsheets
// need to take it for UTF-8), ";" between fields, quoted as RFC 4180, CR LF. A header line, then one
// line per pass the record holds from 1 to passCount: its number, its round-trip time in ms (empty
// for a lost pass) and "perdu" for a lost pass. The run's date, host, address and size stand in
// extra columns of the first line, so that each column holds one kind of value.
QByteArray recordCsv(const RecordValues& record, std::int32_t passCount);

// The outages as CSV, in the same form: a header line, then one line per outage: its start and end as
// local date and time "2003-12-25 14:05:10" (empty in a record made before outages were timed), its
// duration in seconds to the millisecond with a decimal comma (empty without both times), the passes
// lost and its first and last pass.
QByteArray outagesCsv(const std::vector<Outage>& outages);

// One line of such a CSV: the fields quoted where they need it, ";" between them, CR LF at the end.
QString csvLine(const QStringList& fields);
// The CSV text as spreadsheets take it: UTF-8 after a byte order mark.
QByteArray spreadsheetUtf8(const QString& text);

// Saves an export whole or not at all. Raises "Impossible de créer le fichier "%s". %s".
void saveExport(const QString& path, const QByteArray& contents);

// Asks where to save an export of the record at recordFile, proposing the record's name with the
// suffix; empty text when the user cancels.
QString askExportFile(const QString& caption, const QString& recordFile, const QString& suffix, const QString& filter);
