#pragma once

#include "platform/dbase/cursor.h"
#include "store/exam_header.h"
#include "store/patient_lookup.h"
#include "store/writer_hooks.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Rows for exam files found on disk rather than just captured (the rebuild of the tables from
// the exam store, the version-5 conversion): the patient of a header found or appended, the
// exam row of that patient, the stretch row, the recording's DIRGRAVA. An exam row of another
// patient is never changed. User-interface thread.
namespace store {

/// The database failure log of the data root; two lines an event, the second naming the file.
inline constexpr const char *RebuildLog = "FALHABD.LOG";

/// Appends the event message + "Arquivo: " file to "FALHABD.LOG" (a warning when it cannot).
void logStoreEvent(const QByteArray &message, const QString &file);

class FoundExamRows
{
public:
    FoundExamRows(const StoreTables &tables, PatientLookup lookup,
                  std::function<void()> patientFilterSwitchedOff);

    /// Opens the own cursors over Exames.dbf and Trechos.dbf; false with error when they fail.
    [[nodiscard]] bool open(QString *error);

    /// The stretch of header at arquivo (exam folder, "\", file name): its patient found or
    /// appended, the shape-B IdExame ("-----") set in header when it has none, an exam row for
    /// the patient when it has none of the key (another patient's row stays as it is), then the
    /// stretch row. False with error on a failure (nothing left pending).
    [[nodiscard]] bool addStretch(TExamHeader &header, const QString &arquivo, QString *error);

    /// The recording header of folder: the patient's exam row gets DIRGRAVA = folder, or an
    /// exam row with it is appended; an exam of another patient is left as it is.
    [[nodiscard]] bool addRecording(TExamHeader &header, const QString &folder, QString *error);

    /// Moves exams() to the exam row of idExame (case ignored) and patient; false without one
    /// (error set only on an engine failure).
    [[nodiscard]] bool seekExamRow(const QString &idExame, qint32 patient, QString *error);

    /// Moves exams() to the row of idExame that a file of patient (0: none found) belongs to,
    /// by chooseExamRowForFile over every row of the key. False without one; ambiguous is set
    /// when several rows of other patients hold the key, error only on an engine failure.
    [[nodiscard]] bool seekFileExamRow(const QString &idExame, qint32 patient, bool *ambiguous,
                                       QString *error);

    platform::dbase::Cursor &exams() { return m_exams; }
    const StoreTables &tables() const { return m_tables; }

    /// Cancels what cursor holds pending; false with its error (unless error was set).
    static bool cursorFailed(platform::dbase::Cursor &cursor, QString *error);

private:
    bool otherPatientHasRow(const QString &idExame, QString *error);
    bool appendExamRow(const TExamHeader &header, qint32 patient, const QString &dirGrava,
                       QString *error);

    const StoreTables &m_tables;
    PatientLookup m_lookup;
    std::function<void()> m_filterSwitchedOff;
    platform::dbase::Cursor m_exams;
    platform::dbase::Cursor m_stretches;
};

} // namespace store
