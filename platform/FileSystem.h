#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Whole-file reads and atomic replacement, with the errno of a failure so that callers can show
// the platform's French text for it.
namespace platform {

// The most that one read takes from a file whose size the file system does not tell (the pseudo-files
// of /proc and /sys say 0), so that one that never ends cannot take all the memory.
constexpr qsizetype WholeFileLimit = qsizetype(64) * 1024 * 1024;

// Reads the whole file into contents. Returns 0, or the errno of the failure. Only a regular file is
// read (through links): a folder gives EISDIR, any other entry (a named pipe, a device, a socket) EINVAL,
// and none of them makes the call wait. A file of any size is read whole, with what it gains while
// it is read; ENOMEM when it does not fit in memory. A file that says it is empty gives at most
// WholeFileLimit bytes.
int readWholeFile(const QString& path, QByteArray& contents);

// Writes contents to a temporary file in the same folder and renames it over path, so that a kill or
// a crash of the program leaves either the old file or the new one. Returns 0, or the errno.
// With written given, the new file's modification time is stamped with the precise current time, and
// written receives the status of the file at path right after the rename; its st_ino is 0 unless that
// file is the one this call made, stamp intact. Any later write to the file sets a time from the
// file system's coarser clock, never that stamp, so a matching status means the file still holds
// contents, even within one tick of that clock.
int replaceFileAtomically(const QString& path, const QByteArray& contents, struct stat* written = nullptr);

// As replaceFileAtomically, for a file that must not exist yet: EEXIST, nothing written, when an entry
// of that name is there, so that two writers that pick the same name never share one file (the rename
// refuses to replace; where a file system cannot, a hard link is made instead).
int createFileAtomically(const QString& path, const QByteArray& contents, struct stat* written = nullptr);

// Appends contents with one write to the file at path, provided that file is still the one that
// `expected` describes (device, inode, size, modification time): 0, then `expected` describes the file
// with contents added, its modification time stamped as replaceFileAtomically stamps it. ESTALE when the
// file is not that one (nothing written); any other errno when the write failed, the file then cut
// back to what it was, so that it never keeps part of contents.
int appendToUnchangedFile(const QString& path, const QByteArray& contents, struct stat& expected);

// True when the file at path is still the one that `expected` describes, as appendToUnchangedFile
// checks it.
bool isUnchangedFile(const QString& path, const struct stat& expected);

// The platform's own French sentence for an errno, as the system's message table gives it
// (the second %s of "Impossible d'ouvrir le fichier "%s". %s").
QString systemErrorText(int errnoValue);

// The runtime's input-output error text for an errno: "Fichier introuvable", "Disque plein"...
QString ioErrorText(int errnoValue);

} // namespace platform
