#include "exchange/inbox_import.h"

#include "acquisition/recording_append.h"
#include "acquisition/recording_folder.h"
#include "exchange/exchange_package.h"
#include "platform/archive/archive.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/dbase_types.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/fs/file_claim.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "platform/fs/write_seam.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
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
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace exchange {

namespace fs = platform::fs;
using platform::dbase::Cursor;

namespace {

constexpr const char *BadSuffix = ".BAD";

// An inbox folder its registration emptied of all but its markers, on its way out: a name no
// exam folder and no delivery has, which the next run removes.
constexpr const char *EmptiedPrefix = ".talmo-emptied-";

QString emptiedFolderName(const QString &folderName)
{
    return QString::fromLatin1(EmptiedPrefix) + folderName;
}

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

bool setImportError(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// A failure the platform recorded, worded in the language of the settings; its system text
// stays in the failure, for the log.
bool platformFailed(QString *error)
{
    return setImportError(error, lastFailureMessage());
}

// A step's error as the user reads it: one carrying the system's text of the failure the
// platform recorded is that failure worded in the language of the settings.
bool wordedFailure(QString *error)
{
    if (error)
        *error = wordedReason(*error);
    return false;
}

bool cursorFailed(Cursor &cursor, QString *error)
{
    const QString why = tableMessage(cursor);
    cursor.cancel();
    return setImportError(error, why);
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
               renamed ? QStringLiteral("%1: %2; renomeado %3").arg(path, why, target)
                       : QStringLiteral("%1: %2; deixado como est\u00e1").arg(path, why));
}

// Nothing stands at path any longer (another station took the entry since it was listed).
bool gone(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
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

// A person as the log names one: the name and, in brackets, the birth date or "sem data".
QString personText(const QString &name, const QString &birthDate)
{
    return QStringLiteral("%1 (%2)").arg(
        name, birthDate.isEmpty() ? ownTextIn(OwnTextId::NoDate, 0) : birthDate);
}

template<std::size_t N, std::size_t M>
QString personText(const char (&name)[N], const char (&birthDate)[M])
{
    return personText(text(name), text(birthDate));
}

// A Windows-1252 text of the store's person records.
QString cp1252Text(const QByteArray &bytes)
{
    return platform::bytes::fromCp1252(
        std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The state of one exam's rows after its folder was registered.
struct TouchedRow
{
    QString idExame;
    qint32 patient = 0;
};

// Whether two regular files hold the same bytes.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 Piece = qint64(1) << 20;
    while (!fa.atEnd()) {
        const QByteArray pa = fa.read(Piece);
        if (pa.isEmpty() || pa != fb.read(Piece))
            return false;
    }
    return fb.atEnd();
}

// The recording header at path: a regular file of a header's size, never through a link.
std::optional<TExamHeader> readRecordingHeader(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != qint64(ExamHeaderSize))
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.read(qint64(ExamHeaderSize));
    if (bytes.size() != qsizetype(ExamHeaderSize))
        return std::nullopt;
    TExamHeader header;
    std::memcpy(&header, bytes.constData(), ExamHeaderSize);
    return header;
}

// The patient block of from (as a correction here writes it, with the age at the exam) in to.
void keepPatientBlock(TExamHeader &to, const TExamHeader &from)
{
    const auto copy = [](auto &target, const auto &source) {
        static_assert(sizeof target == sizeof source);
        std::memcpy(target, source, sizeof target);
    };
    copy(to.PatientName, from.PatientName);
    copy(to.BirthDate, from.BirthDate);
    copy(to.AgeYears, from.AgeYears);
    copy(to.RegistrationDate, from.RegistrationDate);
    copy(to.Ident1, from.Ident1);
    copy(to.Ident2, from.Ident2);
    copy(to.Ident3, from.Ident3);
    copy(to.Surname, from.Surname);
    copy(to.RG, from.RG);
    copy(to.CPF, from.CPF);
    copy(to.Sex, from.Sex);
    copy(to.MaritalStatus, from.MaritalStatus);
    copy(to.Profession, from.Profession);
    copy(to.Address, from.Address);
    copy(to.AddressComplement, from.AddressComplement);
    copy(to.District, from.District);
    copy(to.City, from.City);
    copy(to.State, from.State);
    copy(to.PostalCode, from.PostalCode);
    copy(to.HomePhone, from.HomePhone);
    copy(to.WorkPhone, from.WorkPhone);
    copy(to.Email, from.Email);
}

// Whether path holds a signed report record (its signer's field filled in).
bool signedReportFile(const QString &path)
{
    const auto bytes = fs::readSmallFile(path, qint64(ReportRecordSize));
    return bytes && bytes->size() == qsizetype(ReportRecordSize)
        && reports::reportBytesSigned(*bytes);
}

class FolderRegistration
{
public:
    FolderRegistration(const QString &name, const store::StoreTables &tables,
                       const store::WriterHooks &hooks, QStringList *lines)
        : m_name(name)
        , m_tables(tables)
        , m_hooks(hooks)
        , m_lines(lines)
    { }

    bool run(QString *error);
    /// The registration wrote a file or a row, or finished one that an earlier run began.
    bool registeredSomething() const { return (m_registered || m_resumed) && !m_examRemoved; }
    /// Another process is registering the folder: nothing was done.
    bool busy() const { return m_busy; }
    /// The folder was refused whole (its files name several persons, or its key is another
    /// person's): nothing was done and it stays complete in the inbox.
    bool refused() const { return m_refused; }

private:
    bool openCursors(QString *error);
    bool stretches(QString *error);
    bool stretch(const fs::Entry &entry, QString *error);
    void dropRemovedExam();
    bool freeReport(QString *error);
    bool report(QString *error);
    bool recording(bool *found, QString *error);
    bool stateStep(QString *error);
    // Whether a row of idExame names this folder's recording; nullopt on an engine failure.
    std::optional<bool> recordingNamed(const QString &idExame, QString *error);
    bool adoptStoredRecording(qint32 patient, QString *error);
    bool takeNote(QString *error);
    void recordingLeftovers();
    std::vector<TExamHeader> examHeaders() const;
    bool checkOnePerson(const std::vector<TExamHeader> &headers, QString *error);
    bool checkKeyOwner(const std::vector<TExamHeader> &headers, QString *error);
    bool checkReports(QString *error);
    std::optional<std::pair<QString, QString>> patientNameAndBirth(qint32 patient,
                                                                   QString *error) const;
    bool folderPatient(const TExamHeader &header, qint32 *patient, QString *error);
    bool addFolderPatient(const TExamHeader &header, qint32 *patient, QString *error);

    // A received file is taken only for the exam its folder names.
    bool namesFolderExam(const TExamHeader &header) const
    {
        return headerFolderName(header).compare(m_name, Qt::CaseInsensitive) == 0;
    }
    void takeFolderKey(TExamHeader &header) const;
    bool recordingSizesFit(const QString &headerPath);

    bool appendExamRow(const TExamHeader &header, qint32 patient, const QString &dirGrava,
                       QString *error);
    bool editExamRow(const TExamHeader &header, QString *error);
    bool appendStretchRow(const QString &fileName, QString *error);
    bool appendExamAndStretchRows(const QString &fileName, qint32 patient, QString *error);
    bool locateStretchRowOfFile(const QString &idExame, const QString &arquivo, QString *error);
    bool copyIn(const QString &fileName, QString *error);
    // The inbox files taken (or dropped) leave the inbox only once the whole folder is
    // registered, its state included, so that a run taking the folder again finds them all.
    void removeInboxFile(const QString &path) { m_taken << path; }
    void removeTakenFiles();
    bool registerFiles(QString *error);
    bool finish(bool emergency, QString *error);
    void endFailed();
    bool removeFilesOfRemovedExam(bool *removed, QString *error);
    bool removeStoreFilesNoRowNames(const QString &idExame, QStringList *left,
                                    QStringList *signedReports, QString *error);
    bool dropRemovedExamFolder(QString *error);
    void removeInboxFolder(bool emergency);
    void refuse(const QString &line) { *m_lines << line; }
    void touch(const QString &idExame, qint32 patient) { m_touched.push_back({idExame, patient}); }
    // A row of the exam this run found or wrote is gone (removed meanwhile at another station):
    // the folder fails and stays complete, so the next run registers the exam whole.
    bool rowVanished(const QString &idExame, QString *error) const;

    QString m_name;
    const store::StoreTables &m_tables;
    const store::WriterHooks &m_hooks;
    QStringList *m_lines; // the lines to log for entries left behind
    QString m_inbox; // inbox\N
    QString m_store; // exam store\N
    bool m_folderExisted = false;
    store::RegistrationNote m_note; // in the store folder while the registration runs
    store::RegistrationClaim m_claim; // held from before the first copy to the end
    bool m_resumed = false; // an earlier run's note was found: that run stopped midway
    bool m_registered = false;
    bool m_busy = false;
    bool m_refused = false;
    bool m_emergency = false;
    bool m_examRemoved = false; // removed at another station meanwhile: its files went at the end
    bool m_examGone = false; // found removed before a stretch row of it was written
    bool m_removalMarked = false; // the store folder holds a removal's mark beside the note
    QStringList m_taken;
    bool m_recordingTaken = false;
    // Own cursors: a patient is found and appended, and rows written, without moving the
    // window's cursors, their order, filter or search.
    Cursor m_patients;
    Cursor m_exams;
    Cursor m_stretches;
    std::vector<TouchedRow> m_touched;
    std::optional<TouchedRow> m_rowAtStart; // the exam's row that stood when the run began
    bool m_recordingNamedAtStart = false; // a row of the key named the folder's recording then
    // The folder's patient, resolved once and used by every step (0: not known yet).
    qint32 m_patient = 0;
    std::vector<TExamHeader> m_headers; // of the stretches and the recording, read first
    // Whose exam each received record of the folder's key is, judged before anything is written.
    struct ReportVerdict
    {
        QString name; // in the inbox folder
        bool exams = false; // the record is the exam's
        qint32 patient = 0; // the exam row's patient (0: the folder's, or the key has no row)
        store::ExamPerson exam; // the exam's person, as the record is told against
    };
    std::vector<ReportVerdict> m_reports;
    std::optional<QString> m_chosenReport; // the record the report step takes
    QStringList m_foreignLeft; // the log's lines of the records of others left in the inbox
};

bool FolderRegistration::openCursors(QString *error)
{
    return store::openOwnCursor(m_patients, m_tables.tbPacientes, store::setUpPacientes, error)
        && store::openOwnCursor(m_exams, m_tables.tbExames, store::setUpExames, error)
        && store::openOwnCursor(m_stretches, m_tables.tbTrechos, store::setUpTrechos, error);
}

bool FolderRegistration::copyIn(const QString &fileName, QString *error)
{
    if (!fs::copyFile(fs::joinPath(m_inbox, fileName), fs::joinPath(m_store, fileName), nullptr,
                      fs::SourceLinks::Refuse))
        return platformFailed(error);
    m_registered = true;
    return true;
}

void FolderRegistration::removeTakenFiles()
{
    for (const QString &path : std::as_const(m_taken)) {
        if (!fs::removeFile(path))
            refuse(QStringLiteral("%1: n\u00e3o p\u00f4de ser apagado da entrada").arg(path));
    }
    m_taken.clear();
    if (!m_recordingTaken)
        return;
    m_recordingTaken = false;
    // The header first: a stop after it leaves headerless files equal to the store's copies,
    // which the next run drops (recordingLeftovers); a stop before it leaves the whole recording,
    // which the next run copies again.
    QStringList order {QString::fromLatin1(store::RecordingHeaderFile)};
    for (const QString &name : store::recordingDeleteOrder()) {
        if (name != order.first())
            order << name;
    }
    for (const QString &name : std::as_const(order)) {
        const auto path = fs::findExisting(m_inbox, name);
        if (path && !fs::removeFile(*path))
            refuse(QStringLiteral("%1: n\u00e3o p\u00f4de ser apagado da entrada").arg(*path));
    }
}

bool FolderRegistration::rowVanished(const QString &idExame, QString *error) const
{
    if (std::none_of(m_touched.begin(), m_touched.end(), [&](const TouchedRow &row) {
            return row.idExame.compare(idExame, Qt::CaseInsensitive) == 0;
        }))
        return false;
    setImportError(error, ownReason(OwnTextId::ExamRemovedDuringImport, m_name));
    return true;
}

bool FolderRegistration::appendExamRow(const TExamHeader &header, qint32 patient,
                                       const QString &dirGrava, QString *error)
{
    const TExamHeader row = rowHeader(header);
    // The patient's row must stand while its exam row is added: a removal of the patient holds
    // the same lock for its whole run, so it either meets this row or this step meets its end.
    Cursor::WriteHold hold(m_tables.tbPacientes);
    if (!hold.held())
        return setImportError(error, failureMessage(hold.failure()));
    const auto stands = store::PatientRowStands(m_tables.tbPacientes, patient, error);
    if (!stands)
        return false;
    if (!*stands)
        return setImportError(error, ownReason(OwnTextId::PatientRemovedDuringImport, patient));
    if (!m_exams.append())
        return cursorFailed(m_exams, error);
    const bool external = ConfigRecord.TelemedMode == TelemedAskOutManualIn
        || ConfigRecord.TelemedMode == TelemedOnDemandOutManualIn;
    // The state comes with the state step; an exam of the manual modes is external. The origin
    // is the station part of the key whatever the state.
    QString why;
    if (!store::setExamRowColumns(m_exams, row, true, patient, &why)
        || !(external ? m_exams.setFieldInt(QStringLiteral("ESTADO"), ExamExternal)
                      : m_exams.setNull(QStringLiteral("ESTADO")))
        || !m_exams.setFieldText(QStringLiteral("ORIGEM"), store::Origem(text(row.IdExame)))
        || (!dirGrava.isEmpty() && !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), dirGrava))
        || !m_exams.post()) {
        if (!why.isEmpty()) {
            m_exams.cancel();
            return setImportError(error, why);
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
            return setImportError(error, why);
        }
        return cursorFailed(m_exams, error);
    }
    return true;
}

bool FolderRegistration::appendStretchRow(const QString &fileName, QString *error)
{
    return store::appendStretchRow(m_stretches, ExamHeader, m_name + u'\\' + fileName, error);
}

bool FolderRegistration::appendExamAndStretchRows(const QString &fileName, qint32 patient,
                                                  QString *error)
{
    // The new exam row and its first stretch row in one hold of the exams table (after the
    // patients', the lock order), so that no removal comes between them.
    const Cursor::WriteHold patients(m_patients);
    if (!patients.held())
        return setImportError(error, failureMessage(patients.failure()));
    const Cursor::WriteHold exams(m_exams);
    if (!exams.held())
        return setImportError(error, failureMessage(exams.failure()));
    if (!appendExamRow(ExamHeader, patient, QString(), error))
        return false;
    // A row of the file that outlived its exam row (removed at another station by an older
    // program) is taken again rather than doubled.
    const bool fileRowFound
        = locateStretchRowOfFile(text(ExamHeader.IdExame), m_name + u'\\' + fileName, error);
    if (!fileRowFound)
        return (!error || error->isEmpty()) && appendStretchRow(fileName, error);
    if (!m_stretches.edit() || !store::setStretchMeasurements(m_stretches, ExamHeader, error)
        || !m_stretches.post())
        return cursorFailed(m_stretches, error);
    return true;
}

bool FolderRegistration::locateStretchRowOfFile(const QString &idExame, const QString &arquivo,
                                                QString *error)
{
    if (error)
        error->clear();
    if (!m_stretches.setFiltered(false))
        return cursorFailed(m_stretches, error);
    const std::vector<int> rows
        = m_stretches.matchingRows(QStringLiteral("IdExame;Arquivo"), {idExame, arquivo}, true);
    if (rows.empty()) {
        if (!m_stretches.lastError().isEmpty())
            return cursorFailed(m_stretches, error);
        return false;
    }
    return m_stretches.moveToRow(rows.front()) || cursorFailed(m_stretches, error);
}

void FolderRegistration::takeFolderKey(TExamHeader &header) const
{
    if (!isEmptyField(header.IdExame))
        return;
    // The key this system builds from the date and time, when it names this folder; else the
    // folder's own key.
    EnsureIdExame(header, "-----");
    if (namesFolderExam(header))
        return;
    const QByteArray bytes = platform::bytes::toCp1252(ExamFolderKey(m_name));
    platform::bytes::setField(header.IdExame,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())), true);
}

bool FolderRegistration::stretch(const fs::Entry &entry, QString *error)
{
    const QString path = fs::joinPath(m_inbox, entry.name);
    if (entry.type != fs::EntryType::File) {
        refuse(QStringLiteral("%1: n\u00e3o \u00e9 um arquivo comum, n\u00e3o inclu\u00eddo")
                   .arg(path));
        return true;
    }
    const bool stretchExisted = fs::findExisting(m_store, entry.name).has_value();

    // The whole header or nothing: a short file, or one larger than any stretch, is left where
    // it is.
    if (const qint64 size = QFileInfo(path).size(); size > store::StretchFileSize) {
        refuse(
            QStringLiteral(
                "%1: %2 bytes, maior do que um arquivo de trecho pode ser, n\u00e3o inclu\u00eddo")
                .arg(path)
                .arg(size));
        return true;
    }
    TExamHeader header {};
    QString why;
    if (!store::readStretchHeader(path, header, nullptr, &why)) {
        refuse(QStringLiteral("%1, n\u00e3o inclu\u00eddo").arg(why));
        return true;
    }
    takeFolderKey(header);
    if (!namesFolderExam(header)) {
        refuse(QStringLiteral("%1: nomeia o exame \"%2\", n\u00e3o o exame de sua pasta, n\u00e3o "
                              "inclu\u00eddo")
                   .arg(path, text(header.IdExame)));
        return true;
    }
    ExamHeader = header;
    if (!isEmptyField(ExamHeader.Responsible)) {
        ExamHeader.ReportConcluded = 1;
        if (!store::rewriteStretchHeader(path, ExamHeader, &why)) {
            // A file of neither layout is refused; a write that failed (a full disk) fails the
            // folder, which a later run takes again.
            const qint64 size = QFileInfo(path).size();
            if (size == store::StretchFileSize || size == store::OldStretchFileSize)
                return setImportError(error, why);
            refuse(QStringLiteral("%1, n\u00e3o inclu\u00eddo").arg(why));
            return true;
        }
    }

    // The patient is known before anything is copied; a new one is appended after the copy.
    qint32 patientFound = 0;
    if (!folderPatient(ExamHeader, &patientFound, error))
        return false;
    const std::optional<qint32> found = patientFound;
    if (*found != 0) {
        CurrentPatientId = *found;
        ExamHeader.IdPaciente = *found;
    }
    const QString idExame = text(ExamHeader.IdExame);

    if (error)
        error->clear();
    const bool examFound = *found != 0 && LocateReceivedExamRow(m_exams, ExamHeader, *found, error);
    if (error && !error->isEmpty())
        return false;
    if (examFound) {
        touch(idExame, *found);
        // A centre keeps the stretches of an exam it has reported.
        if (ConfigRecord.ReportingCentre != 0 && !m_exams.isNull(QStringLiteral("RESPONSAV"))) {
            removeInboxFile(path);
            return true;
        }
        // A stretch the store holds keeps the person a correction here wrote into it: the
        // centre sends the exam back as it received it, with the person it was sent as.
        std::optional<TExamHeader> stored;
        if (const auto storedPath
            = stretchExisted ? fs::findExisting(m_store, entry.name) : std::nullopt) {
            TExamHeader storedHeader {};
            if (QFileInfo(*storedPath).size() <= store::StretchFileSize
                && store::readStretchHeader(*storedPath, storedHeader, nullptr, nullptr))
                stored = storedHeader;
        }
        if (!copyIn(entry.name, error))
            return false;
        if (stored && !store::SamePerson(*stored, ExamHeader)) {
            keepPatientBlock(ExamHeader, *stored);
            QString kept;
            if (!store::rewriteStretchHeader(fs::joinPath(m_store, entry.name), ExamHeader, &kept))
                return setImportError(error, kept);
        }
        // The exam row must stand while its stretch row is written: the exam removal holds the
        // same lock over its row deletions, so it either meets this row or this step meets the
        // exam row gone: the removal had the last word, and the registration ends here.
        const Cursor::WriteHold hold(m_exams);
        if (!hold.held())
            return setImportError(error, failureMessage(hold.failure()));
        if (!LocateReceivedExamRow(m_exams, ExamHeader, *found, error)) {
            if (error && !error->isEmpty())
                return false;
            dropRemovedExam();
            return true;
        }
        const QString arquivo = m_name + u'\\' + entry.name;
        bool rowFound = store::locateStretchRow(m_stretches, ExamHeader, error);
        if (!rowFound && error && !error->isEmpty())
            return false;
        // The row of the stretch's title may be another file's (an exam with two stretches of one
        // title): that one is not this file's row.
        rowFound = rowFound
            && m_stretches.fieldText(QStringLiteral("Arquivo"))
                    .section(u'\\', -1)
                    .compare(entry.name, Qt::CaseInsensitive)
                == 0;
        // A file already registered (a run that stopped after its row) gets no second row.
        bool fileRowFound = false;
        if (!(stretchExisted && rowFound)) {
            fileRowFound = locateStretchRowOfFile(idExame, arquivo, error);
            if (!fileRowFound && error && !error->isEmpty())
                return false;
        }
        if ((stretchExisted && rowFound) || fileRowFound) {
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
        if (rowVanished(idExame, error))
            return false;
        if (!copyIn(entry.name, error) || !appendExamAndStretchRows(entry.name, *found, error))
            return false;
        touch(idExame, *found);
    } else {
        qint32 patient = 0;
        if (!copyIn(entry.name, error) || !addFolderPatient(ExamHeader, &patient, error)
            || !appendExamAndStretchRows(entry.name, patient, error))
            return false;
        touch(idExame, patient);
    }
    removeInboxFile(path);
    return true;
}

bool FolderRegistration::stretches(QString *error)
{
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.TEP"))) {
        if (!stretch(entry, error))
            return false;
        if (m_examGone)
            break;
    }
    return true;
}

// The exam this registration found was removed at another station before its stretch row was
// written: what the inbox brought for it goes with it, and the end of the registration removes
// the exam's files as the removal would have.
void FolderRegistration::dropRemovedExam()
{
    m_examGone = true;
    const QString ok = QString::fromLatin1(OkMarkerName);
    const QString emergency = QString::fromLatin1(EmergencyMarkerName);
    const QStringList recording = store::recordingDeleteOrder();
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*"))) {
        if (entry.type != fs::EntryType::File || entry.name.compare(ok, Qt::CaseInsensitive) == 0
            || entry.name.compare(emergency, Qt::CaseInsensitive) == 0)
            continue;
        if (recording.contains(entry.name, Qt::CaseInsensitive))
            m_recordingTaken = true;
        else if (!m_taken.contains(fs::joinPath(m_inbox, entry.name)))
            removeInboxFile(fs::joinPath(m_inbox, entry.name));
    }
}

bool FolderRegistration::freeReport(QString *error)
{
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.RTF"))) {
        const QString path = fs::joinPath(m_inbox, entry.name);
        if (entry.type != fs::EntryType::File) {
            refuse(QStringLiteral("%1: n\u00e3o \u00e9 um arquivo comum, n\u00e3o inclu\u00eddo")
                       .arg(path));
            continue;
        }
        // No larger than the free-report window reads: a sparse file of gigabytes is refused
        // unread.
        const qint64 largest
            = LargestReceivedFileSize(entry.name).value_or(platform::archive::MaxEntrySize);
        if (const qint64 size = QFileInfo(path).size(); size > largest) {
            refuse(QStringLiteral(
                       "%1: %2 bytes, maior do que um arquivo do seu tipo pode ser (%3), n\u00e3o "
                       "inclu\u00eddo")
                       .arg(path)
                       .arg(size)
                       .arg(largest));
            return true;
        }
        // A copy that fails (a full disk) fails the folder, which a later run takes again.
        if (!copyIn(entry.name, error))
            return false;
        removeInboxFile(path);
        return true; // only the first free report
    }
    return true;
}

bool FolderRegistration::report(QString *error)
{
    // The record checkReports found the exam's (a record of another person is never taken);
    // without one, the first record, which is dropped.
    const std::optional<QString> &chosen = m_chosenReport;
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.REP"))) {
        const QString path = fs::joinPath(m_inbox, entry.name);
        if (entry.type != fs::EntryType::File) {
            refuse(QStringLiteral("%1: n\u00e3o \u00e9 um arquivo comum, n\u00e3o inclu\u00eddo")
                       .arg(path));
            continue;
        }
        // The record and nothing more: a shorter file, or a longer one, is left where it is.
        QString why;
        fs::SmallFileFault fault = fs::SmallFileFault::None;
        std::optional<QByteArray> bytes
            = fs::readSmallFile(path, qint64(ReportRecordSize), &fault, &why);
        if (fault == fs::SmallFileFault::TooLarge)
            why = QStringLiteral("%1: %2 bytes, maior do que um laudo")
                      .arg(path)
                      .arg(QFileInfo(path).size());
        if (bytes && bytes->size() < qsizetype(ReportRecordSize))
            why = QStringLiteral("%1: %2 bytes, menor do que um laudo")
                      .arg(path)
                      .arg(bytes->size());
        if (!why.isEmpty()) {
            refuse(QStringLiteral("%1, n\u00e3o inclu\u00eddo").arg(why));
            return true;
        }
        TReportRecord record;
        std::memcpy(&record, bytes->constData(), ReportRecordSize);
        reports::sanitiseReportRecord(record);
        const TExamHeader key = keyHeader(platform::bytes::fieldView(record.IdExame));
        if (!isEmptyField(key.IdExame) && !namesFolderExam(key)) {
            refuse(
                QStringLiteral("%1: nomeia o exame \"%2\", n\u00e3o o exame de sua pasta, n\u00e3o "
                               "inclu\u00eddo")
                    .arg(path, text(key.IdExame)));
            return true;
        }
        const auto verdict
            = std::find_if(m_reports.begin(), m_reports.end(),
                           [&](const ReportVerdict &v) { return v.name == entry.name; });
        const bool anothers = verdict != m_reports.end() && !verdict->exams;
        if (anothers && isEmptyField(record.Responsible)) {
            // An unsigned record of another person: no report of this exam.
            refuse(QStringLiteral("%1: laudo de %2 para o exame \"%3\", que \u00e9 de %4; "
                                  "descartado")
                       .arg(path, personText(record.PatientName, record.BirthDate),
                            cp1252Text(verdict->exam.idExame),
                            personText(cp1252Text(verdict->exam.name),
                                       QString::fromLatin1(verdict->exam.birthDate))));
            removeInboxFile(path);
            continue;
        }
        if ((chosen && entry.name != *chosen) || anothers)
            continue; // a record of the exam's key, not the one taken: it stays
        ReportRecord = record;
        if (!isEmptyField(ReportRecord.Responsible)) {
            ReportRecord.RemoteReport = 1;
            (*bytes)[qsizetype(offsetof(TReportRecord, RemoteReport))] = 1;
            if (!fs::atomicWriteFile(path, *bytes, nullptr))
                return platformFailed(error); // a full disk: a later run takes the folder again
        }

        // The row of the exam whose person the record names (checkReports): of the folder's
        // patient when it brought stretches or a recording.
        const qint32 owner = verdict == m_reports.end() || !verdict->exams ? 0
            : verdict->patient != 0                                        ? verdict->patient
                                                                           : m_patient;
        if (error)
            error->clear();
        const bool examFound = owner != 0 && !isEmptyField(key.IdExame)
            && store::locateExamRow(m_exams, key, owner, error);
        if (error && !error->isEmpty())
            return false;
        const bool dropped = !examFound
            || (ConfigRecord.ReportingCentre != 0 && !m_exams.isNull(QStringLiteral("RESPONSAV")))
            || isEmptyField(ReportRecord.Responsible);
        if (!examFound && rowVanished(text(key.IdExame), error))
            return false;
        if (dropped) {
            removeInboxFile(path);
            return true;
        }
        const qint32 patient = qint32(m_exams.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
        if (!copyIn(entry.name, error))
            return false;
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

// The recording's files within what their kinds hold: the four small files their records, each
// sample file the pages its blocks describe (at most the largest recording). Logs the first
// file that does not fit.
bool FolderRegistration::recordingSizesFit(const QString &headerPath)
{
    qint64 pages = 0;
    if (const auto blocks = fs::findExisting(m_inbox, QString::fromLatin1(RecordingBlocksFileName));
        blocks
        && QFileInfo(*blocks).size() == RecordingBlockCapacity * qint64(sizeof(TRecordingBlock))) {
        QFile f(*blocks);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes
                = f.read(RecordingBlockCapacity * qint64(sizeof(TRecordingBlock)));
            for (qsizetype at = 0; at + qsizetype(sizeof(TRecordingBlock)) <= bytes.size();
                 at += qsizetype(sizeof(TRecordingBlock))) {
                TRecordingBlock block;
                std::memcpy(&block, bytes.constData() + at, sizeof block);
                pages += std::max<qint64>(0, block.Pages.value());
            }
        }
    }
    for (const QString &name : store::recordingCopyOrder()) {
        const auto path = fs::findExisting(m_inbox, name);
        if (!path)
            continue;
        qint64 largest = LargestReceivedFileSize(name).value_or(platform::archive::MaxEntrySize);
        if (name.endsWith(QLatin1String(".AMS"), Qt::CaseInsensitive) && pages > 0)
            largest = std::min(largest, pages * RecordingPageBytes);
        if (const qint64 size = QFileInfo(*path).size(); size > largest) {
            refuse(
                QStringLiteral("%1: %2 bytes, maior do que um arquivo do seu tipo pode ser (%3), a "
                               "grava\u00e7\u00e3o de %4 n\u00e3o foi inclu\u00edda")
                    .arg(*path)
                    .arg(size)
                    .arg(largest)
                    .arg(headerPath));
            return false;
        }
    }
    return true;
}

bool FolderRegistration::recording(bool *found, QString *error)
{
    *found = false;
    const QString headerName = QString::fromLatin1(store::RecordingHeaderFile);
    const auto header = fs::findExisting(m_inbox, headerName);
    if (!header) {
        recordingLeftovers();
        return true;
    }
    *found = true;
    // The header and nothing more.
    QString why;
    const QFileInfo info(*header);
    QByteArray bytes;
    if (info.isSymLink() || !info.isFile()) {
        why = QStringLiteral("%1: n\u00e3o \u00e9 um arquivo comum").arg(*header);
    } else if (info.size() > qint64(ExamHeaderSize)) {
        why = QStringLiteral("%1: %2 bytes, maior do que um cabe\u00e7alho")
                  .arg(*header)
                  .arg(info.size());
    } else {
        QFile f(*header);
        if (!f.open(QIODevice::ReadOnly))
            why = QStringLiteral("%1: %2").arg(*header, f.errorString());
        else
            bytes = f.read(qint64(ExamHeaderSize));
        if (why.isEmpty() && bytes.size() < qsizetype(ExamHeaderSize))
            why = QStringLiteral("%1: %2 bytes, menor do que um cabe\u00e7alho")
                      .arg(*header)
                      .arg(bytes.size());
    }
    if (!why.isEmpty()) {
        refuse(QStringLiteral("%1, a grava\u00e7\u00e3o n\u00e3o foi inclu\u00edda").arg(why));
        return true;
    }
    if (!recordingSizesFit(*header))
        return true;
    TExamHeader keyed;
    std::memcpy(&keyed, bytes.constData(), ExamHeaderSize);
    takeFolderKey(keyed);
    if (!namesFolderExam(keyed)) {
        refuse(QStringLiteral("%1: nomeia o exame \"%2\", n\u00e3o o exame de sua pasta, a "
                              "grava\u00e7\u00e3o n\u00e3o foi inclu\u00edda")
                   .arg(*header, text(keyed.IdExame)));
        return true;
    }
    ExamHeader = keyed;

    // A recording is taken only into a folder that held none before this registration began (a
    // run that stopped midway left its note telling so); one the store holds already stays as it
    // is, and the incoming one is dropped. But one that a row named when this registration began
    // and none names now is a removed exam's, which its removal left to this registration (the
    // note named the incoming recording): it goes, header first, and the incoming one takes its
    // place.
    bool held = m_note.heldRecording && fs::findExisting(m_store, headerName);
    const auto named = held ? recordingNamed(text(ExamHeader.IdExame), error) : false;
    if (!named)
        return false;
    if (held && !*named && m_recordingNamedAtStart) {
        for (const QString &name : store::recordingDeleteOrder()) {
            const auto path = fs::findExisting(m_store, name);
            if (path && !fs::removeFile(*path))
                return platformFailed(error);
        }
        held = false;
    }
    if (held) {
        m_recordingTaken = true;
        qint32 patient = 0;
        if (!folderPatient(ExamHeader, &patient, error))
            return false;
        if (patient == 0)
            return true;
        touch(text(ExamHeader.IdExame), patient);
        return *named || adoptStoredRecording(patient, error);
    }
    if (!store::CopyRecordingInboxToStore(m_name, error))
        return false;
    m_registered = true;

    std::optional<qint32> patient = 0;
    if (!folderPatient(ExamHeader, &*patient, error))
        return false;
    if (*patient != 0)
        CurrentPatientId = *patient;
    else if (!addFolderPatient(ExamHeader, &*patient, error))
        return false;
    ExamHeader.IdPaciente = *patient;
    if (error)
        error->clear();
    if (LocateReceivedExamRow(m_exams, ExamHeader, *patient, error)) {
        if (!m_exams.edit() || !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), m_name)
            || !m_exams.post())
            return cursorFailed(m_exams, error);
    } else if ((error && !error->isEmpty()) || rowVanished(text(ExamHeader.IdExame), error)
               || !appendExamRow(ExamHeader, *patient, m_name, error)) {
        return false;
    }
    touch(text(ExamHeader.IdExame), *patient);
    m_recordingTaken = true; // its inbox files go once the folder is registered
    return true;
}

// The store's recording that stays while no row names it (a registration stopped after a removal
// left it the folder, or the tables were made again without it): the exam's row names it, as
// "Reconstruir Listas" would, when its header names the folder's exam and person. Otherwise, or
// with no row of the exam, nothing changes.
bool FolderRegistration::adoptStoredRecording(qint32 patient, QString *error)
{
    const auto path = fs::findExisting(m_store, QString::fromLatin1(store::RecordingHeaderFile));
    auto stored = path ? readRecordingHeader(*path) : std::nullopt;
    if (!stored)
        return true;
    takeFolderKey(*stored);
    if (!namesFolderExam(*stored) || !store::SamePerson(*stored, ExamHeader))
        return true;
    if (error)
        error->clear();
    if (!LocateReceivedExamRow(m_exams, ExamHeader, patient, error))
        return !error || error->isEmpty();
    if (!m_exams.edit() || !m_exams.setFieldText(QStringLiteral("DIRGRAVA"), m_name)
        || !m_exams.post())
        return cursorFailed(m_exams, error);
    return true;
}

std::optional<bool> FolderRegistration::recordingNamed(const QString &idExame, QString *error)
{
    const std::vector<int> rows = m_exams.matchingRows(QStringLiteral("IdExame"), {idExame}, true);
    if (rows.empty() && !m_exams.lastError().isEmpty()) {
        setImportError(error, tableMessage(m_exams));
        return std::nullopt;
    }
    for (const int row : rows) {
        if (!m_exams.moveToRow(row)) {
            setImportError(error, tableMessage(m_exams));
            return std::nullopt;
        }
        if (m_exams.fieldText(QStringLiteral("DIRGRAVA")).compare(m_name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
            return !rowVanished(row.idExame, error);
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
        m_registered = true;
    }
    return true;
}

// Recording files of a folder without its header: what a run killed while it deleted the
// recording from the inbox left there (the header goes before the marks, texts and blocks).
// Those equal to the store's copies go with the folder; others stay, logged.
void FolderRegistration::recordingLeftovers()
{
    // A stopped run that dropped a received recording (the store held one before it began, and
    // keeps it) deleted the header first: the rest of the inbox's files are that drop's remains.
    const bool dropped = m_resumed && m_note.heldRecording
        && fs::findExisting(m_store, QString::fromLatin1(store::RecordingHeaderFile));
    for (const QString &name : store::recordingCopyOrder()) {
        const auto path = fs::findExisting(m_inbox, name);
        if (!path)
            continue;
        if (dropped && !QFileInfo(*path).isSymLink() && QFileInfo(*path).isFile()) {
            removeInboxFile(*path);
            continue;
        }
        const auto stored = fs::findExisting(m_store, name);
        const QFileInfo info(*path);
        if (!info.isSymLink() && info.isFile() && stored && !QFileInfo(*stored).isSymLink()
            && QFileInfo(*stored).isFile() && sameBytes(*path, *stored)) {
            removeInboxFile(*path);
            continue;
        }
        refuse(QStringLiteral("%1: arquivo de grava\u00e7\u00e3o sem o seu cabe\u00e7alho, "
                              "n\u00e3o inclu\u00eddo")
                   .arg(*path));
    }
}

// The patient of the folder's exam as the name-and-birth-date search finds it, once: every later
// step takes the same row. 0 when the search finds none.
bool FolderRegistration::folderPatient(const TExamHeader &header, qint32 *patient, QString *error)
{
    if (m_patient == 0) {
        const auto found = store::FindPatient(m_tables.tbPacientes, header,
                                              store::PatientLookup::NameAndBirthDate, error);
        if (!found)
            return false;
        m_patient = *found;
    }
    *patient = m_patient;
    return true;
}

// The folder's patient, appended when the search (made again under the patients table's lock)
// still finds none.
bool FolderRegistration::addFolderPatient(const TExamHeader &header, qint32 *patient,
                                          QString *error)
{
    if (m_patient == 0) {
        const auto added = store::FindOrAddPatient(m_patients, header,
                                                   store::PatientLookup::NameAndBirthDate, error);
        if (!added)
            return false;
        m_patient = added->idPaciente;
    }
    *patient = m_patient;
    return true;
}

// The headers of every stretch and of the recording that the registration would take, in that
// order: who the folder's exam is for. Empty when the folder holds neither.
std::vector<TExamHeader> FolderRegistration::examHeaders() const
{
    std::vector<TExamHeader> headers;
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.TEP"))) {
        const QString path = fs::joinPath(m_inbox, entry.name);
        if (entry.type != fs::EntryType::File || QFileInfo(path).size() > store::StretchFileSize)
            continue;
        TExamHeader header {};
        if (!store::readStretchHeader(path, header, nullptr, nullptr))
            continue;
        takeFolderKey(header);
        if (namesFolderExam(header))
            headers.push_back(header);
    }
    const auto path = fs::findExisting(m_inbox, QString::fromLatin1(store::RecordingHeaderFile));
    auto header = path ? readRecordingHeader(*path) : std::nullopt;
    if (!header)
        return headers;
    takeFolderKey(*header);
    if (namesFolderExam(*header))
        headers.push_back(*header);
    return headers;
}

// One folder, one person: a folder whose stretches and recording name more than one person (a
// store of an older rule packed again, an older station, a hand edit) is not registered; it
// stays complete in the inbox, said in the language of the settings and logged in Portuguese,
// naming the persons.
bool FolderRegistration::checkOnePerson(const std::vector<TExamHeader> &headers, QString *error)
{
    std::vector<const TExamHeader *> persons;
    for (const TExamHeader &header : headers) {
        if (std::none_of(persons.begin(), persons.end(), [&](const TExamHeader *known) {
                return store::SamePerson(*known, header);
            }))
            persons.push_back(&header);
    }
    if (persons.size() < 2)
        return true;
    const auto line = [&](uint8_t language) {
        const QString none = ownTextIn(OwnTextId::NoDate, language);
        QStringList names;
        for (const TExamHeader *person : persons) {
            const QString birth = text(person->BirthDate);
            names << QStringLiteral("%1 (%2)").arg(text(person->PatientName),
                                                   birth.isEmpty() ? none : birth);
        }
        return ownTextIn(OwnTextId::FolderOfSeveralPersons, language)
            .arg(m_name, names.join(QStringLiteral(", ")));
    };
    const OwnLine reason {line(ConfigRecord.Language), line(0)};
    noteOwnReason(reason);
    m_refused = true;
    return setImportError(error, reason.shown);
}

// The name and birth date of a patient's row ("" for a row not found, its key as the name).
std::optional<std::pair<QString, QString>>
FolderRegistration::patientNameAndBirth(qint32 patient, QString *error) const
{
    Cursor patients;
    if (!store::openOwnCursor(patients, m_tables.tbPacientes, store::setUpPacientes, error))
        return std::nullopt;
    if (patients.locate(QStringLiteral("IdPaciente"), patient, false))
        return std::pair {patients.fieldText(QStringLiteral("Nome")),
                          patients.fieldText(QStringLiteral("DataNascimento"))};
    if (!patients.lastError().isEmpty()) {
        setImportError(error, tableMessage(patients));
        return std::nullopt;
    }
    return std::pair {QString::number(patient), QString()};
}

// The folder's exam is the exam of the key's row whose person its headers name exactly, as the
// store knows that exam (store::receivedOwner: its stored headers, its patient as the table
// names them now, a person it was sent as before a rewrite of its headers here): a patient
// corrected here takes the centre's whole exam back. Headers that name none of them are
// another person's exam (two stations of one acronym): its folder of the store is that exam's,
// so nothing of it is registered and the folder stays complete in the inbox. The row's patient
// is the folder's for the steps.
bool FolderRegistration::checkKeyOwner(const std::vector<TExamHeader> &headers, QString *error)
{
    if (headers.empty())
        return true;
    const TExamHeader &header = headers.front();
    const auto owner
        = store::receivedOwner(m_exams, m_patients, store::examPersonOf(header), {m_store}, error);
    if (!owner)
        return false;
    using Outcome = store::ReportOwner::Outcome;
    if (owner->outcome == Outcome::NoRow)
        return true;
    if (owner->outcome == Outcome::Exam) {
        m_patient = owner->patient;
        m_rowAtStart = TouchedRow {text(header.IdExame), owner->patient};
        return true;
    }

    const auto ownerRow = patientNameAndBirth(owner->patient, error);
    if (!ownerRow)
        return false;
    const auto &[ownerName, ownerBirth] = *ownerRow;
    // Shown in the language of the settings, logged in Portuguese (its "no date" too).
    const auto line = [&](uint8_t language) {
        const QString none = ownTextIn(OwnTextId::NoDate, language);
        const auto orNone = [&](const QString &date) { return date.isEmpty() ? none : date; };
        return ownTextIn(OwnTextId::KeyOfAnotherPatient, language)
            .arg(text(header.IdExame), ownerName, orNone(ownerBirth), text(header.PatientName),
                 orNone(text(header.BirthDate)));
    };
    const OwnLine reason {line(ConfigRecord.Language), line(0)};
    noteOwnReason(reason);
    m_refused = true;
    return setImportError(error, reason.shown);
}

// A received report is taken only for the exam whose person its record names exactly: in a
// folder that brought stretches or a recording, the folder's exam as its headers name it or as
// the store knows the exam of the folder's patient; in a report-only folder, the exam of the
// key's row the record names (store::receivedOwner). Every record of the folder's key is judged
// before anything is written. A signed record of another person is never deleted: in a folder
// with stretches or a recording, the folder is refused whole and stays complete in the inbox,
// said in the language of the settings and logged in Portuguese, naming both persons and what to
// do; in a report-only folder each record is judged by itself: the exam's own is taken, and the
// other stays in the inbox, named once in the log with the folder and what to do; one alone
// refuses the folder as above.
bool FolderRegistration::checkReports(QString *error)
{
    m_reports.clear();
    m_chosenReport.reset();
    m_foreignLeft.clear();
    const QByteArray folderKey = platform::bytes::toCp1252(ExamFolderKey(m_name));
    std::optional<QString> keyless; // the first of the exam's records without a key
    struct Foreign
    {
        QString name;
        store::ExamPerson person;
        store::ExamPerson exam;
    };
    std::vector<Foreign> foreign; // the signed records of another person
    using Outcome = store::ReportOwner::Outcome;
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*.REP"))) {
        if (entry.type != fs::EntryType::File)
            continue;
        const auto bytes
            = fs::readSmallFile(fs::joinPath(m_inbox, entry.name), qint64(ReportRecordSize));
        if (!bytes || bytes->size() != qsizetype(ReportRecordSize))
            continue; // refused by the report step
        TReportRecord record;
        std::memcpy(&record, bytes->constData(), ReportRecordSize);
        reports::sanitiseReportRecord(record);
        const TExamHeader key = keyHeader(platform::bytes::fieldView(record.IdExame));
        if (!isEmptyField(key.IdExame) && !namesFolderExam(key))
            continue; // another exam's: refused by the report step
        store::ExamPerson person = store::reportPersonOf(*bytes);
        person.idExame = isEmptyField(key.IdExame) ? folderKey : person.idExame;
        ReportVerdict verdict {entry.name, false, 0, {}};
        if (!m_headers.empty()) {
            // The folder's own exam: its person as its headers name it, or as the store knows
            // the exam of the folder's patient (checkKeyOwner found that row).
            store::ExamPerson exam = store::examPersonOf(m_headers.front());
            exam.idExame = person.idExame;
            verdict.exam = exam;
            verdict.exams = store::samePerson(person, exam);
            if (!verdict.exams && m_patient != 0) {
                const auto owner
                    = store::receivedOwner(m_exams, m_patients, person, {m_store}, error);
                if (!owner)
                    return false;
                verdict.exams = owner->outcome == Outcome::Exam && owner->patient == m_patient;
            }
        } else {
            const auto owner = store::receivedOwner(m_exams, m_patients, person, {m_store}, error);
            if (!owner)
                return false;
            if (owner->outcome == Outcome::NoRow)
                continue; // of no exam here: dropped by the report step
            verdict.exams = owner->outcome == Outcome::Exam;
            verdict.patient = owner->patient;
            verdict.exam = owner->exam;
        }
        if (!verdict.exams && !isEmptyField(record.Responsible))
            foreign.push_back({entry.name, person, verdict.exam});
        if (verdict.exams && !m_chosenReport) {
            // A record naming the key goes before one without it.
            if (!isEmptyField(key.IdExame))
                m_chosenReport = entry.name;
            else if (!keyless)
                keyless = entry.name;
        }
        m_reports.push_back(verdict);
    }
    if (!m_chosenReport)
        m_chosenReport = keyless;
    if (foreign.empty())
        return true;
    const auto orNone = [](const QByteArray &date, uint8_t language) {
        return date.isEmpty() ? ownTextIn(OwnTextId::NoDate, language) : QString::fromLatin1(date);
    };
    if (m_headers.empty() && m_chosenReport) {
        // The exam's own report comes in; each record of another person stays, named once.
        for (const Foreign &f : foreign)
            m_foreignLeft << ownTextIn(OwnTextId::ReportOfAnotherPersonLeft, 0)
                                 .arg(f.name, m_name, cp1252Text(f.person.name),
                                      orNone(f.person.birthDate, 0), cp1252Text(f.exam.name),
                                      orNone(f.exam.birthDate, 0));
        return true;
    }
    const Foreign &first = foreign.front();
    const auto line = [&](uint8_t language) {
        return ownTextIn(OwnTextId::ReportOfAnotherPerson, language)
            .arg(first.name, m_name, cp1252Text(first.person.name),
                 orNone(first.person.birthDate, language), cp1252Text(first.exam.name),
                 orNone(first.exam.birthDate, language));
    };
    const OwnLine reason {line(ConfigRecord.Language), line(0)};
    noteOwnReason(reason);
    m_refused = true;
    return setImportError(error, reason.shown);
}

// The note of the registration in the store folder, claimed before anything is copied in. One
// that a stopped run of this registration left is taken over: it tells what the folder held
// before that run, and the temporary files of that run's writes go, since no process writes
// them any longer. A note another registration claims leaves the folder to it.
bool FolderRegistration::takeNote(QString *error)
{
    if (!m_folderExisted && !fs::makeFolder(m_store, nullptr))
        return platformFailed(error);
    switch (m_claim.take(m_store, error)) {
    case store::RegistrationClaim::Outcome::Taken:
        break;
    case store::RegistrationClaim::Outcome::Held:
        m_busy = true;
        if (!m_folderExisted)
            QDir().rmdir(m_store);
        return true;
    case store::RegistrationClaim::Outcome::Failed:
        if (!m_folderExisted)
            QDir().rmdir(m_store);
        return wordedFailure(error);
    }
    const std::optional<store::RegistrationNote> &earlier = m_claim.earlier();
    // A note that tells nothing was made by a run that copied nothing under it: the folder as it
    // is now tells what it held.
    const bool heldRecording = earlier ? earlier->heldRecording
                                       : m_folderExisted
            && fs::findExisting(m_store, QString::fromLatin1(store::RecordingHeaderFile));
    m_note = store::ownRegistrationNote(heldRecording,
                                        earlier ? earlier->madeFolder : !m_folderExisted);
    // What this registration may bring, named before its first copy: a removal of the exam at
    // another station cannot see this inbox, and leaves these to the registration's end.
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*"))) {
        if (entry.type == fs::EntryType::File && isExamFileName(entry.name))
            m_note.files << entry.name;
    }
    if (!m_claim.write(m_note, error)) {
        // Nothing was copied: what this run made goes (a note taken over stays for the rerun).
        if (m_claim.resumed())
            m_claim.release();
        else
            m_claim.finish();
        if (!m_folderExisted)
            QDir().rmdir(m_store);
        return wordedFailure(error);
    }
    // The temporaries of the files this run writes (and of those the stopped run it took over
    // named) go before it writes, whatever their age: under the note no other write of them is
    // at work, and one a kill left would keep the folder for good.
    m_resumed = m_claim.resumed();
    QStringList targets = store::recordingCopyOrder();
    targets << QString::fromLatin1(store::RegistrationNoteFile)
            << QString::fromLatin1(store::RemovalMarkFile) << m_note.files;
    if (earlier)
        targets << earlier->files;
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*")))
        targets << entry.name;
    store::removeTemporariesOf(m_store, targets);
    store::removeTemporariesOf(m_inbox, targets);
    // The user removed the exam while a registration of it ran: this run ends it whole. A mark
    // without a stopped run's note belongs to no registration, and goes.
    m_removalMarked = store::removalMarked(m_store);
    if (m_removalMarked && !m_resumed) {
        m_removalMarked = false;
        (void)store::removeRemovalMark(m_store);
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
        return setImportError(error, ownReason(OwnTextId::NotExamFolderName, m_name));
    m_inbox = *inbox;
    m_store = *store;
    // One look at the folder: another station may register it whole and remove it at any
    // moment, and a folder gone between two looks is no failure.
    struct stat inboxStat
    { };
    if (::lstat(QFile::encodeName(m_inbox).constData(), &inboxStat) != 0 && errno == ENOENT)
        return true; // registered whole by another station since it was listed
    if (!S_ISDIR(inboxStat.st_mode))
        return setImportError(error, ownReason(OwnTextId::NotAFolder, m_inbox));
    // A folder this station could not empty would be registered again by every run, and undo
    // every removal of its exam: it is refused before anything is written, and stays as it is.
    if (const auto bar = inboxRemovalBar(store::inboxPlace(), m_inbox, true)) {
        m_refused = true;
        return setImportError(error,
                              ownReason(bar->kind == InboxRemovalBar::Kind::NoWriteAccess
                                            ? OwnTextId::InboxFolderNotEmptiable
                                            : bar->kind == InboxRemovalBar::Kind::FilesOfAnotherUser
                                            ? OwnTextId::InboxFilesOfAnotherUser
                                            : OwnTextId::InboxFolderOfAnotherUser,
                                        m_name, bar->place));
    }

    // A. The folder's files name one person, the exam's key is not another person's; the
    // exam's folder of the store, with the registration's note.
    // One folder, one person: every header is read before anything is written.
    m_headers = examHeaders();
    if (!openCursors(error))
        return false;
    // Tables this station may not write refuse the folder before its store folder, note or
    // first copy is made.
    if (const QString readOnly = readOnlyTableMessage({&m_patients, &m_exams, &m_stretches});
        !readOnly.isEmpty())
        return setImportError(error, readOnly);
    if (!checkOnePerson(m_headers, error) || !checkKeyOwner(m_headers, error)
        || !checkReports(error))
        return false;
    if (!m_headers.empty()) {
        const auto named = recordingNamed(text(m_headers.front().IdExame), error);
        if (!named)
            return false;
        m_recordingNamedAtStart = *named;
    }
    m_folderExisted = QFileInfo(m_store).isDir();
    if (!takeNote(error))
        return false;
    if (m_busy)
        return true;
    if (m_removalMarked)
        return dropRemovedExamFolder(error);
    if (registerFiles(error))
        return true;
    endFailed();
    return false;
}

// B to H, under the note: the folder's files and rows, then the end.
bool FolderRegistration::registerFiles(QString *error)
{
    // B to D: stretches, the first free report, the first report.
    if (!stretches(error))
        return false;
    if (m_examGone)
        return finish(
            fs::findExisting(m_inbox, QString::fromLatin1(EmergencyMarkerName)).has_value(), error);
    if (!freeReport(error) || !report(error))
        return false;

    // E. The emergency marker; it goes with "OK.TXT", so that a run taking the folder again
    // still sees it.
    const auto emergencyMarker
        = fs::findExisting(m_inbox, QString::fromLatin1(EmergencyMarkerName));
    m_emergency = emergencyMarker.has_value();

    // F. The recording.
    bool recordingFound = false;
    if (!recording(&recordingFound, error))
        return false;

    // G. The exam's state and origin.
    if (!stateStep(error))
        return false;

    // H. Every file is in the store and every row written, the state too.
    return finish(emergencyMarker.has_value(), error);
}

// A registration that failed once its note was written ends by the same look as one that
// succeeded, under the exams table's hold: the exam's rows gone (removed at another station
// meanwhile, which left this registration the files its note names) leave no file of the exam
// without rows. The files no row of the key names go, then the note, and the folder once empty;
// the inbox folder stays complete, and the next run registers the exam whole under a note of its
// own, which tells the folder as it is then. With the rows standing (a full disk, a table held
// too long), the note stays for the rerun, which takes it over.
void FolderRegistration::endFailed()
{
    if (!m_claim.held())
        return;
    const Cursor::WriteHold hold(m_tables.tbExames);
    bool removed = false;
    QString why;
    if (hold.held() && removeFilesOfRemovedExam(&removed, &why) && removed) {
        if (!m_claim.finish())
            qWarning("%s: the registration note could not be removed", qUtf8Printable(m_store));
        store::removeLoneSentAsPersons(m_store);
        fs::removeEmptyFolder(m_store);
        return;
    }
    if (!why.isEmpty())
        qWarning("%s: %s", qUtf8Printable(m_store), qUtf8Printable(why));
    m_claim.release();
}

// The end of a registration, in an order a rerun completes from any step it stops at: the inbox
// files taken go (the recording's header first); under the exams table's write hold the exam's
// rows are looked for and the note goes, so that a removal of the exam at another station either
// met this registration's claim before this look (its rows are gone: the files it left to the
// registration go now) or waits for the hold until the note is gone (and then removes the files
// itself); the store folder this registration made goes when nothing came into it; last the
// inbox folder.
bool FolderRegistration::finish(bool emergency, QString *error)
{
    removeTakenFiles();
    for (const QString &line : std::as_const(m_foreignLeft))
        refuse(line);
    {
        const Cursor::WriteHold hold(m_tables.tbExames);
        if (!hold.held())
            return setImportError(error, failureMessage(hold.failure()));
        bool removed = false;
        if (!removeFilesOfRemovedExam(&removed, error))
            return false;
        if (!m_claim.finish())
            qWarning("%s: the registration note could not be removed", qUtf8Printable(m_store));
        if (removed)
            store::removeLoneSentAsPersons(m_store);
        if (removed || m_note.madeFolder)
            fs::removeEmptyFolder(m_store);
    }
    removeInboxFolder(emergency);
    return true;
}

// An exam whose rows this registration found or wrote, removed meanwhile ("Excluir Exame" at
// another station, which left the files to this registration): its files go as the removal would
// have taken them, those no row of its key names any longer (stretches, reports, recording), with
// one line in the log. removed tells whether it was so.
bool FolderRegistration::removeFilesOfRemovedExam(bool *removed, QString *error)
{
    *removed = false;
    // The rows this registration found or wrote; before it wrote any, the row that stood when it
    // began.
    std::vector<TouchedRow> seen = m_touched;
    if (seen.empty() && m_rowAtStart)
        seen.push_back(*m_rowAtStart);
    const QString idExame = seen.empty() ? QString() : seen.front().idExame;
    if (idExame.isEmpty())
        return true;
    for (const TouchedRow &row : seen) {
        if (error)
            error->clear();
        if (store::locateExamRow(m_exams,
                                 keyHeader(platform::bytes::toCp1252(row.idExame).toStdString()),
                                 row.patient, error))
            return true;
        if (error && !error->isEmpty())
            return false;
    }
    QStringList left;
    if (!removeStoreFilesNoRowNames(idExame, &left, nullptr, error))
        return false;
    *removed = true;
    m_examRemoved = true;
    // A removal that left this registration the files marked the folder: the mark goes with them.
    if (!store::removeRemovalMark(m_store))
        left << fs::joinPath(m_store, QString::fromLatin1(store::RemovalMarkFile));
    refuse(left.isEmpty()
               ? QStringLiteral("%1: o exame foi exclu\u00eddo durante a inclus\u00e3o; seus "
                                "arquivos foram removidos")
                     .arg(m_store)
               : QStringLiteral("%1: o exame foi exclu\u00eddo durante a inclus\u00e3o; "
                                "n\u00e3o removidos: %2")
                     .arg(m_store, left.join(QStringLiteral(", "))));
    return true;
}

// The files of the store folder that no row of idExame names any longer, as a removal of the
// exam takes them: stretches no stretch row names; with no exam row of the key, the reports;
// the recording no exam row names. left gets those that could not be removed, signedReports
// (when given) the signed reports among them, which are removed last.
bool FolderRegistration::removeStoreFilesNoRowNames(const QString &idExame, QStringList *left,
                                                    QStringList *signedReports, QString *error)
{
    // What rows of the key still name: another patient's exam of the same key keeps its files.
    const std::vector<int> exams = m_exams.matchingRows(QStringLiteral("IdExame"), {idExame}, true);
    if (exams.empty() && !m_exams.lastError().isEmpty())
        return setImportError(error, tableMessage(m_exams));
    const auto recordingKept = exams.empty() ? false : recordingNamed(idExame, error);
    if (!recordingKept)
        return false;
    QStringList named;
    const std::vector<int> stretches
        = m_stretches.matchingRows(QStringLiteral("IdExame"), {idExame}, true);
    if (stretches.empty() && !m_stretches.lastError().isEmpty())
        return setImportError(error, tableMessage(m_stretches));
    for (const int row : stretches) {
        if (!m_stretches.moveToRow(row))
            return setImportError(error, tableMessage(m_stretches));
        named << m_stretches.fieldText(QStringLiteral("Arquivo"));
    }
    QStringList signedOnes;
    const auto remove = [&](const QString &path) {
        if (signedReports && signedReportFile(path))
            signedOnes << path;
        else if (!fs::removeFile(path))
            *left << path;
    };
    for (const fs::Entry &entry : fs::listEntries(m_store, QStringLiteral("*.TEP"))) {
        if (entry.type == fs::EntryType::File
            && !named.contains(m_name + u'\\' + entry.name, Qt::CaseInsensitive))
            remove(fs::joinPath(m_store, entry.name));
    }
    if (exams.empty()) {
        for (const char *mask : {"*.RTF", "*.REP"}) {
            for (const fs::Entry &entry : fs::listEntries(m_store, QString::fromLatin1(mask))) {
                if (entry.type == fs::EntryType::File)
                    remove(fs::joinPath(m_store, entry.name));
            }
        }
    }
    if (!*recordingKept) {
        for (const QString &name : store::recordingDeleteOrder()) {
            if (const auto path = fs::findExisting(m_store, name))
                remove(*path);
        }
    }
    for (const QString &path : std::as_const(signedOnes)) {
        *signedReports << path;
        if (!fs::removeFile(path))
            *left << path;
    }
    return true;
}

// The user removed the exam while a registration of it ran: the removal marked the folder
// beside the note this run took over. What the runs brought goes (the store's files no row
// names), then the inbox folder's remainder, so that the exam is gone whole and nothing is left
// for good; the signed reports dropped are named in the mark before they go and in the one
// line logged. The mark goes last before the note, so a run stopped anywhere is finished by
// the next one.
bool FolderRegistration::dropRemovedExamFolder(QString *error)
{
    m_examRemoved = true;
    const QString idExame
        = m_headers.empty() ? ExamFolderKey(m_name) : text(m_headers.front().IdExame);
    const QString ok = QString::fromLatin1(OkMarkerName);
    const QString emergencyName = QString::fromLatin1(EmergencyMarkerName);
    // The signed reports of the inbox folder, named in the mark before anything goes.
    QStringList inboxFiles;
    QStringList inboxSigned;
    bool emergency = false;
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*"))) {
        const QString path = fs::joinPath(m_inbox, entry.name);
        if (entry.name.compare(emergencyName, Qt::CaseInsensitive) == 0)
            emergency = true;
        if (entry.name.compare(ok, Qt::CaseInsensitive) == 0
            || entry.name.compare(emergencyName, Qt::CaseInsensitive) == 0)
            continue;
        if (entry.type != fs::EntryType::File) {
            refuse(QStringLiteral("%1: n\u00e3o \u00e9 um arquivo comum, n\u00e3o inclu\u00eddo")
                       .arg(path));
            continue;
        }
        if (signedReportFile(path))
            inboxSigned << path;
        else
            inboxFiles << path;
    }
    QStringList dropped = store::removalMarkDroppedReports(m_store);
    QStringList storeSigned;
    for (const fs::Entry &entry : fs::listEntries(m_store, QStringLiteral("*.REP"))) {
        if (const QString path = fs::joinPath(m_store, entry.name);
            entry.type == fs::EntryType::File && signedReportFile(path))
            storeSigned << path;
    }
    QStringList toName = dropped;
    for (const QString &path : inboxSigned + storeSigned) {
        if (!toName.contains(path))
            toName << path;
    }
    QString why;
    if (toName != dropped && !store::writeRemovalMark(m_store, toName, &why)) {
        m_claim.release();
        return setImportError(error, why);
    }
    QStringList left;
    {
        const Cursor::WriteHold hold(m_tables.tbExames);
        if (!hold.held()) {
            m_claim.release();
            return setImportError(error, failureMessage(hold.failure()));
        }
        QStringList signedGone;
        if (!removeStoreFilesNoRowNames(idExame, &left, &signedGone, error)) {
            m_claim.release();
            return false;
        }
    }
    for (const QString &path : inboxFiles + inboxSigned) {
        if (!fs::removeFile(path))
            left << path;
    }
    QString line = QStringLiteral("%1: o exame foi exclu\u00eddo durante a inclus\u00e3o; "
                                  "os arquivos recebidos foram removidos")
                       .arg(m_inbox);
    if (!toName.isEmpty())
        line += QStringLiteral("; laudo assinado descartado: %1")
                    .arg(toName.join(QStringLiteral(", ")));
    if (!left.isEmpty())
        line += QStringLiteral("; n\u00e3o removidos: %1").arg(left.join(QStringLiteral(", ")));
    refuse(line);
    if (!left.isEmpty()) {
        // The mark and the note stay: the next run tries again.
        m_claim.release();
        return true;
    }
    if (!store::removeRemovalMark(m_store)) {
        m_claim.release();
        return platformFailed(error);
    }
    if (!m_claim.finish())
        qWarning("%s: the registration note could not be removed", qUtf8Printable(m_store));
    store::removeLoneSentAsPersons(m_store); // the persons the removed exam was sent as
    fs::removeEmptyFolder(m_store);
    removeInboxFolder(emergency);
    return true;
}

// The inbox folder at the end: one that still holds files (refused, or kept on purpose) keeps
// them and loses its markers ("OK.TXT", then the emergency marker); one that holds nothing but
// its markers first takes a name of the program's own, which the next run removes should a stop
// come now, and goes.
void FolderRegistration::removeInboxFolder(bool emergency)
{
    const QString ok = QString::fromLatin1(OkMarkerName);
    const QString emergencyName = QString::fromLatin1(EmergencyMarkerName);
    bool onlyMarkers = true;
    for (const fs::Entry &entry : fs::listEntries(m_inbox, QStringLiteral("*"))) {
        onlyMarkers = onlyMarkers && entry.type == fs::EntryType::File
            && (entry.name.compare(ok, Qt::CaseInsensitive) == 0
                || entry.name.compare(emergencyName, Qt::CaseInsensitive) == 0);
    }
    QString folder = m_inbox;
    if (onlyMarkers) {
        const auto emptied = fs::checkedJoin(store::inboxPlace(), emptiedFolderName(m_name));
        if (emptied && !QFileInfo::exists(*emptied) && !QFileInfo(*emptied).isSymLink()
            && fs::writeStepAllowed(fs::WriteStep::Remove, m_inbox)
            && std::rename(QFile::encodeName(m_inbox).constData(),
                           QFile::encodeName(*emptied).constData())
                == 0)
            folder = *emptied;
    }
    if (const auto marker = fs::findExisting(folder, ok))
        (void)fs::removeFile(*marker);
    if (emergency) {
        if (const auto marker = fs::findExisting(folder, emergencyName))
            (void)fs::removeFile(*marker);
    }
    fs::removeEmptyFolder(folder);
}

// Step 6.3: the tables open, then the window's part.
bool prepareTables(const store::StoreTables &tables, const InboxImportHooks &hooks,
                   InboxImportResult &result)
{
    if (result.tablesPrepared)
        return true;
    result.tablesPrepared = true;
    if (!tables.tbPacientes.isOpen()) {
        for (Cursor *t : {&tables.tbPacientes, &tables.tbExames, &tables.tbTrechos}) {
            if (!t->isOpen() && !t->open()) {
                result.error = tableMessage(*t);
                return false;
            }
        }
    }
    // The rows are found and written through cursors of their own: the window's cursors keep
    // their row, order, filter and search, unless the window's part changes them.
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
        return setImportError(error, tableMessage(exams));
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

// The claim of a package: a lock on a file of its own beside it (no package or receipt mask
// matches its name), made by whichever station unpacks the package and removed with it. The
// package itself is never opened for writing: one another user delivered (mode 0644) or a
// package of mode 0444 is taken as any other, as the inbox folder lets it be deleted.
constexpr const char *PackageClaimSuffix = ".talmo-claim";

QString packageClaimPath(const QString &packagePath)
{
    return packagePath + QString::fromLatin1(PackageClaimSuffix);
}

// Whether what stands at a package's claim name is no claim a process can hold: a pipe, a link,
// a folder or another kind of entry, or a regular file of several names that no process claims
// (a claim file is made with one name; a name linked to one being held stays).
bool plantedAtClaim(const QString &claimPath)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(claimPath).constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    return st.st_nlink > 1 && !fs::claimHeld(claimPath).value_or(true);
}

// Whether an unpacking is at work on inbox\folderName: a package of that folder is claimed.
bool unpackingAtWork(const QString &inbox, const QString &folderName)
{
    for (const fs::Entry &entry :
         fs::listEntries(inbox, QStringLiteral("*") + QString::fromLatin1(PackageClaimSuffix))) {
        const QString package = entry.name.chopped(qsizetype(std::strlen(PackageClaimSuffix)));
        const bool ofFolder
            = fs::matchesMask(QString::fromLatin1(ExchangePackage::EmergencyMask), package)
            || fs::matchesMask(QString::fromLatin1(ExchangePackage::OrdinaryMask), package);
        if (entry.type == fs::EntryType::File && ofFolder
            && package.chopped(std::min<qsizetype>(4, package.size()))
                    .compare(folderName, Qt::CaseInsensitive)
                == 0
            && fs::claimHeld(fs::joinPath(inbox, entry.name)).value_or(false))
            return true;
    }
    return false;
}

// Package claims a killed station left: each one whose package is gone goes once no process
// holds it (one whose package is still there is taken over by the package loop).
void removeClaimLeftovers(const QString &inbox)
{
    for (const fs::Entry &entry :
         fs::listEntries(inbox, QStringLiteral("*") + QString::fromLatin1(PackageClaimSuffix))) {
        if (entry.type != fs::EntryType::File)
            continue;
        const QString path = fs::joinPath(inbox, entry.name);
        if (!gone(path.chopped(qsizetype(std::strlen(PackageClaimSuffix)))))
            continue;
        fs::FileClaim claim;
        QString why;
        if (claim.take(path, &why) == fs::ClaimResult::Taken && !claim.removeAndRelease(&why))
            qWarning("%s", qUtf8Printable(why));
    }
}

// Leftovers of an unpacking that was interrupted (its process ended midway): its temporary
// entry files in the inbox's folders. Those of a folder whose package some process claims are
// that unpacking's own; it is looked for after they were listed, so a claim taken later
// makes only files that were not listed.
void removeUnpackLeftovers(const QString &inbox)
{
    for (const fs::Entry &folder : fs::listEntries(inbox, QStringLiteral("*"))) {
        if (folder.type != fs::EntryType::Folder)
            continue;
        if (folder.name.startsWith(QString::fromLatin1(EmptiedPrefix), Qt::CaseInsensitive)) {
            // A registration stopped while its emptied folder went: its markers, then it.
            const QString dir = fs::joinPath(inbox, folder.name);
            for (const char *marker : {OkMarkerName, EmergencyMarkerName}) {
                if (const auto path = fs::findExisting(dir, QString::fromLatin1(marker)))
                    (void)fs::removeFile(*path);
            }
            fs::removeEmptyFolder(dir);
            continue;
        }
        const QString dir = fs::joinPath(inbox, folder.name);
        QStringList leftovers;
        for (const fs::Entry &entry :
             fs::listEntries(dir, QStringLiteral(".talmo-extract-*.tmp"))) {
            if (entry.type == fs::EntryType::File)
                leftovers << fs::joinPath(dir, entry.name);
        }
        if (leftovers.isEmpty() || unpackingAtWork(inbox, folder.name))
            continue;
        for (const QString &path : std::as_const(leftovers)) {
            if (!QFile::remove(path) && QFileInfo::exists(path))
                qWarning("%s: an unfinished unpacking could not be removed", qUtf8Printable(path));
        }
    }
}

} // namespace

bool LocateReceivedExamRow(Cursor &exams, const TExamHeader &key, qint32 patient, QString *error)
{
    return store::locateFileExamRow(exams, key, patient, nullptr, error);
}

namespace {

// One folder's registration; lines gets the lines to log for the entries left behind.
bool registerFolder(const QString &folderName, const store::StoreTables &tables,
                    const store::WriterHooks &hooks, QString *error, QStringList *lines,
                    FolderOutcome *outcome)
{
    QString why;
    FolderRegistration registration(folderName, tables, hooks, lines);
    const bool done = registration.run(&why);
    if (outcome)
        *outcome = registration.busy()           ? FolderOutcome::Busy
            : registration.refused()             ? FolderOutcome::Refused
            : registration.registeredSomething() ? FolderOutcome::Registered
                                                 : FolderOutcome::NothingTaken;
    if (done)
        return true;
    return setImportError(error,
                          why.isEmpty() ? ownReason(OwnTextId::NotRegistered, folderName) : why);
}

// What a failing folder was logged with in this run of the program: its cause, the lines of
// the entries it left behind, its files (names and sizes) and the time of its "OK.TXT", which
// every delivery writes last (the registration itself rewrites received headers, never the
// marker). The same failure is not logged again at every run of the import.
QHash<QString, QString> &loggedFailures()
{
    static QHash<QString, QString> failures;
    return failures;
}

QString failureSignature(const QString &folder, const QString &why, const QStringList &lines)
{
    QString signature = why + u'\n' + lines.join(u'\n');
    for (const fs::Entry &entry : fs::listEntries(folder, QStringLiteral("*"))) {
        struct stat st
        { };
        const QByteArray path = QFile::encodeName(fs::joinPath(folder, entry.name));
        if (::lstat(path.constData(), &st) != 0)
            continue;
        signature += QStringLiteral("\n%1 %2").arg(entry.name).arg(qint64(st.st_size));
        if (entry.name.compare(QString::fromLatin1(OkMarkerName), Qt::CaseInsensitive) == 0)
            signature += QStringLiteral(" %1.%2")
                             .arg(qint64(st.st_mtim.tv_sec))
                             .arg(qint64(st.st_mtim.tv_nsec));
    }
    return signature;
}

// A registration holds its folder for a few seconds; one whose note has stood untouched for a
// quarter of an hour by the store's clock is a station stopped midway. It is named, never taken
// over: its lock alone decides.
constexpr qint64 LongHoldSeconds = 15 * 60;

// What was logged of each long-held folder in this run of the program: its holder and note time.
QHash<QString, QString> &loggedHolds()
{
    static QHash<QString, QString> holds;
    return holds;
}

// The folder folderName is held by a registration at work: when it has been held long, it is
// named in the result and, once for its holder and note, in the log.
void noteLongHold(const QString &folderName, InboxImportResult &result)
{
    const auto folder = fs::checkedJoin(store::examStorePlace(), folderName);
    const auto note = folder
        ? fs::findExisting(*folder, QString::fromLatin1(store::RegistrationNoteFile))
        : std::nullopt;
    struct stat st
    { };
    if (!note || ::lstat(QFile::encodeName(*note).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const QDateTime since = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec));
    // By the store's clock (the time a file made there now gets), as the note's time is.
    const auto storeNow = fs::folderNow(store::examStorePlace());
    if (!storeNow || since.secsTo(*storeNow) < LongHoldSeconds)
        return;
    const QDateTime now = *storeNow;
    const auto held = store::readRegistrationNote(*folder);
    const QString station
        = held && !held->host.trimmed().isEmpty() ? held->host.trimmed() : QStringLiteral("?");
    const QString time = since.toString(
        since.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("dd/MM/yyyy HH:mm"));
    const OwnLine line = ownLine(OwnTextId::FolderHeldSince, folderName, station, time);
    result.heldFolders << line.shown;
    const QString key = folder->toCaseFolded();
    const QString signature = station + u'\n' + QString::number(qint64(st.st_mtim.tv_sec));
    if (loggedHolds().value(key) == signature)
        return;
    loggedHolds().insert(key, signature);
    logRefusal(nullptr, line.logged);
}

// What a package kept in the inbox was logged with in this run of the program: its failure and
// the package's size and time. The same failure of the same package is logged once.
QHash<QString, QString> &loggedPackageFailures()
{
    static QHash<QString, QString> failures;
    return failures;
}

// Only a package that can never be unpacked is set aside: a damaged one, a link, no regular
// file, one too large. Any other failure passes (no room, a disk or network error, a read-only
// place, a lock the share does not give): the package stays for a later run.
// An empty exam folder without markers that has not changed for a quarter of an hour is what a
// delivery, an unpacking or a registration's end left when it stopped (a younger one may be a
// delivery just begun): it goes, when this station may remove it. Only an empty folder is ever
// removed. Its age is told by the inbox's clock (the time a file made there now gets), never
// this station's: one whose clock runs ahead would remove a delivery just begun. Nothing is old
// while that time cannot be told.
void removeAbandonedEmptyFolder(const QString &inbox, const QString &name)
{
    constexpr qint64 AbandonedSeconds = 15 * 60;
    const auto path = isExamFolderName(name) ? fs::checkedJoin(inbox, name) : std::nullopt;
    struct stat st
    { };
    if (!path || ::lstat(QFile::encodeName(*path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || !fs::listEntries(*path, QStringLiteral("*")).isEmpty())
        return;
    const auto inboxNow = fs::folderNow(inbox);
    if (!inboxNow || inboxNow->toSecsSinceEpoch() - qint64(st.st_mtim.tv_sec) < AbandonedSeconds
        || inboxRemovalBar(inbox, *path, true))
        return;
    (void)fs::removeEmptyFolder(*path);
}

bool packageFailsForGood(platform::FailureKind kind)
{
    using platform::FailureKind;
    return kind == FailureKind::Damaged || kind == FailureKind::Link
        || kind == FailureKind::NotRegularFile || kind == FailureKind::TooLarge;
}

// A package whose unpacking failed for a passing cause stays as it is, counted in the run's
// result and logged once while the same failure lasts.
void keepPackage(const QString &path, platform::FailureKind kind, const QString &why,
                 InboxImportResult &result)
{
    ++result.packagesKept;
    if (kind == platform::FailureKind::NoRoom)
        ++result.packagesWithoutRoom;
    if (kind != platform::FailureKind::NoRoom && result.packageError.isEmpty())
        result.packageError = wordedReason(why);
    struct stat st
    { };
    QString signature = why;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        signature += QStringLiteral("\n%1 %2.%3")
                         .arg(qint64(st.st_size))
                         .arg(qint64(st.st_mtim.tv_sec))
                         .arg(qint64(st.st_mtim.tv_nsec));
    const QString key = path.toCaseFolded();
    if (loggedPackageFailures().value(key) == signature)
        return;
    loggedPackageFailures().insert(key, signature);
    logRefusal(&result.refusals,
               QStringLiteral("%1: %2; deixado na entrada para a pr\u00f3xima inclus\u00e3o")
                   .arg(path, loggedReason(why)));
}

} // namespace

bool RegisterInboxFolder(const QString &folderName, const store::StoreTables &tables,
                         const store::WriterHooks &hooks, QString *error, QStringList *refusals,
                         FolderOutcome *outcome)
{
    QStringList lines;
    const bool done = registerFolder(folderName, tables, hooks, error, &lines, outcome);
    for (const QString &line : std::as_const(lines))
        logRefusal(refusals, line);
    return done;
}

QString KeptPackagesSummary(const InboxImportResult &result)
{
    QStringList lines;
    if (result.packagesWithoutRoom > 0)
        lines << ownText(OwnTextId::PackagesWithoutRoom).arg(result.packagesWithoutRoom);
    if (const int others = result.packagesKept - result.packagesWithoutRoom; others > 0)
        lines << ownText(OwnTextId::PackagesKept).arg(others).arg(result.packageError);
    return lines.join(u'\n');
}

InboxImportResult ImportInbox(const store::StoreTables &tables, const InboxImportHooks &hooks)
{
    InboxImportResult result;
    const QString inbox = store::inboxPlace();
    QStringList *refusals = &result.refusals;
    // The table locks of a folder's registration share one deadline (the thread's lock
    // patience), and the first folder that could not take a lock within it ends the run: the
    // rest waits for the next one, so a station that holds a table costs the run its patience
    // once, not once per folder.
    bool tableHeld = false;

    removeClaimLeftovers(inbox);
    removeUnpackLeftovers(inbox);

    // Packages, emergency ones first. A folder of such a name is looked at with the folders.
    for (const bool emergency : {true, false}) {
        const QString mask = QString::fromLatin1(emergency ? ExchangePackage::EmergencyMask
                                                           : ExchangePackage::OrdinaryMask);
        for (const fs::Entry &entry : fs::listEntries(inbox, mask)) {
            const QString path = fs::joinPath(inbox, entry.name);
            if (entry.type == fs::EntryType::Folder)
                continue;
            if (entry.type != fs::EntryType::File) {
                // One taken by another station since the listing is gone, without a word.
                if (!gone(path))
                    setAside(path, QStringLiteral("n\u00e3o \u00e9 um arquivo comum"), refusals);
                continue;
            }
            // Claimed before it is unpacked and until it is deleted or set aside: one another
            // process holds, or one gone meanwhile, is that process's, without a word. One that
            // cannot be claimed stays where it is.
            fs::FileClaim claim;
            QString why;
            fs::clearLastFailure();
            fs::ClaimResult claimed = claim.createOrTake(packageClaimPath(path), &why);
            if (claimed == fs::ClaimResult::Refused && plantedAtClaim(packageClaimPath(path))) {
                // A claim is a lock on a regular file of one name: anything else at its name is
                // set aside as any hostile file, and the package is claimed afresh.
                setAside(packageClaimPath(path),
                         QStringLiteral("n\u00e3o \u00e9 um arquivo de trava"), refusals);
                fs::clearLastFailure();
                claimed = claim.createOrTake(packageClaimPath(path), &why);
            }
            switch (claimed) {
            case fs::ClaimResult::Taken:
                break;
            case fs::ClaimResult::Held:
            case fs::ClaimResult::Missing:
                continue;
            default:
                // Something that is no lock file at the claim's name, or a share whose lock
                // calls fail: the package stays for a later run.
                keepPackage(path, fs::lastFailure().kind, why, result);
                continue;
            }
            // Unpacked and deleted by another station between the listing and the claim. A
            // package of several names (a receiver that links it in, a backup of the share made
            // with links) is taken as any: it is only read, and only its name here is removed.
            struct stat st
            { };
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
                claim.removeAndRelease(nullptr);
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                setAside(path, QStringLiteral("n\u00e3o \u00e9 um arquivo comum"), refusals);
                claim.removeAndRelease(nullptr);
                continue;
            }
            if (emergency)
                result.emergencySeen = true;
            platform::FailureKind kind = platform::FailureKind::Other;
            QString skipped;
            if (UnpackExchangePackage(path, emergency, &why, &kind, &skipped)) {
                loggedPackageFailures().remove(path.toCaseFolded());
                if (!skipped.isEmpty())
                    logRefusal(refusals, skipped);
            } else if (packageFailsForGood(kind)) {
                loggedPackageFailures().remove(path.toCaseFolded());
                setAside(path, why, refusals);
            } else {
                keepPackage(path, kind, why, result);
            }
            if (!claim.removeAndRelease(&why))
                qWarning("%s", qUtf8Printable(why));
        }
    }

    // Folders marked complete.
    const QList<fs::Entry> entries = fs::listEntries(inbox, QStringLiteral("*"));
    if (!entries.isEmpty() && store::PacientesTableExists(tables.tbPacientes)) {
        for (const fs::Entry &entry : entries) {
            if (tableHeld)
                break;
            const QString path = fs::joinPath(inbox, entry.name);
            if (entry.type == fs::EntryType::Link) {
                // Never followed into: a link to a complete folder is set aside.
                const QFileInfo target(path);
                if (!entry.name.endsWith(QString::fromLatin1(BadSuffix), Qt::CaseInsensitive)
                    && target.isDir() && fs::findExisting(path, QString::fromLatin1(OkMarkerName)))
                    setAside(path, QStringLiteral("um link, n\u00e3o uma pasta"), refusals);
                continue;
            }
            if (entry.type != fs::EntryType::Folder)
                continue;
            // A folder another station's registration emptied and is removing now (a stopped
            // one's goes at the next run's start): its own, without a word.
            if (entry.name.startsWith(QString::fromLatin1(EmptiedPrefix), Qt::CaseInsensitive))
                continue;
            const auto marker = fs::findExisting(path, QString::fromLatin1(OkMarkerName));
            if (!marker) {
                removeAbandonedEmptyFolder(inbox, entry.name);
                continue; // not complete yet
            }
            if (!isExamFolderName(entry.name)) {
                // Its marker goes, so that the next run does not log it again.
                logRefusal(
                    refusals,
                    QFile::remove(*marker)
                        ? QStringLiteral(
                              "%1: n\u00e3o \u00e9 nome de pasta de exame, n\u00e3o inclu\u00edda")
                              .arg(path)
                        : QStringLiteral(
                              "%1: n\u00e3o \u00e9 nome de pasta de exame, n\u00e3o inclu\u00edda; "
                              "%2 n\u00e3o p\u00f4de ser apagado")
                              .arg(path, *marker));
                continue;
            }
            if (!prepareTables(tables, hooks, result)) {
                result.failed = true;
                result.failedFolder = entry.name;
                logRefusal(refusals,
                           QStringLiteral("Exame %1 n\u00e3o inclu\u00eddo: %2")
                               .arg(entry.name, reasonForLog(result.error)));
                return result;
            }
            // The folder keeps its "OK.TXT" until it is registered whole, so a failed one (a full
            // disk, a failed table write) is taken again by the next run; the others go on. Its
            // failure is logged once in a run of the program, and again when its cause or its
            // files change.
            QString why;
            QStringList lines;
            FolderOutcome outcome = FolderOutcome::NothingTaken;
            bool done = false;
            {
                const platform::dbase::LockDeadline folderLocks;
                done = registerFolder(entry.name, tables, hooks.writer, &why, &lines, &outcome);
                tableHeld = !done && platform::dbase::LockDeadline::passed();
            }
            const QString key = path.toCaseFolded();
            if (!done) {
                const bool refused = outcome == FolderOutcome::Refused;
                const QString told = QStringLiteral("%1: %2").arg(entry.name, why);
                if (refused) {
                    result.refused << told;
                } else {
                    if (!result.failed) {
                        result.failed = true;
                        result.failedFolder = entry.name;
                        result.error = why;
                    }
                    ++result.foldersFailed;
                }
                const QString signature = failureSignature(path, why, lines);
                if (loggedFailures().value(key) == signature)
                    continue;
                loggedFailures().insert(key, signature);
                if (refused)
                    result.refusedNew << told;
                lines << QStringLiteral("Exame %1 n\u00e3o inclu\u00eddo: %2")
                             .arg(entry.name, reasonForLog(why));
            } else {
                loggedFailures().remove(key);
            }
            for (const QString &line : std::as_const(lines))
                logRefusal(refusals, line);
            if (outcome == FolderOutcome::Busy)
                noteLongHold(entry.name, result);
            // Only a folder that brought something counts (and alerts); one refused whole, or
            // one another process is registering, does not.
            if (done && outcome == FolderOutcome::Registered)
                ++result.foldersTaken;
        }
    }

    // Receipts (each is deleted before it is applied: none while a table is held).
    for (const fs::Entry &entry : fs::listEntries(inbox, QString::fromLatin1(ReceiptMask))) {
        if (tableHeld)
            break;
        const QString path = fs::joinPath(inbox, entry.name);
        if (entry.type == fs::EntryType::Folder)
            continue;
        if (entry.type != fs::EntryType::File) {
            if (!gone(path))
                setAside(path, QStringLiteral("n\u00e3o \u00e9 um arquivo comum"), refusals);
            continue;
        }
        if (!prepareTables(tables, hooks, result)) {
            result.failed = true;
            logRefusal(
                refusals,
                QStringLiteral("%1: n\u00e3o aplicado: %2").arg(path, reasonForLog(result.error)));
            return result;
        }
        if (!QFile::remove(path)) {
            logRefusal(
                refusals,
                QStringLiteral("%1: n\u00e3o p\u00f4de ser apagado, n\u00e3o aplicado").arg(path));
            continue;
        }
        QString why;
        if (!applyReceipt(tables, receiptIdExame(entry.name), &why))
            logRefusal(refusals,
                       QStringLiteral("%1: n\u00e3o aplicado: %2").arg(path, reasonForLog(why)));
    }
    return result;
}

} // namespace exchange
