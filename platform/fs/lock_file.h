#pragma once

#include <QByteArray>
#include <QString>

// Lock files that stations sharing a folder use to claim an item: the file is made in one
// exclusive step (O_CREAT | O_EXCL), so of two processes or stations that try at once exactly
// one makes it. That holds on local disks, NFS version 3 and later, and SMB shares.
namespace platform::fs {

/// Outcome of createLockFile.
enum class LockFileResult {
    Created, ///< this call made the file: the caller holds the lock and deletes it later
    Exists, ///< the file (or a link of that name) was already there: someone else holds it
    Failed, ///< the file could not be made for another reason (error tells why)
};

/// Makes path exclusively, never through a link, and writes data into it. A write that fails
/// after the file was made leaves it made (the lock still holds) and reports Created.
[[nodiscard]] LockFileResult createLockFile(const QString &path, const QByteArray &data,
                                            QString *error);

/// Deletes a lock file this process made; true when it is gone, also when someone else deleted
/// it first (a station may release another's claim); false with error when it cannot be removed.
[[nodiscard]] bool removeLockFile(const QString &path, QString *error);

} // namespace platform::fs
