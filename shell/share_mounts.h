#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The mounts of the folders the stations share in network operation: one that keeps byte-range
// locks on its client lets two stations into one table at once, so it is told (nothing is
// refused).
namespace shell {

/// A shared folder on such a mount, with the option that makes it so.
struct FolderWithLocalLocks
{
    QString folder;
    QString option;
};

/// The folders of the settings the stations share: the database folder, exam store, inbox and
/// outbox, in that order.
QStringList sharedFolders();

/// The settings' database folder, exam store, inbox and outbox (each once) whose mount among
/// the lines of mountinfo keeps its locks on the client.
QList<FolderWithLocalLocks> foldersWithLocalLocks(const QByteArray &mountinfo);

/// In network operation: each such folder logged (one line of "FALHAREDE.LOG" naming it and the
/// option), and the notice naming them all in the language of the settings; empty when there
/// are none or outside network operation.
QString checkSharedFolderMounts(const QByteArray &mountinfo);

} // namespace shell
