/*
 * Reads and writes the watch list as UTF-8 text. Each host line is produced by watchLine and is
 * followed by an options line starting with the prefix below when its settings differ from the
 * defaults. Parsing goes line by line: an options line applies to the hosts of the latest host
 * line, hosts whose key was already seen are dropped, and the numbers of unreadable lines are
 * collected in badLines. readWatchFile treats a missing file as an empty list, and writeWatchFile
 * replaces the file atomically.
 */
#include "monitor/WatchFile.h"

#include "platform/FileSystem.h"

#include <QSet>
#include <QStringList>

#include <cerrno>

namespace {

const QString OptionsPrefix = QStringLiteral("#echomir:");

constexpr int MinIntervalMs = 100;
constexpr int MaxIntervalMs = 24 * 3600 * 1000;
constexpr int MinTimeoutMs = 1;
constexpr int MaxTimeoutMs = 60'000;

QString alertsText(const AlertSettings& alerts)
{
    // Eight comma-separated figures in this fixed order, the three switches as 0 or 1; readAlerts
    // expects the same order.
    return QStringLiteral("alerts=%1,%2,%3,%4,%5,%6,%7,%8")
        .arg(int(alerts.lossRunOn))
        .arg(alerts.lossRun)
        .arg(int(alerts.lossRateOn))
        .arg(alerts.lossRateWindow)
        .arg(alerts.lossRatePercent)
        .arg(int(alerts.slowOn))
        .arg(alerts.slowMs)
        .arg(alerts.slowPasses);
}

std::optional<AlertSettings> readAlerts(QStringView text)
{
    const auto parts = text.split(QLatin1Char(','));
    // Any other count of parts makes the whole alerts word unreadable.
    if (parts.size() != 8)
        return std::nullopt;
    int figures[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        figures[i] = parts[i].toInt(&ok);
        if (!ok || figures[i] < 0)
            return std::nullopt;
    }
    const bool onOffValid = figures[0] <= 1 && figures[2] <= 1 && figures[5] <= 1;
    // Switches must be 0 or 1, the loss run, loss window and slow passes at least 1, and the loss
    // percent at most 100; the slow threshold may be any non-negative number.
    if (!onOffValid || figures[1] < 1 || figures[3] < 1 || figures[4] > 100 || figures[7] < 1)
        return std::nullopt;
    return AlertSettings{figures[0] == 1, figures[1], figures[2] == 1, figures[3],
                         figures[4],      figures[5] == 1, figures[6], figures[7]};
}

QString optionsLine(const WatchHostSettings& settings)
{
    // Only settings that differ from a default-constructed one are written, so a host with all
    // defaults and no alerts gets no options line.
    const WatchHostSettings defaults;
    QStringList words;
    if (settings.paused)
        words << QStringLiteral("paused");
    if (settings.intervalMs != defaults.intervalMs)
        words << QStringLiteral("interval=%1").arg(settings.intervalMs);
    if (settings.timeoutMs != defaults.timeoutMs)
        words << QStringLiteral("timeout=%1").arg(settings.timeoutMs);
    if (settings.alerts)
        words << alertsText(*settings.alerts);
    return words.isEmpty() ? QString() : OptionsPrefix + QLatin1Char(' ') + words.join(QLatin1Char(' '));
}

// A whole number from "name=value" within min to max.
std::optional<int> figure(QStringView word, QLatin1StringView name, int min, int max)
{
    // The "=" check keeps "intervalX=5" from matching "interval"; "interval=500" gives 500 because
    // it lies within range.
    if (!word.startsWith(name) || word.size() <= name.size() || word[name.size()] != QLatin1Char('='))
        return std::nullopt;
    bool ok = false;
    const int value = word.mid(name.size() + 1).toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

void readOptions(const QList<QStringView>& words, WatchHostSettings& settings)
{
    for (const QStringView word : words) {
        if (word == QLatin1String("paused"))
            settings.paused = true;
        else if (const auto interval = figure(word, QLatin1StringView("interval"), MinIntervalMs, MaxIntervalMs))
            settings.intervalMs = *interval;
        else if (const auto timeout = figure(word, QLatin1StringView("timeout"), MinTimeoutMs, MaxTimeoutMs))
            settings.timeoutMs = *timeout;
        else if (word.startsWith(QLatin1String("alerts=")))
            settings.alerts = readAlerts(word.mid(7));
    }
}

} // namespace

QByteArray watchFileBytes(const WatchListFile& list)
{
    QString text;
    if (list.running)
        text += OptionsPrefix + QStringLiteral(" running\n");
    for (const WatchedHost& host : list.hosts) {
        text += watchLine(host.entry) + QLatin1Char('\n');
        const QString options = optionsLine(host.settings);
        if (!options.isEmpty())
            text += options + QLatin1Char('\n');
    }
    return text.toUtf8();
}

WatchListFile parseWatchFile(const QByteArray& bytes)
{
    WatchListFile list;
    QSet<QString> known;
    bool hostLineSeen = false;
    std::size_t lineHostsFrom = 0; // the hosts of the latest host line
    int lineNumber = 0;
    const QString text = QString::fromUtf8(bytes);
    // Line numbers start at 1 and are the ones recorded in badLines.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNumber;
        line = withoutLineMarks(line, lineNumber);
        if (line.startsWith(OptionsPrefix)) {
            const auto words = line.mid(OptionsPrefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Only options before the first host line can set running; before that line the range
            // of hosts below is empty, so their other words change nothing.
            if (!hostLineSeen)
                list.running = list.running || words.contains(QStringView(u"running"));
            // Options apply to every host of the latest host line, e.g. a line of three hosts
            // followed by a paused option pauses all three.
            for (std::size_t i = lineHostsFrom; i < list.hosts.size(); ++i)
                readOptions(words, list.hosts[i].settings);
            continue;
        }
        const auto entries = parseWatchLine(line);
        if (!entries) {
            // An unreadable line is recorded and skipped, and the rest of the file is still read.
            list.badLines << lineNumber;
            continue;
        }
        // An empty result leaves lineHostsFrom unchanged, so later options still apply to the
        // previous host line's hosts.
        if (entries->empty())
            continue;
        hostLineSeen = true;
        lineHostsFrom = list.hosts.size();
        for (const WatchEntry& entry : *entries) {
            const QString key = watchHostKey(entry.host);
            // A host whose key was already seen keeps its first entry; if every host of a line was
            // seen, lineHostsFrom equals the size and that line's options apply to none.
            if (known.contains(key))
                continue;
            known.insert(key);
            list.hosts.push_back({entry, {}});
        }
    }
    return list;
}

int readWatchFile(const QString& path, WatchListFile& list)
{
    QByteArray bytes;
    const int error = platform::readWholeFile(path, bytes);
    // A missing file gives an empty list and no error; any other error is returned with list
    // unchanged.
    if (error == ENOENT) {
        list = {};
        return 0;
    }
    if (error != 0)
        return error;
    list = parseWatchFile(bytes);
    return 0;
}

int writeWatchFile(const QString& path, const WatchListFile& list)
{
    return platform::replaceFileAtomically(path, watchFileBytes(list));
}
