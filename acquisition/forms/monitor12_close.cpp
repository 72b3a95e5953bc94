// Closing the monitoring window and ending the exam: the close query's questions, the returns to
// the live sweep and to the review, the last exam number, the exam's ESTADO and, under
// telemedicine, the exam packed into the outbox.
#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_store.h"
#include "exchange/exam_out.h"
#include "exchange/forms/ended_exams.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/forms/store_writers.h"

#include <QDir>
#include <QLabel>

using platform::bytes::fieldView;
using platform::bytes::fromCp1252;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

namespace {

int ask(QWidget *owner, int text, MsgButtons buttons)
{
    return platform::ui::messageBox(owner, uiText(text), uiText(TextWarningCaption),
                                    MsgIcon::Question, buttons);
}

// An exam that has ended under automatic telemedicine and that the rules let leave (a new
// exam at a capture station, a signed one at a centre) but whose folder stayed in the outbox
// unpacked: named, so that staff send it with "Exportar Exame".
void tellUnsentOutboxFolder(QWidget *owner, bool responsible)
{
    if (ViewerMode || ConfigRecord.TelemedMode != 1)
        return;
    const bool leaves = ConfigRecord.ReportingCentre != 0 ? responsible : ExamSource == 0;
    if (!leaves)
        return;
    const QString left = exchange::UnsentOutboxFolder(fromCp1252(ExamFolderName(ExamHeader)));
    if (!left.isEmpty())
        platform::ui::messageBox(owner, ownText(OwnTextId::ExamsLeftInOutbox).arg(left),
                                 uiText(TextWarningCaption), MsgIcon::Warning);
}

QByteArray examId()
{
    const std::string_view v = fieldView(ExamHeader.IdExame);
    return QByteArray(v.data(), qsizetype(v.size()));
}

} // namespace

bool TMonitor12::CloseWithResult(int result)
{
    m_closingWith = result;
    const bool ok = FormCloseQuery();
    m_closingWith = 0;
    if (ok) {
        const int final = m_closeResult ? m_closeResult : result;
        m_closeResult = 0;
        SetModalResult(final);
    }
    return ok;
}

void TMonitor12::done(int result)
{
    // The close query may give the closing window its result (an opened exam closed from the
    // title bar leaves with 1).
    if (m_closeResult != 0) {
        const int r = m_closeResult;
        m_closeResult = 0;
        SetModalResult(r);
        return;
    }
    TForm::done(result);
}

bool TMonitor12::FormCloseQuery()
{
    m_closeResult = 0;
    const int page = CurrentPage();
    const int asked = m_closingWith != 0 ? m_closingWith : ModalResult();

    // 1. The live page of a new exam. An exam that stored a stretch or a recording runs its
    // whole end, also when the review's "Fim" brought it back to the live sweep; the
    // "Encerrar Exame" of the capture page and of the report window (CloseWithResult) end it
    // without asking again, as they do after a live capture.
    if (page == PageMonitora && RecordingState == 0 && ExamSource == 0) {
        if (ExamHasCapture == 0 && ExamStored == 0) {
            tellUnsentOutboxFolder(this, false);
            return true;
        }
        // "Deseja encerrar este exame?"
        if (m_closingWith == 0 && ask(this, 427, MsgButtons::YesNo) != platform::ui::mrYes)
            return false;
    }

    // 2. An unsaved capture the store-first rule would store.
    if (page == PageCaptura && CaptureSaved == 0 && (RecordingState != 0 || ExamSource == 0)) {
        // "Este trecho não foi salvo. Deseja salvá-lo?"
        const int answer = ask(this, 284, MsgButtons::YesNoCancel);
        if (answer == platform::ui::mrCancel)
            return false;
        if (answer == platform::ui::mrYes)
            SaveStretchWithRetry();
        else
            --CaptureCounter; // the dropped capture gives its number back
    }

    // 3. A recording exists: the user stays inside it.
    if (RecordingState != 0) {
        // "Use o botão Fim para sair da gravação"
        if (page == PageGravacao || page == PageAnalisaGrav)
            platform::ui::messageBox(this, uiText(215), uiText(TextErrorCaption),
                                     MsgIcon::Error); // "Use o botão Fim para sair da gravação"
        else
            returnToReview();
        return false;
    }

    // 4. The capture page.
    if (page == PageCaptura) {
        if (asked == platform::ui::mrOk) {
            StretchPath[0] = '\0';
        } else if (ExamSource != 0) {
            StretchPath[0] = '\0';
            m_closeResult = platform::ui::mrOk;
        } else {
            returnToLive(); // a new exam closed from the title bar goes back to the sweep
            return false;
        }
    }

    // Viewer mode (a file from anywhere, no tables, no login) writes nothing.
    if (ViewerMode)
        return true;

    // 5. The last exam number.
    if (ExamSource == 0 && StretchFromFile == 0)
        platform::bytes::setField(LastExamNumber, fieldView(ExamHeader.ExamNumber), true);
    writeLastExamNumber();

    if (!MainForm)
        return true;
    // 6 to 12. Whether the exam leaves the station: the rules decide, the window asks.
    exchange::ExamOutExam exam;
    exam.source = ExamSource;
    exam.idExame = examId();
    exam.patient = CurrentPatientId;
    exam.folderName = fromCp1252(ExamFolderName(ExamHeader));
    // Concluded, and sent back as concluded, only with a saved report that names its signer.
    exam.responsible = reports::savedReportIsSigned();
    // The copy failure has its own message; a package or table failure (already logged) is
    // shown as the error it is, and the window still closes.
    const exchange::ExamOutResult out = SendExamOutAsking(this, exam);
    if (out.copyFailedFolder.isEmpty() && out.errors.isEmpty() && out.package.isEmpty())
        tellUnsentOutboxFolder(this, exam.responsible);
    return true;
}
