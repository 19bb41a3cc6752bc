#pragma once

#include <QDateTime>
#include <QString>

// The run record: one private-profile file per run in LogsFolder, a single section "Passes" holding
// date, nb, rtt1..rttN, domaine, ip and octets.

inline const QString RecordSection = QStringLiteral("Passes");
inline const QString RecordFilePattern = QStringLiteral("*.ecr");

// One value of a record, by full path: "0" for a missing file, section or key, empty text for a key
// with nothing after "=", at most platform::ProfileValueLength characters. Never fails.
QString ReadIniString(const QString& FileName, const QString& Section, const QString& Ident);

// The record's file name for a run whose name is built at that moment, from the clock's own fields:
// "2003-12-25 (14,05,09).ecr". One name per second under any regional settings.
QString RecordFileName(const QDateTime& moment);
