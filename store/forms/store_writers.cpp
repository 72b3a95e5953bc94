/*
 * Connects the store's save, registration and synchronisation routines to the program's windows,
 * cursors and global records. A call without tables takes the main window's three cursors from
 * MainFormTables() and passes them to the overload with tables, which builds the hooks anew and
 * hands both to the function of the same name in namespace store. SaveStretchWithRetry adds two
 * steps of its own: it refuses in viewer mode, and after a successful store it records the exam
 * number. The fallback report reader works through the shared ReportRecord, so a read replaces the
 * report held there. MainForm must exist before an entry without tables is called.
 */
#include "store/forms/store_writers.h"

#include "exchange/exchange_package.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_wait.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "store/exam_header.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/recording_registration.h"
#include "store/sample_ring.h"
#include "store/stretch_save.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>

namespace {

// Marks the inbox folder complete and packs a copy of it: the files are added, not moved, so
// the folder keeps the stretch and "OK.TXT" beside the package. "OK.TXT" is the last entry.
bool packInboxFolder(const QString &parent, const QString &folderName, QString *error)
{
    namespace fs = platform::fs;
    // Both paths are checked before anything is written, so a name that checkedJoin refuses leaves
    // the folder without its marker.
    const auto folder = fs::checkedJoin(parent, folderName);
    const auto tmp = fs::checkedJoin(
        parent, folderName + QString::fromLatin1(exchange::ExchangePackage::Building));
    if (!folder || !tmp) {
        if (error)
            *error
                = QStringLiteral("%1: \"%2\" is not an exam folder name").arg(parent, folderName);
        return false;
    }
    // Without the marker the import would ignore the folder and the package: build none.
    if (!exchange::WriteOkMarker(*folder, folderName, error))
        return false;
    // The package grows under its working name and gets its ordinary one only in PublishPackage. A
    // failure while adding files therefore returns before anything is published.
    if (!exchange::AddFolderToPackage(*folder, *tmp, error))
        return false;
    // Only Published counts as success; every other outcome reaches the caller as false.
    return exchange::PublishPackage(*tmp, QString::fromLatin1(exchange::ExchangePackage::Ordinary),
                                    false, {}, error)
        == exchange::PublishOutcome::Published;
}

} // namespace

store::WriterHooks ProgramWriterHooks()
{
    store::WriterHooks hooks;
    hooks.message = [](const QString &text, const QString &caption) {
        platform::ui::messageBox(nullptr, text, caption);
    };
    // frmAvisoRede is tested each time a hook runs, not when the hooks are built, so the same
    // hooks work with or without the notice window.
    hooks.showNetworkNotice = [] {
        if (frmAvisoRede)
            frmAvisoRede->ShowNotice();
    };
    hooks.hideNetworkNotice = [] {
        if (frmAvisoRede)
            frmAvisoRede->HideNotice();
    };
    hooks.networkProgress = [](int position) {
        if (frmAvisoRede)
            frmAvisoRede->pbGravaRede->setValue(position);
    };
    // Qt keeps override cursors on a stack: each setWaitCursor needs its own restoreCursor, or the
    // wait cursor stays on after the work is done.
    hooks.setWaitCursor = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    hooks.restoreCursor = [] { QApplication::restoreOverrideCursor(); };
    hooks.pause = platform::ui::pausePainting;
    hooks.packInboxFolder = packInboxFolder;
    hooks.patientFilterSwitchedOff = [] {
        if (!MainForm)
            return;
        // Emptied without starting a new search: the filter stays off.
        for (QLineEdit *edit : {MainForm->edBuscaNome, MainForm->edBuscaSobrenome}) {
            if (edit) {
                // The blocker lives for one turn of the loop, so each edit sends its signals again
                // as soon as it has been emptied.
                const QSignalBlocker quiet(edit);
                edit->clear();
            }
        }
    };
    return hooks;
}

int SaveStretch(const store::StoreTables &tables)
{
    return store::SaveStretch(tables, ProgramWriterHooks());
}

void KeepStoredExamNumber()
{
    // Only a new exam may move the last number on. For an exam opened from elsewhere, its older
    // number would replace LastExamNumber and numbers already used could be proposed again.
    if (ViewerMode || ExamSource != 0 || StretchFromFile != 0)
        return;
    platform::bytes::setField(LastExamNumber, platform::bytes::fieldView(ExamHeader.ExamNumber),
                              true);
    (void)SaveLastExamNumber(); // a file that cannot be written is skipped without a message
}

int SaveStretchWithRetry(const store::StoreTables &tables)
{
    // Viewer mode shows a file from anywhere without tables: it is never written.
    if (ViewerMode)
        return store::StretchNotWritten;
    // Any result other than StretchNotWritten means that something was stored, so the exam number
    // is then used up and must be kept.
    const int result = store::SaveStretchWithRetry(tables, ProgramWriterHooks());
    if (result != store::StretchNotWritten)
        KeepStoredExamNumber();
    return result;
}

void RegisterRecording(const QString &folderName, const store::StoreTables &tables)
{
    store::RegisterRecording(folderName, tables, ProgramWriterHooks());
}

store::FallbackReportReader ProgramFallbackReportReader()
{
    // The reader captures nothing and can outlive this call. After a successful read ReportRecord
    // still holds the file just read; the earlier report is not put back.
    return [](const QString &path, QString *error) -> std::optional<store::FallbackReport> {
        // readReportFile fills the global record itself, so the copy has to be taken before the
        // call for a short file to be undone.
        const TReportRecord before = ReportRecord;
        qsizetype bytesRead = 0;
        if (!reports::readReportFile(path, error, &bytesRead))
            return std::nullopt;
        // A file even one byte under ReportRecordSize is refused, because the fields at its end
        // would not come from the file. The size is tested only after the read, hence the restore.
        if (bytesRead < qsizetype(ReportRecordSize)) {
            ReportRecord = before;
            if (error)
                *error = QStringLiteral("%1: %2 bytes, shorter than a report")
                             .arg(path)
                             .arg(bytesRead);
            return std::nullopt;
        }
        // Makes an owned copy of the field's undecoded bytes. The result must not point into
        // ReportRecord, which the next file read overwrites.
        const auto bytes = [](const auto &field) {
            const auto v = platform::bytes::fieldView(field);
            return QByteArray(v.data(), qsizetype(v.size()));
        };
        // Decodes a field from code page 1252 for the members kept as QString; the key, name and
        // dates above stay as bytes.
        const auto text = [](const auto &field) {
            return platform::bytes::fromCp1252(platform::bytes::fieldView(field));
        };
        store::FallbackReport r;
        r.idExame = bytes(ReportRecord.IdExame);
        r.patientName = bytes(ReportRecord.PatientName);
        r.birthDate = bytes(ReportRecord.BirthDate);
        r.implantDate = bytes(ReportRecord.ImplantDate);
        r.examNumber = text(ReportRecord.ExamNumber);
        r.referrer = text(ReportRecord.Referrer);
        r.ageYears = text(ReportRecord.AgeYears);
        r.ageMonths = text(ReportRecord.AgeMonths);
        r.weightKg = text(ReportRecord.WeightKg);
        r.weightGrams = text(ReportRecord.WeightGrams);
        r.height = text(ReportRecord.Height);
        r.pacemaker = text(ReportRecord.Pacemaker);
        r.pacemakerType = text(ReportRecord.PacemakerType);
        r.responsible = text(ReportRecord.Responsible);
        r.conclusions = text(ReportRecord.Conclusions);
        return r;
    };
}

bool SyncFallbackExams(int argument, const store::StoreTables &tables, QString *error,
                       QString *notMoved)
{
    return store::SyncFallbackExams(argument, tables, ProgramWriterHooks(),
                                    ProgramFallbackReportReader(), error, notMoved);
}

store::StoreTables MainFormTables()
{
    return {*MainForm->tbPacientes, *MainForm->tbExames, *MainForm->tbTrechos};
}

int SaveStretch()
{
    return SaveStretch(MainFormTables());
}

// Goes through the overload with tables, so the viewer mode check and the keeping of the exam
// number apply here too.
int SaveStretchWithRetry()
{
    return SaveStretchWithRetry(MainFormTables());
}

void RegisterRecording(const QString &folderName)
{
    RegisterRecording(folderName, MainFormTables());
}
