#include "platform/FolderListing.h"

#include "platform/Service.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {

class RealFolderListing : public FolderListing {
public:
    QStringList entries(const QString& folder, const QString& pattern) override
    {
        // QDir matches name filters without regard to case unless told otherwise.
        QDir dir(folder, pattern, QDir::Name | QDir::IgnoreCase,
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return dir.entryList();
    }

    int deleteFile(const QString& path) override
    {
        // unlink, not QFile::remove: a folder named like a record is not a file to delete.
        return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
    }

    bool fileExists(const QString& path) override { return QFile::exists(path); }

    int setCurrentFolder(const QString& folder) override
    {
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            return errno;
        return 0;
    }
};

} // namespace

template <>
FolderListing& realService<FolderListing>()
{
    static RealFolderListing listing;
    return listing;
}

} // namespace platform
