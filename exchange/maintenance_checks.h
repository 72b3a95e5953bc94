#pragma once

#include <QString>

#include <optional>

namespace platform::dbase {
class Cursor;
}

// What the maintenance timer looks at besides the window: the packages waiting at the top of
// the outbox and the exams that have no responsible physician yet. User-interface thread.
namespace exchange {

/// The regular files named "*.ZIP" (case ignored) directly in outbox; ".EMG" packages,
/// ".TMP" packages under construction and sub-folders are not counted. A folder that cannot be
/// listed counts 0, as an empty one.
int CountOutboxPackages(const QString &outbox);

/// Whether an exam row has no responsible physician (RESPONSAV empty), whatever its EXAME_N.
/// Reads a cursor of its own over the table of exams (Exames.dbf), so the list's filter, master
/// link and current row stay as they are. Nothing, with error, when the table cannot be read.
/// The answer follows every change of the rows told by the table (a few tables are followed);
/// the rows are walked only when the whole table may have changed. User-interface thread.
std::optional<bool> ExamsAwaitReport(const platform::dbase::Cursor &exams, QString *error);

} // namespace exchange
