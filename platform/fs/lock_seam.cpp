/*
 * Passes lock calls to fcntl unless a hook, kept for the whole process, makes them fail first, and
 * sorts the errno of a failure into a kind.
 */
#include "platform/fs/lock_seam.h"

#include <cerrno>

namespace platform::fs {

namespace {

std::function<int(const QString &)> &lockFaultHook()
{
    static std::function<int(const QString &)> hook;
    return hook;
}

} // namespace

void setLockFaultHook(std::function<int(const QString &path)> hook)
{
    lockFaultHook() = std::move(hook);
}

int lockCall(int fd, int cmd, struct flock *lock, const QString &path)
{
    // Unlocks skip the hook, so a simulated fault cannot keep a range locked.
    if (lock->l_type != F_UNLCK && lockFaultHook()) {
        if (const int fault = lockFaultHook()(path); fault != 0) {
            errno = fault;
            return -1;
        }
    }
    return ::fcntl(fd, cmd, lock);
}

FailureKind lockFailureKind(int error)
{
    const FailureKind kind = failureKindOfErrno(error);
    // Only IoError passes through; other kinds become NoLocks.
    return kind == FailureKind::IoError ? kind : FailureKind::NoLocks;
}

} // namespace platform::fs
