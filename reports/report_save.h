#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace platform::dbase {
class Cursor;
}

// Saving the current exam's report: the ReportRecord written whole to ReportFilePath (in
// network operation falling back to the local "TEMPREDE" store), the copy into the outbox under
// automatic telemedicine, and the report's fields in the exam's row of "Exames". Works on the
// program-wide ReportRecord, ReportFilePath, CurrentPatientId, ExamSource and ConfigRecord.
// User-interface thread.
namespace reports {

/// The main window's table components that the save updates.
struct ReportTables
{
    platform::dbase::Cursor &tbPacientes;
    platform::dbase::Cursor &tbExames;
    platform::dbase::Cursor &tbTrechos;
    /// Close the three, point them at ConfigRecord.DatabaseDir and open them again before the
    /// update (the report window's reopen); otherwise they are opened only when tbPacientes
    /// is closed.
    bool reopenOnDatabaseDir = false;
};

/// What the save asks of the windows and of the exchange, which live in the layers above.
/// A member left empty does nothing (no message shown); without outboxSiteFolder the outbox
/// copy is reported as failed.
struct ReportSaveHooks
{
    /// A modal message box with an OK button (decoded texts).
    std::function<void(const QString &text, const QString &caption)> message;
    /// Hides the network notice frmAvisoRede.
    std::function<void()> hideNetworkNotice;
    /// The outbox folder that holds an exam's folder (exchange::OutboxSiteFolder): the outbox
    /// itself, or with web sharing on a reporting centre the capturing station's sub-folder.
    std::function<std::optional<QString>(const QString &outboxDir, const QString &examFolderName,
                                         bool webShare, bool reportingCentre)>
        outboxSiteFolder;
};

enum class ReportWrite {
    Saved, ///< written at ReportFilePath
    SavedInFallback, ///< the store was unreachable: written in TEMPREDE, ReportFilePath moved
    NotCreated, ///< the file could not be created (text 19, path, text 136 shown)
    WriteFailed, ///< the file opened but was not written whole (text 137 and the path shown)
};

enum class ReportOutboxCopy { NotDue, Copied, Failed };

enum class ReportTableUpdate {
    NotRun, ///< not reached (write failed or fallback) or no patients table
    Updated, ///< the exam's row holds the report's fields
    ExamRowNotFound, ///< no row of "Exames" has the report's IdExame: no row was changed
    Failed, ///< the engine refused the edit or the post (its reason shown); the row unchanged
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

/// Saves the report (the report window's SaveReport).
/// 1. Writes the 3517 bytes of ReportRecord to ReportFilePath atomically (a failed write keeps
///    the previous file). In network operation a file that cannot be created is tried three
///    times, then written into TEMPREDE/<ExamFolderName of the report's IdExame>/ (made when
///    missing) under reportFileName(ReportRecord); ReportFilePath becomes that path, the
///    network notice is hidden and text 525 shown; nothing else is done.
/// 2. Under automatic telemedicine, for a new exam or on a reporting centre, and on a centre
///    only for a signed report: copies the file into the outbox folder of the exam (made when
///    missing); a failed copy shows the destination path under the caption text 137.
/// 3. When the patients table exists: locates the patient row and the exam row (IdExame exact,
///    case-sensitive) and writes EXAME_N, INDICACAO, IDADE_ANOS, IDAD_MESES, PESO_KG,
///    PESO_GRAMA, ESTATURA, MARCAPASSO, TIPO_MARC, DATA_IMPL (only for an implant date), RESPONSAV
///    and CONCLUSOES. A report without IdExame, or one whose row is not found, changes no row.
ReportSaveOutcome SaveReport(const ReportTables &tables, const ReportSaveHooks &hooks);

} // namespace reports
