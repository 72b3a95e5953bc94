/*
 * Finds the configured folders whose mount keeps file locks on this computer, where other stations
 * would not see them, and words a warning for each. checkSharedFolderMounts gets them from
 * foldersWithLocalLocks, then returns the text in the user's language and logs the Portuguese.
 */
#include "shell/share_mounts.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/fs/mount_check.h"
#include "shell/config_record.h"
#include "shell/own_text.h"

#include <QFileInfo>

namespace shell {

QStringList sharedFolders()
{
    return {platform::bytes::fieldToQString(ConfigRecord.DatabaseDir),
            platform::bytes::fieldToQString(ConfigRecord.ExamDir),
            platform::bytes::fieldToQString(ConfigRecord.InboxDir),
            platform::bytes::fieldToQString(ConfigRecord.OutboxDir)};
}

QList<FolderWithLocalLocks> foldersWithLocalLocks(const QByteArray &mountinfo)
{
    QList<FolderWithLocalLocks> found;
    QStringList seen;
    for (const QString &folder : sharedFolders()) {
        // Links are resolved so that the real place is looked up and two settings for one folder
        // give one warning. A folder that does not exist has an empty canonical path and is
        // skipped.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (folder.isEmpty() || canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        const auto mount = platform::fs::mountOf(canonical, mountinfo);
        if (!mount)
            continue;
        // Names the folder as configured, not as resolved.
        if (const auto option = platform::fs::localLocksOption(*mount))
            found.append({folder, *option});
    }
    return found;
}

QString checkSharedFolderMounts(const QByteArray &mountinfo)
{
    if (ConfigRecord.NetworkMode == 0)
        return QString();
    QStringList shown;
    for (const FolderWithLocalLocks &risk : foldersWithLocalLocks(mountinfo)) {
        const OwnLine line
            = ownLine(OwnTextId::SharedFolderLocksStayLocal, risk.folder, risk.option);
        shown << line.shown;
        // A failed log write does not hold back the warning.
        if (!platform::fs::appendLog(QStringLiteral("FALHAREDE.LOG"),
                                     platform::bytes::toCp1252(line.logged)))
            qWarning("FALHAREDE.LOG not written: %s", qUtf8Printable(line.logged));
    }
    return shown.join(u'\n');
}

} // namespace shell
