/*
 * Reads a regular file of limited size into memory and refuses anything else with a fault, a
 * recorded failure and a text. The path is examined before the open, the opened file is examined
 * again, and the read itself enforces the limit once more. This way a file that is replaced or
 * grows in between still meets the same rules.
 */
#include "platform/fs/small_file.h"

#include "platform/fs/failure.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// The errno matters only for Unreadable; the other faults have a fixed kind.
FailureKind kindOf(SmallFileFault fault, int error)
{
    switch (fault) {
    case SmallFileFault::Missing:
        return FailureKind::NotFound;
    case SmallFileFault::NotRegular:
        return FailureKind::NotRegularFile;
    case SmallFileFault::Link:
        return FailureKind::Link;
    case SmallFileFault::TooLarge:
        return FailureKind::TooLarge;
    case SmallFileFault::Unreadable:
        return failureKindOfErrno(error);
    case SmallFileFault::None:
        break;
    }
    return FailureKind::Other;
}

} // namespace

std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes, SmallFileFault *fault,
                                        QString *error)
{
    auto refuse = [&](SmallFileFault why, const QString &text) -> std::optional<QByteArray> {
        if (fault)
            *fault = why;
        // errno is read here, so it must still hold the failed call's value when refuse is called
        // for Unreadable.
        recordFailure({kindOf(why, errno), path, text}, error);
        return std::nullopt;
    };
    const QByteArray local = QFile::encodeName(path);
    struct stat st
    { };
    if (::lstat(local.constData(), &st) != 0) {
        // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return refuse(SmallFileFault::Missing, QStringLiteral("not found"));
        return refuse(SmallFileFault::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode))
        return refuse(SmallFileFault::Link, QStringLiteral("a symbolic link, not read"));
    if (!S_ISREG(st.st_mode))
        return refuse(SmallFileFault::NotRegular, QStringLiteral("not a regular file"));
    // The limit is inclusive: a file of exactly maxBytes is accepted.
    if (st.st_size > maxBytes)
        return refuse(SmallFileFault::TooLarge,
                      QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // O_NONBLOCK keeps the open from waiting for a writer if a pipe has taken the name since the
    // look; O_NOFOLLOW turns a new link into ELOOP.
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return refuse(SmallFileFault::Link, QStringLiteral("a symbolic link, not read"));
        return refuse(SmallFileFault::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // The name may have been replaced between the look and the open: judge what was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(SmallFileFault::NotRegular, QStringLiteral("not a regular file"));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return refuse(SmallFileFault::TooLarge,
                      QStringLiteral("larger than %1 bytes").arg(maxBytes));
    }
    // One spare byte reveals a file that grew after the size check. With a limit of 100 the buffer
    // holds 101: 100 bytes and then end of file pass, a 101st byte means too large. The full
    // buffer is allocated even for a tiny file, so maxBytes should stay modest and must not be
    // negative.
    QByteArray bytes(qsizetype(maxBytes) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int why = errno;
            ::close(fd);
            // Closing may change errno, which refuse needs for the failure kind.
            errno = why;
            return refuse(SmallFileFault::Unreadable, QString::fromLocal8Bit(std::strerror(why)));
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done > maxBytes)
        return refuse(SmallFileFault::TooLarge,
                      QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Cuts the buffer to the bytes really read. An empty file yields an empty array, not nullopt.
    bytes.truncate(done);
    if (fault)
        *fault = SmallFileFault::None;
    return bytes;
}

} // namespace platform::fs
