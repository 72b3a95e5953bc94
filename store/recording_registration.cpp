#include "store/recording_registration.h"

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
#include "store/patient_rewrite.h"
#include "store/sample_ring.h"

#include <QFileInfo>

#include <cstring>

namespace store {

using platform::dbase::Cursor;

namespace {

// The "TEMPREDE" notice of a recording.
constexpr int TextRecordingInFallback = 433;

void tell(const WriterHooks &hooks, const QString &message, const QString &caption)
{
    if (hooks.message)
        hooks.message(message, caption);
}

void tellCopyFailed(const WriterHooks &hooks, const QString &what)
{
    tell(hooks, QStringLiteral("%1:\n%2!").arg(uiText(TextWriteError), what),
         uiText(TextErrorCaption));
}

RegistrationResult tableFailed(const WriterHooks &hooks, const QString &error)
{
    tell(hooks, error, uiText(TextErrorCaption));
    return RegistrationResult::TableFailed;
}

// The stored recording's header names idPaciente, the key its exam row names (the patient was
// registered again); every other byte stays. A file not of a header's size is no header of
// ours and is left; false with error when it could not be written (the old file stays).
bool writeRecordingPatientKey(const QString &folderName, qint32 idPaciente, QString *error)
{
    const auto path = recordingHeaderPath(examStorePlace(), folderName);
    if (!path || !QFileInfo(*path).isFile()
        || !hasHeaderFileSize(QFileInfo(*path).size(), RecordingHeaderOffset))
        return true;
    auto data = platform::fs::readWholeFile(*path, error);
    if (!data)
        return false;
    TExamHeader header;
    std::memcpy(&header, data->constData() + RecordingHeaderOffset, ExamHeaderSize);
    header.IdPaciente = idPaciente;
    std::memcpy(data->data() + RecordingHeaderOffset, &header, ExamHeaderSize);
    return platform::fs::atomicWriteFile(*path, *data, error);
}

RegistrationResult writeRow(const QString &folderName, const StoreTables &tables,
                            const WriterHooks &hooks)
{
    if (!tables.tbPacientes.isOpen()) {
        for (Cursor *table : {&tables.tbPacientes, &tables.tbExames, &tables.tbTrechos}) {
            if (!table->open())
                return tableFailed(hooks, tableMessage(*table));
        }
    }
    EnsureIdExame(ExamHeader, "-----");

    QString error;
    Cursor exams;
    if (!openOwnCursor(exams, tables.tbExames, setUpExames, &error))
        return tableFailed(hooks, error);
    const QString dirGrava = QStringLiteral("DIRGRAVA");
    if (locateExamRow(exams, ExamHeader, CurrentPatientId, &error)) {
        if (!exams.edit() || !exams.setFieldText(dirGrava, folderName) || !exams.post()) {
            const QString why = tableMessage(exams);
            exams.cancel();
            return tableFailed(hooks, why);
        }
        return RegistrationResult::Registered;
    }
    if (!error.isEmpty())
        return tableFailed(hooks, error);

    bool registeredAgain = false;
    {
        // Held from the look at the patient's row until the exam's row is written.
        const Cursor::WriteHold patients(tables.tbPacientes);
        if (!patients.held())
            return tableFailed(hooks, failureMessage(patients.failure()));
        const auto patient
            = FindOrAddPatient(tables.tbPacientes, ExamHeader, PatientLookup::CurrentExam, &error,
                               hooks.patientFilterSwitchedOff, false);
        if (!patient)
            return tableFailed(hooks, error);
        // A person found again may have the exam's row already (another station registered
        // the exam meanwhile): it gets the folder, as any existing row does.
        const bool exists = patient->registeredAgain && patient->found
            && locateExamRow(exams, ExamHeader, patient->idPaciente, &error);
        if (!error.isEmpty())
            return tableFailed(hooks, error);
        if (exists) {
            if (!exams.edit() || !exams.setFieldText(dirGrava, folderName) || !exams.post()) {
                const QString why = tableMessage(exams);
                exams.cancel();
                return tableFailed(hooks, why);
            }
        } else if (!exams.append()
                   || !setExamRowColumns(exams, ExamHeader, true, patient->idPaciente, &error)
                   || !exams.setFieldText(dirGrava, folderName) || !exams.post()) {
            const QString why = error.isEmpty() ? tableMessage(exams) : error;
            exams.cancel();
            return tableFailed(hooks, why);
        }
        registeredAgain = patient->registeredAgain;
        if (registeredAgain)
            ExamHeader.IdPaciente = patient->idPaciente;
    }
    if (registeredAgain
        && !writeRecordingPatientKey(folderName, ExamHeader.IdPaciente.value(), &error))
        tellCopyFailed(hooks, folderName + u'\\' + QLatin1String(RecordingHeaderFileName));
    if (registeredAgain)
        tell(hooks,
             ownText(OwnTextId::PatientRegisteredAgain)
                 .arg(platform::bytes::fromCp1252(
                     platform::bytes::fieldView(ExamHeader.PatientName))),
             uiText(TextWarningCaption));
    return RegistrationResult::Registered;
}

} // namespace

RegistrationResult RegisterRecording(const QString &folderName, const StoreTables &tables,
                                     const WriterHooks &hooks)
{
    if (ConfigRecord.NetworkMode != 0) {
        if (!CopyRecordingLocalToFallback(folderName)) {
            tellCopyFailed(hooks, folderName);
            return RegistrationResult::NotCopied;
        }
        ExamStored = 1; // the synchronisation brings it into the store
        if (!CopyRecordingFallbackToStore(folderName, hooks.networkProgress)) {
            tell(hooks, uiText(TextRecordingInFallback), uiText(TextWarningCaption));
            return RegistrationResult::KeptInFallback;
        }
        DeleteFallbackRecordingDir(folderName);
    } else if (!CopyRecordingLocalToStore(folderName)) {
        tellCopyFailed(hooks, folderName);
        return RegistrationResult::NotCopied;
    }
    ExamStored = 1;

    // The recording is stored: a failed outbox copy is shown, and the row is still written so
    // that the stored recording is found from the exam.
    if (ConfigRecord.TelemedMode == 1 && !CopyRecordingStoreToOutbox(folderName))
        tellCopyFailed(hooks, platform::fs::joinPath(outboxPlace(), folderName));

    if (!PacientesTableExists(tables.tbPacientes))
        return RegistrationResult::NoTables;
    return writeRow(folderName, tables, hooks);
}

} // namespace store
