#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a shared folder is mounted, as far as the stations' byte-range locks are concerned: some
// mounts grant every lock on the client alone, so two stations on one share both get it.
namespace platform::fs {

/// One line of /proc/self/mountinfo.
struct MountEntry
{
    QString mountPoint; ///< unescaped ("\040" is a blank)
    QString fsType; ///< "nfs4", "cifs", "fuse.sshfs" ...
    QString options; ///< the mount's options and the file system's own, comma-separated
};

/// Parses one mountinfo line; nullopt for a line of another shape.
std::optional<MountEntry> parseMountInfoLine(const QByteArray &line);

/// What keeps a mount's locks on its client: "nolock", "local_lock=posix" or "local_lock=all"
/// of NFS, "nobrl" of CIFS, or the type of a user-space file system ("fuse.sshfs"); nullopt for
/// a mount whose locks reach the server (a local disk among them).
std::optional<QString> localLocksOption(const MountEntry &mount);

/// The mount that holds folder (the longest mount point on its canonical path) among the lines
/// of mountinfo; nullopt when folder does not exist or no line holds it.
std::optional<MountEntry> mountOf(const QString &folder, const QByteArray &mountinfo);

/// The text of /proc/self/mountinfo (empty where there is none).
QByteArray readMountInfo();

} // namespace platform::fs
