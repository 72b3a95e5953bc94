/*
 * Finds exam and stretch rows by their key and writes header values into them, on cursors the
 * caller owns and has opened. Searches go through keyRows, which switches the cursor's filter off
 * and leaves it off; the locate functions then leave the cursor on the row found, ready for an
 * edit. The two column setters only fill a row already in append or edit and leave the post to the
 * caller, while appendStretchRow posts its own row. The locate functions clear error first, so
 * false with an empty error means "no such row" and false with a text means an engine failure.
 */
#include "store/exam_rows.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/dbase_types.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"

#include <QVariantList>

namespace store {

using platform::dbase::Cursor;

namespace {

// Takes the field as an array reference, so its width comes from its type; a plain pointer does
// not compile here.
template<std::size_t N>
QString text(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

// The result is false in every case, so that a caller can end with "return failed(...)" or put it
// after "||" behind a step that may fail.
bool failed(const Cursor &cursor, QString *error)
{
    if (error)
        *error = tableMessage(cursor);
    return false;
}

struct Column
{
    const char *name;
    QVariant value;
};

// Stops at the first refused value. The columns before it stay set in the pending row, so the
// caller has to cancel that row or correct it before a post.
bool setColumns(Cursor &cursor, std::initializer_list<Column> columns, QString *error)
{
    for (const Column &c : columns) {
        if (!cursor.setFieldValue(QString::fromLatin1(c.name), c.value))
            return failed(cursor, error);
    }
    return true;
}

// The positions of the key's rows in cursor's order, found through the table's index on the
// key's first column; texts compare ignoring case. Its own cursor: a filter would hide rows.
bool keyRows(Cursor &cursor, const QString &fields, const QVariantList &values,
             std::vector<int> *rows, QString *error)
{
    if (!cursor.setFiltered(false))
        return failed(cursor, error);
    *rows = cursor.matchingRows(fields, values, true);
    // An empty result alone does not tell a key without rows from a failed search; the cursor's
    // last error does.
    if (rows->empty() && !cursor.lastError().isEmpty())
        return failed(cursor, error);
    return true;
}

} // namespace

// setUp runs first, so the table name and folder taken from like replace any that it sets.
bool openOwnCursor(Cursor &own, const Cursor &like, void (*setUp)(Cursor &), QString *error)
{
    setUp(own);
    own.setTableName(like.tableName());
    if (!own.setDatabaseFolder(like.databaseFolder()) || !own.open())
        return failed(own, error);
    return true;
}

bool locateExamRow(Cursor &exams, const TExamHeader &header, qint32 patient, QString *error)
{
    if (error)
        error->clear();
    const QString idExame = text(header.IdExame);
    std::vector<int> rows;
    if (patient != 0) {
        if (!keyRows(exams, QStringLiteral("IdExame;IdPaciente"), {idExame, qint64(patient)}, &rows,
                     error))
            return false;
        // Without a row this is false and error stays empty; failed() is reached only when a row
        // was found but the move to it did not succeed.
        return !rows.empty() && (exams.moveToRow(rows.front()) || failed(exams, error));
    }
    if (!keyRows(exams, QStringLiteral("IdExame"), {idExame}, &rows, error))
        return false;
    // One IdExame may stand in a row per patient; a row without a patient is no exam's row.
    for (const int row : rows) {
        if (!exams.moveToRow(row))
            return failed(exams, error);
        if (exams.fieldInt(QStringLiteral("IdPaciente")).value_or(0) != 0)
            return true;
    }
    return false;
}

// Moves the cursor through the rows and does not put it back. A row without a patient keeps its
// place as 0, so an index into the list is also the row's place among the key's rows.
std::optional<QList<qint32>> keyPatients(Cursor &exams, const QString &idExame, QString *error)
{
    std::vector<int> rows;
    if (!keyRows(exams, QStringLiteral("IdExame"), {idExame}, &rows, error))
        return std::nullopt;
    QList<qint32> patients;
    for (const int row : rows) {
        if (!exams.moveToRow(row)) {
            failed(exams, error);
            return std::nullopt;
        }
        patients.append(qint32(exams.fieldInt(QStringLiteral("IdPaciente")).value_or(0)));
    }
    return patients;
}

// Examples: {0, 7} with patient 0 gives 1; {7, 9} with patient 9 gives 1; {7} with patient 9 gives
// -1; {7, 9} with patient 0 or 5 gives AmbiguousExamRow. Rows are counted, not distinct patients,
// so {7, 7} with patient 0 is ambiguous too.
int chooseExamRowForFile(const QList<qint32> &rowPatients, qint32 patient)
{
    int only = -1;
    int withPatient = 0;
    for (int i = 0; i < rowPatients.size(); ++i) {
        if (rowPatients[i] == 0)
            continue; // a row without a patient is no exam's row
        if (patient != 0 && rowPatients[i] == patient)
            return i;
        only = i;
        ++withPatient;
    }
    // A file whose own patient was found belongs to that patient's row or to none: another
    // patient's row would take the file of someone else.
    if (patient != 0)
        return withPatient > 1 ? AmbiguousExamRow : -1;
    if (withPatient > 1)
        return AmbiguousExamRow;
    return only;
}

bool locateFileExamRow(Cursor &exams, const TExamHeader &header, qint32 patient, bool *ambiguous,
                       QString *error)
{
    if (error)
        error->clear();
    if (ambiguous)
        *ambiguous = false;
    const auto patients = keyPatients(exams, text(header.IdExame), error);
    if (!patients)
        return false;
    const int chosen = chooseExamRowForFile(*patients, patient);
    if (ambiguous)
        *ambiguous = chosen == AmbiguousExamRow;
    // Both "no row" values are negative, so the test must stand before the indexing. A chosen row
    // has a patient other than 0, which makes locateExamRow search by key and patient together.
    return chosen >= 0 && locateExamRow(exams, header, (*patients)[chosen], error);
}

// Two stretches of one exam may share a title, and the first such row is taken; a caller that
// means a certain file has to compare Arquivo as well.
bool locateStretchRow(Cursor &stretches, const TExamHeader &header, QString *error)
{
    if (error)
        error->clear();
    std::vector<int> rows;
    if (!keyRows(stretches, QStringLiteral("IdExame;TITULO"),
                 {text(header.IdExame), text(header.StretchTitle)}, &rows, error))
        return false;
    return !rows.empty() && (stretches.moveToRow(rows.front()) || failed(stretches, error));
}

bool setExamRowColumns(Cursor &exams, const TExamHeader &header, bool newRow, qint32 patient,
                       QString *error)
{
    // Key, date, patient and state are written only on an append. An edit leaves them alone, so an
    // exam whose ESTADO has changed is not set back to ExamAwaitingReport.
    if (newRow) {
        const QString idExame = text(header.IdExame);
        if (!setColumns(exams,
                        {{"IdExame", idExame},
                         {"DATA", slashedShortDate(header.ExamDate)},
                         {"HORA", text(header.ExamTime)},
                         {"IdPaciente", qint64(patient)},
                         {"OrdenaDesc", OrdenaDesc(idExame)},
                         {"ESTADO", qint64(ExamAwaitingReport)},
                         {"ORIGEM", Origem(idExame)}},
                        error))
            return false;
    }
    if (!setColumns(exams,
                    {{"EXAME_N", text(header.ExamNumber)},
                     {"INDICACAO", text(header.Referrer)},
                     {"IDADE_ANOS", text(header.AgeYears)},
                     {"IDAD_MESES", text(header.AgeMonths)},
                     {"PESO_KG", text(header.WeightKg)},
                     {"PESO_GRAMA", text(header.WeightGrams)},
                     {"ESTATURA", text(header.Height)},
                     {"MARCAPASSO", text(header.Pacemaker)},
                     {"TIPO_MARC", text(header.PacemakerType)}},
                    error))
        return false;
    // An empty implant date is skipped, so an edit keeps the DATA_IMPL the row already has; the
    // texts above are written even when empty and replace what stood there.
    if (platform::bytes::fieldLength(header.ImplantDate) != 0)
        return setColumns(exams, {{"DATA_IMPL", slashedShortDate(header.ImplantDate)}}, error);
    return true;
}

bool setStretchMeasurements(Cursor &stretches, const TExamHeader &header, QString *error)
{
    return setColumns(stretches,
                      {{"FC_MEDIA", text(header.HeartRate)},
                       {"PS", text(header.SystolicPressure)},
                       {"PD", text(header.DiastolicPressure)},
                       {"RITMO", text(header.Rhythm)},
                       {"SEGMENTO_P", text(header.PDuration)},
                       {"SEGTO_PR", text(header.PRInterval)},
                       {"SEGTO_QRS", text(header.QRSDuration)},
                       {"SEGTO_QT", text(header.QTInterval)},
                       {"ANGULO_SAP", text(header.AxisP)},
                       {"ANG_SAQRS", text(header.AxisQRS)}},
                      error);
}

bool appendStretchRow(Cursor &stretches, const TExamHeader &header, const QString &arquivo,
                      QString *error)
{
    // The values carry no column names: their order alone decides where each goes, so a change
    // here must follow the table's column order.
    const QVariantList row {
        text(header.StretchTitle),     text(header.HeartRate),
        text(header.SystolicPressure), text(header.DiastolicPressure),
        text(header.Rhythm),           text(header.PDuration),
        text(header.PRInterval),       text(header.QRSDuration),
        text(header.QTInterval),       text(header.AxisP),
        text(header.AxisQRS),          arquivo,
        text(header.IdExame),
    };
    if (stretches.appendRecord(row))
        return true;
    // The message is taken before the cancel, so that it tells why the append failed.
    failed(stretches, error);
    stretches.cancel(); // a row whose post failed is not left pending
    return false;
}

// "050324" becomes "05/03/24". Only the length is checked here, not whether the characters are
// digits or form a real date.
QString slashedShortDate(const char (&ddmmyy)[7])
{
    const QString digits = text(ddmmyy);
    if (digits.isEmpty())
        return {};
    if (digits.size() != 6)
        return digits; // not a date: the column refuses it
    return digits.mid(0, 2) + u'/' + digits.mid(2, 2) + u'/' + digits.mid(4, 2);
}

} // namespace store
