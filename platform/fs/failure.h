#pragma once

#include <QString>

// What went wrong with a file, told from the platform up: the kind, the file, and the system's
// own words for the logs. Windows word a failure from its kind and file, never from the detail.
namespace platform {

/// The kinds of failure a user can act on.
enum class FailureKind {
    Other,
    NotFound, ///< nothing at the name, or a folder on the way is missing
    NoRoom, ///< the disk (or the user's quota) is full
    ReadOnly, ///< the file, its folder or the disk cannot be written
    OpenElsewhere, ///< another station or window has it open
    BeingRemade, ///< the tables are being made again at another station
    IoError, ///< the disk or the network failed while reading or writing
    NotRegularFile, ///< a folder, a pipe or a device where a file should be (or the reverse)
    Link, ///< a symbolic link, never followed
    TooLarge, ///< larger than its kind allows
    Damaged, ///< the bytes are not what the file's format says
    NoLocks, ///< the shared folder gives no byte-range locks (a lock call failed, not held)
    RemovedMeanwhile, ///< another station deleted it (a table's row) while it was being changed
};

inline constexpr int FailureKindCount = 13;

/// What the failed file is, so that a message can name it as the user knows it.
enum class FailureSubject { File, Folder, Table };

/// One failure of a file operation.
struct Failure
{
    FailureKind kind = FailureKind::Other;
    QString file; ///< the path or file name concerned (a table: its file name)
    QString detail; ///< the system's or the engine's text: for the logs only, never shown
    FailureSubject subject = FailureSubject::File;

    /// "file: detail", the line the logs keep.
    QString logText() const;
};

/// The kind of an errno value; the one place where system errors are sorted.
FailureKind failureKindOfErrno(int error);

/// A failure of file from errno, with the system's text as its detail.
Failure failureFromErrno(const QString &file, int error,
                         FailureSubject subject = FailureSubject::File);

} // namespace platform

namespace platform::fs {

/// The last failure of a function of platform/fs, platform/archive or platform/image on this
/// thread; read it right after the function returned false (it is not cleared on success).
const Failure &lastFailure();

/// Forgets the last failure, so that a caller can tell whether a step below recorded one.
void clearLastFailure();

/// Records failure as the last one and returns false; sets *error to its log text when given.
bool recordFailure(const Failure &failure, QString *error);

} // namespace platform::fs
