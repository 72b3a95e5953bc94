/*
 * Claims and releases lock files by exclusive creation and by identity. Creation opens, writes,
 * syncs and closes the file, then looks the path up again to learn the identity it hands to the
 * caller. Release looks the path up the same way and unlinks only on a match, so a caller must
 * keep the identity from creation until release. No state is kept here between the calls.
 */
#include "platform/fs/lock_file.h"

#include "platform/fs/write_seam.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

QString describeLockFile(const QString &path, int code)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

// The identity of the entry at path itself (never followed); nullopt when nothing, or no regular
// file, stands there.
std::optional<LockFileIdentity> identityAt(const QByteArray &name, int *code)
{
    // statx is used because plain stat gives no birth time.
    struct statx sx
    { };
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_CTIME | STATX_BTIME, &sx)
        != 0) {
        *code = errno;
        return std::nullopt;
    }
    *code = 0;
    // A null result with code 0 means that something other than a regular file stands at the name;
    // callers tell this from a failed lookup by the code.
    if (!S_ISREG(sx.stx_mode))
        return std::nullopt;
    LockFileIdentity id;
    // Major number in the upper 32 bits, minor in the lower: device 8:1 becomes 8 * 2^32 + 1 =
    // 34359738369.
    id.device = (quint64(sx.stx_dev_major) << 32) | quint64(sx.stx_dev_minor);
    id.inode = quint64(sx.stx_ino);
    // stx_mask tells which fields the file system really filled in, so the birth time is used only
    // when its bit came back.
    const struct statx_timestamp &time = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    id.timeSeconds = qint64(time.tv_sec);
    id.timeNanoseconds = qint64(time.tv_nsec);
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
            *error = describeLockFile(path, code);
        return code == EEXIST ? LockFileResult::Exists : LockFileResult::Failed;
    }
    // Taken from the descriptor, so the cleanup below can recognise this file even if the name has
    // changed hands.
    struct stat made
    { };
    (void)::fstat(fd, &made);
    int failure = 0;
    qsizetype done = 0;
    // A write may take only part of the data: with 10 bytes and 4 taken, the next round starts at
    // offset 4. Empty data skips the loop and leaves an empty lock file.
    while (done < data.size() && failure == 0) {
        if (!writeStepAllowed(WriteStep::Write, path)) {
            failure = ENOSPC;
            break;
        }
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a full disk; otherwise the loop would never end.
        if (n <= 0)
            failure = n < 0 ? errno : ENOSPC;
        else
            done += n;
    }
    if (failure == 0 && !writeStepAllowed(WriteStep::Sync, path))
        failure = EIO;
    else if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // The descriptor is closed even after a failure, and the first failure keeps its errno. A
    // network file system may report a delayed write error only here.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    std::optional<LockFileIdentity> id;
    if (failure == 0 && identity) {
        int code = 0;
        id = identityAt(name, &code);
        // Code 0 without an identity means the name no longer holds a regular file, reported as
        // EINVAL.
        if (!id)
            failure = code != 0 ? code : EINVAL;
    }
    if (failure != 0) {
        // Only the file made here goes: the name may already stand for another's.
        struct stat st
        { };
        if (::lstat(name.constData(), &st) == 0 && st.st_dev == made.st_dev
            && st.st_ino == made.st_ino)
            ::unlink(name.constData());
        if (error)
            *error = describeLockFile(path, failure);
        return LockFileResult::Failed;
    }
    // Set only on success; after Exists or Failed the caller's identity is unchanged.
    if (identity)
        *identity = *id;
    return LockFileResult::Created;
}

bool removeLockFile(const QString &path, const LockFileIdentity &identity, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    int code = 0;
    const auto found = identityAt(name, &code);
    if (!found && code != 0) {
        if (code == ENOENT)
            return true;
        if (error)
            *error = describeLockFile(path, code);
        return false;
    }
    if (!found || !(*found == identity))
        return true; // not the file made here: another station's claim, left as it is
    // ENOENT here means the file vanished after the lookup, which also counts as released.
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = describeLockFile(path, errno);
    return false;
}

} // namespace platform::fs
