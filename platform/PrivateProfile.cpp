#include "platform/PrivateProfile.h"

#include "platform/AnsiText.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <ctime>
#include <sys/stat.h>

namespace platform {

namespace {

// One line of a profile file, as the platform's reader sees it.
struct ProfileLine {
    enum class Kind { Section, Key, Other };
    Kind kind = Kind::Other;
    QByteArrayView name;  // section or key name, blanks trimmed
    QByteArrayView value; // a key's value, blanks trimmed
};

ProfileLine classify(QByteArrayView line)
{
    const QByteArrayView text = line.trimmed();
    if (text.startsWith('[')) {
        const QByteArrayView inner = text.sliced(1);
        const qsizetype close = inner.indexOf(']');
        return {ProfileLine::Kind::Section, (close < 0 ? inner : inner.first(close)).trimmed(), {}};
    }
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return {};
    return {ProfileLine::Kind::Key, text.first(equals).trimmed(), text.sliced(equals + 1).trimmed()};
}

// Lines split at LF with a CR before it dropped, so that files written with either line end read alike.
QList<QByteArrayView> splitLines(QByteArrayView contents)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < contents.size()) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        QByteArrayView line = contents.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
        start = end + 1;
    }
    return lines;
}

// Names are compared without regard to case, as the platform does for its code page.
QString foldedName(QByteArrayView name)
{
    return fromAnsi(name).toCaseFolded();
}

bool sameName(QByteArrayView name, const QString& folded)
{
    // In Windows-1252 one byte is one character, so a length mismatch settles most lines cheaply.
    return name.size() == folded.size() && foldedName(name) == folded;
}

// A CR or LF written raw would end the line and let the rest of the text stand as a key or section
// of its own; each becomes a blank.
QByteArray singleLine(const QString& text)
{
    QByteArray bytes = toAnsi(text);
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

// The values of one file, first occurrence of each section and key, with the file's identity when it
// was read. Files are replaced as a whole (a new inode), so identity, size and times together tell
// whether the file changed since. Values are parsed from the contents when first asked for, so that
// a write that keeps what it wrote costs no parse of its own.
struct ParsedProfile {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    QByteArray contents;
    std::optional<QHash<QString, QByteArray>> values; // "section\nkey", both folded

    bool describes(const QString& filePath, const struct stat& status) const
    {
        return path == filePath && device == status.st_dev && inode == status.st_ino && size == status.st_size
            && modified.tv_sec == status.st_mtim.tv_sec && modified.tv_nsec == status.st_mtim.tv_nsec
            && changed.tv_sec == status.st_ctim.tv_sec && changed.tv_nsec == status.st_ctim.tv_nsec;
    }
};

QString valueKey(const QString& foldedSection, const QString& foldedKey)
{
    return foldedSection + QLatin1Char('\n') + foldedKey;
}

std::atomic<int> parses = 0;

QHash<QString, QByteArray> parseValues(QByteArrayView contents)
{
    ++parses;
    QHash<QString, QByteArray> values;
    std::optional<QString> section;
    QSet<QString> seenSections;
    bool sectionIsRepeat = false;
    for (const QByteArrayView line : splitLines(contents)) {
        const ProfileLine parsed = classify(line);
        if (parsed.kind == ProfileLine::Kind::Section) {
            section = foldedName(parsed.name);
            // Only the first section of a name counts, as for the writer.
            sectionIsRepeat = seenSections.contains(*section);
            seenSections.insert(*section);
        } else if (parsed.kind == ProfileLine::Kind::Key && section && !sectionIsRepeat) {
            const QString key = valueKey(*section, foldedName(parsed.name));
            if (!values.contains(key))
                values.insert(key, parsed.value.toByteArray());
        }
    }
    return values;
}

std::mutex cacheMutex;
ParsedProfile cachedProfile;

ParsedProfile identityOf(const QString& fileName, const struct stat& status, const QByteArray& contents)
{
    ParsedProfile identity;
    identity.contents = contents;
    identity.path = fileName;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    return identity;
}

bool changedLongAgo(const struct stat& status)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return status.st_ctim.tv_sec + 2 <= now.tv_sec;
}

// The values of the file, parsed afresh unless the cached parse still describes it. Nothing when the
// file cannot be read.
std::optional<QHash<QString, QByteArray>> currentValues(const QString& fileName)
{
    const QByteArray encoded = QFile::encodeName(fileName);
    struct stat before {};
    if (::stat(encoded.constData(), &before) != 0)
        return std::nullopt;
    std::lock_guard lock(cacheMutex);
    if (cachedProfile.describes(fileName, before)) {
        if (!cachedProfile.values)
            cachedProfile.values = parseValues(cachedProfile.contents);
        return cachedProfile.values;
    }
    QByteArray contents;
    if (readWholeFile(fileName, contents) != 0)
        return std::nullopt;
    ParsedProfile parsed = identityOf(fileName, before, contents);
    parsed.values = parseValues(contents);
    // Keep the parse only when nothing changed the file while it was read, and only for a file last
    // changed a while ago: file times move in coarse ticks, so a file rewritten within the same tick
    // (with a reused inode and the same size) would otherwise look unchanged.
    struct stat after {};
    if (::stat(encoded.constData(), &after) == 0 && parsed.describes(fileName, after)
        && after.st_size == contents.size() && changedLongAgo(after))
        cachedProfile = parsed;
    return parsed.values;
}

// Hands what the writer left in the file to the reader, so that a record read right after its run
// costs one parse, not one per value: the whole contents after a replacement, the added line after an
// append to the file the reader already holds.
void keepReplaced(const QString& fileName, const struct stat& written, const QByteArray& contents)
{
    std::lock_guard lock(cacheMutex);
    cachedProfile = identityOf(fileName, written, contents);
}

void keepAppended(const QString& fileName, const struct stat& before, const struct stat& after, QByteArrayView line)
{
    std::lock_guard lock(cacheMutex);
    if (!cachedProfile.describes(fileName, before))
        return;
    QByteArray contents = std::move(cachedProfile.contents);
    contents.append(line);
    cachedProfile = identityOf(fileName, after, contents);
}

QByteArray joinLines(const QList<QByteArrayView>& lines)
{
    qsizetype size = 0;
    for (const QByteArrayView line : lines)
        size += line.size() + 2;
    QByteArray output;
    output.reserve(size);
    for (const QByteArrayView line : lines) {
        output.append(line);
        output.append("\r\n");
    }
    return output;
}

// What the writer knows of the file it wrote last, without its contents: whether a new key of a
// section goes at the very end of the file. Keys are known by the hash of their folded name; two names
// of one hash only send a write the long way, through a replacement.
class WrittenProfile {
public:
    QString path;
    struct stat status {};

    // Follows the file one line further, as the writer's own search sees its lines.
    void take(QByteArrayView line)
    {
        const ProfileLine parsed = classify(line);
        if (parsed.kind == ProfileLine::Kind::Section) {
            const QString name = foldedName(parsed.name);
            // A repeated section takes no new keys: they go to the first section of that name.
            lastSection_ = sections_.contains(name) ? std::nullopt : std::optional(name);
            sections_.insert(name);
            lastSectionKeys_.clear();
        } else if (parsed.kind == ProfileLine::Kind::Key) {
            lastSectionKeys_.insert(qHash(foldedName(parsed.name)));
        }
        endsBlank_ = line.trimmed().isEmpty();
    }

    // True when the key is new to the section and belongs right at the end of the file: the section
    // ends the file and its last line is not blank.
    bool takesNewKeyAtEnd(const QString& foldedSection, const QString& foldedKey) const
    {
        return !endsBlank_ && lastSection_ == foldedSection && !lastSectionKeys_.contains(qHash(foldedKey));
    }

private:
    QSet<QString> sections_;
    std::optional<QString> lastSection_;
    QSet<size_t> lastSectionKeys_;
    bool endsBlank_ = true;
};

std::mutex writerMutex;
WrittenProfile lastWritten;

// Today's write of any change: the file read, the line put in its place, the file replaced whole.
// The writer then knows the file, unless another program replaced it in the meantime.
bool replaceLine(const QString& fileName, const QString& section, const QString& key, const QByteArray& sectionHeader,
                 const QByteArray& newLine)
{
    QByteArray contents;
    const int readError = readWholeFile(fileName, contents);
    // A file cut at the reading limit would lose its end in the rewrite.
    if ((readError != 0 && readError != ENOENT) || contents.size() >= WholeFileLimit)
        return false;

    QList<QByteArrayView> lines = splitLines(contents);
    qsizetype sectionLine = -1;
    for (qsizetype i = 0; i < lines.size() && sectionLine < 0; ++i) {
        const ProfileLine parsed = classify(lines[i]);
        if (parsed.kind == ProfileLine::Kind::Section && sameName(parsed.name, section))
            sectionLine = i;
    }

    if (sectionLine < 0) {
        lines << sectionHeader << newLine;
    } else {
        // Replace the key in place, or add it after the section's last line that is not blank.
        qsizetype insertAfter = sectionLine;
        bool replaced = false;
        for (qsizetype i = sectionLine + 1; i < lines.size(); ++i) {
            const ProfileLine parsed = classify(lines[i]);
            if (parsed.kind == ProfileLine::Kind::Section)
                break;
            if (parsed.kind == ProfileLine::Kind::Key && sameName(parsed.name, key)) {
                lines[i] = newLine;
                replaced = true;
                break;
            }
            if (!lines[i].trimmed().isEmpty())
                insertAfter = i;
        }
        if (!replaced)
            lines.insert(insertAfter + 1, newLine);
    }

    const QByteArray output = joinLines(lines);
    WrittenProfile written;
    if (replaceFileAtomically(fileName, output, &written.status) != 0)
        return false;
    if (written.status.st_ino == 0)
        return true;
    keepReplaced(fileName, written.status, output);
    written.path = fileName;
    for (const QByteArrayView line : lines)
        written.take(line);
    lastWritten = std::move(written);
    return true;
}

} // namespace

bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName)
{
    const QByteArray sectionName = singleLine(Section);
    const QByteArray keyName = singleLine(Key);
    const QString section = fromAnsi(sectionName).toCaseFolded();
    const QString key = fromAnsi(keyName).toCaseFolded();
    const QByteArray newLine = keyName + '=' + singleLine(Value);

    std::lock_guard lock(writerMutex);
    // Every rtt value of a run is a new key at the end of the file the run's previous write left:
    // one write adds it, whatever the size of the record.
    if (lastWritten.path == FileName && lastWritten.takesNewKeyAtEnd(section, key)) {
        const struct stat before = lastWritten.status;
        const QByteArray line = newLine + "\r\n";
        const int error = appendToUnchangedFile(FileName, line, lastWritten.status);
        if (error == 0) {
            keepAppended(FileName, before, lastWritten.status, line);
            lastWritten.take(newLine);
            return true;
        }
        if (error != ESTALE) {
            lastWritten = {};
            return false;
        }
    }
    lastWritten = {};
    return replaceLine(FileName, section, key, '[' + sectionName + ']', newLine);
}

int profileParseCount()
{
    return parses;
}

QString GetPrivateProfileString(const QString& Section, const QString& Key, const QString& Default, int Size,
                                const QString& FileName)
{
    const std::optional<QHash<QString, QByteArray>> values = currentValues(FileName);
    if (!values)
        return Default;
    const auto found = values->constFind(valueKey(Section.toCaseFolded(), Key.toCaseFolded()));
    if (found == values->constEnd())
        return Default;
    // One byte is one character in the code page: the buffer holds Size - 1 of them and the terminator.
    return fromAnsi(QByteArrayView(*found).first(qMin<qsizetype>(found->size(), qMax(Size - 1, 0))));
}

} // namespace platform
