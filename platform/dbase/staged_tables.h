#pragma once

#include <QString>

#include <cstdint>

// Replacing the tables of a database folder as one set. The new tables are made in a folder of
// their own inside the database folder, which no reader opens, and moved over the old ones only
// when they are whole: until then the old tables stay exactly as they were. Before the first
// move the new files are synced and a marker listing them is written, so an interrupted move
// can be finished: the next open of a table of that folder in any process of the program (and
// the next set begun there) completes it, and the folder never keeps some tables new and some
// old. A set that was neither put in place nor discarded (a crash, a failed run) is removed by
// the next set begun in the folder.
namespace platform::dbase {

/// The staging folder's name inside a database folder.
inline constexpr const char *StagedTablesFolder = "TABELAS-NOVAS.tmp~";

/// databaseFolder/StagedTablesFolder.
QString stagedTablesPath(const QString &databaseFolder);

/// True when a set begun in databaseFolder was neither put in place nor discarded.
bool hasStagedTables(const QString &databaseFolder);

/// Starts a new set: finishes an interrupted move, removes what an unfinished set left and
/// makes the staging folder, empty. False with error when it cannot.
[[nodiscard]] bool beginStagedTables(const QString &databaseFolder, QString *error);

/// Puts every file of the staging folder in place of its namesake of databaseFolder (an
/// existing name in any letter case keeps its spelling), removes the index files (".mdx") of
/// the tables replaced, then the staging folder. Refused while a table of the set is open in
/// this process. The write fault hook's Rename step applies to each move. False with error when
/// a move fails: the marker stays and the next open of a table of the folder finishes the set.
[[nodiscard]] bool commitStagedTables(const QString &databaseFolder, QString *error);

/// Completes a move that commitStagedTables began; does nothing without its marker (one file
/// test). False with error when a move fails again.
bool finishStagedTables(const QString &databaseFolder, QString *error = nullptr);

/// Removes the staging folder and what it holds; no move is begun or finished.
void discardStagedTables(const QString &databaseFolder);

/// How many table or memo writes of this process have failed (a full disk, an I/O error, the
/// write seams of table.h), so that a whole-table walk can tell a failed write from a refused
/// value and stop rather than put incomplete tables in place.
uint64_t tableWriteFailureCount();

} // namespace platform::dbase
