#pragma once

#include "platform/fs/failure.h"

#include <QString>

// Replacing the tables of a database folder as one set. The new tables are made in a folder of
// their own inside the database folder, which no reader opens, and moved over the old ones only
// when they are whole: until then the old tables stay exactly as they were. Before the first
// move the new files and their folder are synced and a marker listing them is written and
// synced, so an interrupted move can be finished: the next open of a table of that folder in
// any process of the program (and the next set begun there) completes it once its maker is
// gone, and the folder never keeps some tables new and some old.
//
// A set is made, put in place or discarded only by the holder of the folder's replacement lock
// (TableSetLock), which every station takes before it begins one and keeps until the set is in
// place or discarded; the lock dies with its process. The staging folder is shared by every
// station and may hold anything: only a real folder holding regular files of the program's own
// table set is ever moved; anything else is set aside under a new name, logged once in
// "FALHABD.LOG", and the old tables stay.
namespace platform::dbase {

/// The staging folder's name inside a database folder.
inline constexpr const char *StagedTablesFolder = "TABELAS-NOVAS.tmp~";

/// The replacement lock's file inside a database folder (never removed).
inline constexpr const char *TableSetLockFile = "TABELAS-NOVAS.lck";

/// What began a set of new tables (recorded in the staging folder).
enum class StagedTablesMaker {
    Unknown, ///< nothing recorded (or no set)
    Rebuild, ///< "Reconstruir Listas" or the tables' creation at the first start
    Conversion, ///< "Converter da V5 para V6"
};

/// The exclusive replacement lock of a database folder: an fcntl open-file-description lock on
/// TableSetLockFile, taken without waiting, released when the object goes or its process ends.
class TableSetLock
{
public:
    TableSetLock() = default;
    ~TableSetLock();
    TableSetLock(const TableSetLock &) = delete;
    TableSetLock &operator=(const TableSetLock &) = delete;

    /// Takes the lock of databaseFolder. False with error when another replacement (of any
    /// process, this one too) holds it (heldElsewhere() then true) or the lock file cannot be
    /// opened.
    [[nodiscard]] bool acquire(const QString &databaseFolder, QString *error);
    bool heldElsewhere() const { return m_heldElsewhere; }
    /// Why the last acquire was refused, by its kind: BeingRemade while another replacement
    /// holds it, NoLocks or IoError for a lock call that failed, the open's kind for a lock
    /// file that could not be opened.
    const platform::Failure &failure() const { return m_failure; }
    void release();
    /// True while this object holds the lock of databaseFolder.
    bool holds(const QString &databaseFolder) const;

private:
    int m_fd = -1;
    QString m_folder; // the folder's device and inode, as taken
    bool m_heldElsewhere = false;
    platform::Failure m_failure;
};

/// databaseFolder/StagedTablesFolder.
QString stagedTablesPath(const QString &databaseFolder);

/// True when a set begun in databaseFolder was neither put in place nor discarded (a real
/// folder at the staging name).
bool hasStagedTables(const QString &databaseFolder);

/// What began the unfinished set of databaseFolder (Unknown without one): the first line of
/// its record.
StagedTablesMaker stagedTablesMaker(const QString &databaseFolder);

/// What the maker of the unfinished set of databaseFolder recorded after its word (empty
/// without a set, a record or anything after the word); read bounded, never through a link.
QByteArray stagedTablesOrigin(const QString &databaseFolder);

/// Starts a new set under lock: finishes an interrupted move, removes what an unfinished set
/// left (a staging name that is no folder is set aside), makes the staging folder, empty but
/// for the record of its maker (its word on the first line, then origin), and syncs the
/// database folder. False with error when it cannot.
[[nodiscard]] bool beginStagedTables(const TableSetLock &lock, const QString &databaseFolder,
                                     StagedTablesMaker maker, const QByteArray &origin,
                                     QString *error);

/// Moves what lies at the staging name of databaseFolder out of the way under a name of its own,
/// under lock, with one line in "FALHABD.LOG" (heading, the folder, where it went, why).
void setAsideStagedTables(const TableSetLock &lock, const QString &databaseFolder,
                          const QString &heading, const QString &why);

/// Puts every table file of the staging folder in place of its namesake of databaseFolder (an
/// existing name in any letter case keeps its spelling), removes the index files (".mdx") of
/// the tables replaced, then the staging folder. Refused while a table of the set is open in
/// this process, and for a staging folder that holds anything but the set's files. The write
/// fault hook's Sync and Rename steps apply. False with error when a move fails: the marker
/// stays and the next open of a table of the folder finishes the set.
[[nodiscard]] bool commitStagedTables(const TableSetLock &lock, const QString &databaseFolder,
                                      QString *error);

/// Completes a move that commitStagedTables began, as the lock's holder; does nothing without
/// its marker. A staging folder or list that is not what a commit makes is set aside (true).
/// False with error when a move fails again.
bool finishStagedTables(const TableSetLock &lock, const QString &databaseFolder, QString *error);

/// The table engine's own check at every open of a table of databaseFolder: without a marker
/// (one lstat or two) nothing is done; with one the move is completed when its maker is gone
/// (the replacement lock is free) or when this process holds the lock. False with error (and
/// heldElsewhere set) while another replacement holds it, or when a move fails; kind, when
/// given, tells a refused replacement lock by its kind (Other otherwise).
bool finishAbandonedStagedTables(const QString &databaseFolder, QString *error, bool *heldElsewhere,
                                 platform::FailureKind *kind = nullptr);

/// Removes the staging folder and what it holds, under lock; no move is begun or finished.
void discardStagedTables(const TableSetLock &lock, const QString &databaseFolder);

} // namespace platform::dbase
