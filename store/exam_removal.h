#pragma once

#include "store/writer_hooks.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform::dbase {
class Cursor;
}

// Removing patients and exams with their files, taking a received exam into the lists and
// releasing an exam another station left open. The files and folders removed are named by row
// values (Trechos.Arquivo "folder\file", Exames.DIRGRAVA) that other stations and received
// exams write: every path is joined inside the exam store (ConfigRecord.ExamDir) part by part
// through the checked join and found ignoring case, and a folder on the way that is a symbolic
// link is not entered. A name that would leave the store deletes nothing and is reported as a
// failed deletion; a folder that is a link is unlinked and nothing behind it is touched. The
// working folder never changes. User-interface thread.
namespace store {

/// A message to the user with an OK button (decoded texts), shown and the work goes on.
using RemovalMessage = std::function<void(const QString &text, const QString &caption)>;

/// The folder name of an exam taken from a stretch row's Arquivo: its characters up to the
/// first "\", at most 20.
QString examFolderFromArquivo(const QString &arquivo);

/// The path of a name relative to the exam store ("folder\file", "folder"; split at "\" or
/// "/"): each part checked and found ignoring case, no folder on the way a symbolic link (the
/// last part may be one). nullopt when the name is empty or would leave the store.
std::optional<QString> removalPath(const QString &examDir, const QString &relative);

/// Removes the exam tbExames is on: its stretch files and rows (tbTrechos, the detail of
/// tbExames on IdExame, from its first row while the row has an Arquivo), the first "*.RTF" and
/// the first "*.REP" of the folder named by the first stretch row, the 17 recording files of
/// DIRGRAVA, then under the exams table's hold the folder (DIRGRAVA when the exam has a
/// recording) and the rows: the files go before the rows that name them, so a removal stopped
/// anywhere is finished by its rerun, which says nothing of files already gone. A file or
/// folder that cannot be deleted is named in a message (caption text 16) and the removal goes
/// on: the rows go all the same. The removal claims the folder's note while it removes the
/// files. A folder whose registration is at work (its note claimed) keeps for it the files the
/// note names as brought (said in one message; the registration's end removes them once it
/// meets the rows gone), and the others go at once; whether the registration is still at work
/// is looked at under the exams table's hold, where its end check runs, and one that ended
/// meanwhile leaves the files to the removal, which begins the exam again. The removal's mark
/// (RemovalMarkFile) is written beside such a note when a file is left to it, and beside the
/// note of a stopped registration the removal took over, which then stays (unclaimed) with the
/// folder: that registration's end or rerun removes what its runs brought and its inbox folder's
/// remainder, so the exam never comes back in part. Where the exam's folder
/// holds several persons' exams of the key (another patient's exam row of the key, or headers
/// naming more than one person), only the stretch rows and files whose header names the exam's
/// person go, and the recording only when its header names that person: a stretch whose header
/// cannot be read stays with its row (logged), and the folder staying is no failure. True when the
/// exam row was deleted; false when no exam is selected (IdExame null) or the table layer refused a
/// delete (its reason in a message).
[[nodiscard]] bool RemoveExamWithFiles(platform::dbase::Cursor &tbExames,
                                       platform::dbase::Cursor &tbTrechos,
                                       const RemovalMessage &message);

/// What RemoveStretchWithFiles did.
enum class StretchRemoval {
    Failed, ///< nothing selected, or the table refused a delete (its reason in a message)
    StretchRemoved, ///< the stretch went; the exam has stretches left
    ExamRemoved, ///< the exam's last stretch went and, without a recording, the exam with it
    ExamKept, ///< the exam's last stretch went; its recording keeps the exam row
};

/// Removes the stretch tbTrechos is on: its file (text 375 when it is not deleted), then its
/// row. When it was the exam's last stretch and the exam has no recording (DIRGRAVA null), the
/// exam goes too: the first "*.RTF" and the first "*.REP" of the folder named by the stretch's
/// Arquivo, the folder ("%s:\n%s", text 31 and the folder name, when it stays) and the exam
/// row tbExames is on.
[[nodiscard]] StretchRemoval RemoveStretchWithFiles(platform::dbase::Cursor &tbExames,
                                                    platform::dbase::Cursor &tbTrechos,
                                                    const RemovalMessage &message);

/// Removes the recording of the exam tbExames is on: each of its 17 files in the DIRGRAVA folder
/// that exists is deleted ("%s:\n%s", text 31 and the file's name under the store, when one
/// stays), then DIRGRAVA := empty, posted. The folder stays (it also holds the stretches).
/// False when the exam has no recording or the table refused the edit (its reason in a
/// message).
[[nodiscard]] bool RemoveRecordingFiles(platform::dbase::Cursor &tbExames,
                                        const RemovalMessage &message);

/// Removes the patient tbPacientes is on with every exam of the patient in tbExames (whatever
/// its filter, which is switched off for the walk and on again after), each with its stretch
/// files and rows, its first "*.RTF" and "*.REP", its recording files and folder, the files of
/// each exam before its rows, under the folder's claim and outside the tables' holds (as
/// RemoveExamWithFiles, a folder a registration holds keeps the files it brings); an exam whose
/// rows name no folder leaves the store untouched. Then StretchPath is emptied and the patient
/// row deleted; the rows go under the patients table's station lock (a Cursor::WriteHold), so
/// another station adds no exam row for the patient meanwhile. Failed deletions are named in
/// messages and the removal goes on. True when the patient row was deleted; false, with the reason
/// in a message, when the table layer refused a delete (the patient row then stays with the exams
/// not yet removed).
[[nodiscard]] bool RemovePatientWithExams(const StoreTables &tables, const RemovalMessage &message);

/// Takes the received exam tbExames is on into the ordinary lists: ESTADO := 0. With no exam
/// selected nothing is written and the result is true; false with the table's reason.
[[nodiscard]] bool IncludeExternalExam(platform::dbase::Cursor &tbExames, QString *error);

/// The state a reporting centre puts back when it releases an exam: 0x8003 -> 0x8002 (no
/// RESPONSAV) or 0x8000, 3 -> 2 or 0; nullopt for any other state (it stays).
std::optional<qint64> releasedState(std::optional<qint64> estado, bool responsavNull);

enum class ReleaseResult {
    Released, ///< "OCUPADO.TXT" deleted when it was there, the state put back on a centre
    NoFolder, ///< neither a stretch with an Arquivo nor a recording: nothing changed
    LockStays, ///< something at "OCUPADO.TXT" could not be removed (error says so): the exam
               ///< stays in use, its state unchanged
    Failed, ///< the table refused the new state (error); the lock file is gone
};

/// Releases the exam tbExames is on: the folder from the current stretch row's Arquivo, else
/// DIRGRAVA; CurrentPatientId := its IdPaciente; "OCUPADO.TXT" of the folder deleted, or an empty
/// folder of that name; whatever stays at the name is said (LockStays); on a reporting centre
/// the state by releasedState, edited and posted.
[[nodiscard]] ReleaseResult ReleaseExam(platform::dbase::Cursor &tbExames,
                                        platform::dbase::Cursor &tbTrechos, bool reportingCentre,
                                        QString *error);

} // namespace store
