#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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

/// The identity of a lock file as its maker saw it once written and closed. Every station
/// writes the same content, so only this tells one station's file from another's: a file system
/// hands a freed inode number out again at once, and a share may make its inode numbers up, so
/// an exact time is part of it: the birth time where the file system gives one (ext4, cifs),
/// else the change time. Read after the close: a Windows server sets a written file's times
/// when its handle closes.
struct LockFileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 timeSeconds = 0;
    qint64 timeNanoseconds = 0;

    bool operator==(const LockFileIdentity &) const = default;
};

/// Makes path exclusively, never through a link, and writes data into it, synced; identity, when
/// given, receives the made file's identity. A write, sync or close that fails (a full share)
/// removes the file made and reports Failed: no lock is left that says less than it should.
[[nodiscard]] LockFileResult createLockFile(const QString &path, const QByteArray &data,
                                            QString *error, LockFileIdentity *identity = nullptr);

/// Deletes the lock file this process made, told by its identity; true when no file of that
/// identity is left: it was deleted here, someone else deleted it first (a station may release
/// another's claim), or the file now at path is another's (a station that released this claim
/// and took its own), which stays. False with error when it cannot be removed.
[[nodiscard]] bool removeLockFile(const QString &path, const LockFileIdentity &identity,
                                  QString *error);

} // namespace platform::fs
