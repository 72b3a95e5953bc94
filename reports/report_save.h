#pragma once

#include "store/writer_hooks.h"

#include <QString>

// Saving the current exam's report: the ReportRecord written whole to ReportFilePath (in
// network operation falling back to the local "TEMPREDE" store), the copy into the outbox under
// automatic telemedicine, and the report's fields in the exam's row of "Exames". Works on the
// program-wide ReportRecord, ReportFilePath, CurrentPatientId, ExamSource and ConfigRecord, and
// on the main window's tables; shows its messages and hides the network notice through the
// store's writer hooks (message, hideNetworkNotice). User-interface thread.
namespace reports {

enum class ReportWrite {
    Saved, ///< written at ReportFilePath
    SavedInFallback, ///< the store was unreachable: written in TEMPREDE, ReportFilePath moved
    NotCreated, ///< the file could not be created (text 19, path, text 136 shown)
    WriteFailed, ///< the file opened but was not written whole (text 137 and the path shown)
    /// The file is no longer the one the report was read from (another station stored a report
    /// there since, the centre's signed one), or, where that is not known, it is signed and the
    /// record is not: nothing was written, no row changed, and the user was told.
    KeptChanged,
};

enum class ReportOutboxCopy { NotDue, Copied, Failed };

enum class ReportTableUpdate {
    NotRun, ///< not reached (write failed or fallback) or no patients table
    Updated, ///< the exam's row holds the report's fields
    ExamRowNotFound, ///< no row of "Exames" has the report's IdExame: no row was changed
    Failed, ///< the engine refused the open, edit or post (its reason shown); row unchanged
};

struct ReportSaveOutcome
{
    ReportWrite write = ReportWrite::NotCreated;
    ReportOutboxCopy outbox = ReportOutboxCopy::NotDue;
    ReportTableUpdate table = ReportTableUpdate::NotRun;
    /// Why the last failing step failed (file and reason, or the engine's message).
    QString error;
};

/// Opening attempts at the network store before the fallback.
inline constexpr int NetworkWriteAttempts = 3;

/// Copies file (a report or a free report of the exam whose ExamFolderName is examFolderName)
/// into the exam's folder of the outbox: OutboxSiteFolder of the settings, then examFolderName
/// (made when missing, one level; a station's sub-folder on a web-shared centre must exist),
/// over an existing file of the same name. A failed copy shows the destination path under the
/// caption text 137 and gives Failed with error; nothing else changes.
ReportOutboxCopy copyIntoOutbox(const QString &file, const QString &examFolderName,
                                const store::WriterHooks &hooks, QString *error);

/// Saves the report (what the report window's SaveReport calls).
/// 0. Replaces no report file that changed since the report was read from it (noteSeenReportFile),
///    nor, where nothing was noted for ReportFilePath, a signed record with an unsigned one:
///    KeptChanged, the file and the exam's row stay as they are and the user is told.
/// 1. Writes the 3517 bytes of ReportRecord to ReportFilePath atomically (a failed write keeps
///    the previous file). In network operation a file that cannot be created is tried three
///    times, then written into TEMPREDE/<ExamFolderName of the report's IdExame>/ (made when
///    missing) under reportFileName(ReportRecord); ReportFilePath becomes that path, the
///    network notice is hidden and text 525 shown; nothing else is done.
/// 2. Under automatic telemedicine, for a new exam or on a reporting centre, and on a centre
///    only for a signed report: copies the file into the exam's folder of the outbox (made when
///    missing; a station's sub-folder on a web-shared centre must exist); a failed copy shows
///    the destination path under the caption text 137 and the save goes on.
/// 3. When the patients table exists: opens the three tables when tbPacientes is closed,
///    locates the patient row (IdPaciente = CurrentPatientId), and, through a cursor of its own
///    over the exams table (so no filter or master link of the list pages hides the row), the
///    exam row by IdExame, exact and case-sensitive (the patient's row first when one IdExame
///    stands for several patients). It writes EXAME_N, INDICACAO, IDADE_ANOS, IDAD_MESES,
///    PESO_KG, PESO_GRAMA, ESTATURA, MARCAPASSO, TIPO_MARC, DATA_IMPL (only for an implant
///    date; one the column refuses leaves it as it was), RESPONSAV and CONCLUSOES. A report
///    without IdExame, or one whose row is not found, changes no row.
ReportSaveOutcome SaveReport(const store::StoreTables &tables, const store::WriterHooks &hooks);

} // namespace reports
