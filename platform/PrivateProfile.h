#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Private-profile (INI) files in the form of the run records: "[Section]" and "key=value" lines,
// CR LF, Windows-1252, section and key names matched without regard to case.
namespace platform {

// The longest value a reader takes: 2047 characters, what a buffer of 2048 holds with its terminator.
constexpr int ProfileValueLength = 2047;

// Writes one value: the file is created when missing (never its folder), the section added when
// missing, an existing key replaced in place, a new key appended at the end of its section. A new key
// that ends the file this process wrote last, the file still as it was left, is added with one write
// of its line; any other change replaces the file atomically. Either way a kill leaves the file with or
// without the value, never part of it. Returns false when the write fails.
bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName);

// Makes a new file holding the section and one value, as WritePrivateProfileString would on a missing
// file; the later writes of this process add to it as to any file it wrote. Returns 0, EEXIST when the
// file exists already (nothing written), or the errno of the failure.
int CreatePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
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
