#pragma once

#include "store/exam_header.h"

#include <QList>
#include <QString>

#include <optional>

namespace platform::dbase {
class Cursor;
}

// Row steps that the store's writers share: cursors of their own over the main tables, the
// exam row of the current exam, and the columns an exam row takes from the header.
namespace store {

/// Opens own over the table of like (same folder and file), set up by setUp, with no filter,
/// no master link and the table's own order, so that it sees every row whatever the list
/// pages show. False with error when it cannot be opened.
[[nodiscard]] bool openOwnCursor(platform::dbase::Cursor &own, const platform::dbase::Cursor &like,
                                 void (*setUp)(platform::dbase::Cursor &), QString *error);

/// Moves exams (an own cursor over Exames.dbf) to the first row whose IdExame equals
/// header.IdExame (case ignored) and whose IdPaciente is patient, or, with patient 0, is set.
/// False when there is none; error is set only on an engine failure.
[[nodiscard]] bool locateExamRow(platform::dbase::Cursor &exams, const TExamHeader &header,
                                 qint32 patient, QString *error);

/// The IdPaciente of each exam row of idExame (case ignored), in the rows' order, 0 for a row
/// without one; found through the table's index (a filter would read every exam of the store,
/// and exams' own filter is switched off). nullopt with error on an engine failure.
std::optional<QList<qint32>> keyPatients(platform::dbase::Cursor &exams, const QString &idExame,
                                         QString *error);

/// The rule by which a file that names its exam by IdExame (a report) finds the exam's row when
/// several rows may share the key: rowPatients holds the IdPaciente of each row of the key in
/// order (0 for a row without one), patient the file's own patient (0 when none was found).
/// Gives the index of the patient's row; when the file's patient was found and has no row of
/// the key, -1 (a row of another patient never takes the file, even the only one); when no
/// patient was found, the only row that has a patient. -1 when no row fits, AmbiguousExamRow
/// when several rows of other patients hold the key.
inline constexpr int AmbiguousExamRow = -2;
int chooseExamRowForFile(const QList<qint32> &rowPatients, qint32 patient);

/// Moves exams (an own cursor over Exames.dbf) to the row of header.IdExame (case ignored) that
/// chooseExamRowForFile gives for a file of patient. False without one; ambiguous (when given)
/// set when several rows of other patients hold the key, error only on an engine failure.
[[nodiscard]] bool locateFileExamRow(platform::dbase::Cursor &exams, const TExamHeader &header,
                                     qint32 patient, bool *ambiguous, QString *error);

/// Moves stretches (an own cursor over Trechos.dbf) to the first row of header.IdExame whose
/// TITULO equals header.StretchTitle, both ignoring case. False when there is none; error is
/// set only on an engine failure.
[[nodiscard]] bool locateStretchRow(platform::dbase::Cursor &stretches, const TExamHeader &header,
                                    QString *error);

/// Sets the exam-row columns that come from the header on a row being appended (newRow:
/// IdExame, DATA, HORA, IdPaciente = patient, OrdenaDesc, ESTADO 2 and ORIGEM too) or edited
/// (EXAME_N, INDICACAO, IDADE_ANOS, IDAD_MESES, PESO_KG, PESO_GRAMA, ESTATURA, MARCAPASSO,
/// TIPO_MARC, and DATA_IMPL when the header has an implant date). False with error when the
/// table refuses a value.
[[nodiscard]] bool setExamRowColumns(platform::dbase::Cursor &exams, const TExamHeader &header,
                                     bool newRow, qint32 patient, QString *error);

/// The ten measurement columns of a stretch row, FC_MEDIA to ANG_SAQRS, from the header.
[[nodiscard]] bool setStretchMeasurements(platform::dbase::Cursor &stretches,
                                          const TExamHeader &header, QString *error);

/// Appends and posts the stretch row of header on stretches (a cursor over Trechos.dbf) as one
/// set of 13 values in the table's column order: TITULO, the ten measurement columns, Arquivo
/// = arquivo (exam folder name, "\", file name), IdExame. Nothing stays pending; false with
/// error when the table refuses the row.
[[nodiscard]] bool appendStretchRow(platform::dbase::Cursor &stretches, const TExamHeader &header,
                                    const QString &arquivo, QString *error);

/// A six-digit day-month-year text as "DD/MM/YY" (the "%c%c/%c%c/%c%c" form); empty for an
/// empty text. A text that is not six characters gives a text the date column refuses.
QString slashedShortDate(const char (&ddmmyy)[7]);

} // namespace store
