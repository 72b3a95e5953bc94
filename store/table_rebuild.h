#pragma once

#include "platform/dbase/dbf_format.h"
#include "platform/dbase/staged_tables.h"
#include "store/exam_header.h"
#include "store/found_exam_rows.h"
#include "store/writer_hooks.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Making the patient, exam and stretch tables again from the exam store: the tables deleted and
// created empty, then every entry of the store walked, its stretch files, recording header and
// first report registered. Failures of one file are shown and logged in "FALHABD.LOG" of the
// data root (two lines an event, the second naming the file) and the walk goes on.
// User-interface thread.
namespace store {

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

/// New patient, exam and stretch tables for a database folder (and Users.dbf when the folder has
/// none), made empty beside the old ones in the folder's staging folder and put in place only by
/// commit(), as one set (platform/dbase/staged_tables.h): until then, and after any failure or
/// interruption, the old tables stay exactly as they were. While the object lives it keeps
/// every other opener away from the old tables; a set neither committed nor kept is discarded
/// when it goes. User-interface thread.
class NewTables
{
public:
    NewTables();
    ~NewTables();
    NewTables(const NewTables &) = delete;
    NewTables &operator=(const NewTables &) = delete;

    /// Takes the folder's replacement lock (refused while another replacement of any station
    /// holds it, or the share gives no locks: heldElsewhere set) and the old tables of folder
    /// from every other opener (refused while another cursor or station has one open, or when
    /// a lock call fails: heldElsewhere set, nothing
    /// changed), finishes an interrupted move and removes what an unfinished set left, checks
    /// that the disk has room for tables the size of the old ones, makes the new tables
    /// (recording maker and origin) and opens tables() on them. An unfinished conversion is
    /// never simply removed. Into a folder without tables it is completed: unfinished tells
    /// there was one, a maker other than a conversion is then refused, nothing changed, and a
    /// conversion records the origin the unfinished one recorded (when it recorded one) instead
    /// of its own. Beside tables it cannot be completed: it is set aside with its line in
    /// "FALHABD.LOG" (conversionSetAside() then true) and the set begins. False with error
    /// otherwise, nothing changed.
    [[nodiscard]] bool
    begin(const QString &folder, QString *error, bool *heldElsewhere, bool *unfinished = nullptr,
          platform::dbase::StagedTablesMaker maker = platform::dbase::StagedTablesMaker::Rebuild,
          const QByteArray &origin = {});

    /// True when begin() set aside a conversion's leftover that it found beside tables.
    bool conversionSetAside() const;

    /// What begin() recorded after the maker's word.
    QByteArray origin() const;

    /// Cursors over the new tables, for the walks that fill them.
    StoreTables tables();

    /// Closes tables() and puts the new tables in place, then lets go of the folder. Refused
    /// when a write of the new tables failed. False with error when a move fails (the next open
    /// of a table of the folder finishes it).
    [[nodiscard]] bool commit(QString *error);

    /// Why begin() was refused with heldElsewhere: BeingRemade (another replacement holds the
    /// folder), OpenElsewhere (refusedFile() is open at another station or window), or NoLocks
    /// or IoError (a lock call of the share failed; refusedFile() names a table of the folder).
    platform::dbase::DbaseErrorKind refusal() const;
    QString refusedFile() const;

    /// Leaves the set where it is when the object goes (a conversion that did not finish is
    /// told and completed at its next run).
    void keepUnfinished() { m_keep = true; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_keep = false;
};

/// True when a write of any of the three tables (or of a memo) failed since they were opened: a
/// full disk or an I/O error, not a refused value. The one check of the walks that fill new
/// tables: they stop, and those tables must not replace the old ones.
bool tablesWriteFailed(const StoreTables &tables);

/// The room begin() asks of the disk beyond the size of the old tables.
inline constexpr qint64 NewTablesHeadroom = 1024 * 1024;

/// Walks the entries of storeDir and registers them into tables (open, empty): per entry E the
/// stretch files "*.TEP" (a patient found by name and birth date or appended, an exam row of
/// that patient when it has none, a stretch row with Arquivo E\file), the recording header
/// "CAD01GC.ASC" (the exam row's DIRGRAVA = E, or a new exam row) and the first "*.REP" (the
/// report columns of its exam's row, found by the report's IdExame over all exam rows by
/// chooseExamRowForFile; ESTADO 0 when it names a responsible physician; a key that several
/// other patients' rows hold is logged). A stretch or report of neither kind or too short is
/// logged as invalid; a failed row is shown and, for stretches and reports, logged; a pending
/// row is cancelled. hooks.counted follows every entry. False with error when the walk cannot
/// start (its own cursors do not open) or when a table write failed (a full disk): the walk
/// stops there, and its tables must not replace the old ones.
[[nodiscard]] bool RegisterExamStore(const QString &storeDir, const StoreTables &tables,
                                     const RebuildHooks &hooks, QString *error);

} // namespace store
