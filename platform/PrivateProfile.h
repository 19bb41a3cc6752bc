#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// Private-profile (INI) files in the form of the run records: "[Section]" and "key=value" lines,
// CR LF, Windows-1252, section and key names matched without regard to case.
namespace platform {

// The longest value a reader takes: 2047 characters, what a buffer of 2048 holds with its terminator.
constexpr int ProfileValueLength = 2047;

class WrittenProfile;

// One file written value by value by one writer, which keeps what it knows of the file as it left it
// (its identity, size and modification time, and where a new key of a section goes), so that a new
// key that ends the file is added with one write of its line, at the same cost whatever the file's
// size. Any other change replaces the file atomically. Either way a kill leaves the file with or
// without the value, never part of it. Writers share nothing: any number of files can be written at
// once, each through its own writer, each writer used by one thread at a time.
class ProfileWriter {
public:
    // What write() returns when the file is no longer as this writer left it (gone, replaced or
    // changed by someone else): nothing is written, and the writer has forgotten the file, so that
    // the next write reads it whole. Never an errno.
    static constexpr int FileChanged = -1;

    explicit ProfileWriter(QString FileName);
    ~ProfileWriter();
    ProfileWriter(ProfileWriter&&) noexcept;
    ProfileWriter& operator=(ProfileWriter&&) noexcept;

    const QString& fileName() const { return fileName_; }

    // Makes the file holding the section and one value, as write() would on a missing file: 0,
    // EEXIST when the file exists already (nothing written), or the errno of the failure.
    int create(const QString& Section, const QString& Key, const QString& Value);

    // Writes one value: the file is created when missing (never its folder), the section added when
    // missing, an existing key replaced in place, a new key appended at the end of its section.
    // Returns 0, FileChanged, or the errno of the failure.
    int write(const QString& Section, const QString& Key, const QString& Value);

private:
    int replace(const QString& section, const QString& key, const QByteArray& sectionHeader,
                const QByteArray& newLine);

    QString fileName_;
    std::unique_ptr<WrittenProfile> written_; // nothing until a write left the file known
};

// One value written by a writer that knows nothing of the file: it is read and replaced whole.
// Returns false when the write fails.
bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName);

// Reads one value, at most Size - 1 characters of it; Default when the file, the section or the
// key is missing. A key present with nothing after "=" gives empty text.
QString GetPrivateProfileString(const QString& Section, const QString& Key, const QString& Default, int Size,
                                const QString& FileName);

// Every value of one section in one read of the file: the first occurrence of each key, names
// without regard to case, each value as GetPrivateProfileString gives it with a buffer of Size.
// Nothing is made per value until it is asked for, so that a record of any size reads in one pass.
class ProfileSection {
public:
    static ProfileSection read(const QString& Section, int Size, const QString& FileName);

    // Nothing when the key is missing (or the section, or the file).
    std::optional<QString> value(const QString& Key) const;
    qsizetype size() const { return values_.size(); }
    // Calls visit(name, value) for every key, the name folded to lower case, both in the code page.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (auto value = values_.cbegin(); value != values_.cend(); ++value)
            visit(value.key(), value.value());
    }

private:
    QByteArray contents_; // the file, key names folded in place; the views point into it
    QHash<QByteArrayView, QByteArrayView> values_;
};

} // namespace platform
