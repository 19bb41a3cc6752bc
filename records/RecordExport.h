#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class RecordValues;

// The passes of a record as CSV for a spreadsheet: UTF-8 with a byte order mark (which spreadsheets
// need to take it for UTF-8), ";" between fields, quoted as RFC 4180, CR LF. A header line, then one
// line per pass the record holds from 1 to passCount: its number, its round-trip time in ms (empty
// for a lost pass) and "perdu" for a lost pass. The run's date, host, address and size stand in
// extra columns of the first line, so that each column holds one kind of value.
QByteArray recordCsv(const RecordValues& record, std::int32_t passCount);

// Saves an export whole or not at all. Raises "Impossible de créer le fichier "%s". %s".
void saveExport(const QString& path, const QByteArray& contents);

// Asks where to save an export of the record at recordFile, proposing the record's name with the
// suffix; empty text when the user cancels.
QString askExportFile(const QString& caption, const QString& recordFile, const QString& suffix, const QString& filter);
