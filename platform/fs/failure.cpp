/*
 * Sorts errno values into failure kinds with the system's message, and keeps one last failure per
 * thread. recordFailure stores a failure and passes its log text to the caller; lastFailure reads
 * it back on the same thread until another record or clearLastFailure replaces it.
 */
#include "platform/fs/failure.h"

#include <cerrno>
#include <cstring>

namespace platform {

QString Failure::logText() const
{
    if (file.isEmpty())
        return detail;
    // A detail that already begins with the file name stands alone, so "A.DBF: locked" does not
    // become "A.DBF: A.DBF: locked".
    if (detail.isEmpty() || detail.startsWith(file))
        return detail.isEmpty() ? file : detail;
    return file + QStringLiteral(": ") + detail;
}

FailureKind failureKindOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return FailureKind::NotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FailureKind::NoRoom;
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureKind::ReadOnly;
    case EBUSY:
    case ETXTBSY:
    // A non-waiting fcntl lock request gets EAGAIN when another holder conflicts.
    case EAGAIN:
    case EDEADLK:
        return FailureKind::OpenElsewhere;
    case ENOLCK:
        return FailureKind::NoLocks;
    case EIO:
    case ESTALE:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
        return FailureKind::IoError;
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
        return FailureKind::NotRegularFile;
    case ELOOP:
        return FailureKind::Link;
    case E2BIG:
        return FailureKind::TooLarge;
    case EILSEQ:
    case EBADMSG:
        return FailureKind::Damaged;
    default:
        return FailureKind::Other;
    }
}

Failure failureFromErrno(const QString &file, int error, FailureSubject subject)
{
    return {failureKindOfErrno(error), file, QString::fromLocal8Bit(std::strerror(error)), subject};
}

} // namespace platform

namespace platform::fs {

namespace {

Failure &lastOne()
{
    // lastFailure hands out a reference to this object, so a caller must copy it to keep it past
    // the next record.
    thread_local Failure failure;
    return failure;
}

} // namespace

const Failure &lastFailure()
{
    return lastOne();
}

void clearLastFailure()
{
    lastOne() = Failure();
}

bool recordFailure(const Failure &failure, QString *error)
{
    lastOne() = failure;
    if (error)
        *error = failure.logText();
    // Always false, so a failing bool function can return this call directly.
    return false;
}

} // namespace platform::fs
