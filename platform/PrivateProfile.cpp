#include "platform/PrivateProfile.h"

#include "platform/AnsiText.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <optional>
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
// Calls visit(line) for each line until it returns false.
template <class Visit>
void forEachLine(QByteArrayView contents, Visit visit)
{
    qsizetype start = 0;
    while (start < contents.size()) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        QByteArrayView line = contents.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!visit(line))
            return;
        start = end + 1;
    }
}

QList<QByteArrayView> splitLines(QByteArrayView contents)
{
    QList<QByteArrayView> lines;
    forEachLine(contents, [&lines](QByteArrayView line) {
        lines << line;
        return true;
    });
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

// The value's line put in the lines of a file: in place of the key's line in the first section of
// that name, or after the section's last line that is not blank, or in a new section at the end.
void putLine(QList<QByteArrayView>& lines, const QString& section, const QString& key,
             const QByteArray& sectionHeader, const QByteArray& newLine)
{
    qsizetype sectionLine = -1;
    for (qsizetype i = 0; i < lines.size() && sectionLine < 0; ++i) {
        const ProfileLine parsed = classify(lines[i]);
        if (parsed.kind == ProfileLine::Kind::Section && sameName(parsed.name, section))
            sectionLine = i;
    }
    if (sectionLine < 0) {
        lines << sectionHeader << newLine;
        return;
    }
    qsizetype insertAfter = sectionLine;
    for (qsizetype i = sectionLine + 1; i < lines.size(); ++i) {
        const ProfileLine parsed = classify(lines[i]);
        if (parsed.kind == ProfileLine::Kind::Section)
            break;
        if (parsed.kind == ProfileLine::Kind::Key && sameName(parsed.name, key)) {
            lines[i] = newLine;
            return;
        }
        if (!lines[i].trimmed().isEmpty())
            insertAfter = i;
    }
    lines.insert(insertAfter + 1, newLine);
}

} // namespace

// What a writer knows of the file it left, without its contents: whether a new key of a
// section goes at the very end of the file. Keys are known by the hash of their folded name; two names
// of one hash only send a write the long way, through a replacement.
class WrittenProfile {
public:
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
            lastSectionKeys_.insert(keyHash(parsed.name));
        }
        endsBlank_ = line.trimmed().isEmpty();
    }

    // True when the key is new to the section and belongs right at the end of the file: the section
    // ends the file and its last line is not blank.
    bool takesNewKeyAtEnd(const QString& foldedSection, const QString& foldedKey) const
    {
        return !endsBlank_ && lastSection_ == foldedSection && !lastSectionKeys_.contains(quint32(qHash(foldedKey)));
    }

private:
    static quint32 keyHash(QByteArrayView name) { return quint32(qHash(foldedName(name))); }

    QSet<QString> sections_;
    std::optional<QString> lastSection_;
    QSet<quint32> lastSectionKeys_; // 32 bits of each hash: a run of a million passes keeps 4 MB, not 8
    bool endsBlank_ = true;
};

ProfileWriter::ProfileWriter(QString FileName) : fileName_(std::move(FileName)) {}
ProfileWriter::~ProfileWriter() = default;
ProfileWriter::ProfileWriter(ProfileWriter&&) noexcept = default;
ProfileWriter& ProfileWriter::operator=(ProfileWriter&&) noexcept = default;

int ProfileWriter::create(const QString& Section, const QString& Key, const QString& Value)
{
    const QByteArray header = '[' + singleLine(Section) + ']';
    const QByteArray line = singleLine(Key) + '=' + singleLine(Value);
    auto written = std::make_unique<WrittenProfile>();
    written_.reset();
    if (const int error = createFileAtomically(fileName_, header + "\r\n" + line + "\r\n", &written->status))
        return error;
    if (written->status.st_ino == 0)
        return 0;
    written->take(header);
    written->take(line);
    written_ = std::move(written);
    return 0;
}

int ProfileWriter::write(const QString& Section, const QString& Key, const QString& Value)
{
    const QByteArray sectionName = singleLine(Section);
    const QByteArray keyName = singleLine(Key);
    const QString section = fromAnsi(sectionName).toCaseFolded();
    const QString key = fromAnsi(keyName).toCaseFolded();
    const QByteArray newLine = keyName + '=' + singleLine(Value);
    if (!written_)
        return replace(section, key, '[' + sectionName + ']', newLine);

    // Every rtt value of a run is a new key at the end of the file its previous write left: one write
    // adds it, whatever the size of the record.
    if (written_->takesNewKeyAtEnd(section, key)) {
        const int error = appendToUnchangedFile(fileName_, newLine + "\r\n", written_->status);
        if (error == 0) {
            written_->take(newLine);
            return 0;
        }
        written_.reset();
        return error == ESTALE ? FileChanged : error;
    }
    const bool asLeft = isUnchangedFile(fileName_, written_->status);
    written_.reset();
    if (!asLeft)
        return FileChanged;
    return replace(section, key, '[' + sectionName + ']', newLine);
}

// Today's write of any change: the file read, the line put in its place, the file replaced whole.
// The writer then knows the file, unless another program replaced it in the meantime.
int ProfileWriter::replace(const QString& section, const QString& key, const QByteArray& sectionHeader,
                           const QByteArray& newLine)
{
    written_.reset();
    QByteArray contents;
    const int readError = readWholeFile(fileName_, contents);
    if (readError != 0 && readError != ENOENT)
        return readError;

    QList<QByteArrayView> lines = splitLines(contents);
    putLine(lines, section, key, sectionHeader, newLine);
    auto written = std::make_unique<WrittenProfile>();
    if (const int error = replaceFileAtomically(fileName_, joinLines(lines), &written->status))
        return error;
    if (written->status.st_ino == 0)
        return 0;
    for (const QByteArrayView line : lines)
        written->take(line);
    written_ = std::move(written);
    return 0;
}

bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName)
{
    return ProfileWriter(FileName).write(Section, Key, Value) == 0;
}

namespace {

// Windows-1252 folded to lower case byte by byte: the letters of the code page and their small forms.
char foldedByte(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7))
        return static_cast<char>(code + 0x20);
    if (code == 0x8A || code == 0x8C || code == 0x8E)
        return static_cast<char>(code + 0x10);
    if (code == 0x9F)
        return static_cast<char>(0xFF);
    return byte;
}

} // namespace

ProfileSection ProfileSection::read(const QString& Section, int Size, const QString& FileName)
{
    ProfileSection section;
    if (readWholeFile(FileName, section.contents_) != 0)
        return section;
    const QString wanted = Section.toCaseFolded();
    // One byte is one character in the code page: the buffer holds Size - 1 of them and the terminator.
    const qsizetype kept = qMax(Size - 1, 0);
    char* const start = section.contents_.data();
    bool inside = false;
    section.values_.reserve(section.contents_.count('\n') + 1);
    forEachLine(section.contents_, [&](QByteArrayView line) {
        const ProfileLine parsed = classify(line);
        if (parsed.kind == ProfileLine::Kind::Section) {
            // Only the first section of a name counts, as for the writer.
            if (inside)
                return false;
            inside = sameName(parsed.name, wanted);
        } else if (parsed.kind == ProfileLine::Kind::Key && inside) {
            char* const name = start + (parsed.name.data() - start);
            std::transform(name, name + parsed.name.size(), name, foldedByte);
            const QByteArrayView value = parsed.value.first(qMin(parsed.value.size(), kept));
            if (!section.values_.contains(parsed.name))
                section.values_.insert(parsed.name, value);
        }
        return true;
    });
    return section;
}

std::optional<QString> ProfileSection::value(const QString& Key) const
{
    // Key names are ASCII as a rule, and opening the code page's encoder costs more than the lookup.
    const bool ascii = std::all_of(Key.cbegin(), Key.cend(), [](QChar c) { return c.unicode() < 0x80; });
    QByteArray name = ascii ? Key.toLatin1() : toAnsi(Key);
    std::transform(name.begin(), name.end(), name.begin(), foldedByte);
    const auto found = values_.constFind(QByteArrayView(name));
    if (found == values_.cend())
        return std::nullopt;
    return fromAnsi(*found);
}

QString GetPrivateProfileString(const QString& Section, const QString& Key, const QString& Default, int Size,
                                const QString& FileName)
{
    return ProfileSection::read(Section, Size, FileName).value(Key).value_or(Default);
}

} // namespace platform
