#include "store/stretch_save.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_lookup.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace store {

namespace fs = platform::fs;
using platform::dbase::Cursor;

namespace {

// Text 138 the "TEMPREDE" notice, 344 tables missing.
constexpr int TextKeptInFallback = 138;
constexpr int TextNoDatabase = 344; // "Banco de Dados não existe ou está inacessível!..."

constexpr int NetworkOpenAttempts = 3;
constexpr int LocalTries = 3;

template<std::size_t N>
QString stretchText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
}

bool networkOperation()
{
    return ConfigRecord.NetworkMode != 0;
}

// The wait cursor and the network notice of one save: hidden and restored once, at the latest
// when the save returns, so that no way out leaves either showing.
class SaveScreen
{
public:
    SaveScreen(const WriterHooks &hooks, bool network)
        : m_hooks(hooks)
        , m_network(network)
    {
        if (m_network && m_hooks.setWaitCursor)
            m_hooks.setWaitCursor();
    }
    ~SaveScreen() { finish(); }
    SaveScreen(const SaveScreen &) = delete;
    SaveScreen &operator=(const SaveScreen &) = delete;

    void showNotice()
    {
        if (m_hooks.showNetworkNotice)
            m_hooks.showNetworkNotice();
        m_noticeShown = true;
    }
    /// Hides the notice and, in network operation, restores the cursor.
    void finish()
    {
        if (m_noticeShown && m_hooks.hideNetworkNotice)
            m_hooks.hideNetworkNotice();
        m_noticeShown = false;
        if (m_network && !m_restored && m_hooks.restoreCursor)
            m_hooks.restoreCursor();
        m_restored = true;
    }

private:
    const WriterHooks &m_hooks;
    bool m_network;
    bool m_noticeShown = false;
    bool m_restored = false;
};

void tellUser(const WriterHooks &hooks, const QString &message, const QString &caption)
{
    if (hooks.message)
        hooks.message(message, caption);
}

// A failure's message with its cause, already worded for the user, on a further line.
QString withCause(const QString &text, const QString &cause)
{
    return cause.isEmpty() ? text : text + u'\n' + cause;
}

QByteArray stretchPathBytes()
{
    const std::string_view path = platform::bytes::fieldView(StretchPath);
    return QByteArray(path.data(), qsizetype(path.size()));
}

// Entry k of the header: the cursor's sample index in the low half, 0x5555 in the high half,
// for set and unset cursors alike.
void fillHeaderCursors()
{
    for (int k = 0; k < 6; ++k)
        ExamHeader.CursorPositions[k]
            = int32_t((CursorHighHalf << 16) | (uint32_t(uint16_t(CursorPositions[k]))));
}

bool writeAt(const std::optional<QString> &path, QString *error)
{
    if (!path) {
        if (error)
            *error = QStringLiteral("no file name for the exam");
        return false;
    }
    return writeStretchFile(*path, error);
}

QString fileNamePart(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The store's copy of the file into the outbox folder of the exam under automatic telemedicine;
// a failure is shown and the save goes on.
void copyToOutbox(const WriterHooks &hooks, const QString &folderName)
{
    const QString source = stretchPathText();
    const auto site = outboxSiteFolder(folderName);
    const auto folder = site ? fs::checkedJoin(*site, folderName) : std::nullopt;
    const QString shown = folder.value_or(fs::joinPath(outboxPlace(), folderName));
    if (folder) {
        (void)fs::makeFolder(*folder, nullptr);
        if (fs::copyFile(source, fs::joinPath(*folder, fileNamePart(source)), nullptr))
            return;
    }
    tellUser(hooks, shown, uiText(TextWriteError));
}

enum class TableOutcome { Written, TableMissing, Failed };

// The rows of a new capture: the patient, the exam row (appended, or updated for a further
// capture), the stretch row. The exam row is found through a cursor of its own among this
// patient's rows, so a filter of the exams page cannot hide it and make a second one.
bool writeNewCaptureRows(const StoreTables &tables, const WriterHooks &hooks,
                         const QString &folderName, bool *registeredAgain, QString *error)
{
    // The patients table held from the look at the patient's row until the exam's rows are
    // written, as a removal holds it: no exam row is left naming a patient removed meanwhile.
    const Cursor::WriteHold patients(tables.tbPacientes);
    if (!patients.held()) {
        *error = failureMessage(patients.failure());
        return false;
    }
    const auto patient
        = FindOrAddPatient(tables.tbPacientes, ExamHeader, PatientLookup::CurrentExam, error,
                           hooks.patientFilterSwitchedOff, true);
    if (!patient)
        return false;
    if (patient->registeredAgain) {
        // The stored capture names the patient key its rows name.
        *registeredAgain = true;
        ExamHeader.IdPaciente = patient->idPaciente;
        if (!writeAt(stretchPathText(), error))
            return false;
    }
    const QString relative = folderName + u'\\' + fileNamePart(stretchPathText());

    Cursor exams;
    if (!openOwnCursor(exams, tables.tbExames, setUpExames, error))
        return false;
    const bool exists = locateExamRow(exams, ExamHeader, CurrentPatientId, error);
    if (!exists && !error->isEmpty())
        return false;
    if (!(exists ? exams.edit() : exams.append())) {
        *error = tableMessage(exams);
        return false;
    }
    if (!setExamRowColumns(exams, ExamHeader, !exists, CurrentPatientId, error) || !exams.post()) {
        if (error->isEmpty())
            *error = tableMessage(exams);
        exams.cancel();
        return false;
    }

    Cursor stretches;
    if (!openOwnCursor(stretches, tables.tbTrechos, setUpTrechos, error))
        return false;
    return appendStretchRow(stretches, ExamHeader, relative, error);
}

// The rows of a re-save: the stretch row's measurements and the exam row's update columns. A
// row that is not found is left alone (never another row in its place): a capture kept in
// "TEMPREDE" is registered by the synchronisation, a row removed elsewhere stays removed.
bool writeResaveRows(const StoreTables &tables, QString *error)
{
    Cursor stretches;
    if (!openOwnCursor(stretches, tables.tbTrechos, setUpTrechos, error))
        return false;
    if (locateStretchRow(stretches, ExamHeader, error)) {
        if (!stretches.edit() || !setStretchMeasurements(stretches, ExamHeader, error)
            || !stretches.post()) {
            if (error->isEmpty())
                *error = tableMessage(stretches);
            stretches.cancel();
            return false;
        }
    } else if (!error->isEmpty()) {
        return false;
    }

    Cursor exams;
    if (!openOwnCursor(exams, tables.tbExames, setUpExames, error))
        return false;
    if (locateExamRow(exams, ExamHeader, CurrentPatientId, error)) {
        if (!exams.edit() || !setExamRowColumns(exams, ExamHeader, false, 0, error)
            || !exams.post()) {
            if (error->isEmpty())
                *error = tableMessage(exams);
            exams.cancel();
            return false;
        }
    } else if (!error->isEmpty()) {
        return false;
    }
    return true;
}

TableOutcome updateTables(const StoreTables &tables, const WriterHooks &hooks, SaveScreen &screen,
                          bool newCapture, const QString &folderName, QString *error)
{
    const char *missingCaption = nullptr;
    if (!PacientesTableExists(tables.tbPacientes))
        missingCaption = "";
    else if (!tables.tbExames.exists())
        missingCaption = "Tabela Exames.DBF";
    else if (!tables.tbTrechos.exists())
        missingCaption = "Tabela Trechos.DBF";
    if (missingCaption) {
        tellUser(hooks, uiText(TextNoDatabase),
                 *missingCaption ? QString::fromLatin1(missingCaption) : uiText(TextErrorCaption));
        screen.finish();
        CaptureSaved = 1;
        return TableOutcome::TableMissing;
    }
    if (!tables.tbPacientes.isOpen()) {
        for (Cursor *table : {&tables.tbPacientes, &tables.tbExames, &tables.tbTrechos}) {
            if (!table->open()) {
                *error = tableMessage(*table);
                return TableOutcome::Failed;
            }
        }
    }
    bool registeredAgain = false;
    const bool written = newCapture
        ? writeNewCaptureRows(tables, hooks, folderName, &registeredAgain, error)
        : writeResaveRows(tables, error);
    // Told once the tables are let go.
    if (registeredAgain)
        tellUser(
            hooks,
            ownText(OwnTextId::PatientRegisteredAgain).arg(stretchText(ExamHeader.PatientName)),
            uiText(TextWarningCaption));
    return written ? TableOutcome::Written : TableOutcome::Failed;
}

// The rows could not be written: the stretch goes to the inbox as an exam folder and a
// package, which the inbox import registers. The folder keeps the copy and "OK.TXT" beside the
// package. A folder whose copy or marker failed is not offered as complete.
void takeInboxRoad(const WriterHooks &hooks, SaveScreen &screen, const QString &folderName,
                   const QString &loggedError, const QString &cause)
{
    const QString source = stretchPathText();
    const QString inbox = inboxPlace();
    const auto folder = fs::checkedJoin(inbox, folderName);
    const QString target
        = fs::joinPath(folder.value_or(fs::joinPath(inbox, folderName)), fileNamePart(source));
    bool copied = false;
    if (folder) {
        (void)fs::makeFolder(*folder, nullptr);
        copied = fs::copyFile(source, target, nullptr);
    }
    if (!copied) {
        tellUser(hooks, target, uiText(TextWriteError));
    } else {
        QString packError = ownText(OwnTextId::NoPacker).arg(*folder);
        if (!hooks.packInboxFolder || !hooks.packInboxFolder(inbox, folderName, &packError))
            tellUser(hooks, packError, uiText(TextWriteError));
    }
    tellUser(hooks, withCause(ownText(OwnTextId::CaptureNotListed), cause),
             uiText(TextErrorCaption));
    CaptureSaved = 1;
    screen.finish();
    fs::appendLog(QString::fromLatin1(NetworkFailureLog),
                  QByteArray("Falha ao atualizar BD : ") + platform::bytes::toCp1252(loggedError));
}

} // namespace

QString stretchPathText()
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(StretchPath));
}

void setStretchPath(const QString &path)
{
    platform::bytes::setField(StretchPath, platform::bytes::toCp1252(path).toStdString());
}

bool isNewCapture()
{
    if (platform::bytes::fieldLength(StretchPath) == 0)
        return true;
    return CaptureSaved == 0 && (RecordingState != 0 || ExamSource == 0);
}

// SaveStretch; cause, when given, takes the reason of a file that could not be written in local
// operation, worded from its kind.
int saveStretch(const StoreTables &tables, const WriterHooks &hooks, QString *cause)
{
    const bool network = networkOperation();
    SaveScreen screen(hooks, network);

    // The key, the exam folder (one level: a missing store is never made here) and the name.
    EnsureIdExame(ExamHeader, platform::bytes::fieldView(ConfigRecord.StationName));
    const QByteArray folderBytes = ExamFolderName(ExamHeader);
    const QString folderName = platform::bytes::fromCp1252(
        std::string_view(folderBytes.constData(), std::size_t(folderBytes.size())));
    const auto examFolder = examFolderPath(examStorePlace(), ExamHeader);
    if (examFolder)
        (void)fs::makeFolder(*examFolder, nullptr);
    const bool newCapture = isNewCapture();
    std::optional<QString> target;
    if (newCapture) {
        if (network)
            screen.showNotice();
        target = stretchFilePath(examStorePlace(), ExamHeader);
        setStretchPath(target.value_or(QString()));
    } else {
        target = stretchPathText();
    }

    // The file, written whole under a temporary name and renamed: a failed write never leaves a
    // partial file and a failed re-save keeps the previous one.
    fillHeaderCursors();
    QString writeError;
    platform::fs::clearLastFailure();
    bool written = writeAt(target, &writeError);
    for (int attempt = 1; !written && network && attempt < NetworkOpenAttempts; ++attempt)
        written = writeAt(target, &writeError);
    bool inFallback = false;
    if (!written) {
        if (!network) {
            if (cause)
                *cause = wordedReason(writeError);
            return StretchNotWritten;
        }
        fs::appendLog(QString::fromLatin1(NetworkFailureLog),
                      QByteArray("Falha ao abrir o arquivo : ") + stretchPathBytes());
        const auto fallbackFolder = examFolderPath(fallbackPlace(), ExamHeader);
        if (fallbackFolder)
            (void)fs::makeFolder(*fallbackFolder, nullptr);
        const auto fallbackPath = stretchFilePath(fallbackPlace(), ExamHeader);
        setStretchPath(fallbackPath.value_or(QString()));
        if (!writeAt(fallbackPath, &writeError)) {
            screen.finish();
            tellUser(hooks,
                     QStringLiteral("%1 %2 %3")
                         .arg(uiText(TextTheFile), stretchPathText(), uiText(TextNotCreated)),
                     uiText(TextErrorCaption));
            return StretchNotRegistered;
        }
        inFallback = true;
    }
    ExamHasCapture = 1;
    ExamStored = 1;

    if (inFallback) {
        // No outbox copy and no rows: the synchronisation does both once the store is back.
        screen.finish();
        tellUser(hooks, uiText(TextKeptInFallback), uiText(TextWarningCaption));
        CaptureSaved = 1;
        return StretchNotRegistered;
    }

    if (ConfigRecord.TelemedMode == 1 && (ExamSource == 0 || ConfigRecord.ReportingCentre != 0))
        copyToOutbox(hooks, folderName);

    QString dbError;
    platform::fs::clearLastFailure();
    switch (updateTables(tables, hooks, screen, newCapture, folderName, &dbError)) {
    case TableOutcome::TableMissing:
        return StretchNotRegistered;
    case TableOutcome::Failed:
        // The log keeps the kind's Portuguese wording, then the engine's own words; the user
        // the message worded from its kind.
        takeInboxRoad(hooks, screen, folderName,
                      platform::fs::lastFailure().detail.isEmpty()
                          ? reasonForLog(dbError)
                          : failureLogText(platform::fs::lastFailure()),
                      wordedReason(dbError));
        return StretchStored;
    case TableOutcome::Written:
        break;
    }
    CaptureSaved = 1;
    if (network && hooks.pause)
        hooks.pause(1000);
    screen.finish();
    return StretchStored;
}

int SaveStretch(const StoreTables &tables, const WriterHooks &hooks)
{
    return saveStretch(tables, hooks, nullptr);
}

int SaveStretchWithRetry(const StoreTables &tables, const WriterHooks &hooks)
{
    int result = StretchNotWritten;
    QString cause;
    for (int attempt = 0; attempt < LocalTries; ++attempt) {
        cause.clear();
        result = saveStretch(tables, hooks, &cause);
        // In network operation the save has shown its message or kept the file in "TEMPREDE".
        if (networkOperation())
            return result;
        if (result == StretchStored) {
            QFile check(stretchPathText());
            if (check.open(QIODevice::ReadOnly))
                return result;
            cause = failureMessage(platform::failureFromErrno(stretchPathText(), errno));
            continue;
        }
        if (result == StretchNotRegistered)
            return result;
    }
    fs::appendLog(QString::fromLatin1(LocalFailureLog),
                  QByteArray("Falha ao salvar o arquivo: ") + stretchPathBytes());
    tellUser(hooks, withCause(ownText(OwnTextId::CaptureNotStored), cause),
             uiText(TextErrorCaption));
    CaptureSaved = 1;
    return result;
}

} // namespace store
