#pragma once

#include "platform/fs/failure.h"

#include <QString>

#include <cerrno>
#include <functional>

#include <fcntl.h>

// The byte-range lock calls of the claims and of the tables, through one seam: a test makes them
// fail as a share whose lock manager is down (ENOLCK), or that gives no locks at all (ENOSYS,
// EOPNOTSUPP), does.
namespace platform::fs {

/// Test seam: when set, asked before every lock or lock query of path (an unlock is never
/// failed); a nonzero errno it returns makes the call fail with that errno. Empty: no faults.
void setLockFaultHook(std::function<int(const QString &path)> hook);

/// fcntl(fd, cmd, lock) for a lock command (F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK) through the
/// seam: -1 with errno set when it fails.
int lockCall(int fd, int cmd, struct flock *lock, const QString &path);

/// Whether a failed lock call's errno says that another lock holds the range (try later), as
/// against a share that cannot lock.
inline bool lockHeldElsewhere(int error)
{
    return error == EAGAIN || error == EACCES;
}

/// The kind of a lock call's failure that is not lockHeldElsewhere: a disk or network error as
/// such, anything else (ENOLCK, ENOSYS, EOPNOTSUPP, EINVAL ...) a share that gives no locks.
FailureKind lockFailureKind(int error);

} // namespace platform::fs
