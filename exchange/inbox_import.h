#pragma once

#include "store/writer_hooks.h"

#include <QString>
#include <QStringList>

#include <functional>

// The inbox import: what other stations delivered into ConfigRecord.InboxDir (packages, exam
// folders marked complete by "OK.TXT", receipts "*.CFM") registered in this station's store.
// The rows are read and written through cursors of their own over the main window's tables, so
// neither a page's filter nor its master link hides a row. Entries that cannot be taken safely
// (links, other file kinds, names that are no exam folder, short records) are left where they
// are with one line in "FALHAREDE.LOG": a folder loses its "OK.TXT", a package or receipt gets
// ".BAD" appended, so the next run does not log them again. User-interface thread.
namespace exchange {

/// Registers the exam folder inbox\folderName (its "OK.TXT" already deleted) in the store: its
/// stretch files with their patient, exam and stretch rows, its first free report, its first
/// report file with the exam row's report fields, its recording, then the exam's state and
/// origin. Reads the stretch and recording headers into ExamHeader and the report into
/// ReportRecord (they hold the last ones read afterwards). A file that is not taken stays in
/// the folder, and the folder stays with it. False with error when a copy into the store or a
/// table write failed; the rows written before stay, each after its file reached the store.
/// refusals, when given, collects the lines logged for entries left behind.
[[nodiscard]] bool RegisterInboxFolder(const QString &folderName, const store::StoreTables &tables,
                                       const store::WriterHooks &hooks, QString *error,
                                       QStringList *refusals = nullptr);

/// What a run of the import asks of the main window.
struct InboxImportHooks
{
    store::WriterHooks writer; ///< patientFilterSwitchedOff is used
    /// Once, before the first folder or receipt: the main window's part of preparing the
    /// tables (filters off, search edits emptied); the tables are opened here.
    std::function<void()> prepareTables;
};

struct InboxImportResult
{
    int foldersTaken = 0; ///< folders registered (FoldersTaken)
    bool emergencySeen = false; ///< an ".EMG" package was unpacked in this run
    bool tablesPrepared = false; ///< prepareTables ran (a folder or a receipt was found)
    bool failed = false; ///< a folder's registration failed: the run ended there
    QString failedFolder; ///< that folder's name
    QString error; ///< why
    QStringList refusals; ///< the lines logged for entries left behind
};

/// One run of the import over ConfigRecord.InboxDir: ".EMG" packages, then ".ZIP" packages
/// unpacked; every folder holding "OK.TXT" registered (the marker deleted first), unless the
/// patients table is missing; then every receipt applied to each row of its IdExame (ESTADO 0
/// on a reporting centre, elsewhere 2 without RESPONSAV, else 0). Stops at the first folder
/// whose registration fails (the failure is logged with the folder's name).
[[nodiscard]] InboxImportResult ImportInbox(const store::StoreTables &tables,
                                            const InboxImportHooks &hooks);

} // namespace exchange
