#include "platform/FileSystem.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <new>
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

// Stamps the file's modification time with the precise current time and reads its status. Any later
// write to the file sets a time from the file system's coarser clock, never that stamp, so a status
// that still matches (identity, size, modification time) means the file still holds what was written,
// even within one tick of that clock.
int stampPrecisely(int fd, struct stat& status)
{
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    if (::futimens(fd, times) != 0 || ::fstat(fd, &status) != 0)
        return errno;
    return 0;
}

bool sameContents(const struct stat& found, const struct stat& expected)
{
    return found.st_dev == expected.st_dev && found.st_ino == expected.st_ino
        && found.st_size == expected.st_size && found.st_mtim.tv_sec == expected.st_mtim.tv_sec
        && found.st_mtim.tv_nsec == expected.st_mtim.tv_nsec;
}

} // namespace

int readWholeFile(const QString& path, QByteArray& contents)
{
    contents.clear();
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return errno;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // One byte beyond the size lets the read that meets the end find room, so that a file that does
    // not change is read without growing the buffer; one that grows meanwhile is read on.
    const qsizetype limit = status.st_size > 0 ? std::numeric_limits<qsizetype>::max() : WholeFileLimit;
    qsizetype size = 0;
    try {
        contents.resize(status.st_size > 0 ? qsizetype(status.st_size) + 1 : qsizetype(4096));
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    while (size < limit) {
        try {
            if (size == contents.size())
                contents.resize(size > limit / 2 ? limit : size * 2);
        } catch (const std::bad_alloc&) {
            contents.clear();
            return ENOMEM;
        }
        const ssize_t got = ::read(file.get(), contents.data() + size, size_t(contents.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            contents.clear();
            return error;
        }
        if (got == 0)
            break;
        size += got;
    }
    contents.resize(size);
    return 0;
}

namespace {

enum class Placing { Replace, OnlyNew };

// A rename that never replaces: EEXIST when an entry of that name is there already. File systems that
// cannot refuse in the rename itself (EINVAL) do it by a hard link, which never replaces either.
int renameWhereNothingIs(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// contents written to a temporary file beside path, then put at path whole: renamed over what is
// there, or linked where nothing is.
int placeWholeFile(const QByteArray& target, const QByteArray& contents, struct stat* written, Placing placing)
{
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
    struct stat made {};
    if (error == 0 && written)
        error = stampPrecisely(file.get(), made);
    if (::close(file.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && placing == Placing::Replace && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error == 0 && placing == Placing::OnlyNew)
        error = renameWhereNothingIs(temporary, target);
    if (error != 0)
        ::unlink(temporary.constData());
    if (error != 0)
        return error;
    if (written && (::stat(target.constData(), written) != 0 || !sameContents(*written, made)))
        written->st_ino = 0;
    return 0;
}

} // namespace

int replaceFileAtomically(const QString& path, const QByteArray& contents, struct stat* written)
{
    const QByteArray target = QFile::encodeName(path);
    // A rename would replace a file that its owner made read-only; a write in place would be refused.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;
    return placeWholeFile(target, contents, written, Placing::Replace);
}

int createFileAtomically(const QString& path, const QByteArray& contents, struct stat* written)
{
    const QByteArray target = QFile::encodeName(path);
    // A name that is taken says so first, whatever else would fail (a full disk): its writer goes on
    // to the next name, and an error names the file that could not be made.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0)
        return EEXIST;
    return placeWholeFile(target, contents, written, Placing::OnlyNew);
}

int appendToUnchangedFile(const QString& path, const QByteArray& contents, struct stat& expected)
{
    FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat found {};
    if (file.get() < 0 || ::fstat(file.get(), &found) != 0 || !sameContents(found, expected))
        return ESTALE;
    // One write: a kill lands before or after it, so the file holds all of contents or none of it.
    // (The system may stop a write for a kill between two pages of the file; a line of a few bytes
    // seldom crosses one.)
    ssize_t written = -1;
    do
        written = ::write(file.get(), contents.constData(), size_t(contents.size()));
    while (written < 0 && errno == EINTR);
    if (written != contents.size()) {
        const int error = written < 0 ? errno : ENOSPC;
        if (::ftruncate(file.get(), expected.st_size) != 0)
            expected.st_ino = 0;
        return error;
    }
    if (stampPrecisely(file.get(), expected) != 0)
        expected.st_ino = 0;
    return 0;
}

bool isUnchangedFile(const QString& path, const struct stat& expected)
{
    struct stat found {};
    return ::stat(QFile::encodeName(path).constData(), &found) == 0 && sameContents(found, expected);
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
    case EINVAL:
        return QStringLiteral("Paramètre incorrect.");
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
