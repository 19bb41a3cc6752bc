#pragma once

#include <QString>
#include <QStringList>

// The folder operations behind the record list: listing the records, deleting one, and the current
// folder. Reached through platform::Service<platform::FolderListing>, so that a test can stand in for
// a folder whose files the system refuses to delete.
namespace platform {

class FolderListing {
public:
    virtual ~FolderListing() = default;

    // The names (without folder) of every entry of folder that matches pattern ("*.ecr"), the pattern
    // matched without regard to case; hidden entries, system entries and folders count too. Sorted by
    // name as the system's own file list orders them: letter case ignored first. A missing folder
    // lists nothing.
    virtual QStringList entries(const QString& folder, const QString& pattern) = 0;
    // Deletes one file. Returns 0, or the errno of the refusal (no such file, no rights, a folder).
    virtual int deleteFile(const QString& path) = 0;
    // True when path names an existing entry (a broken link is no entry).
    virtual bool fileExists(const QString& path) = 0;
    // Makes folder the program's current folder. Returns 0, or the errno of the failure.
    virtual int setCurrentFolder(const QString& folder) = 0;
};

} // namespace platform
