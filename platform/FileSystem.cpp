#include "platform/FileSystem.h"

#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

int writeAll(int fd, const QByteArray& contents)
{
    const char* data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        left -= written;
    }
    return 0;
}

} // namespace

int readWholeFile(const QString& path, QByteArray& contents)
{
    contents.clear();
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        contents.append(buffer, got);
    }
}

int replaceFileAtomically(const QString& path, const QByteArray& contents, struct stat* written)
{
    const QByteArray target = QFile::encodeName(path);
    // A rename would replace a file that its owner made read-only; a write in place would be refused.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;
    QByteArray temporary = target + ".XXXXXX";
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0)
        return errno;
    // No fsync: the rename alone keeps each write whole against a kill or a crash of the program,
    // and ext4 writes out data replaced by a rename before the rename itself is committed. A flush
    // per value would cost a run several milliseconds a pass. close() still reports a full disk.
    int error = writeAll(file.get(), contents);
    // Keep the permissions an ordinary new file would get, not mkstemp's private 0600.
    if (error == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(file.get(), 0666 & ~mask);
    }
    timespec stamp[2] = {{0, UTIME_OMIT}, {}};
    struct stat made {};
    if (error == 0 && written) {
        ::clock_gettime(CLOCK_REALTIME, &stamp[1]);
        if (::futimens(file.get(), stamp) != 0 || ::fstat(file.get(), &made) != 0)
            error = errno;
    }
    if (::close(file.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return error;
    }
    if (written) {
        const bool ours = ::stat(target.constData(), written) == 0 && written->st_dev == made.st_dev
            && written->st_ino == made.st_ino && written->st_mtim.tv_sec == stamp[1].tv_sec
            && written->st_mtim.tv_nsec == stamp[1].tv_nsec;
        if (!ours)
            written->st_ino = 0;
    }
    return 0;
}

QString systemErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return QStringLiteral("Le fichier spécifié est introuvable.");
    case ENOTDIR:
        return QStringLiteral("Le chemin d'accès spécifié est introuvable.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Accès refusé.");
    case EROFS:
        return QStringLiteral("Le support est protégé en écriture.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Espace insuffisant sur le disque.");
    case ENAMETOOLONG:
        return QStringLiteral("Le nom de fichier ou l'extension est trop long.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Le système ne peut pas ouvrir le fichier.");
    case EISDIR:
        return QStringLiteral("Accès refusé.");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus.");
    case EIO:
        return QStringLiteral("Le périphérique ne reconnaît pas la commande.");
    case ENOMEM:
        return QStringLiteral("Espace de stockage insuffisant pour traiter cette commande.");
    default:
        return QStringLiteral("Erreur système %1.").arg(errnoValue);
    }
}

QString ioErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Fichier introuvable");
    case ENAMETOOLONG:
    case EINVAL:
        return QStringLiteral("Nom de fichier incorrect");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Trop de fichiers ouverts");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return QStringLiteral("Accès au fichier refusé");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disque plein");
    default:
        return QStringLiteral("Erreur E/S %1").arg(errnoValue);
    }
}

} // namespace platform
