/*
 * Sends one stored exam out through the outbox: both public exports run the same sequence and
 * differ only in whether packing moves the copied files or leaves the folder beside the package.
 * The folder is copied first, then packed under a temporary name, then the exam's row gets its new
 * state if the mail sender is enabled, and last the package is published under its final
 * extension. A failed copy or package ends the run, while a state that cannot be written is only
 * noted and publishing goes on. One result object gathers the outcome of each step.
 */
#include "exchange/exam_export.h"

#include "exchange/exchange_package.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/stretch_save.h"

namespace exchange {

namespace {

// A failure after the copy: shown in the language of the settings, logged in Portuguese.
void fail(ExportResult &result, const OwnLine &line)
{
    // The shown text is stored before the log is tried, so the caller gets it even when logging
    // fails; that failure then adds a second entry.
    result.errors << line.shown;
    if (!platform::fs::appendLog(QString::fromLatin1(store::NetworkFailureLog),
                                 platform::bytes::toCp1252(line.logged)))
        result.errors
            << ownText(OwnTextId::LogNotWritten).arg(QString::fromLatin1(store::NetworkFailureLog));
}

// Sets ESTADO in the exam's row. The caller passes error empty, because an empty error after a
// failed search is what tells a row that does not exist from a table that could not be read.
bool writeState(const store::StoreTables &tables, const QByteArray &idExame, qint32 patient,
                std::int64_t state, QString *error)
{
    platform::dbase::Cursor exams;
    if (!store::openOwnCursor(exams, tables.tbExames, store::setUpExames, error))
        return false;
    TExamHeader key {};
    platform::bytes::setField(key.IdExame,
                              std::string_view(idExame.constData(), std::size_t(idExame.size())));
    if (!store::locateExamRow(exams, key, patient, error)) {
        if (error->isEmpty())
            *error = ownReason(OwnTextId::NoRowOfExam, QString::fromLatin1(idExame));
        return false;
    }
    if (!exams.edit() || !exams.setFieldInt(QStringLiteral("ESTADO"), state) || !exams.post()) {
        *error = tableMessage(exams);
        // The message is taken from the cursor before the edit is cancelled, so it describes the
        // failed write and not the cancel.
        exams.cancel();
        return false;
    }
    return true;
}

// The package of the exam folder copied into parent: its files moved into the ".TMP" (the
// folder goes), or added as copies beside which the folder stays. nullopt after a failure
// (noted in result).
std::optional<QString> buildPackage(ExportResult &result, const QString &parent,
                                    const QString &folderName, bool keepFolder)
{
    QString error;
    if (!keepFolder) {
        // Cleared just before the step, so that a failure recorded by earlier work is not there
        // when this step's error is put into words.
        platform::fs::clearLastFailure();
        const auto tmp = PackExamFolder(parent, folderName, &error);
        if (!tmp)
            fail(result, ownFailureLine(OwnTextId::ExamNotPackedWhy, error, folderName));
        return tmp;
    }
    const auto folder = isExamFolderName(folderName) ? platform::fs::checkedJoin(parent, folderName)
                                                     : std::nullopt;
    const auto tmp = platform::fs::checkedJoin(
        parent, folderName + QString::fromLatin1(ExchangePackage::Building));
    // Both paths are checked before anything is written; a refused name counts as a failed copy,
    // so it goes to copyError and not to the logged errors.
    if (!folder || !tmp) {
        result.copied = false;
        result.copyError = ownText(OwnTextId::NotExamFolderName).arg(folderName);
        return std::nullopt;
    }
    // The marker must be in the folder before its files are added, or the package would lack it.
    // On failure copied is taken back to false although the folder is already in the outbox.
    if (!WriteOkMarker(*folder, folderName, &error)) {
        result.copied = false;
        result.copyError = error;
        return std::nullopt;
    }
    platform::fs::clearLastFailure();
    if (!AddFolderToPackage(*folder, *tmp, &error)) {
        fail(result, ownFailureLine(OwnTextId::ExamNotPackedWhy, error, folderName));
        return std::nullopt;
    }
    return tmp;
}

// Returning early leaves the later fields at their defaults: without a package there is no state
// and no publishing.
ExportResult exportExam(const store::StoreTables &tables, const QString &folderName,
                        const QByteArray &idExame, qint32 patient, const ExportAnswers &answers,
                        bool keepFolder)
{
    ExportResult result;
    const auto parent = store::outboxSiteFolder(folderName);
    if (!parent) {
        result.copyError = ownText(OwnTextId::NotOutboxFolderName).arg(folderName);
        return result;
    }
    // Only the exam's own report goes: a folder may hold another person's of the key.
    if (!store::CopyExamDirToOutbox(
            folderName, store::patientExamPerson(tables.tbPacientes, idExame, patient),
            store::keyOtherPersons(tables.tbPacientes, tables.tbExames, idExame, patient),
            &result.copyError))
        return result; // the partial copy stays in the outbox; no package, no state
    result.copied = true;

    const bool sender = ConfigRecord.MailSenderEnabled != 0;
    const bool centre = ConfigRecord.ReportingCentre != 0;
    // The question comes up only after the copy has succeeded, and a missing callback counts as
    // no.
    const bool emergency = sender && !centre && answers.emergency && answers.emergency();

    QString error;
    const auto tmp = buildPackage(result, *parent, folderName, keepFolder);
    if (!tmp)
        return result;
    QString extension = QString::fromLatin1(ExchangePackage::Ordinary);
    if (sender) {
        std::int64_t state = ExamSending;
        if (centre) {
            state = ExamReportSent;
        } else if (emergency) {
            // With the values 1 and 0x8000 this gives 0x8001, which a failure line shows in
            // decimal as 32769.
            state = ExamSending | ExamEmergencyBit;
            extension = QString::fromLatin1(ExchangePackage::Emergency);
        }
        error.clear();
        platform::fs::clearLastFailure();
        if (writeState(tables, idExame, patient, state, &error))
            result.state = state;
        else
            fail(result,
                 ownFailureLine(OwnTextId::ExamStateNotWrittenWhy, error, QString::number(state),
                                QString::fromLatin1(idExame)));
    }
    // Without a callback the answer is no, so an older package is not replaced by default.
    const auto replace = [&answers] { return answers.replace && answers.replace(); };
    error.clear();
    platform::fs::clearLastFailure();
    switch (PublishPackage(*tmp, extension, true, replace, &error)) {
    case PublishOutcome::Published:
        result.package = publishedPath(*tmp, extension);
        break;
    case PublishOutcome::Refused: // the older package stays; the new one waits as ".TMP"
        result.package = *tmp;
        result.replaceRefused = true;
        break;
    case PublishOutcome::Failed:
        fail(result, ownFailureLine(OwnTextId::PackageNotPublishedWhy, error, *tmp));
        break;
    }
    return result;
}

} // namespace

ExportResult ExportExam(const store::StoreTables &tables, const QString &folderName,
                        const QByteArray &idExame, qint32 patient, const ExportAnswers &answers)
{
    return exportExam(tables, folderName, idExame, patient, answers, false);
}

ExportResult ExportExamKeepingFolder(const store::StoreTables &tables, const QString &folderName,
                                     const QByteArray &idExame, qint32 patient,
                                     const ExportAnswers &answers)
{
    return exportExam(tables, folderName, idExame, patient, answers, true);
}

QString ExportFolderName(const QString &dirGrava, const QString &arquivo)
{
    if (!dirGrava.isEmpty())
        return dirGrava;
    // For example, "ABC\X.DAT" gives "ABC"; a text without a backslash is taken whole, then cut to
    // the folder name length.
    return arquivo.section(u'\\', 0, 0).left(ExamFolderNameLength);
}

} // namespace exchange
