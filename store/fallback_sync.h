#pragma once

#include "store/writer_hooks.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Catching up on the fallback store "TEMPREDE": what the stretch save, the report save and the
// recording registration parked there while the exam store could not be reached in network
// operation is moved into the same-named exam folders of the exam store and registered in the
// tables as those writers would have done. User-interface thread.
namespace store {

/// What the synchronisation takes from a report file (".REP"): its keys and the columns it
/// copies into the exam's row. Texts of the record, decoded; the keys as Windows-1252 bytes.
struct FallbackReport
{
    QByteArray idExame; ///< the exam's key
    QByteArray patientName; ///< the patient's name
    QByteArray birthDate; ///< "dd/mm/yyyy", empty for none
    QByteArray implantDate; ///< six digits DDMMYY, empty for none
    QString examNumber, referrer, ageYears, ageMonths, weightKg, weightGrams, height, pacemaker,
        pacemakerType, responsible, conclusions;
};

/// Reads the report file at path (the program's reader also leaves it in ReportRecord). nullopt
/// with error when it does not open or is shorter than a whole record: it is then left where it
/// lies.
using FallbackReportReader
    = std::function<std::optional<FallbackReport>(const QString &path, QString *error)>;

/// Moves and registers the contents of the fallback store, sub-folder F by sub-folder in name
/// order. Returns at once (true, tables untouched) when the fallback store is missing; an empty
/// one still counts. argument 0 first closes tbPacientes, tbExames and tbTrechos and points them
/// at ConfigRecord.DatabaseDir; 1 uses them as they are. Without Pacientes.dbf nothing moves;
/// closed tables are opened. Rows are found and written through cursors of the run's own: the
/// main cursors keep their row, order, filter and search (their views show the new rows).
///
/// In each F, every file of it is read before it is copied into exam store\F (made one level)
/// and deleted from F only once it is registered, so a rerun after a failure takes it again:
/// - each "*.TEP": its header goes into ExamHeader; its patient found by name and birth date
///   (CurrentPatientId and ExamHeader.IdPaciente set when found) or appended; the exam row of
///   that IdExame and patient appended when missing (ESTADO 2), then the stretch row appended,
///   or, when the store held the file already and the row of that title exists, its ten
///   measurement columns updated. A file shorter than tag and header stays in F. A failed copy
///   ends the run (true): the file and everything after it stay for the next run.
/// - the first "*.RTF": copied, then deleted; a failure leaves it in F.
/// - the first "*.REP", read by readReport: whose exam it is is decided first
///   (receivedOwner, F's headers else the exam store folder's): a record of none of the
///   key's exams' persons stays in F, logged once in "FALHAREDE.LOG"; otherwise it is copied and
///   that exam row takes the report's columns, ESTADO kept (a key without a row: no change). A
///   failed copy leaves it in F.
/// - a recording ("CAD01GC.ASC" and its 16 files): its header into ExamHeader; copied (the bar
///   through hooks.networkProgress; a failure ends the run, true, the recording complete in F);
///   its patient found (CurrentPatientId set) or appended; DIRGRAVA = F set on the exam row of
///   that IdExame and patient, or a new exam row with it; then deleted from F.
/// Then F is removed when it is empty. Shows nothing. False with error only on an engine
/// failure, which ends the run; what was moved and registered before stays so. A failed copy
/// that ends the run is told in notMoved (when given): the fallback store, the file and the
/// cause in the language of the settings, so that the caller can say that exams wait there.
[[nodiscard]] bool SyncFallbackExams(int argument, const StoreTables &tables,
                                     const WriterHooks &hooks,
                                     const FallbackReportReader &readReport, QString *error,
                                     QString *notMoved = nullptr);

} // namespace store
