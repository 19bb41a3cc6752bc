#pragma once

#include "settings/AlertSettings.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// One host of the many-hosts window, as a line of a host list gives it.
struct WatchEntry {
    QString host; // a name, an IPv4 or an IPv6 address
    QString description;
    QString group;

    bool operator==(const WatchEntry&) const = default;
};

// What the user set for one watched host.
struct WatchHostSettings {
    bool paused = false;
    int intervalMs = 1000;
    int timeoutMs = 4000;
    std::optional<AlertSettings> alerts; // none: the Preferences' alert rules

    bool operator==(const WatchHostSettings&) const = default;
};

// What one import made of its lines.
struct WatchImport {
    std::vector<WatchEntry> added; // in the order of the lines, none already watched, none twice
    QList<int> badLines;           // from 1
    QString refusal;               // set when the import was too large: then nothing was added

    // The one message that lists the bad lines by number; empty when there are none.
    QString badLinesMessage() const;
};

// Hosts that one import may add at most.
constexpr int MaxImportedHosts = 4096;

// The hosts of a list, one line each: a host, then optionally a tab and a description, then optionally
// a tab and a group. Blank lines and lines starting with # are skipped. a.b.c.d/nn (nn from 22 to 32)
// stands for the addresses of that network: all of them for /31 and /32, otherwise all but the network
// and broadcast addresses; a.b.c.d-e for a.b.c.d to a.b.c.e. A host that is watched already or that
// comes twice is added once. Beyond maxHosts new hosts nothing is added and the refusal says why.
WatchImport importWatchList(const QString& text, const std::vector<WatchEntry>& watched,
                            int maxHosts = MaxImportedHosts);

// The hosts one line stands for (empty for a line to skip), or nothing for a line that is not one.
std::optional<std::vector<WatchEntry>> parseWatchLine(QStringView line);
// Line lineNumber (from 1) of a host list without its line end, and the first without a byte-order mark.
QStringView withoutLineMarks(QStringView line, int lineNumber);
// The line of one host, as parseWatchLine reads it back; tabs and line ends inside a field become spaces.
QString watchLine(const WatchEntry& entry);
// Two hosts are the same when their keys are: names without regard to case, addresses by their value.
QString watchHostKey(const QString& host);
