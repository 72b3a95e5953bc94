/*
 * Finds the mount that holds a folder and tells whether its locks stay on the client. The
 * mountinfo text goes to mountOf, which parses it line by line and keeps the deepest match; that
 * entry then goes to localLocksOption. Parsing works on text handed in, so only the folder's path
 * and the reading of mountinfo touch the system.
 */
#include "platform/fs/mount_check.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace platform::fs {

namespace {

// Octal escapes of mountinfo ("\040" blank, "\011" tab, "\012" newline, "\134" backslash).
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" gives 4 * 8 = 32, a blank. A backslash that starts no octal value below 256 is
        // kept as an ordinary character, so "\400" (256) stays as written.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

bool hasOption(const QString &options, const QString &option)
{
    for (const QStringView part : QStringView(options).split(u','))
        if (part == option)
            return true;
    return false;
}

// Whether mountPoint is path or a folder above it.
bool holds(const QString &mountPoint, const QString &path)
{
    // The root needs its own case: adding a separator to it would give "//", which no canonical
    // path starts with.
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(u'/');
    // The added separator makes "/mnt/a" hold "/mnt/a/b" but not "/mnt/ab".
    return path == mountPoint || path.startsWith(mountPoint + u'/');
}

} // namespace

std::optional<MountEntry> parseMountInfoLine(const QByteArray &line)
{
    // id parent major:minor root mount-point options [optional fields...] - type source super
    const QList<QByteArray> fields = line.trimmed().split(' ');
    // Six fixed fields come first and the optional ones may be absent, so the dash is at index 6
    // or later. In "36 35 98:0 / /mnt rw - ext4 /dev/sda1 rw" it is at 6, the type at 7 and the
    // super options at 9. A missing dash gives -1 and is refused too.
    const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
    if (dash < 6 || dash + 3 >= fields.size())
        return std::nullopt;
    MountEntry entry;
    entry.mountPoint = unescape(fields[4]);
    entry.fsType = QString::fromLatin1(fields[dash + 1]);
    entry.options = QString::fromLatin1(fields[5] + ',' + fields[dash + 3]);
    return entry;
}

std::optional<QString> localLocksOption(const MountEntry &mount)
{
    const QString &type = mount.fsType;
    if (type.startsWith(QLatin1String("fuse.")))
        return type;
    if (type == QLatin1String("nfs") || type == QLatin1String("nfs4")) {
        // Whole options are compared, so "local_lock=flock" does not match; it keeps only flock
        // locks local, not byte-range ones.
        for (const char *option : {"nolock", "local_lock=posix", "local_lock=all"}) {
            if (hasOption(mount.options, QString::fromLatin1(option)))
                return QString::fromLatin1(option);
        }
    }
    if ((type == QLatin1String("cifs") || type == QLatin1String("smb3"))
        && hasOption(mount.options, QStringLiteral("nobrl")))
        return QStringLiteral("nobrl");
    return std::nullopt;
}

std::optional<MountEntry> mountOf(const QString &folder, const QByteArray &mountinfo)
{
    // Links and ".." must be resolved first, since mount points are compared as text.
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        return std::nullopt;
    std::optional<MountEntry> best;
    // A later line of the same mount point is mounted over the earlier one.
    for (const QByteArray &line : mountinfo.split('\n')) {
        const auto entry = parseMountInfoLine(line);
        // For "/mnt/share/x", "/mnt/share" wins over "/". Two mount points of equal length that
        // both hold the path are the same one, so >= lets the later line win.
        if (entry && holds(entry->mountPoint, path)
            && (!best || entry->mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best;
}

QByteArray readMountInfo()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace platform::fs
