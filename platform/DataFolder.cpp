#include "platform/DataFolder.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What an installed copy keeps beside its program file and each user reaches through a link, so that
// a file of the user's own under the same name takes its place.
const QStringList InstalledFiles = {QStringLiteral("start.wav"), QStringLiteral("stop.wav"),
                                    QStringLiteral("Echomr.chm"), QStringLiteral("help")};

bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Creates the folder and those above it that are missing; 0700, as the XDG rules ask of a folder
// they make. A folder reached through a link counts as there.
QString makeFolders(const QString& folder)
{
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat status {};
        if (::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        if (error == EEXIST)
            return QStringLiteral("Impossible de créer le dossier \"%1\" : il existe déjà et n'est pas un dossier.")
                .arg(path);
        return QStringLiteral("Impossible de créer le dossier \"%1\". %2").arg(path, systemErrorText(error));
    }
    return {};
}

// An empty history, made only where there is none: a history of the user's is never touched.
QString makeHostHistory(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int file = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0) {
        ::close(file);
        return {};
    }
    if (errno != EEXIST)
        return QStringLiteral("Impossible de créer le fichier \"%1\". %2").arg(path, systemErrorText(errno));
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return QStringLiteral("Le fichier \"%1\" n'est pas accessible en écriture : les hosts saisis n'y seront pas "
                              "enregistrés. %2")
            .arg(path, systemErrorText(errno));
    return {};
}

// A link to the installed file, where the user has nothing of that name (a file, a folder or a link,
// even one that leads nowhere).
QString linkInstalledFile(const QString& installed, const QString& link)
{
    const QByteArray linkName = QFile::encodeName(link);
    struct stat status {};
    if (::lstat(linkName.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode) && ::stat(linkName.constData(), &status) != 0)
            return QStringLiteral("Le lien \"%1\" ne mène à aucun fichier ; il est laissé tel quel.").arg(link);
        return {};
    }
    if (::symlink(QFile::encodeName(installed).constData(), linkName.constData()) != 0)
        return QStringLiteral("Impossible de créer le lien \"%1\". %2").arg(link, systemErrorText(errno));
    return {};
}

} // namespace

QString userDataFolder(const QString& xdgDataHome, const QString& home)
{
    const QString base = QDir::isAbsolutePath(xdgDataHome) ? xdgDataHome : home + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Ambrevo/Echomir")) + QLatin1Char('/');
}

ProgramFolderChoice chooseProgramFolder(const QString& programFileFolder, const QString& xdgDataHome,
                                        const QString& home)
{
    if (!exists(programFileFolder + InstalledMarkerName))
        return {programFileFolder, {}};

    const QString folder = userDataFolder(xdgDataHome, home);
    if (QString error = makeFolders(folder + QStringLiteral("logs")); !error.isEmpty())
        return {folder, error};
    QStringList errors;
    errors << makeHostHistory(folder + QStringLiteral("host.dat"));
    for (const QString& name : InstalledFiles)
        errors << linkInstalledFile(programFileFolder + name, folder + name);
    errors.removeAll(QString());
    return {folder, errors.join(QLatin1Char('\n'))};
}

ProgramFolderChoice chooseProgramFolder(const QString& programFileFolder)
{
    return chooseProgramFolder(programFileFolder, qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

} // namespace platform
