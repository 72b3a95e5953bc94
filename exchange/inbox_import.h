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

/// The exam row a received file belongs to, among the rows that share its IdExame (one per
/// patient may stand in the table), by the store's one rule for files (store::
/// chooseExamRowForFile): with patient not 0 (the patient found by the file's name and birth
/// date), that patient's row and no other; with 0, the only row of the key that has a patient,
/// none when several have one. Moves exams (an own cursor over Exames.dbf) to it; false when
/// there is none, error set only on an engine failure.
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
/// in the folder, and the folder stays with it. The store folder holds the registration's note
/// (store::RegistrationNoteFile), claimed, written (with the names of the files the inbox folder
/// brings, what a removal of the exam at another station leaves to it) and synced before the
/// first copy and until everything is registered: every run removes the temporary files of what
/// it writes (and of what a stopped run it takes over named) before it writes; a run that takes
/// over the note of a stopped one (no process claims it) and finds the removal's mark beside it
/// (store::RemovalMarkFile: the user removed the exam meanwhile) registers nothing and removes
/// the store files no row names, the inbox folder's files (one log line, naming any signed
/// report dropped), the mark, the note and the folders; otherwise it takes a recording only when
/// the folder held none before the stopped run began (one the store holds is never replaced); a
/// store folder the registration made and left empty is removed. Recording files without their
/// header that equal the store's copies (a stopped removal from the inbox) go, and all of them when
/// the note taken over tells that the store held a recording (the remains of a stopped drop). A
/// folder this station could not empty (inboxRemovalBar) is refused before anything is written. A
/// folder whose note another registration claims is left alone without a word (outcome Busy). The
/// folder's patient is found (or added, the search made again under the patients table's lock) once
/// and every step takes that row; an exam row is appended only while its patient's row stands,
/// checked under that lock. An exam whose IdExame the table holds only for other patients is
/// another patient's: nothing is registered and the folder stays complete, error naming both
/// patients and what to do. False with error when the note cannot be made or written (anything else
/// than a note at its name), a copy into the store or a table write failed, or an exam row the
/// registration wrote was removed meanwhile. A registration that fails once its note is written
/// ends with the check of one that succeeds: when the exam's rows were removed meanwhile, the
/// files no row of its key names go with the note; otherwise the note stays for the rerun.
/// refusals, when given, collects the lines logged for entries left behind; outcome tells
/// whether anything was registered.
enum class FolderOutcome {
    Registered, ///< a file or a row was written, or a stopped registration finished
    NothingTaken, ///< every file was refused or dropped
    Busy, ///< another process is registering the folder; nothing was done
    Refused, ///< its files name several persons or its key is another person's: nothing was
             ///< done, the folder stays complete; the result is false with error saying why
};
[[nodiscard]] bool RegisterInboxFolder(const QString &folderName, const store::StoreTables &tables,
                                       const store::WriterHooks &hooks, QString *error,
                                       QStringList *refusals = nullptr,
                                       FolderOutcome *outcome = nullptr);

/// What a run of the import asks of the main window.
struct InboxImportHooks
{
    store::WriterHooks writer;
    /// Once, before the first folder or receipt: the main window's part of preparing the
    /// tables (order, filters off, search edits emptied) in a run the user started; the tables
    /// are opened here. The rows are read and written through cursors of the import's own, so
    /// a quiet run leaves it unset and the window's row, order, filter and search stay.
    std::function<void()> prepareTables;
};

struct InboxImportResult
{
    int foldersTaken = 0; ///< folders that registered something (FoldersTaken)
    bool emergencySeen = false; ///< an ".EMG" package was unpacked in this run
    bool tablesPrepared = false; ///< prepareTables ran (a folder or a receipt was found)
    bool failed = false; ///< a folder's registration failed (it stays complete for the next run)
    int foldersFailed = 0; ///< how many did
    QString failedFolder; ///< the first such folder's name
    QString error; ///< why
    QStringList refusals; ///< the lines logged for entries left behind
    /// Folders refused whole (FolderOutcome::Refused), each "name: why" in the language of the
    /// settings; no failure of the run. Every run lists them while they stay in the inbox.
    QStringList refused;
    /// Those of refused logged by this run (first met in this run of the program, or changed):
    /// what is new to tell.
    QStringList refusedNew;
    /// Folders a registration at another station has held for longer than any registration
    /// takes, each "being received at station X since hh:mm" in the language of the settings
    QStringList heldFolders;
    /// Packages left in the inbox as they are for a passing failure (no room, a disk or network
    /// error, a read-only place, a lock not given); a later run takes them.
    int packagesKept = 0;
    int packagesWithoutRoom = 0; ///< of those, the ones the disk had no room for
    QString packageError; ///< the first other one's failure, worded for the user
};

/// What an interactive run tells of the packages it left in the inbox, in the language of the
/// settings ("no room to receive N packages", then the others with the first one's cause);
/// empty when it left none.
QString KeptPackagesSummary(const InboxImportResult &result);

/// One run of the import over ConfigRecord.InboxDir: the leftovers of interrupted unpacking
/// removed (none of a folder whose package a process claims); ".EMG" packages, then ".ZIP"
/// packages unpacked, each claimed first and until it is deleted or set aside (one another
/// process claims is skipped without a word). Only a package that can never be unpacked (damaged,
/// a link, no regular file, too large) is set aside; one that fails for a passing cause stays
/// as it is, counted in the result and logged once while the same failure lasts. Then every
/// folder holding "OK.TXT"
/// registered, unless the patients table is missing; then every receipt applied to each row of
/// its IdExame (ESTADO 0 on a reporting centre, elsewhere 2 without RESPONSAV, else 0). Only a
/// folder that registered something counts. A folder whose registration fails keeps its marker
/// and is tried again by every run; its failure (the folder's name and why, with the lines of
/// the entries it left behind) is logged when it first happens in a run of the program and
/// again only when its cause or its files change, while every run reports it in the result.
/// The run goes on with the other folders and the receipts. A folder refused whole (one folder,
/// one person; a key of another person) is no failure: it is listed in refused, logged as a
/// failing folder is (once, and again when it changes).
[[nodiscard]] InboxImportResult ImportInbox(const store::StoreTables &tables,
                                            const InboxImportHooks &hooks);

} // namespace exchange
