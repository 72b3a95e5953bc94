/*
 * Turns the header of an exam file into patient, exam and stretch rows. open() has to succeed
 * first: it sets up the two cursors owned by the object and the index order on which the searches
 * depend. addStretch and addRecording then follow the same path: find or append the patient
 * through the caller's tbPacientes, make sure the header has a key, and look for the exam row of
 * that key and patient. The error text is also a signal between the methods: false with an empty
 * error means "no such row", false with a text means a failure, so the searches clear it before
 * they start.
 */
#include "store/found_exam_rows.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_rows.h"

namespace store {

using platform::dbase::Cursor;

namespace {

template<std::size_t N>
QString foundRowText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

const QString IdExameColumn = QStringLiteral("IdExame");
const QString IdPacienteColumn = QStringLiteral("IdPaciente");

} // namespace

void logStoreEvent(const QByteArray &message, const QString &file)
{
    const QByteArray where = QByteArrayLiteral("Arquivo: ") + platform::bytes::toCp1252(file);
    // If the log cannot be written, the event goes to the warning output without the file line,
    // and the caller is not told.
    if (!platform::fs::appendLog(QString::fromLatin1(RebuildLog), {message, where}))
        qWarning("%s: event not written: %s", RebuildLog, message.constData());
}

// The tables are held by reference, so the StoreTables passed in must outlive this object.
FoundExamRows::FoundExamRows(const StoreTables &tables, PatientLookup lookup,
                             std::function<void()> patientFilterSwitchedOff)
    : m_tables(tables)
    , m_lookup(lookup)
    , m_filterSwitchedOff(std::move(patientFilterSwitchedOff))
{ }

bool FoundExamRows::open(QString *error)
{
    // Exam rows are sought by key and patient through their index (one row looked up per file;
    // a filter would test every row each time).
    if (!openOwnCursor(m_exams, m_tables.tbExames, setUpExames, error)
        || !openOwnCursor(m_stretches, m_tables.tbTrechos, setUpTrechos, error))
        return false;
    // This order puts all rows of one key next to each other. The loops below stop at the first
    // different key and would miss rows under another order.
    if (!m_exams.setIndexFieldNames(QStringLiteral("IdExame;IdPaciente"))) {
        *error = tableMessage(m_exams);
        return false;
    }
    return true;
}

// Keeps an error already set by a helper, since it is closer to the cause, and drops the pending
// row. It returns false so that callers can return its result directly.
bool FoundExamRows::cursorFailed(Cursor &cursor, QString *error)
{
    if (error->isEmpty())
        *error = tableMessage(cursor);
    cursor.cancel();
    return false;
}

bool FoundExamRows::seekExamRow(const QString &idExame, qint32 patient, QString *error)
{
    error->clear();
    if (m_exams.locate(QStringLiteral("IdExame;IdPaciente"), {idExame, patient}, true))
        return true;
    *error = tableMessage(m_exams);
    return false;
}

bool FoundExamRows::seekFileExamRow(const QString &idExame, qint32 patient, bool *ambiguous,
                                    QString *error)
{
    error->clear();
    *ambiguous = false;
    if (!m_exams.locate(IdExameColumn, idExame, true)) {
        *error = tableMessage(m_exams);
        return false;
    }
    // The order is IdExame, IdPaciente: the rows of the key follow each other.
    QList<int> rows;
    QList<qint32> patients;
    for (; !m_exams.eof(); m_exams.next()) {
        if (m_exams.fieldText(IdExameColumn).compare(idExame, Qt::CaseInsensitive) != 0)
            break;
        // The two lists run in parallel: the position chosen from patients is also the position in
        // rows.
        rows.append(m_exams.rowIndex());
        // A row without a patient counts as 0, so rows of patient 7 and of nobody give the list 7,
        // 0.
        patients.append(qint32(m_exams.fieldInt(IdPacienteColumn).value_or(0)));
    }
    // A negative result means that no row was chosen; the ambiguous flag tells the caller whether
    // several candidates were the reason.
    const int chosen = chooseExamRowForFile(patients, patient);
    *ambiguous = chosen == AmbiguousExamRow;
    if (chosen < 0)
        return false;
    // The loop has left the cursor behind the key's rows, so it must go back. With rows 4, 5, 6
    // and chosen 1 it returns to row 5.
    if (!m_exams.moveToRow(rows[chosen])) {
        *error = tableMessage(m_exams);
        return false;
    }
    return true;
}

// Whether another patient has a row of idExame (a row without a patient is nobody's).
bool FoundExamRows::otherPatientHasRow(const QString &idExame, QString *error)
{
    error->clear();
    if (!m_exams.locate(IdExameColumn, idExame, true)) {
        *error = tableMessage(m_exams);
        return false;
    }
    for (; !m_exams.eof(); m_exams.next()) {
        if (m_exams.fieldText(IdExameColumn).compare(idExame, Qt::CaseInsensitive) != 0)
            return false;
        // The caller has already found no row of its own patient for this key, so any patient
        // number met here belongs to somebody else.
        if (m_exams.fieldInt(IdPacienteColumn))
            return true;
    }
    return false;
}

bool FoundExamRows::appendExamRow(const TExamHeader &header, qint32 patient,
                                  const QString &dirGrava, QString *error)
{
    error->clear();
    // The chain stops at the first step that fails, and cursorFailed then cancels the appended
    // row, so a half-filled one is never posted. An empty dirGrava leaves the column unset.
    if (!m_exams.append() || !setExamRowColumns(m_exams, header, true, patient, error)
        || !m_exams.setFieldText(QStringLiteral("RESPONSAV"), foundRowText(header.Responsible))
        || !m_exams.setFieldText(QStringLiteral("CONCLUSOES"), foundRowText(header.Conclusions))
        || (!dirGrava.isEmpty() && !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), dirGrava))
        || !m_exams.post())
        return cursorFailed(m_exams, error);
    return true;
}

bool FoundExamRows::addStretch(TExamHeader &header, const QString &arquivo, QString *error)
{
    const auto patient
        = FindOrAddPatient(m_tables.tbPacientes, header, m_lookup, error, m_filterSwitchedOff);
    if (!patient)
        return false;
    // The key must be settled before it is read below, because the search, the exam row and the
    // stretch row all have to carry the same one.
    EnsureIdExame(header, "-----");
    const QString idExame = foundRowText(header.IdExame);
    bool hasRow = false;
    // A patient appended just now cannot have exam rows yet, so the search is skipped. If patient
    // 3 holds the key and this file belongs to patient 5, the search for 5 finds nothing and a
    // second row is appended for 5.
    if (patient->found) {
        hasRow = seekExamRow(idExame, patient->idPaciente, error);
        if (!hasRow && !error->isEmpty())
            return false;
    }
    // Another patient's row of the key stays as it is: this patient gets a row of its own.
    if (!hasRow && !appendExamRow(header, patient->idPaciente, QString(), error))
        return false;
    return appendStretchRow(m_stretches, header, arquivo, error);
}

bool FoundExamRows::addRecording(TExamHeader &header, const QString &folder, QString *error)
{
    const auto patient
        = FindOrAddPatient(m_tables.tbPacientes, header, m_lookup, error, m_filterSwitchedOff);
    if (!patient)
        return false;
    EnsureIdExame(header, "-----");
    const QString idExame = foundRowText(header.IdExame);
    if (patient->found) {
        if (seekExamRow(idExame, patient->idPaciente, error)) {
            // A folder already in DIRGRAVA is replaced by this one; a failed edit, set or post is
            // cancelled.
            if (!m_exams.edit() || !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), folder)
                || !m_exams.post())
                return cursorFailed(m_exams, error);
            return true;
        }
        // An empty error here means only that this patient has no such row. If another patient
        // holds the key, the method then returns true without writing anything; a failed search
        // returns false.
        if (!error->isEmpty())
            return false;
        // The exam belongs to another patient: it is left as it is.
        if (otherPatientHasRow(idExame, error) || !error->isEmpty())
            return error->isEmpty();
    }
    // Reached when the patient was appended just now, or when no row with a patient carries the
    // key.
    return appendExamRow(header, patient->idPaciente, folder, error);
}

} // namespace store
