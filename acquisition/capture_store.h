#pragma once

#include "store/exam_header.h"
#include "store/writer_hooks.h"

#include <QString>

#include <optional>

// The table work of the monitoring window around a capture: the stretch rows of the current
// exam by title (the capture titles, the rename), the exam row's ESTADO and DIRGRAVA at the end
// of the exam. Every lookup runs on a cursor of its own over the main window's table (no filter,
// no master link, its own order), so it finds the exam's rows whatever the list pages show, and
// an edit is made only on the row the lookup found: a lookup that fails edits nothing.
// User-interface thread.
namespace acquisition {

/// A stretch row of the exam found by its title.
struct StretchRowFound
{
    QString title; // TITULO as stored
    bool arquivoNull = true; // no stored stretch file
    QString arquivo; // "<ExamFolderName>\<file>", relative to the exam store
};

/// The row of Trechos of idExame whose TITULO is title (case ignored both), or nullopt (error
/// set on an engine failure only).
std::optional<StretchRowFound> findStretchByTitle(const store::StoreTables &tables,
                                                  const QByteArray &idExame, const QString &title,
                                                  QString *error = nullptr);

/// True when the found row is the capture on screen: the capture is stored and the row's file
/// is StretchPath, or the row has no file.
bool isSameStretch(const StretchRowFound &row, bool captureSaved, const QString &stretchPath);

/// Sets TITULO of the exam's row bearing oldTitle to newTitle and posts it. False (nothing
/// edited) when no such row exists or the table refuses.
[[nodiscard]] bool renameStretchRow(const store::StoreTables &tables, const QByteArray &idExame,
                                    const QString &oldTitle, const QString &newTitle,
                                    QString *error = nullptr);

/// Deletes the exam's row bearing title. False (nothing deleted) when none exists.
[[nodiscard]] bool deleteStretchRow(const store::StoreTables &tables, const QByteArray &idExame,
                                    const QString &title, QString *error = nullptr);

/// ESTADO of the exam's row (2 when null), nullopt when the row is not found.
std::optional<qint64> examState(const store::StoreTables &tables, const QByteArray &idExame,
                                QString *error = nullptr);

/// Sets ESTADO of the exam's own row and posts it; false (nothing edited) when not found.
[[nodiscard]] bool setExamState(const store::StoreTables &tables, const QByteArray &idExame,
                                qint64 state, QString *error = nullptr);

/// DIRGRAVA of the exam's own row: the folder name of its recording; nullopt when the row is
/// not found or the column is null.
std::optional<QString> examRecordingFolder(const store::StoreTables &tables,
                                           const QByteArray &idExame, QString *error = nullptr);

/// The number of stretch rows of the exam.
int stretchRowCount(const store::StoreTables &tables, const QByteArray &idExame);

/// Arquivo of the exam's stretch row stored last (the last row in file order with a file);
/// nullopt when the exam has no stored stretch.
std::optional<QString> lastStoredStretch(const store::StoreTables &tables,
                                         const QByteArray &idExame);

} // namespace acquisition
