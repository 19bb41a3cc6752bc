/*
 * Lays the build's fixed file information record into its own ELF section of the executable and
 * reads it back from a program file on disk. fileVersionInfo checks the ELF header, reads the
 * section header table and the section-name string table, and returns the bytes of the section
 * named VersionSectionName. fixedFileInfo then copies the start of those bytes into a record and
 * checks its signature. Every file read goes through readAt, which bounds it by the file's size,
 * so a truncated or malformed file gives empty bytes rather than a partial read.
 */
#include "platform/VersionInfo.h"

#include <QFile>

#include <bit>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <vector>

namespace platform {

namespace {

// VS_FIXEDFILEINFO: thirteen 32-bit words in the byte order of the program.
struct FixedFileInfoRecord {
    std::uint32_t signature;
    std::uint32_t structureVersion;
    std::uint32_t fileVersionMS;
    std::uint32_t fileVersionLS;
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    std::uint32_t fileFlagsMask;
    std::uint32_t fileFlags;
    std::uint32_t fileOS;
    std::uint32_t fileType;
    std::uint32_t fileSubtype;
    std::uint32_t fileDateMS;
    std::uint32_t fileDateLS;
};
// The record is copied in and out as raw bytes, so it must have no padding: thirteen words of 4
// bytes make 52.
static_assert(sizeof(FixedFileInfoRecord) == 52);

constexpr std::uint32_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t FixedFileInfoStructureVersion = 0x00010000;
constexpr std::uint32_t VOS_NT_WINDOWS32 = 0x00040004;
constexpr std::uint32_t VFT_APP = 0x00000001;

constexpr std::uint32_t highWordFirst(std::uint32_t high, std::uint32_t low)
{
    // Packs two 16-bit parts into one word, e.g. major 2 and minor 5 give 0x00020005.
    return (high << 16) | low;
}

// The build's own version, laid into the executable. "used" keeps it although nothing refers to it.
[[gnu::section(".echomir_version"), gnu::used]] const FixedFileInfoRecord programVersionRecord = {
    FixedFileInfoSignature,
    FixedFileInfoStructureVersion,
    highWordFirst(ECHOMIR_VERSION_MAJOR, ECHOMIR_VERSION_MINOR),
    highWordFirst(ECHOMIR_VERSION_PATCH, ECHOMIR_VERSION_TWEAK),
    highWordFirst(ECHOMIR_VERSION_MAJOR, ECHOMIR_VERSION_MINOR),
    highWordFirst(ECHOMIR_VERSION_PATCH, ECHOMIR_VERSION_TWEAK),
    0x3F,
    0,
    VOS_NT_WINDOWS32,
    VFT_APP,
    0,
    0,
    0,
};

// Reads exactly size bytes at offset; false on a short or failed read.
bool readAt(QFile& file, std::uint64_t offset, void* data, std::uint64_t size)
{
    // Comparing size with what is left after offset, rather than adding the two, keeps the check
    // from wrapping around.
    if (offset > static_cast<std::uint64_t>(file.size()) || size > static_cast<std::uint64_t>(file.size()) - offset)
        return false;
    if (!file.seek(static_cast<qint64>(offset)))
        return false;
    return file.read(static_cast<char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size);
}

// The program's own kind of ELF file (class and byte order of this build); anything else has no
// version section we could have written.
bool isOwnKindOfElf(const ElfW(Ehdr) & header)
{
    constexpr unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    constexpr unsigned char ownByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    // The section header table is read straight into an array of this build's Shdr, so its entry
    // size must match.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ownClass
        && header.e_ident[EI_DATA] == ownByteOrder && header.e_shentsize == sizeof(ElfW(Shdr));
}

QByteArray readSection(QFile& file, const ElfW(Shdr) & section)
{
    // A SHT_NOBITS section takes no bytes in the file, and a size beyond the file's is refused
    // before any buffer is allocated.
    if (section.sh_type == SHT_NOBITS || section.sh_size > static_cast<std::uint64_t>(file.size()))
        return {};
    QByteArray contents(static_cast<qsizetype>(section.sh_size), Qt::Uninitialized);
    if (!readAt(file, section.sh_offset, contents.data(), section.sh_size))
        return {};
    return contents;
}

} // namespace

QByteArray fileVersionInfo(const QString& programFile)
{
    QFile file(programFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ElfW(Ehdr) header;
    // Keeping e_shstrndx below e_shnum keeps sections[e_shstrndx] inside the table; it also turns
    // away a file with no sections.
    if (!readAt(file, 0, &header, sizeof header) || !isOwnKindOfElf(header) || header.e_shstrndx >= header.e_shnum)
        return {};

    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr))))
        return {};
    const QByteArray names = readSection(file, sections[header.e_shstrndx]);
    for (const ElfW(Shdr) & section : sections) {
        // An offset outside the name table skips the section; when that table could not be read,
        // every section is skipped.
        if (section.sh_name >= static_cast<std::uint64_t>(names.size()))
            continue;
        // The table ends each name with a NUL; strnlen keeps a malformed last name inside it.
        const char* name = names.constData() + section.sh_name;
        const auto length = ::strnlen(name, static_cast<size_t>(names.size()) - section.sh_name);
        if (QByteArrayView(name, static_cast<qsizetype>(length)) == QByteArrayView(VersionSectionName))
            return readSection(file, section);
    }
    return {};
}

std::optional<FixedFileInfo> fixedFileInfo(QByteArrayView versionInfo)
{
    FixedFileInfoRecord record;
    // Fewer than 52 bytes cannot hold the record.
    if (versionInfo.size() < static_cast<qsizetype>(sizeof record))
        return std::nullopt;
    // The bytes are copied rather than cast because a view's data need not be aligned for 32-bit
    // words.
    std::memcpy(&record, versionInfo.data(), sizeof record);
    if (record.signature != FixedFileInfoSignature)
        return std::nullopt;
    return FixedFileInfo{record.fileVersionMS, record.fileVersionLS, record.productVersionMS, record.productVersionLS};
}

} // namespace platform
