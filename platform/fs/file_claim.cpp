#include "platform/fs/file_claim.h"

#include "platform/fs/failure.h"
#include "platform/fs/lock_seam.h"
#include "platform/fs/write_seam.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// A failure of path: recorded with its kind (lastFailure), its log text in error.
bool fail(QString *error, const QString &path, int code)
{
    return recordFailure(failureFromErrno(path, code), error);
}

bool fail(QString *error, const QString &path, FailureKind kind, const QString &why)
{
    return recordFailure({kind, path, why}, error);
}

struct flock claimByte(short type)
{
    struct flock fl
    { };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(ClaimOffset);
    fl.l_len = 1;
    return fl;
}

int openNoInterrupt(const QByteArray &name, int flags, mode_t mode = 0)
{
    int fd = -1;
    do
        fd = ::open(name.constData(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether path still names the file open on fd (not replaced or unlinked meanwhile).
bool namesOpenFile(const QByteArray &name, int fd)
{
    struct stat atPath
    { };
    struct stat open
    { };
    return ::lstat(name.constData(), &atPath) == 0 && ::fstat(fd, &open) == 0
        && atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

// Locks the claim byte of the file open on fd and checks that path still names it; closes fd
// on any failure. A fresh file (made by this call's O_EXCL open) that another process locked or
// replaced first is that process's now; an existing one replaced or deleted meanwhile is gone.
// A lock call that fails for another reason than a holder (a share that gives no locks) leaves
// nothing of the attempt: a fresh file goes again.
ClaimResult lockOpened(int fd, const QByteArray &name, const QString &path, bool fresh,
                       QString *error)
{
    struct flock fl = claimByte(F_WRLCK);
    if (lockCall(fd, F_OFD_SETLK, &fl, path) != 0) {
        const int code = errno;
        if (lockHeldElsewhere(code)) {
            ::close(fd);
            fail(error, path, code);
            return ClaimResult::Held;
        }
        if (fresh && namesOpenFile(name, fd))
            ::unlink(name.constData());
        ::close(fd);
        fail(error, path, lockFailureKind(code),
             QStringLiteral("lock failed: ") + QString::fromLocal8Bit(std::strerror(code)));
        return ClaimResult::Failed;
    }
    if (!namesOpenFile(name, fd)) {
        ::close(fd);
        fail(error, path, FailureKind::NotFound,
             fresh ? QStringLiteral("replaced while it was made")
                   : QStringLiteral("no longer there"));
        return fresh ? ClaimResult::Held : ClaimResult::Missing;
    }
    return ClaimResult::Taken;
}

} // namespace

FileClaim::~FileClaim()
{
    release();
}

ClaimResult FileClaim::create(const QString &path, QString *error)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    const int fd = openNoInterrupt(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        fail(error, path, code);
        return code == EEXIST ? ClaimResult::Exists : ClaimResult::Failed;
    }
    // Whatever the umask: a station of another user takes the file over once its maker ended.
    if (::fchmod(fd, 0666) != 0)
        qWarning("%s: its mode stays as made: %s", name.constData(), std::strerror(errno));
    if (const ClaimResult locked = lockOpened(fd, name, path, true, error);
        locked != ClaimResult::Taken)
        return locked;
    m_fd = fd;
    m_created = true;
    m_path = path;
    return ClaimResult::Taken;
}

ClaimResult FileClaim::take(const QString &path, QString *error)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    const int fd = openNoInterrupt(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        fail(error, path, code);
        if (code == ENOENT)
            return ClaimResult::Missing;
        return code == ELOOP || code == EISDIR || code == ENXIO ? ClaimResult::Refused
                                                                : ClaimResult::Failed;
    }
    struct stat st
    { };
    const bool known = ::fstat(fd, &st) == 0;
    // Opened just as its holder deleted it: the file is gone, not a file of several names.
    if (known && S_ISREG(st.st_mode) && st.st_nlink == 0) {
        ::close(fd);
        fail(error, path, ENOENT);
        return ClaimResult::Missing;
    }
    if (!known || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        const bool regular = S_ISREG(st.st_mode);
        ::close(fd);
        fail(error, path, FailureKind::NotRegularFile,
             regular ? QStringLiteral("a file of several names, not taken")
                     : QStringLiteral("not a regular file"));
        return ClaimResult::Refused;
    }
    if (const ClaimResult locked = lockOpened(fd, name, path, false, error);
        locked != ClaimResult::Taken)
        return locked;
    m_fd = fd;
    m_created = false;
    m_path = path;
    return ClaimResult::Taken;
}

ClaimResult FileClaim::createOrTake(const QString &path, QString *error)
{
    // A file deleted between the two steps (its holder just ended) is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ClaimResult made = create(path, error);
        if (made != ClaimResult::Exists)
            return made;
        const ClaimResult taken = take(path, error);
        if (taken != ClaimResult::Missing)
            return taken;
    }
    return ClaimResult::Held;
}

std::optional<QByteArray> FileClaim::read(qint64 maxBytes) const
{
    struct stat st
    { };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size > maxBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::pread(m_fd, bytes.data() + done, std::size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

bool FileClaim::rewrite(const QByteArray &data, QString *error)
{
    if (m_fd < 0)
        return fail(error, m_path, FailureKind::Other, QStringLiteral("not claimed"));
    if (!writeStepAllowed(WriteStep::Write, m_path))
        return fail(error, m_path, ENOSPC);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n
            = ::pwrite(m_fd, data.constData() + done, std::size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(error, m_path, n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::ftruncate(m_fd, off_t(data.size())) != 0)
        return fail(error, m_path, errno);
    if (!writeStepAllowed(WriteStep::Sync, m_path))
        return fail(error, m_path, EIO);
    if (::fsync(m_fd) != 0)
        return fail(error, m_path, errno);
    if (read(data.size()) != data)
        return fail(error, m_path, FailureKind::IoError,
                    QStringLiteral("read back differs from what was written"));
    return true;
}

bool FileClaim::removeAndRelease(QString *error)
{
    bool removed = true;
    if (m_fd >= 0) {
        const QByteArray name = QFile::encodeName(m_path);
        if (namesOpenFile(name, m_fd) && ::unlink(name.constData()) != 0 && errno != ENOENT)
            removed = fail(error, m_path, errno);
    }
    release();
    return removed;
}

void FileClaim::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the description ends its lock
    m_fd = -1;
    m_created = false;
    m_path.clear();
}

std::optional<bool> claimHeld(const QString &path)
{
    const int fd
        = openNoInterrupt(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    struct flock fl = claimByte(F_WRLCK);
    const bool asked = lockCall(fd, F_OFD_GETLK, &fl, path) == 0;
    ::close(fd);
    if (!asked)
        return std::nullopt;
    return fl.l_type != F_UNLCK;
}

} // namespace platform::fs
