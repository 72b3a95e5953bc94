#pragma once

#include "store/exam_header.h"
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
namespace platform::dbase {
class Cursor;
}

namespace exchange {

/// The rule for the exam row a received file belongs to, among the rows that share its
/// IdExame (one per patient may stand in the table): with patient not 0 (the patient found by
/// the file's name and birth date), that patient's row; with 0, the only row of the key that
/// has a patient, none when several have one. Moves exams (an own cursor over Exames.dbf) to
/// it; false when there is none, error set only on an engine failure.
[[nodiscard]] bool LocateReceivedExamRow(platform::dbase::Cursor &exams, const TExamHeader &key,
                                         qint32 patient, QString *error);

/// Registers the exam folder inbox\folderName in the store: its stretch files with their
/// patient, exam and stretch rows, its first free report, its first report file with the exam
/// row's report fields, its recording, then the exam's state and origin. Only files of the
/// folder's exam are taken: a stretch, report or recording whose IdExame gives another folder
/// name (a stretch or recording without one takes the folder's exam), or larger than its kind
/// can be, is refused. Reads the stretch and recording headers into ExamHeader and the report
/// into ReportRecord (they hold the last ones taken afterwards). Every file reaches the store
/// before its rows are written, and leaves the inbox only after them; the folder's "OK.TXT" goes
/// last, once everything is registered, so a registration that stops anywhere is finished by
/// running it again (rows are found before they are appended). A file that is not taken stays
/// in the folder, and the folder stays with it. False with error when a copy into the store or
/// a table write failed. refusals, when given, collects the lines logged for entries left
/// behind.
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
    bool failed = false; ///< a folder's registration failed (it stays complete for the next run)
    int foldersFailed = 0; ///< how many did
    QString failedFolder; ///< the first such folder's name
    QString error; ///< why
    QStringList refusals; ///< the lines logged for entries left behind
};

/// One run of the import over ConfigRecord.InboxDir: the leftovers of interrupted unpacking
/// removed; ".EMG" packages, then ".ZIP" packages unpacked; every folder holding "OK.TXT"
/// registered, unless the patients table is missing; then every receipt applied to each row of
/// its IdExame (ESTADO 0 on a reporting centre, elsewhere 2 without RESPONSAV, else 0). A folder
/// whose registration fails is logged with its name and keeps its marker; the run goes on with
/// the other folders and the receipts.
[[nodiscard]] InboxImportResult ImportInbox(const store::StoreTables &tables,
                                            const InboxImportHooks &hooks);

} // namespace exchange
