#include "exchange/inbox_import.h"

#include "exchange/exchange_package.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/dbase_types.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/exam_header.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_lookup.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace exchange {

namespace fs = platform::fs;
using platform::dbase::Cursor;

namespace {

constexpr const char *BadSuffix = ".BAD";

template<std::size_t N>
QString text(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

template<std::size_t N>
bool isEmptyField(const char (&field)[N])
{
    return platform::bytes::fieldLength(field) == 0;
}

bool setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool cursorFailed(Cursor &cursor, QString *error)
{
    const QString why = cursor.lastError();
    cursor.cancel();
    return setError(error, why);
}

// One line of "FALHAREDE.LOG" for an entry left in the inbox.
void logRefusal(QStringList *refusals, const QString &line)
{
    if (refusals)
        *refusals << line;
    if (!fs::appendLog(QString::fromLatin1(store::NetworkFailureLog),
                       platform::bytes::toCp1252(line)))
        qWarning("%s not written: %s", store::NetworkFailureLog, qPrintable(line));
}

// A package, receipt or link that is not taken: it gets ".BAD" appended, so that no later run
// matches it again, and is logged once.
void setAside(const QString &path, const QString &why, QStringList *refusals)
{
    const QString target = path + QString::fromLatin1(BadSuffix);
    const bool renamed = !QFileInfo::exists(target) && !QFileInfo(target).isSymLink()
        && std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData())
            == 0;
    logRefusal(refusals,
               renamed ? QStringLiteral("%1: %2; renamed %3").arg(path, why, target)
                       : QStringLiteral("%1: %2; left as it is").arg(path, why));
}

// A six-digit date of a header the date column refuses is left out of the row (null).
template<std::size_t N>
void dropInvalidShortDate(char (&field)[N])
{
    const std::string value(platform::bytes::fieldView(field));
    if (!value.empty() && !IsValidShortDate(value.c_str()))
        std::memset(field, 0, N);
}

TExamHeader rowHeader(const TExamHeader &header)
{
    TExamHeader copy = header;
    dropInvalidShortDate(copy.ExamDate);
    dropInvalidShortDate(copy.ImplantDate);
    return copy;
}

QString headerFolderName(const TExamHeader &header)
{
    const QByteArray name = ExamFolderName(header);
    return platform::bytes::fromCp1252(
        std::string_view(name.constData(), std::size_t(name.size())));
}

TExamHeader keyHeader(std::string_view idExame)
{
    TExamHeader h {};
    platform::bytes::setField(h.IdExame, idExame);
    return h;
}

// The state of one exam's rows after its folder was registered.
struct TouchedRow
{
    QString idExame;
    qint32 patient = 0;
};

class FolderRegistration
{
public:
    FolderRegistration(const QString &name, const store::StoreTables &tables,
                       const store::WriterHooks &hooks, QStringList *refusals)
        : m_name(name)
        , m_tables(tables)
        , m_hooks(hooks)
        , m_refusals(refusals)
    { }

    bool run(QString *error);

private:
    bool openCursors(QString *error);
    bool stretches(QString *error);
    bool stretch(const fs::Entry &entry, QString *error);
    void freeReport();
    bool report(QString *error);
    bool recording(bool *found, QString *error);
    bool stateStep(QString *error);

    bool appendExamRow(const TExamHeader &header, qint32 patient, const QString &dirGrava,
                       QString *error);
    bool editExamRow(const TExamHeader &header, QString *error);
    bool appendStretchRow(const QString &fileName, QString *error);
    bool copyIn(const QString &fileName, QString *error) const;
    void removeInboxFile(const QString &path);
    void refuse(const QString &line) { logRefusal(m_refusals, line); }
    void touch(const QString &idExame, qint32 patient) { m_touched.push_back({idExame, patient}); }
    // Moves m_exams to the only row of idExame that has a patient; false with none or several.
    bool locateOnlyExamRow(const TExamHeader &key, QString *error);

    QString m_name;
    const store::StoreTables &m_tables;
    const store::WriterHooks &m_hooks;
    QStringList *m_refusals;
    QString m_inbox; // inbox\N
    QString m_store; // exam store\N
    bool m_folderExisted = false;
    bool m_emergency = false;
    Cursor m_exams;
    Cursor m_stretches;
    std::vector<TouchedRow> m_touched;
};

bool FolderRegistration::openCursors(QString *error)
{
    return store::openOwnCursor(m_exams, m_tables.tbExames, store::setUpExames, error)
        && store::openOwnCursor(m_stretches, m_tables.tbTrechos, store::setUpTrechos, error);
}

bool FolderRegistration::copyIn(const QString &fileName, QString *error) const
{
    return fs::copyFile(fs::joinPath(m_inbox, fileName), fs::joinPath(m_store, fileName), error,
                        fs::SourceLinks::Refuse);
}

void FolderRegistration::removeInboxFile(const QString &path)
{
    if (!QFile::remove(path))
        refuse(QStringLiteral("%1: could not be deleted from the inbox").arg(path));
}

bool FolderRegistration::appendExamRow(const TExamHeader &header, qint32 patient,
                                       const QString &dirGrava, QString *error)
{
    const TExamHeader row = rowHeader(header);
    if (!m_exams.append())
        return cursorFailed(m_exams, error);
    const bool external = ConfigRecord.TelemedMode == TelemedAskOutManualIn
        || ConfigRecord.TelemedMode == TelemedOnDemandOutManualIn;
    // The state and origin come with the state step; an exam of the manual modes is external.
    QString why;
    if (!store::setExamRowColumns(m_exams, row, true, patient, &why)
        || !(external ? m_exams.setFieldInt(QStringLiteral("ESTADO"), ExamExternal)
                      : m_exams.setNull(QStringLiteral("ESTADO")))
        || !m_exams.setNull(QStringLiteral("ORIGEM"))
        || (!dirGrava.isEmpty() && !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), dirGrava))
        || !m_exams.post()) {
        if (!why.isEmpty()) {
            m_exams.cancel();
            return setError(error, why);
        }
        return cursorFailed(m_exams, error);
    }
    return true;
}

bool FolderRegistration::editExamRow(const TExamHeader &header, QString *error)
{
    if (!m_exams.edit())
        return cursorFailed(m_exams, error);
    QString why;
    if (!store::setExamRowColumns(m_exams, rowHeader(header), false, 0, &why) || !m_exams.post()) {
        if (!why.isEmpty()) {
            m_exams.cancel();
            return setError(error, why);
        }
        return cursorFailed(m_exams, error);
    }
    return true;
}

bool FolderRegistration::appendStretchRow(const QString &fileName, QString *error)
{
    return store::appendStretchRow(m_stretches, ExamHeader, m_name + u'\\' + fileName, error);
}

bool FolderRegistration::locateOnlyExamRow(const TExamHeader &key, QString *error)
{
    if (!store::locateExamRow(m_exams, key, 0, error))
        return false;
    const qint32 patient = qint32(m_exams.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    int rows = 0;
    for (; !m_exams.eof(); m_exams.next())
        rows += m_exams.fieldInt(QStringLiteral("IdPaciente")).has_value();
    return rows == 1 && store::locateExamRow(m_exams, key, patient, error);
}

bool FolderRegistration::stretch(const fs::Entry &entry, QString *error)
{
    const QString path = fs::joinPath(m_inbox, entry.name);
    if (entry.type != fs::EntryType::File) {
        refuse(QStringLiteral("%1: not a regular file, not registered").arg(path));
        return true;
    }
    const bool stretchExisted = fs::findExisting(m_store, entry.name).has_value();

    // The whole header or nothing: a short file is left where it is.
    TExamHeader header {};
    QString why;
    if (!store::readStretchHeader(path, header, nullptr, &why)) {
        refuse(QStringLiteral("%1, not registered").arg(why));
        return true;
    }
    ExamHeader = header;
    if (!isEmptyField(ExamHeader.Responsible)) {
        ExamHeader.ReportConcluded = 1;
        if (!store::rewriteStretchHeader(path, ExamHeader, &why)) {
            refuse(QStringLiteral("%1, not registered").arg(why));
            return true;
        }
    }

    // The patient is known before anything is copied; a new one is appended after the copy.
    const auto found = store::FindPatient(m_tables.tbPacientes, ExamHeader,
                                          store::PatientLookup::NameAndBirthDate, error);
    if (!found)
        return false;
    if (*found != 0) {
        CurrentPatientId = *found;
        ExamHeader.IdPaciente = *found;
    }
    EnsureIdExame(ExamHeader, "-----");
    if (!isExamFolderName(headerFolderName(ExamHeader))) {
        refuse(QStringLiteral("%1: the exam key \"%2\" cannot name an exam folder, not registered")
                   .arg(path, text(ExamHeader.IdExame)));
        return true;
    }
    const QString idExame = text(ExamHeader.IdExame);

    if (error)
        error->clear();
    const bool examFound = *found != 0 && store::locateExamRow(m_exams, ExamHeader, *found, error);
    if (error && !error->isEmpty())
        return false;
    if (examFound) {
        touch(idExame, *found);
        // A centre keeps the stretches of an exam it has reported.
        if (ConfigRecord.ReportingCentre != 0 && !m_exams.isNull(QStringLiteral("RESPONSAV"))) {
            removeInboxFile(path);
            return true;
        }
        if (!copyIn(entry.name, error))
            return false;
        const bool rowFound = store::locateStretchRow(m_stretches, ExamHeader, error);
        if (!rowFound && error && !error->isEmpty())
            return false;
        if (stretchExisted && rowFound) {
            if (!m_stretches.edit()
                || !store::setStretchMeasurements(m_stretches, ExamHeader, error)
                || !m_stretches.post())
                return cursorFailed(m_stretches, error);
            if (!editExamRow(ExamHeader, error))
                return false;
        } else if (!editExamRow(ExamHeader, error) || !appendStretchRow(entry.name, error)) {
            return false;
        }
    } else if (*found != 0) {
        if (!copyIn(entry.name, error) || !appendExamRow(ExamHeader, *found, QString(), error)
            || !appendStretchRow(entry.name, error))
            return false;
        touch(idExame, *found);
    } else {
        if (!copyIn(entry.name, error))
            return false;
        const auto patient = store::FindOrAddPatient(m_tables.tbPacientes, ExamHeader,
                                                     store::PatientLookup::NameAndBirthDate, error,
                                                     m_hooks.patientFilterSwitchedOff, true);
        if (!patient || !appendExamRow(ExamHeader, patient->idPaciente, QString(), error)
            || !appendStretchRow(entry.name, error))
            return false;
        touch(idExame, patient->idPaciente);
    }
    removeInboxFile(path);
    return true;
}

bool FolderRegistration::stretches(QString *error)
{
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.TEP"))) {
        if (!stretch(entry, error))
            return false;
    }
    return true;
}

void FolderRegistration::freeReport()
{
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.RTF"))) {
        const QString path = fs::joinPath(m_inbox, entry.name);
        if (entry.type != fs::EntryType::File) {
            refuse(QStringLiteral("%1: not a regular file, not registered").arg(path));
            continue;
        }
        QString why;
        if (copyIn(entry.name, &why))
            removeInboxFile(path);
        else
            refuse(QStringLiteral("%1: not copied into the store: %2").arg(path, why));
        return; // only the first free report
    }
}

bool FolderRegistration::report(QString *error)
{
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.REP"))) {
        const QString path = fs::joinPath(m_inbox, entry.name);
        if (entry.type != fs::EntryType::File) {
            refuse(QStringLiteral("%1: not a regular file, not registered").arg(path));
            continue;
        }
        // The whole record or nothing: a short file is left where it is.
        QString why;
        auto bytes = fs::readWholeFile(path, &why);
        if (!bytes || bytes->size() < qsizetype(ReportRecordSize)) {
            refuse(bytes ? QStringLiteral("%1: %2 bytes, shorter than a report, not registered")
                               .arg(path)
                               .arg(bytes->size())
                         : QStringLiteral("%1, not registered").arg(why));
            return true;
        }
        TReportRecord record;
        std::memcpy(&record, bytes->constData(), ReportRecordSize);
        reports::sanitiseReportRecord(record);
        ReportRecord = record;
        if (!isEmptyField(ReportRecord.Responsible)) {
            ReportRecord.RemoteReport = 1;
            (*bytes)[qsizetype(offsetof(TReportRecord, RemoteReport))] = 1;
            if (!fs::atomicWriteFile(path, *bytes, &why)) {
                refuse(QStringLiteral("%1, not registered").arg(why));
                return true;
            }
        }

        const auto found = store::FindPatient(m_tables.tbPacientes,
                                              platform::bytes::fieldView(ReportRecord.PatientName),
                                              platform::bytes::fieldView(ReportRecord.BirthDate),
                                              store::PatientLookup::NameAndBirthDate, error);
        if (!found)
            return false;
        const TExamHeader key = keyHeader(platform::bytes::fieldView(ReportRecord.IdExame));
        if (error)
            error->clear();
        bool examFound = false;
        if (!isEmptyField(key.IdExame))
            examFound = *found != 0 ? store::locateExamRow(m_exams, key, *found, error)
                                    : locateOnlyExamRow(key, error);
        if (error && !error->isEmpty())
            return false;
        const bool dropped = !examFound
            || (ConfigRecord.ReportingCentre != 0 && !m_exams.isNull(QStringLiteral("RESPONSAV")))
            || isEmptyField(ReportRecord.Responsible);
        if (dropped) {
            removeInboxFile(path);
            return true;
        }
        const qint32 patient = qint32(m_exams.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
        if (!copyIn(entry.name, &why)) {
            refuse(QStringLiteral("%1: not copied into the store: %2").arg(path, why));
            return true;
        }
        TExamHeader fields = rowHeader([] {
            TExamHeader h {};
            platform::bytes::setField(h.ImplantDate,
                                      platform::bytes::fieldView(ReportRecord.ImplantDate));
            return h;
        }());
        const QString implantDate = store::slashedShortDate(fields.ImplantDate);
        struct Column
        {
            const char *name;
            QString value;
        };
        const Column columns[] = {
            {"EXAME_N", text(ReportRecord.ExamNumber)},
            {"INDICACAO", text(ReportRecord.Referrer)},
            {"IDADE_ANOS", text(ReportRecord.AgeYears)},
            {"IDAD_MESES", text(ReportRecord.AgeMonths)},
            {"PESO_KG", text(ReportRecord.WeightKg)},
            {"PESO_GRAMA", text(ReportRecord.WeightGrams)},
            {"ESTATURA", text(ReportRecord.Height)},
            {"MARCAPASSO", text(ReportRecord.Pacemaker)},
            {"TIPO_MARC", text(ReportRecord.PacemakerType)},
            {"RESPONSAV", text(ReportRecord.Responsible)},
            {"CONCLUSOES", text(ReportRecord.Conclusions)},
        };
        if (!m_exams.edit())
            return cursorFailed(m_exams, error);
        for (const Column &c : columns) {
            if (!m_exams.setFieldText(QString::fromLatin1(c.name), c.value))
                return cursorFailed(m_exams, error);
        }
        if ((!implantDate.isEmpty()
             && !m_exams.setFieldText(QStringLiteral("DATA_IMPL"), implantDate))
            || !m_exams.post())
            return cursorFailed(m_exams, error);
        touch(text(key.IdExame), patient);
        removeInboxFile(path);
        return true; // only the first report
    }
    return true;
}

bool FolderRegistration::recording(bool *found, QString *error)
{
    *found = false;
    const auto header = fs::findExisting(m_inbox, QString::fromLatin1(store::RecordingHeaderFile));
    if (!header)
        return true;
    *found = true;
    QString why;
    const QFileInfo info(*header);
    std::optional<QByteArray> bytes;
    if (info.isSymLink() || !info.isFile())
        why = QStringLiteral("%1: not a regular file").arg(*header);
    else
        bytes = fs::readWholeFile(*header, &why);
    if (bytes && bytes->size() < qsizetype(ExamHeaderSize))
        why = QStringLiteral("%1: %2 bytes, shorter than a header").arg(*header).arg(bytes->size());
    if (!why.isEmpty()) {
        refuse(QStringLiteral("%1, the recording is not registered").arg(why));
        return true;
    }
    std::memcpy(&ExamHeader, bytes->constData(), ExamHeaderSize);

    if (m_folderExisted
        && fs::findExisting(m_store, QString::fromLatin1(store::RecordingHeaderFile))) {
        // The store has this exam's recording already: the incoming one is discarded.
        store::DeleteInboxRecordingDir(m_name);
        const auto patient = store::FindPatient(m_tables.tbPacientes, ExamHeader,
                                                store::PatientLookup::NameAndBirthDate, error);
        if (!patient)
            return false;
        EnsureIdExame(ExamHeader, "-----");
        if (*patient != 0)
            touch(text(ExamHeader.IdExame), *patient);
        return true;
    }
    EnsureIdExame(ExamHeader, "-----");
    if (!isExamFolderName(headerFolderName(ExamHeader))) {
        refuse(QStringLiteral("%1: the exam key \"%2\" cannot name an exam folder, the recording "
                              "is not registered")
                   .arg(*header, text(ExamHeader.IdExame)));
        return true;
    }
    if (!store::MoveRecordingInboxToStore(m_name, error))
        return false;

    auto patient = store::FindPatient(m_tables.tbPacientes, ExamHeader,
                                      store::PatientLookup::NameAndBirthDate, error);
    if (!patient)
        return false;
    if (*patient != 0) {
        CurrentPatientId = *patient;
    } else {
        const auto added = store::FindOrAddPatient(m_tables.tbPacientes, ExamHeader,
                                                   store::PatientLookup::NameAndBirthDate, error,
                                                   m_hooks.patientFilterSwitchedOff, true);
        if (!added)
            return false;
        patient = added->idPaciente;
    }
    ExamHeader.IdPaciente = *patient;
    if (error)
        error->clear();
    if (store::locateExamRow(m_exams, ExamHeader, *patient, error)) {
        if (!m_exams.edit() || !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), m_name)
            || !m_exams.post())
            return cursorFailed(m_exams, error);
    } else if ((error && !error->isEmpty())
               || !appendExamRow(ExamHeader, *patient, m_name, error)) {
        return false;
    }
    touch(text(ExamHeader.IdExame), *patient);
    return true;
}

bool FolderRegistration::stateStep(QString *error)
{
    if (isEmptyField(ExamHeader.IdExame) && !isEmptyField(ReportRecord.IdExame))
        platform::bytes::setField(ExamHeader.IdExame,
                                  platform::bytes::fieldView(ReportRecord.IdExame));
    const QString idExame = text(ExamHeader.IdExame);
    if (idExame.isEmpty())
        return true;
    const bool centre = ConfigRecord.ReportingCentre != 0;
    std::vector<qint32> done;
    for (const TouchedRow &row : m_touched) {
        if (row.idExame.compare(idExame, Qt::CaseInsensitive) != 0
            || std::find(done.begin(), done.end(), row.patient) != done.end())
            continue;
        done.push_back(row.patient);
        const TExamHeader key = keyHeader(platform::bytes::fieldView(ExamHeader.IdExame));
        if (error)
            error->clear();
        if (!store::locateExamRow(m_exams, key, row.patient, error)) {
            if (error && !error->isEmpty())
                return false;
            continue;
        }
        if (m_exams.fieldInt(QStringLiteral("ESTADO")) == std::optional<qint64>(ExamExternal))
            continue;
        qint64 state = centre && m_exams.isNull(QStringLiteral("RESPONSAV")) ? ExamAwaitingReport
                                                                             : ExamConcluded;
        if (m_emergency)
            state += ExamEmergencyBit;
        if (!m_exams.edit() || !m_exams.setFieldInt(QStringLiteral("ESTADO"), state)
            || !m_exams.setFieldText(QStringLiteral("ORIGEM"), store::Origem(idExame))
            || !m_exams.post())
            return cursorFailed(m_exams, error);
    }
    return true;
}

bool FolderRegistration::run(QString *error)
{
    std::memset(ExamHeader.IdExame, 0, sizeof ExamHeader.IdExame);
    std::memset(ReportRecord.IdExame, 0, sizeof ReportRecord.IdExame);
    const auto inbox
        = isExamFolderName(m_name) ? fs::checkedJoin(store::inboxPlace(), m_name) : std::nullopt;
    const auto store = inbox ? fs::checkedJoin(store::examStorePlace(), m_name) : std::nullopt;
    if (!inbox || !store)
        return setError(error, QStringLiteral("\"%1\" is not an exam folder name").arg(m_name));
    m_inbox = *inbox;
    m_store = *store;
    const QFileInfo inboxInfo(m_inbox);
    if (inboxInfo.isSymLink() || !inboxInfo.isDir())
        return setError(error, QStringLiteral("%1: not a folder").arg(m_inbox));

    // A. The exam's folder of the store.
    m_folderExisted = QFileInfo(m_store).isDir();
    if (!m_folderExisted && !fs::makeFolder(m_store, error))
        return false;
    if (!openCursors(error))
        return false;

    // B to D: stretches, the first free report, the first report.
    if (!stretches(error))
        return false;
    freeReport();
    if (!report(error))
        return false;

    // E. The emergency marker.
    if (const auto marker = fs::findExisting(m_inbox, QString::fromLatin1(EmergencyMarkerName))) {
        m_emergency = true;
        if (!QFile::remove(*marker))
            refuse(QStringLiteral("%1: could not be deleted from the inbox").arg(*marker));
    }

    // F. The recording.
    bool recordingFound = false;
    if (!recording(&recordingFound, error))
        return false;

    // G. The exam's state and origin.
    if (!stateStep(error))
        return false;

    // H. The emptied folder goes; one that still holds files stays.
    if (QFileInfo(m_inbox).isDir())
        QDir().rmdir(m_inbox);
    return true;
}

// Step 6.3: the tables open, the patients in key order, then the window's part.
bool prepareTables(const store::StoreTables &tables, const InboxImportHooks &hooks,
                   InboxImportResult &result)
{
    if (result.tablesPrepared)
        return true;
    result.tablesPrepared = true;
    if (!tables.tbPacientes.isOpen()) {
        for (Cursor *t : {&tables.tbPacientes, &tables.tbExames, &tables.tbTrechos}) {
            if (!t->isOpen() && !t->open()) {
                result.error = t->lastError();
                return false;
            }
        }
    }
    if (!tables.tbPacientes.setIndexFieldNames(QStringLiteral("IdPaciente"))) {
        result.error = tables.tbPacientes.lastError();
        return false;
    }
    if (hooks.prepareTables)
        hooks.prepareTables();
    return true;
}

// A receipt: every row of its IdExame, whatever patient, takes the receipt's state.
bool applyReceipt(const store::StoreTables &tables, const QString &idExame, QString *error)
{
    Cursor exams;
    if (!store::openOwnCursor(exams, tables.tbExames, store::setUpExames, error))
        return false;
    exams.setFilterCaseInsensitive(true);
    if (!exams.setFilter(QStringLiteral("IdExame = ") + platform::dbase::filterLiteral(idExame))
        || !exams.setFiltered(true) || !exams.first())
        return setError(error, exams.lastError());
    const bool centre = ConfigRecord.ReportingCentre != 0;
    for (; !exams.isEmpty() && !exams.eof(); exams.next()) {
        const qint64 state = centre || !exams.isNull(QStringLiteral("RESPONSAV"))
            ? ExamConcluded
            : ExamAwaitingReport;
        if (!exams.edit() || !exams.setFieldInt(QStringLiteral("ESTADO"), state) || !exams.post())
            return cursorFailed(exams, error);
    }
    return true;
}

} // namespace

bool RegisterInboxFolder(const QString &folderName, const store::StoreTables &tables,
                         const store::WriterHooks &hooks, QString *error, QStringList *refusals)
{
    QString why;
    FolderRegistration registration(folderName, tables, hooks, refusals);
    if (registration.run(&why))
        return true;
    return setError(error,
                    why.isEmpty() ? QStringLiteral("%1: not registered").arg(folderName) : why);
}

InboxImportResult ImportInbox(const store::StoreTables &tables, const InboxImportHooks &hooks)
{
    InboxImportResult result;
    const QString inbox = store::inboxPlace();
    QStringList *refusals = &result.refusals;

    // Packages, emergency ones first. A folder of such a name is looked at with the folders.
    for (const bool emergency : {true, false}) {
        const QString mask = QString::fromLatin1(emergency ? ExchangePackage::EmergencyMask
                                                           : ExchangePackage::OrdinaryMask);
        for (const fs::Entry &entry : fs::listEntries(inbox, mask)) {
            const QString path = fs::joinPath(inbox, entry.name);
            if (entry.type == fs::EntryType::Folder)
                continue;
            if (entry.type != fs::EntryType::File) {
                setAside(path, QStringLiteral("not a regular file"), refusals);
                continue;
            }
            if (emergency)
                result.emergencySeen = true;
            QString why;
            if (!UnpackExchangePackage(path, emergency, &why))
                setAside(path, why, refusals);
        }
    }

    // Folders marked complete.
    const QList<fs::Entry> entries = fs::listEntries(inbox, QStringLiteral("*"));
    if (!entries.isEmpty() && store::PacientesTableExists(tables.tbPacientes)) {
        for (const fs::Entry &entry : entries) {
            const QString path = fs::joinPath(inbox, entry.name);
            if (entry.type == fs::EntryType::Link) {
                // Never followed into: a link to a complete folder is set aside.
                const QFileInfo target(path);
                if (!entry.name.endsWith(QString::fromLatin1(BadSuffix), Qt::CaseInsensitive)
                    && target.isDir() && fs::findExisting(path, QString::fromLatin1(OkMarkerName)))
                    setAside(path, QStringLiteral("a link, not a folder"), refusals);
                continue;
            }
            if (entry.type != fs::EntryType::Folder)
                continue;
            const auto marker = fs::findExisting(path, QString::fromLatin1(OkMarkerName));
            if (!marker)
                continue; // not complete yet
            if (!QFile::remove(*marker)) {
                logRefusal(refusals,
                           QStringLiteral("%1: could not be deleted, the folder is not registered")
                               .arg(*marker));
                continue;
            }
            if (!isExamFolderName(entry.name)) {
                logRefusal(refusals,
                           QStringLiteral("%1: not an exam folder name, not registered").arg(path));
                continue;
            }
            if (!prepareTables(tables, hooks, result)) {
                result.failed = true;
                result.failedFolder = entry.name;
                logRefusal(refusals,
                           QStringLiteral("Exame %1 n\u00e3o inclu\u00eddo: %2")
                               .arg(entry.name, result.error));
                return result;
            }
            QString why;
            if (!RegisterInboxFolder(entry.name, tables, hooks.writer, &why, refusals)) {
                result.failed = true;
                result.failedFolder = entry.name;
                result.error = why;
                logRefusal(
                    refusals,
                    QStringLiteral("Exame %1 n\u00e3o inclu\u00eddo: %2").arg(entry.name, why));
                return result;
            }
            ++result.foldersTaken;
        }
    }

    // Receipts.
    for (const fs::Entry &entry : fs::listEntries(inbox, QString::fromLatin1(ReceiptMask))) {
        const QString path = fs::joinPath(inbox, entry.name);
        if (entry.type == fs::EntryType::Folder)
            continue;
        if (entry.type != fs::EntryType::File) {
            setAside(path, QStringLiteral("not a regular file"), refusals);
            continue;
        }
        if (!prepareTables(tables, hooks, result)) {
            result.failed = true;
            logRefusal(refusals, QStringLiteral("%1: not applied: %2").arg(path, result.error));
            return result;
        }
        if (!QFile::remove(path)) {
            logRefusal(refusals, QStringLiteral("%1: could not be deleted, not applied").arg(path));
            continue;
        }
        QString why;
        if (!applyReceipt(tables, receiptIdExame(entry.name), &why))
            logRefusal(refusals, QStringLiteral("%1: not applied: %2").arg(path, why));
    }
    return result;
}

} // namespace exchange
