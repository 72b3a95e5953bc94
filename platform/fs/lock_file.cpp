#include "platform/fs/lock_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

QString describe(const QString &path, int code)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

LockFileIdentity identityOf(const struct stat &st)
{
    LockFileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.changeSeconds = qint64(st.st_ctim.tv_sec);
    id.changeNanoseconds = qint64(st.st_ctim.tv_nsec);
    return id;
}

} // namespace

LockFileResult createLockFile(const QString &path, const QByteArray &data, QString *error,
                              LockFileIdentity *identity)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = errno;
        if (error)
            *error = describe(path, code);
        return code == EEXIST ? LockFileResult::Exists : LockFileResult::Failed;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = describe(path, errno);
            break;
        }
        done += n;
    }
    if (identity) {
        // The content reaches the file server first, so the change time read is the final one.
        (void)::fsync(fd);
        struct stat st
        { };
        if (::fstat(fd, &st) == 0)
            *identity = identityOf(st);
    }
    ::close(fd);
    return LockFileResult::Created;
}

bool removeLockFile(const QString &path, const LockFileIdentity &identity, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    { };
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        if (error)
            *error = describe(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || !(identityOf(st) == identity))
        return true; // not the file made here: another station's claim, left as it is
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = describe(path, errno);
    return false;
}

} // namespace platform::fs
