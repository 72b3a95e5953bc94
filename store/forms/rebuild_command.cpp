// "Reconstruir Listas" of the system settings dialog (and the tables' creation at the first
// start): the patient, exam and stretch tables made again in the dialog's database folder from
// the dialog's exam store. The walk lives in store/table_rebuild.h; this handler asks, checks
// the folders, points the main window's tables and counts the entries in pnCount.
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/small_file.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/forms/new_tables_text.h"
#include "store/forms/store_writers.h"
#include "store/table_rebuild.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

namespace {

using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

// A report file's fields for the rebuild, read without touching the current exam's report.
store::ReportFileRead readStoredReport(const QString &path, store::StoredReport &report)
{
    // A regular file only, never a link or a pipe; its record is its first bytes.
    auto read = platform::fs::readSmallFile(path, platform::fs::ListFileLimit);
    if (!read)
        return store::ReportFileRead::CannotOpen;
    const QByteArray bytes = read->left(qsizetype(ReportRecordSize));
    if (bytes.size() < qsizetype(ReportRecordSize))
        return store::ReportFileRead::Short;
    TReportRecord record;
    std::memcpy(&record, bytes.constData(), ReportRecordSize);
    reports::sanitiseReportRecord(record);
    using platform::bytes::fieldView;
    using platform::bytes::setField;
    TExamHeader &h = report.fields;
    setField(h.PatientName, fieldView(record.PatientName));
    setField(h.BirthDate, fieldView(record.BirthDate));
    setField(h.IdExame, fieldView(record.IdExame));
    setField(h.ExamNumber, fieldView(record.ExamNumber));
    setField(h.Referrer, fieldView(record.Referrer));
    setField(h.AgeYears, fieldView(record.AgeYears));
    setField(h.AgeMonths, fieldView(record.AgeMonths));
    setField(h.WeightKg, fieldView(record.WeightKg));
    setField(h.WeightGrams, fieldView(record.WeightGrams));
    setField(h.Height, fieldView(record.Height));
    setField(h.Pacemaker, fieldView(record.Pacemaker));
    setField(h.PacemakerType, fieldView(record.PacemakerType));
    setField(h.ImplantDate, fieldView(record.ImplantDate));
    setField(h.Responsible, fieldView(record.Responsible));
    report.conclusions = platform::bytes::fromCp1252(fieldView(record.Conclusions));
    return store::ReportFileRead::Read;
}

QString keptText()
{
    return ownText(OwnTextId::ListsNotRebuiltKept);
}

void showRebuildError(QWidget *owner, const QString &text)
{
    qWarning("%s", qPrintable(text));
    messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

} // namespace

bool TfrmCamposId::CloseTablesForDatabaseDir(QString *error)
{
    TablesRemade = true;
    TMainForm &main = *MainForm;
    if (!main.tbPacientes->setIndexFieldNames(QStringLiteral("IdPaciente"))) {
        *error = tableMessage(*main.tbPacientes);
        return false;
    }
    if (main.tbPacientes->isFiltered()) {
        if (!main.tbPacientes->setFiltered(false)) {
            *error = tableMessage(*main.tbPacientes);
            return false;
        }
        if (const auto emptySearch = ProgramWriterHooks().patientFilterSwitchedOff)
            emptySearch();
    }
    for (platform::dbase::Cursor *t :
         {main.tbPacientes, main.tbExames, main.tbTrechos, main.tbUsers}) {
        t->close();
        if (!t->setDatabaseFolder(edDirACCESS->text())) {
            *error = tableMessage(*t);
            return false;
        }
    }
    return true;
}

void TfrmCamposId::btCriarBDClick()
{
    // "Este comando cria o Banco de Dados a partir dos trechos..."
    if (!FirstRunRebuild
        && messageBox(this, uiText(322), uiText(TextNotice), MsgIcon::Question, MsgButtons::YesNo)
            != platform::ui::mrYes)
        return;
    if (!ValidateSystemConfig())
        return;
    const QString databaseDir = edDirACCESS->text();
    const QString storeDir = edDirDefaultGrava->text();
    // An exam store that cannot be read would leave the tables empty for good.
    if (!QFileInfo(storeDir).isDir()) {
        showRebuildError(this, uiText(TextDiskAccess) + u'\n' + storeDir);
        return;
    }
    TMainForm &main = *MainForm;
    QString error;
    if (!CloseTablesForDatabaseDir(&error)) {
        showRebuildError(this, error);
        return;
    }
    if (store::PacientesTableExists(*main.tbPacientes)
        // "Recriar tabelas?", "Banco de Dados Existe"
        && messageBox(this, uiText(323), uiText(TextDatabaseExists), MsgIcon::Question,
                      MsgButtons::YesNo)
            != platform::ui::mrYes) {
        if (!main.OpenTables(&error))
            showRebuildError(this, error);
        return;
    }
    // The new tables are made beside the old ones and replace them only when the whole walk
    // went through: a full disk, a failed write or a crash leaves the old tables as they were.
    // They keep every other opener away from the old tables until they go, before the reopen.
    bool heldElsewhere = false;
    bool conversionLeft = false;
    const bool rebuilt = [&] {
        store::NewTables fresh;
        if (!fresh.begin(databaseDir, &error, &heldElsewhere, &conversionLeft)) {
            if (conversionLeft)
                return false;
            error = heldElsewhere ? ownText(OwnTextId::ListsNotRebuilt)
                    + tableMessage(fresh.refusal(), fresh.refusedFile(), databaseDir, error) + u' '
                    + ownText(OwnTextId::NothingDeleted)
                                  : keptText() + error;
            return false;
        }
        if (fresh.conversionSetAside())
            messageBox(this, conversionSetAsideText(), uiText(TextNotice), MsgIcon::Information);
        const QByteArray exams = platform::bytes::toCp1252(storeDir);
        platform::bytes::setField(ConfigRecord.ExamDir,
                                  std::string_view(exams.constData(), std::size_t(exams.size())));
        pnCount->setText(QStringLiteral("0"));
        pnCount->show();
        pnCount->repaint();
        store::RebuildHooks hooks;
        hooks.readReport = readStoredReport;
        hooks.message = [](const QString &text, const QString &caption) {
            messageBox(nullptr, text, caption, MsgIcon::Error);
        };
        hooks.counted = [this](int count) {
            pnCount->setText(QString::number(count));
            pnCount->repaint();
        };
        hooks.patientFilterSwitchedOff = ProgramWriterHooks().patientFilterSwitchedOff;
        const bool walked = store::RegisterExamStore(storeDir, fresh.tables(), hooks, &error);
        pnCount->hide();
        if (!walked) {
            error = keptText() + error;
            return false;
        }
        return fresh.commit(&error);
    }();
    if (conversionLeft) {
        // A conversion from version 5 was stopped here: it is completed (and says so), so that
        // the version-5 files it did not move yet are converted, not lost.
        ConvertVersion5Data();
        return;
    }
    if (!rebuilt)
        showRebuildError(this, error);
    QString reopenError;
    // After a refusal on a first start there may be no tables to reopen.
    if (!main.OpenTables(&reopenError)
        && (rebuilt || store::PacientesTableExists(*main.tbPacientes)))
        showRebuildError(this, reopenError);
}
