#pragma once

#include "store/exam_header.h"
#include "store/writer_hooks.h"

#include <QString>
#include <QStringList>

#include <functional>

// Making the patient, exam and stretch tables again from the exam store: the tables deleted and
// created empty, then every entry of the store walked, its stretch files, recording header and
// first report registered. Failures of one file are shown and logged in "FALHABD.LOG" of the
// data root (two lines an event, the second naming the file) and the walk goes on.
// User-interface thread.
namespace store {

inline constexpr const char *RebuildLog = "FALHABD.LOG";

/// What the walk takes of a report file (the report record lives above the store): in
/// fields, PatientName, BirthDate, IdExame, ExamNumber, Referrer, AgeYears, AgeMonths,
/// WeightKg, WeightGrams, Height, Pacemaker, PacemakerType, ImplantDate and Responsible.
struct StoredReport
{
    TExamHeader fields {};
    QString conclusions;
};

enum class ReportFileRead {
    Read,
    CannotOpen, ///< skipped without a word
    Short, ///< shorter than a whole report record: logged as an invalid file
};

/// What the walk asks of the layers above. A member left empty does nothing (readReport:
/// no report is read).
struct RebuildHooks
{
    std::function<ReportFileRead(const QString &path, StoredReport &report)> readReport;
    /// A message box with an OK button and no owner window.
    std::function<void(const QString &text, const QString &caption)> message;
    /// The count of entries done, after each entry.
    std::function<void(int count)> counted;
    std::function<void()> patientFilterSwitchedOff;
};

/// The entries of the exam store the walk takes, in its order: "." (the store itself, for the
/// files that lie directly in it) first, then every entry by name. Empty when storeDir is no
/// folder.
QStringList rebuildEntries(const QString &storeDir);

/// Deletes Pacientes.dbf, Exames.dbf and Trechos.dbf of folder with their memo and index files
/// and creates the three empty, and Users.dbf only when it is missing (its users stay). While
/// another cursor or station has one of the three open nothing is deleted: false, and
/// heldElsewhere is set. False with error on any other failure (the tables as far as it got).
[[nodiscard]] bool RecreateTables(const QString &folder, QString *error, bool *heldElsewhere);

/// Walks the entries of storeDir and registers them into the tables (open, as RecreateTables
/// left them): per entry E the stretch files "*.TEP" (a patient found by name and birth date
/// or appended, an exam row of that patient when it has none, a stretch row with Arquivo
/// E\file), the recording header "CAD01GC.ASC" (the exam row's DIRGRAVA = E, or a new exam
/// row) and the first "*.REP" (the exam row's report columns; ESTADO 0 when it names a
/// responsible physician). A stretch or report of neither kind or too short is logged as
/// invalid; a failed row is shown and, for stretches and reports, logged; a pending row is
/// cancelled. hooks.counted follows every entry. False with error only when the walk cannot
/// start (its own cursors do not open).
[[nodiscard]] bool RegisterExamStore(const QString &storeDir, const StoreTables &tables,
                                     const RebuildHooks &hooks, QString *error);

} // namespace store
