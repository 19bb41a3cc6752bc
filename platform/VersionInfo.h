#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

// The version information of a program file. The build stores a fixed file information record (the
// layout of the Windows VS_FIXEDFILEINFO) in a section of its own in the executable; it is read back
// from the file on disk, never from memory, so that a copy without that section has no version.
namespace platform {

struct FixedFileInfo {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
};

// The name of the executable's section that holds the record.
inline constexpr char VersionSectionName[] = ".echomir_version";

// The version information of the program file: the bytes of its version section. Empty when the file
// has none or cannot be read.
QByteArray fileVersionInfo(const QString& programFile);

// The fixed file information record at the start of version information; none when the bytes do not
// begin with one (too short or without its signature).
std::optional<FixedFileInfo> fixedFileInfo(QByteArrayView versionInfo);

} // namespace platform
