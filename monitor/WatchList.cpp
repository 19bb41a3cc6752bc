/*
 * Turns the text of a host list into watch entries and back. importWatchList splits the text on
 * line feeds, cleans each line with withoutLineMarks and hands it to parseWatchLine, which expands
 * its host field through hostsOf into one entry per address. watchHostKey then drops hosts already
 * watched or already added, and the numbers of refused lines go to badLinesMessage. watchLine
 * writes the form that parseWatchLine reads back.
 */
#include "monitor/WatchList.h"

#include "platform/HostAddress.h"

#include <QLocale>
#include <QSet>

#include <cstdint>

namespace {

constexpr QChar Tab = QLatin1Char('\t');

// a.b.c.d, four decimal numbers up to 255; host byte order.
std::optional<std::uint32_t> ipv4Quad(QStringView text)
{
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const QStringView part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        // An empty part fails toUInt before front() is reached. The digit test refuses a leading
        // sign, which toUInt accepts, and the size test refuses forms such as "0001".
        if (!ok || part.size() > 3 || value > 255 || !part.front().isDigit())
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

QString ipv4Text(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg(address >> 16 & 0xff)
        .arg(address >> 8 & 0xff)
        .arg(address & 0xff);
}

bool isLabelCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Letters, digits, hyphens (not at either end of a label) and underscores, labels of 1 to 63
// characters, 253 in all, and a last label that is not all digits, which would be a mistyped address.
bool isHostName(QStringView name)
{
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const auto labels = name.split(QLatin1Char('.'));
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == QLatin1Char('-')
            || label.back() == QLatin1Char('-'))
            return false;
        for (const QChar c : label)
            if (!isLabelCharacter(c))
                return false;
    }
    // For example, "host.123" is refused here while "host123.local" passes.
    bool allDigits = true;
    for (const QChar c : labels.back())
        allDigits = allDigits && c.isDigit();
    return !allDigits;
}

// The addresses of a.b.c.d/nn, or nothing when nn is outside 22 to 32.
std::optional<std::vector<QString>> networkAddresses(QStringView text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const auto base = ipv4Quad(text.left(slash));
    bool ok = false;
    const QStringView lengthText = text.mid(slash + 1);
    const int length = lengthText.toInt(&ok);
    if (!base || !ok || lengthText.size() > 2 || !lengthText.front().isDigit() || length < 22 || length > 32)
        return std::nullopt;
    const std::uint32_t size = std::uint32_t{1} << (32 - length);
    const std::uint32_t first = *base & ~(size - 1);
    // A /31 is a point-to-point link and a /32 one host: neither has a network or broadcast address.
    const std::uint32_t skipped = size > 2 ? 1 : 0;
    std::vector<QString> addresses;
    for (std::uint32_t address = first + skipped; address <= first + size - 1 - skipped; ++address)
        addresses.push_back(ipv4Text(address));
    return addresses;
}

// The addresses of a.b.c.d-e, or nothing when e is not from d to 255.
std::optional<std::vector<QString>> rangeAddresses(QStringView text)
{
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    const auto first = ipv4Quad(text.left(dash));
    bool ok = false;
    const QStringView lastText = text.mid(dash + 1);
    const uint last = lastText.toUInt(&ok);
    if (!first || !ok || lastText.size() > 3 || !lastText.front().isDigit() || last > 255 || last < (*first & 0xff))
        return std::nullopt;
    std::vector<QString> addresses;
    for (std::uint32_t low = *first & 0xff; low <= last; ++low)
        addresses.push_back(ipv4Text((*first & ~0xffu) | low));
    return addresses;
}

bool looksLikeIpv4(QStringView text)
{
    for (const QChar c : text)
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    return true;
}

// The hosts a host field stands for, or nothing when it is none.
std::optional<std::vector<QString>> hostsOf(QStringView host)
{
    // The order of the tests matters: a colon means IPv6 only, a slash means a network, and a dash
    // after digits and dots means a range. "my-host" fails the range test and falls through to the
    // name check, while digits and dots that form no quad, such as "1.2.3", are refused instead of
    // being read as a name.
    if (host.contains(QLatin1Char(':'))) {
        if (!platform::ipv6Literal(host.toString()))
            return std::nullopt;
        return std::vector<QString>{host.toString()};
    }
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        return networkAddresses(host);
    const qsizetype dash = host.lastIndexOf(QLatin1Char('-'));
    if (dash > 0 && looksLikeIpv4(host.left(dash)))
        return rangeAddresses(host);
    if (looksLikeIpv4(host)) {
        if (!ipv4Quad(host))
            return std::nullopt;
        return std::vector<QString>{host.toString()};
    }
    if (!isHostName(host))
        return std::nullopt;
    return std::vector<QString>{host.toString()};
}

QString fieldText(QString text)
{
    // Tabs and line ends would split the field or the line when it is read back, so they become
    // spaces, and trimming matches what parseWatchLine does to each field.
    text.replace(Tab, QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

// "3, 7 et 12"; beyond the first listed, "et 40 autres".
QString lineNumbers(const QList<int>& lines)
{
    // With 25 lines, the first 20 are listed and " et 5 autres" follows. badLinesMessage calls
    // this only with two numbers or more, so takeLast always has a number to take.
    constexpr int Listed = 20;
    QStringList shown;
    for (qsizetype i = 0; i < lines.size() && i < Listed; ++i)
        shown << QString::number(lines[i]);
    if (lines.size() > Listed)
        return shown.join(QStringLiteral(", ")) + QStringLiteral(" et %1 autres").arg(lines.size() - Listed);
    if (shown.size() == 1)
        return shown.front();
    const QString last = shown.takeLast();
    return shown.join(QStringLiteral(", ")) + QStringLiteral(" et ") + last;
}

} // namespace

QString WatchImport::badLinesMessage() const
{
    if (badLines.isEmpty())
        return {};
    const QString hint = QStringLiteral(
        "Une ligne donne un hôte (nom, adresse IPv4 ou IPv6, réseau a.b.c.d/nn de /22 à /32, plage a.b.c.d-e), "
        "puis, après une tabulation, une description, puis, après une autre tabulation, un groupe.");
    if (badLines.size() == 1)
        return QStringLiteral("La ligne %1 n'est pas un hôte ; elle a été ignorée. ").arg(badLines.front()) + hint;
    return QStringLiteral("Les lignes %1 ne sont pas des hôtes ; elles ont été ignorées. ").arg(lineNumbers(badLines))
        + hint;
}

QStringView withoutLineMarks(QStringView line, int lineNumber)
{
    if (lineNumber == 1 && line.startsWith(QChar(0xFEFF)))
        line = line.mid(1);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

std::optional<std::vector<WatchEntry>> parseWatchLine(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    // A blank or comment line yields an empty vector, meaning a line to skip, unlike nothing,
    // which marks a bad line. The "#echomir:" lines of the saved file are skipped this way.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return std::vector<WatchEntry>{};
    // The untrimmed line is split so that a leading tab leaves the host field empty, which hostsOf
    // then refuses. A fourth field makes the line bad.
    const auto fields = line.split(Tab);
    if (fields.size() > 3)
        return std::nullopt;
    const auto hosts = hostsOf(fields[0].trimmed());
    if (!hosts)
        return std::nullopt;
    const QString description = fields.size() > 1 ? fields[1].trimmed().toString() : QString();
    const QString group = fields.size() > 2 ? fields[2].trimmed().toString() : QString();
    std::vector<WatchEntry> entries;
    entries.reserve(hosts->size());
    for (const QString& host : *hosts)
        entries.push_back({host, description, group});
    return entries;
}

QString watchLine(const WatchEntry& entry)
{
    QString line = fieldText(entry.host);
    const QString description = fieldText(entry.description);
    const QString group = fieldText(entry.group);
    // An empty description is still written when there is a group, so the group stays the third
    // field: host "a" with only group "g" gives "a", tab, tab, "g".
    if (!description.isEmpty() || !group.isEmpty())
        line += Tab + description;
    if (!group.isEmpty())
        line += Tab + group;
    return line;
}

QString watchHostKey(const QString& host)
{
    // IPv6 literals are keyed by the text platform::addressText gives for the parsed address, so
    // different spellings of one address match. Names lose case and a trailing dot, so "Host.lan."
    // and "host.lan" are the same host.
    if (const auto address = platform::ipv6Literal(host))
        return platform::addressText(*address).toLower();
    return host.endsWith(QLatin1Char('.')) ? host.chopped(1).toLower() : host.toLower();
}

WatchImport importWatchList(const QString& text, const std::vector<WatchEntry>& watched, int maxHosts)
{
    WatchImport result;
    QSet<QString> known;
    // Each added host also joins this set, so the key test skips both hosts already watched and
    // hosts repeated within this text.
    for (const WatchEntry& entry : watched)
        known.insert(watchHostKey(entry.host));
    int lineNumber = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNumber;
        line = withoutLineMarks(line, lineNumber);
        const auto entries = parseWatchLine(line);
        if (!entries) {
            result.badLines << lineNumber;
            continue;
        }
        for (const WatchEntry& entry : *entries) {
            if (known.contains(watchHostKey(entry.host)))
                continue;
            // The check runs only for a host that would be added, so exactly maxHosts new hosts
            // pass. With 4096, the 4097th new host clears all of them, while the bad lines found
            // so far stay in the result.
            if (int(result.added.size()) == maxHosts) {
                result.added.clear();
                result.refusal = QStringLiteral("Plus de %1 hôtes dans cette importation : aucun n'a été importé. "
                                                "Importez la liste en plusieurs fois.")
                                     .arg(QLocale(QLocale::French).toString(maxHosts).replace(QChar(0x202F), QChar(0xA0)));
                return result;
            }
            known.insert(watchHostKey(entry.host));
            result.added.push_back(entry);
        }
    }
    return result;
}
