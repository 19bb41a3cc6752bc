#pragma once

#include "monitor/HopTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

// A trace as it is kept in the records folder and opened again: the traced host, when the trace
// began, how many rounds it made, its hops as the table showed them and its route changes.
struct TraceRecord {
    QString host;
    QDateTime started;
    std::int64_t rounds = 0;
    std::vector<HopRow> hops;
    std::vector<RouteChange> routeChanges;

    bool operator==(const TraceRecord&) const = default;
};

// "2026-03-01 (12,00,05) itinéraire example.org.json", the date from the start's own clock fields as
// the run records have it. A character of the host that has no place in a file name (a "/", a control
// character) becomes "_".
QString traceFileName(const QDateTime& started, const QString& host);

// The trace as a JSON document, which traceFromJson reads back to an equal trace.
QByteArray traceJson(const TraceRecord& trace);
// Raises "Le fichier "%s" n'est pas un itinéraire lisible : %s" with the reason, for the file at path.
TraceRecord traceFromJson(const QByteArray& json, const QString& path);

// Writes the trace to its file in folder, the file replaced whole or not at all; the file's path.
// Raises "Impossible de créer le fichier "%s". %s".
QString saveTrace(const QString& folder, const TraceRecord& trace);
// Raises "Impossible d'ouvrir le fichier "%s". %s", or the error of traceFromJson.
TraceRecord readTrace(const QString& path);
