#pragma once

#include "monitor/WatchList.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

struct WatchedHost {
    WatchEntry entry;
    WatchHostSettings settings;

    bool operator==(const WatchedHost&) const = default;
};

// The many-hosts window's list as it is kept between program starts.
struct WatchListFile {
    bool running = false; // the watch was running when the program closed
    std::vector<WatchedHost> hosts;
    QList<int> badLines; // of a file read, lines that are no hosts (skipped)

    bool operator==(const WatchListFile&) const = default;
};

// The file is a host list as the import reads it, in UTF-8, so that it can be edited, imported or
// given on the command line as it is. What a line cannot say is kept in comment lines that start with
// "#echomir:", which any reader of host lists skips: before the first host, words about the whole list
// ("running"); right after a host's line, words about the hosts of that line ("paused", "interval=2000",
// "timeout=1000", "alerts=" and the eight figures of the alert rules in their order). Unknown words
// and figures out of range are ignored, so that an older program reads a newer file.
QByteArray watchFileBytes(const WatchListFile& list);
WatchListFile parseWatchFile(const QByteArray& bytes);

// Reads the file whole; a missing file is an empty list. Returns 0, or the errno of the failure.
int readWatchFile(const QString& path, WatchListFile& list);
// Replaces the file atomically: a kill or a crash leaves either the old list or the new one whole.
// Returns 0, or the errno of the failure, the old file then left as it was.
int writeWatchFile(const QString& path, const WatchListFile& list);
