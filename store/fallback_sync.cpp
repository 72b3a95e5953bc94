#include "store/fallback_sync.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_leftovers.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_lookup.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace store {

namespace fs = platform::fs;
using platform::dbase::Cursor;

namespace {

bool setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// A cursor's failure: its message in the language of the settings, and a pending row let go.
bool cursorFailed(Cursor &cursor, QString *error)
{
    const QString why = tableMessage(cursor);
    cursor.cancel();
    return setError(error, why);
}

std::string_view syncView(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

TExamHeader keyHeader(const QByteArray &idExame)
{
    TExamHeader h {};
    platform::bytes::setField(h.IdExame, syncView(idExame));
    return h;
}

// How a step of one sub-folder ended.
enum class Step {
    Done, // the file was taken, or left in the sub-folder for the next run
    EndRun, // a copy into the exam store failed: the run ends here, nothing shown
    Failed, // an engine failure: the run ends and the caller shows it
};

Step failedOn(Cursor &cursor, QString *error)
{
    cursorFailed(cursor, error);
    return Step::Failed;
}

class Sync
{
public:
    Sync(const StoreTables &tables, const WriterHooks &hooks,
         const FallbackReportReader &readReport)
        : m_tables(tables)
        , m_hooks(hooks)
        , m_readReport(readReport)
    { }

    bool run(int argument, QString *error);
    /// The copy failure that ended the run, worded for the user; empty when none did.
    const QString &notMoved() const { return m_notMoved; }

private:
    Step copyFailed(const QString &file, const QString &why);
    bool prepareTables(int argument, QString *error);
    Step folder(const QString &name, QString *error);
    Step stretch(const QString &fileName, QString *error);
    void freeReport();
    Step report(QString *error);
    Step recording(QString *error);

    bool appendExamRow(qint32 patient, const QString &dirGrava, QString *error);
    void logUnnamedReport(const QString &source, const FallbackReport &record,
                          const ExamPerson &exam);
    // The target path of fileName in the exam folder (an existing file of any letter case).
    QString target(const QString &fileName) const
    {
        return fs::findExisting(m_target, fileName).value_or(fs::joinPath(m_target, fileName));
    }
    // The first regular file of the sub-folder matching mask, in name order.
    std::optional<QString> firstFile(const char *mask) const;
    void removeSource(const QString &path) const;

    const StoreTables &m_tables;
    const WriterHooks &m_hooks;
    const FallbackReportReader &m_readReport;
    // Own cursors: whatever page the main window shows, every row is seen, and the window's
    // cursors do not move.
    Cursor m_patients;
    Cursor m_exams;
    Cursor m_stretches;
    QString m_name; // the sub-folder F (its name in the exam store)
    QString m_source; // TEMPREDE\F
    QString m_target; // exam store\F
    QString m_notMoved;
};

// A copy into the exam store that failed ends the run: what waits in the fallback store is told
// to the user once (the file and its cause in the language of the settings), and logged here.
Step Sync::copyFailed(const QString &file, const QString &why)
{
    qWarning("%s; the synchronisation ends here", qUtf8Printable(why));
    m_notMoved = ownText(OwnTextId::FallbackNotMoved).arg(fallbackPlace(), file, wordedReason(why));
    return Step::EndRun;
}

bool Sync::prepareTables(int argument, QString *error)
{
    Cursor *const main[] = {&m_tables.tbPacientes, &m_tables.tbExames, &m_tables.tbTrechos};
    if (argument == 0) {
        const QString folder = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
        for (Cursor *table : main) {
            table->close();
            if (!table->setDatabaseFolder(folder))
                return setError(error, tableMessage(*table));
        }
    }
    if (!PacientesTableExists(m_tables.tbPacientes))
        return true;
    if (!m_tables.tbPacientes.isOpen()) {
        for (Cursor *table : main) {
            if (!table->isOpen() && !table->open())
                return setError(error, tableMessage(*table));
        }
    }
    // Patients are found and appended through a cursor of the run's own, so the window's
    // patients keep their row, order, filter and search (the next IdPaciente of an append sees
    // the whole table whatever they are).
    return openOwnCursor(m_patients, m_tables.tbPacientes, setUpPacientes, error)
        && openOwnCursor(m_exams, m_tables.tbExames, setUpExames, error)
        && openOwnCursor(m_stretches, m_tables.tbTrechos, setUpTrechos, error);
}

bool Sync::run(int argument, QString *error)
{
    const QString place = fallbackPlace();
    if (!QFileInfo(place).isDir())
        return true;
    const QList<fs::Entry> entries = fs::listEntries(place, QStringLiteral("*"));
    if (!prepareTables(argument, error))
        return false;
    if (!PacientesTableExists(m_tables.tbPacientes))
        return true;
    for (const fs::Entry &entry : entries) {
        // A plain file or a link lying in the fallback store is nobody's exam: it stays.
        if (entry.type != fs::EntryType::Folder)
            continue;
        switch (folder(entry.name, error)) {
        case Step::Done:
            break;
        case Step::EndRun:
            return true;
        case Step::Failed:
            return false;
        }
    }
    return true;
}

std::optional<QString> Sync::firstFile(const char *mask) const
{
    for (const fs::Entry &entry : fs::listEntries(m_source, QString::fromLatin1(mask))) {
        if (entry.type == fs::EntryType::File && !fs::isTemporaryFileName(entry.name))
            return entry.name;
    }
    return std::nullopt;
}

void Sync::removeSource(const QString &path) const
{
    // Left behind, it is taken again by the next run, which then finds it stored.
    if (!QFile::remove(path))
        qWarning("%s: not deleted from the fallback store", qUtf8Printable(path));
}

Step Sync::folder(const QString &name, QString *error)
{
    const auto source = fs::checkedJoin(fallbackPlace(), name);
    const auto target = fs::checkedJoin(examStorePlace(), name);
    if (!source || !target)
        return Step::Done;
    m_name = QFileInfo(*target).fileName();
    m_source = *source;
    m_target = *target;
    // What a stopped copy of these files left in the exam store goes before they are copied,
    // whatever its age: each copy writes a temporary of its own, and one a kill left would keep
    // the exam's folder for good.
    QStringList copied = recordingCopyOrder();
    for (const fs::Entry &entry : fs::listEntries(m_source, QStringLiteral("*"))) {
        if (entry.type == fs::EntryType::File && !fs::isTemporaryFileName(entry.name))
            copied << entry.name;
    }
    if (QFileInfo(m_target).isDir())
        (void)removeTemporariesOf(m_target, copied);

    for (const fs::Entry &entry : fs::listEntries(m_source, QStringLiteral("*.TEP"))) {
        if (entry.type != fs::EntryType::File || fs::isTemporaryFileName(entry.name))
            continue;
        const Step step = stretch(entry.name, error);
        if (step != Step::Done)
            return step;
    }
    freeReport();
    if (const Step step = report(error); step != Step::Done)
        return step;
    if (const Step step = recording(error); step != Step::Done)
        return step;
    QDir().rmdir(m_source); // only an empty sub-folder goes; the rest waits for the next run
    return Step::Done;
}

bool Sync::appendExamRow(qint32 patient, const QString &dirGrava, QString *error)
{
    if (!m_exams.append())
        return cursorFailed(m_exams, error);
    QString why;
    if (!setExamRowColumns(m_exams, ExamHeader, true, patient, &why)
        || (!dirGrava.isEmpty() && !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), dirGrava))
        || !m_exams.post()) {
        if (why.isEmpty())
            return cursorFailed(m_exams, error);
        m_exams.cancel();
        return setError(error, why);
    }
    return true;
}

// What was logged of each report kept in the fallback store for its person, in this run of
// the program: the persons and the file's size and time. The same report is logged once.
QHash<QString, QString> &loggedUnnamedReports()
{
    static QHash<QString, QString> reports;
    return reports;
}

QString personText(const QByteArray &name, const QByteArray &birthDate)
{
    return QStringLiteral("%1 (%2)").arg(platform::bytes::fromCp1252(syncView(name)),
                                         birthDate.isEmpty() ? QStringLiteral("sem data")
                                                             : QString::fromLatin1(birthDate));
}

void Sync::logUnnamedReport(const QString &source, const FallbackReport &record,
                            const ExamPerson &exam)
{
    const QString line
        = QStringLiteral("%1: laudo de %2 para o exame \"%3\", que \u00e9 de %4; deixado em %5")
              .arg(source, personText(record.patientName, record.birthDate),
                   platform::bytes::fromCp1252(syncView(exam.idExame)),
                   personText(exam.name, exam.birthDate), fallbackPlace());
    const QFileInfo info(source);
    const QString signature = line + u'\n' + QString::number(info.size()) + u' '
        + QString::number(info.lastModified().toMSecsSinceEpoch());
    const QString key = source.toCaseFolded();
    if (loggedUnnamedReports().value(key) == signature)
        return;
    loggedUnnamedReports().insert(key, signature);
    if (!fs::appendLog(QString::fromLatin1(NetworkFailureLog), platform::bytes::toCp1252(line)))
        qWarning("%s not written: %s", NetworkFailureLog, qPrintable(line));
}

Step Sync::stretch(const QString &fileName, QString *error)
{
    const QString source = fs::joinPath(m_source, fileName);
    // Read before anything moves: a file shorter than tag and header stays where it is.
    TExamHeader header {};
    QString why;
    if (!readStretchHeader(source, header, nullptr, &why)) {
        qWarning("%s; left in the fallback store", qUtf8Printable(why));
        return Step::Done;
    }
    (void)fs::makeFolder(m_target, nullptr); // one level: a missing store fails the copy
    const QString stored = target(fileName);
    const bool existed = QFileInfo::exists(stored);
    fs::clearLastFailure();
    if (!fs::copyFile(source, stored, &why, fs::SourceLinks::Refuse))
        return copyFailed(source, why);

    ExamHeader = header;
    const auto patient
        = FindOrAddPatient(m_patients, ExamHeader, PatientLookup::NameAndBirthDate, error);
    if (!patient)
        return Step::Failed;
    const QString arquivo = m_name + u'\\' + QFileInfo(stored).fileName();
    if (patient->found) {
        CurrentPatientId = patient->idPaciente;
        ExamHeader.IdPaciente = patient->idPaciente;
        if (error)
            error->clear();
        const bool examRow = locateExamRow(m_exams, ExamHeader, patient->idPaciente, error);
        if (!examRow && error && !error->isEmpty())
            return Step::Failed;
        if (examRow && existed) {
            // A stretch stored before and saved again: its row takes the new measurements; a
            // row of that title no longer there is appended, and no other row is touched.
            bool stretchRow = locateStretchRow(m_stretches, ExamHeader, error);
            if (!stretchRow && error && !error->isEmpty())
                return Step::Failed;
            // The row of the title may be another file's (two stretches of one title): this
            // file then gets a row of its own.
            stretchRow = stretchRow
                && m_stretches.fieldText(QStringLiteral("Arquivo"))
                        .section(u'\\', -1)
                        .compare(QFileInfo(stored).fileName(), Qt::CaseInsensitive)
                    == 0;
            if (stretchRow) {
                if (!m_stretches.edit() || !setStretchMeasurements(m_stretches, ExamHeader, error)
                    || !m_stretches.post())
                    return failedOn(m_stretches, error);
            } else if (!appendStretchRow(m_stretches, ExamHeader, arquivo, error)) {
                return Step::Failed;
            }
        } else if ((!examRow && !appendExamRow(patient->idPaciente, QString(), error))
                   || !appendStretchRow(m_stretches, ExamHeader, arquivo, error)) {
            return Step::Failed;
        }
    } else if (!appendExamRow(patient->idPaciente, QString(), error)
               || !appendStretchRow(m_stretches, ExamHeader, arquivo, error)) {
        return Step::Failed;
    }
    removeSource(source);
    return Step::Done;
}

void Sync::freeReport()
{
    const auto name = firstFile("*.RTF");
    if (!name)
        return;
    const QString source = fs::joinPath(m_source, *name);
    (void)fs::makeFolder(m_target, nullptr);
    QString why;
    if (fs::copyFile(source, target(*name), &why, fs::SourceLinks::Refuse))
        removeSource(source);
    else
        qWarning("%s; left in the fallback store", qUtf8Printable(why));
}

Step Sync::report(QString *error)
{
    const auto name = firstFile("*.REP");
    if (!name || !m_readReport)
        return Step::Done;
    const QString source = fs::joinPath(m_source, *name);
    // Read before anything moves: a file shorter than a record stays where it is.
    QString why;
    const auto record = m_readReport(source, &why);
    if (!record) {
        qWarning("%s; left in the fallback store", qUtf8Printable(why));
        return Step::Done;
    }
    QByteArray idExame = record->idExame;
    if (idExame.isEmpty()) {
        // An older station's record without its key: the key of its folder.
        idExame = platform::bytes::toCp1252(ExamFolderKey(m_name));
    }
    // Whose exam the record is, decided before anything moves, by the rule of every received
    // thing: the key's row whose exam's person (as the folder's headers name it), whose patient
    // (as the table names it now) or a person the exam was sent as before a rewrite of its
    // headers here the record names exactly. A record of none of them stays in the fallback
    // store, logged once.
    const auto owner
        = receivedOwner(m_exams, m_patients, {idExame, record->patientName, record->birthDate},
                        {m_source, m_target}, error);
    if (!owner)
        return Step::Failed;
    if (owner->outcome == ReportOwner::Outcome::Unnamed) {
        logUnnamedReport(source, *record, owner->exam);
        return Step::Done;
    }
    loggedUnnamedReports().remove(source.toCaseFolded());
    (void)fs::makeFolder(m_target, nullptr);
    if (!fs::copyFile(source, target(*name), &why, fs::SourceLinks::Refuse)) {
        qWarning("%s; left in the fallback store", qUtf8Printable(why));
        return Step::Done;
    }

    const TExamHeader key = keyHeader(idExame);
    if (error)
        error->clear();
    const bool examRow = owner->outcome == ReportOwner::Outcome::Exam
        && locateExamRow(m_exams, key, owner->patient, error);
    if (!examRow && error && !error->isEmpty())
        return Step::Failed;
    if (examRow) {
        TExamHeader implant {};
        platform::bytes::setField(implant.ImplantDate, syncView(record->implantDate));
        const std::pair<const char *, const QString *> columns[] = {
            {"EXAME_N", &record->examNumber},      {"INDICACAO", &record->referrer},
            {"IDADE_ANOS", &record->ageYears},     {"IDAD_MESES", &record->ageMonths},
            {"PESO_KG", &record->weightKg},        {"PESO_GRAMA", &record->weightGrams},
            {"ESTATURA", &record->height},         {"MARCAPASSO", &record->pacemaker},
            {"TIPO_MARC", &record->pacemakerType}, {"RESPONSAV", &record->responsible},
            {"CONCLUSOES", &record->conclusions},
        };
        if (!m_exams.edit())
            return failedOn(m_exams, error);
        for (const auto &[column, value] : columns) {
            if (!m_exams.setFieldText(QString::fromLatin1(column), *value))
                return failedOn(m_exams, error);
        }
        const QString implantDate = slashedShortDate(implant.ImplantDate);
        if ((!implantDate.isEmpty()
             && !m_exams.setFieldText(QStringLiteral("DATA_IMPL"), implantDate))
            || !m_exams.post())
            return failedOn(m_exams, error);
    }
    removeSource(source);
    return Step::Done;
}

Step Sync::recording(QString *error)
{
    const auto headerFile = fs::findExisting(m_source, QString::fromLatin1(RecordingHeaderFile));
    if (!headerFile)
        return Step::Done;
    QString why;
    const QFileInfo info(*headerFile);
    std::optional<QByteArray> bytes;
    if (!info.isSymLink() && info.isFile())
        bytes = fs::readWholeFile(*headerFile, &why);
    if (!bytes || bytes->size() < qsizetype(ExamHeaderSize)) {
        qWarning("%s: not a whole exam header; the recording is left in the fallback store",
                 qUtf8Printable(*headerFile));
        return Step::Done;
    }
    TExamHeader header;
    std::memcpy(&header, bytes->constData(), ExamHeaderSize);
    fs::clearLastFailure();
    if (!CopyRecordingFallbackToStore(m_name, m_hooks.networkProgress, &why))
        return copyFailed(m_source, why);

    ExamHeader = header;
    const auto patient
        = FindOrAddPatient(m_patients, ExamHeader, PatientLookup::NameAndBirthDate, error);
    if (!patient)
        return Step::Failed;
    if (patient->found)
        CurrentPatientId = patient->idPaciente;
    ExamHeader.IdPaciente = patient->idPaciente;
    if (error)
        error->clear();
    if (locateExamRow(m_exams, ExamHeader, patient->idPaciente, error)) {
        if (!m_exams.edit() || !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), m_name)
            || !m_exams.post())
            return failedOn(m_exams, error);
    } else if ((error && !error->isEmpty()) || !appendExamRow(patient->idPaciente, m_name, error)) {
        return Step::Failed;
    }
    DeleteFallbackRecordingDir(m_name);
    return Step::Done;
}

} // namespace

bool SyncFallbackExams(int argument, const StoreTables &tables, const WriterHooks &hooks,
                       const FallbackReportReader &readReport, QString *error, QString *notMoved)
{
    QString why;
    Sync sync(tables, hooks, readReport);
    const bool done = sync.run(argument, &why);
    if (notMoved)
        *notMoved = sync.notMoved();
    if (done)
        return true;
    return setError(error, why);
}

} // namespace store
