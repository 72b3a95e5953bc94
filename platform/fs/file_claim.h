#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// A claim on a file of a shared folder: an fcntl open-file-description write lock on one byte
// far past the file's text, always tried without waiting. It dies with its process (a kill, a
// power cut: the file server ends it with the session) and reaches the server as the tables'
// own locks do, so it is the one sign that some process is at work on what the file names; no
// process number, host name or clock is asked. Two handles of one process exclude each other as
// two processes do.
namespace platform::fs {

/// The byte a claim locks: past any text of a claimed file, so a server that enforces byte
/// ranges never refuses another station's read of that text.
inline constexpr qint64 ClaimOffset = 0x7FFFFFF0;

/// Outcome of FileClaim::create and FileClaim::take.
enum class ClaimResult {
    Taken, ///< this object holds the claim
    Held, ///< another process (or another handle of this one) holds it
    Exists, ///< create only: something stands at the name already
    Missing, ///< take only: nothing at the name, or the name no longer names the locked file
    Refused, ///< take only: a link, a folder, a pipe or a file of several names stands there
    Failed, ///< it could not be opened or locked for another reason (error tells)
};

/// The holder of one claim; releasing it (or ending the process) ends the claim.
class FileClaim
{
public:
    FileClaim() = default;
    ~FileClaim();
    FileClaim(const FileClaim &) = delete;
    FileClaim &operator=(const FileClaim &) = delete;

    /// Makes path exclusively (never through a link), mode 0666 whatever the umask, and claims
    /// it: Taken, Exists, Held (another process took the fresh file first) or Failed (with a
    /// lock that failed, the file made goes again).
    [[nodiscard]] ClaimResult create(const QString &path, QString *error);
    /// Claims the regular file of one name at path: Taken, Held, Missing, Refused or Failed.
    [[nodiscard]] ClaimResult take(const QString &path, QString *error);
    /// Claims the lock file at path: made (mode 0666 whatever the umask) when there is none,
    /// else taken over from its maker once that ended. Taken, Held, Refused or Failed;
    /// created() tells which. A failure's kind is NoLocks when the share gives no locks, and
    /// then nothing of the attempt stays.
    [[nodiscard]] ClaimResult createOrTake(const QString &path, QString *error);

    bool held() const { return m_fd >= 0; }
    /// Whether this object made the file it holds.
    bool created() const { return m_created; }
    const QString &path() const { return m_path; }

    /// The claimed file's content when it is at most maxBytes; nullopt when larger or unreadable.
    std::optional<QByteArray> read(qint64 maxBytes) const;
    /// Replaces the claimed file's content in place on the locked descriptor, synced and read
    /// back; false with error when a write, the sync or the check failed.
    [[nodiscard]] bool rewrite(const QByteArray &data, QString *error);
    /// Deletes the claimed file when the path still names it, then ends the claim (on NFS an
    /// unlinked file stays until its last close). False with error when it could not be deleted.
    bool removeAndRelease(QString *error);
    /// Ends the claim; the file stays.
    void release();

private:
    int m_fd = -1;
    bool m_created = false;
    QString m_path;
};

/// Whether any open file description (this process's included) claims path; nullopt when
/// nothing, or no regular file, stands there (then nobody can claim it).
std::optional<bool> claimHeld(const QString &path);

} // namespace platform::fs
