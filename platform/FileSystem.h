#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Whole-file reads and atomic replacement, with the errno of a failure so that callers can show
// the platform's French text for it.
namespace platform {

// Reads the whole file into contents. Returns 0, or the errno of the failure.
int readWholeFile(const QString& path, QByteArray& contents);

// Writes contents to a temporary file in the same folder and renames it over path, so that a kill or
// a crash of the program leaves either the old file or the new one. Returns 0, or the errno.
// With written given, the new file's modification time is stamped with the precise current time, and
// written receives the status of the file at path right after the rename; its st_ino is 0 unless that
// file is the one this call made, stamp intact. Any later write to the file sets a time from the
// file system's coarser clock, never that stamp, so a matching status means the file still holds
// contents, even within one tick of that clock.
int replaceFileAtomically(const QString& path, const QByteArray& contents, struct stat* written = nullptr);

// The platform's own French sentence for an errno, as the system's message table gives it
// (the second %s of "Impossible d'ouvrir le fichier "%s". %s").
QString systemErrorText(int errnoValue);

// The runtime's input-output error text for an errno: "Fichier introuvable", "Disque plein"...
QString ioErrorText(int errnoValue);

} // namespace platform
