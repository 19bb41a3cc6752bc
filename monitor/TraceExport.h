#pragma once

#include "monitor/TraceRecord.h"

#include <QByteArray>

// A trace as CSV for a spreadsheet, in the form of the run records' exports (";" between fields,
// UTF-8 with a byte order mark, CR LF), times in ms with a decimal comma.

// A header line, then one line per hop: N°, Adresse (every responder with its share where there are
// several), Perte (%), Envoyés, Dernier, Moy, Médiane, P95, Min, Max, Écart-type, Gigue, Perte directe
// (%) and the hop's verdict; a figure without value is empty.
QByteArray hopTableCsv(const TraceRecord& trace);

// A header line, then one line per route change: Heure (local date and time "2026-03-01 12:00:05"),
// Saut, Anciennes adresses, Nouvelles adresses (", " between addresses).
QByteArray routeChangesCsv(const TraceRecord& trace);
