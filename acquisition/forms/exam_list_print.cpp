// "Imprimir Exame" of the exams page (and its pop-up item): the selected exam printed without
// the monitoring window, as one twelve-lead page of the stretch the exam opens on and, when the
// exam has a signed report, the report page after it.
#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/open_exam.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_report.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "reports/twelve_lead_pages.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>

#include <cstring>

using platform::ui::MsgIcon;

namespace {

constexpr int ExamsPage = 1;
constexpr int TwelveByOneFirst = 4200;
constexpr int ThreeByFourFirst = 10000;

void showError(QWidget *owner, const QString &text)
{
    platform::ui::messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

// The exam's report record as the printout shows it: read from the exam's own ".REP" (by its
// name; none is made) and brought up to date from the stretch's header.
void loadPrintedReport()
{
    std::memset(static_cast<void *>(&ReportRecord), 0, sizeof ReportRecord);
    ReportFilePath
        = reports::namedReportFilePath(store::examStorePlace(), ExamHeader).value_or(QString());
    if (!ReportFilePath.isEmpty() && QFile::exists(ReportFilePath)) {
        QString error;
        if (!reports::readReportFile(ReportFilePath, &error))
            qWarning("%s", qPrintable(error)); // printed from the header, as with no file
    }
    reports::refreshReportPatientBlock();
    FillReportFromHeader();
}

// The memo lines of the report page, broken as the report window's memos break them.
void fillReportMemoLines()
{
    frmLaudo->mmDadosClinicos->setPlainText(reports::recordMemoText(ReportRecord.ClinicalData));
    frmLaudo->mmMedicamentos->setPlainText(reports::recordMemoText(ReportRecord.Medications));
    frmLaudo->mmConCom->setPlainText(reports::recordMemoText(ReportRecord.Conclusions));
    reports::fillPrintedReportLines(TfrmLaudo::MemoLines(frmLaudo->mmDadosClinicos),
                                    TfrmLaudo::MemoLines(frmLaudo->mmMedicamentos),
                                    TfrmLaudo::MemoLines(frmLaudo->mmConCom));
}

} // namespace

void TMainForm::sbImprimirExClick()
{
    tmrLogOut->stop();
    if (MaintenanceBusy)
        return;
    MaintenanceCountdown = 60;
    if (Notebook->currentIndex() != ExamsPage)
        return;
    if (!RequireRights(RightView, this))
        return;

    const bool withReport = !tbExames->isNull(QStringLiteral("RESPONSAV"));
    if (!withReport
        && platform::ui::messageBox(this,
                                    QStringLiteral("O laudo deste exame n\u00e3o est\u00e1 "
                                                   "conclu\u00eddo.\nDeseja imprimir apenas o "
                                                   "tra\u00e7ado?"),
                                    uiText(TextNotice), MsgIcon::Error,
                                    platform::ui::MsgButtons::YesNo)
            != platform::ui::mrYes)
        return;

    const QString storeDir = store::examStorePlace();
    store::setStretchPath(platform::fs::joinPath(storeDir, QString()));
    acquisition::ChooseStretchRow(*tbTrechos);
    if (tbTrechos->isNull(QStringLiteral("Arquivo"))) {
        showError(this, uiText(TextNoStretch));
        return;
    }
    const QString arquivo = tbTrechos->fieldText(QStringLiteral("Arquivo"));
    tmrAtualiza->stop();
    CurrentPatientId = int32_t(tbExames->fieldInt(QStringLiteral("IdPaciente")).value_or(0));

    // A name that would leave the exam store, or a path StretchPath cannot hold whole, is a
    // file that cannot be opened.
    const auto path = acquisition::stretchPathFromArquivo(arquivo);
    if (!path || !acquisition::KeepStretchPath(*path)) {
        showError(this,
                  acquisition::StretchReadMessage(
                      store::StretchError::CannotOpen,
                      path.value_or(platform::fs::joinPath(storeDir, arquivo))));
        tmrAtualiza->start();
        return;
    }
    store::StretchError why = store::StretchError::None;
    QString detail;
    if (!store::readStretchFile(*path, &why, &detail)) {
        showError(this, acquisition::StretchReadMessage(why, *path));
        tmrAtualiza->start();
        return;
    }

    loadPrintedReport();
    // The stretch's own measurements are printed, never the table of stretches; the file
    // keeps what the report window chose.
    reports::loadExamListPrintOptions();

    RecordingState = 0;
    ExamSource = 2;
    acquisition::TakeStretchCursors();
    WriteIndex = 0;
    CaptureSpeed50 = 0;
    CaptureOffsetRows = TwelveByOneFirst;
    VisibleLeadCount = reports::visibleLeadCount();

    // The current printer, no dialog.
    const bool printed = StartWindowType != 0 ? frmReport->PrintTwelveLead12x1(TwelveByOneFirst)
                                              : frmReport->PrintTwelveLead3x4(ThreeByFourFirst);
    if (printed && withReport) {
        fillReportMemoLines();
        frmReport->PrintReportPage(); // a failure is shown by the job
    }
    ExamSource = 0;
    tmrAtualiza->start();
}
