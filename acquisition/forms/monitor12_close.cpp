// Closing the monitoring window and ending the exam: the close query's questions, the returns to
// the live sweep and to the review, the last exam number, the exam's ESTADO and, under
// telemedicine, the exam packed into the outbox.
#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_store.h"
#include "exchange/exchange_package.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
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
    return platform::ui::messageBox(owner, uiText(text), uiText(30), MsgIcon::Question, buttons);
}

QByteArray examId()
{
    const std::string_view v = fieldView(ExamHeader.IdExame);
    return QByteArray(v.data(), qsizetype(v.size()));
}

bool responsibleEmpty()
{
    return fieldView(ReportRecord.Responsible).empty();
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

    // 1. The live page of a new exam.
    if (page == PageMonitora && RecordingState == 0 && ExamSource == 0) {
        if (ExamHasCapture == 0)
            return true;
        if (ask(this, 427, MsgButtons::YesNo) != platform::ui::mrYes)
            return false;
    }

    // 2. An unsaved capture the store-first rule would store.
    if (page == PageCaptura && CaptureSaved == 0 && (RecordingState != 0 || ExamSource == 0)) {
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
        if (page == PageGravacao || page == PageAnalisaGrav)
            platform::ui::messageBox(this, uiText(215), uiText(16), MsgIcon::Error);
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
    const store::StoreTables tables = MainFormTables();
    const QByteArray id = examId();

    // 6, 7. The exam's state once it has a responsible physician.
    if (ConfigRecord.MailSenderEnabled == 0 && !id.isEmpty()) {
        const auto state = acquisition::examState(tables, id);
        if (state && *state > 0 && *state != store::ExamExternal && !responsibleEmpty())
            (void)acquisition::setExamState(tables, id, store::ExamConcluded);
    }

    // 8. Nothing leaves the station.
    const bool centre = ConfigRecord.ReportingCentre != 0;
    const uint8_t mode = ConfigRecord.TelemedMode;
    const bool asks
        = mode == exchange::TelemedAskOutManualIn || mode == exchange::TelemedAskOutAutoIn;
    if (ExamSource != 0 && !centre && !asks)
        return true;
    if (centre && responsibleEmpty())
        return true;

    // 9. An emergency exam.
    bool emergency = false;
    if (ConfigRecord.MailSenderEnabled != 0 && !centre) {
        emergency = platform::ui::messageBox(this, QStringLiteral("Exame de emerg\u00eancia?"),
                                             uiText(30), MsgIcon::Question, MsgButtons::YesNo)
            == platform::ui::mrYes;
    }

    // 10. The exam's folder of the outbox.
    const QString folderName = fromCp1252(ExamFolderName(ExamHeader));
    if (!exchange::isExamFolderName(folderName))
        return true;
    const auto parent = store::outboxSiteFolder(folderName);
    if (!parent)
        return true;

    if (mode == exchange::TelemedAutomatic) {
        // 11. The store's copies already went to the outbox.
        if (!QDir(QDir(*parent).filePath(folderName)).exists())
            return true;
        packExamForOutbox(emergency, *parent, folderName);
    } else if (asks) {
        // 12. Asked before the exam leaves.
        const QString examFolder = QDir(store::examStorePlace()).filePath(folderName);
        if (!QDir(examFolder).exists() || ExamSource == 1)
            return true;
        if (ask(this, 459, MsgButtons::YesNo) != platform::ui::mrYes)
            return true;
        QString error;
        if (!store::CopyExamDirToOutbox(folderName, &error)) {
            platform::ui::messageBox(this, examFolder, uiText(137), MsgIcon::Error);
            return true;
        }
        packExamForOutbox(emergency, *parent, folderName);
    }
    return true;
}

void TMonitor12::packExamForOutbox(bool emergency, const QString &parent, const QString &folderName)
{
    QString error;
    const auto tmp = exchange::PackExamFolder(parent, folderName, &error);
    if (!tmp)
        return; // the folder keeps its files; the next export packs it
    if (MainForm && MainForm->imExOut)
        MainForm->imExOut->show();
    const bool centre = ConfigRecord.ReportingCentre != 0;
    QString extension = QString::fromLatin1(exchange::ExchangePackage::Ordinary);
    if (ConfigRecord.MailSenderEnabled != 0) {
        qint64 state = exchange::ExamSending;
        if (centre) {
            state = exchange::ExamReportSent;
        } else if (emergency) {
            state = exchange::ExamSending | exchange::ExamEmergencyBit;
            extension = QString::fromLatin1(exchange::ExchangePackage::Emergency);
        }
        if (MainForm)
            (void)acquisition::setExamState(MainFormTables(), examId(), state);
    }
    const auto confirm = [this] {
        return platform::ui::messageBox(this, uiText(541), uiText(30), MsgIcon::Question,
                                        MsgButtons::YesNo)
            == platform::ui::mrYes;
    };
    (void)exchange::PublishPackage(*tmp, extension, true, confirm, &error);
}
