// The main window's roads into the monitoring window for a stored exam or a stretch file: "Abrir
// Exame" of the exams page (a recording on its review page, a stretch with its report on the
// capture page), "Abrir Trecho..." and the stretch file of viewer mode.
#include "acquisition/forms/open_exam_road.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_store.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/open_exam.h"
#include "exchange/forms/mail_sender.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/patient_rewrite.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>

#include <cstring>

using platform::ui::MsgIcon;

namespace {

void showOpenExamError(QWidget *owner, const QString &text)
{
    platform::ui::messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

} // namespace

RecordingHooks ReviewRoadHooks(QWidget *owner)
{
    RecordingHooks hooks;
    hooks.message = [owner](const RecordingMessage &message) {
        showOpenExamError(owner, RecordingMessageText(message));
    };
    return hooks;
}

bool CopyRecordingForReview(QWidget *owner, const QString &folderName)
{
    if (frmAvisoRede) {
        frmAvisoRede->pbGravaRede->setValue(0);
        frmAvisoRede->ShowNotice();
    }
    QString error;
    const bool copied = store::CopyRecordingStoreToLocal(
        folderName,
        [](int position) {
            if (!frmAvisoRede)
                return;
            frmAvisoRede->pbGravaRede->setValue(position);
            frmAvisoRede->Repaint();
        },
        &error);
    if (frmAvisoRede)
        frmAvisoRede->HideNotice();
    if (!copied) {
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        showOpenExamError(
            owner,
            uiText(TextNetworkRecordingReadError)); // "Erro na leitura da gravação pela rede"
    }
    return copied;
}

// ---- "Abrir Trecho..." and the stretch file of viewer mode
// ---------------------------------------

void TMainForm::ReadStretchFile()
{
    StretchFromFile = 1;
    const QString path = store::stretchPathText();
    store::StretchError why = store::StretchError::None;
    QString detail;
    if (!store::readStretchFile(path, &why, &detail)) {
        showOpenExamError(this, acquisition::StretchReadMessage(why, path));
        return;
    }
    RecordingState = 0;
    ExamSource = 1;
    acquisition::TakeStretchCursors();
    TMonitor12::Running = 0;
    Monitor12->ShowModal();
    if (ViewerMode)
        tmrExit->start();
    ExamSource = 0;
}

void TMainForm::cmdOpenClick()
{
    tmrLogOut->stop();
    if (!RequireRights(RightView, this))
        return;
    tmrAtualiza->stop();
    QFileDialog *const dialog = openDialog();
    dialog->setWindowTitle(uiText(TextOpenStretch));
    dialog->setDirectory(store::examStorePlace());
    // "Trecho do TALMO para Windows (*.TEP)|*.TEP"
    dialog->setNameFilter(
        platform::ui::toQtFileFilter(uiText(289))); // "Trecho do TALMO para Windows (*.TEP)|*.TEP"
    while (dialog->exec() == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty())
            break;
        if (!acquisition::KeepStretchPath(files.first())) {
            showOpenExamError(
                this,
                acquisition::StretchReadMessage(store::StretchError::CannotOpen, files.first()));
            continue;
        }
        StretchFromFile = 1;
        ReadStretchFile();
    }
    MaintenanceCountdown = 60;
    tmrAtualiza->start();
}

void TMainForm::cmdOpenGravClick() { }

void TMainForm::miAbrirGrAntClick() { }

// ---- "Abrir Exame"
// ---------------------------------------------------------------------------------

void TMainForm::dbgExamesDblClick()
{
    sbAbrirExClick();
}

void TMainForm::sbAbrirExClick()
{
    tmrLogOut->stop();
    if (MaintenanceBusy || Notebook->currentIndex() != 1)
        return;
    if (!RequireRights(RightView, this))
        return;
    ReportLocked = ConfigRecord.LoginRequired != 0 && (CurrentUser.Rights & RightReport) == 0;
    if (!tbExames->isNull(QStringLiteral("RESPONSAV")))
        ReportLocked = 1; // the exam already has a signed report
    const QString storeDir = store::examStorePlace();
    store::setStretchPath(platform::fs::joinPath(storeDir, QString()));

    const bool network = ConfigRecord.NetworkMode != 0;
    const bool centre = ConfigRecord.ReportingCentre != 0;
    const acquisition::ExamRowKey row = acquisition::CurrentExamRowKey(*tbExames);
    acquisition::ExamLock lock;
    // The exam's lock: taken in one step, so that "Exame ocupado!" is the only answer another
    // station can get while this one has the exam.
    const auto takeLock = [&](const QByteArray &folderName) {
        if (!network)
            return true;
        const auto folder = platform::fs::checkedJoin(
            storeDir,
            platform::bytes::fromCp1252(
                std::string_view(folderName.constData(), std::size_t(folderName.size()))));
        if (folder && lock.take(*folder, folderName) == acquisition::ExamLock::Outcome::Busy) {
            showOpenExamError(this, uiText(467)); // "Exame ocupado!"
            return false;
        }
        return true;
    };
    const auto tableError = [this](const QString &error) {
        if (!error.isEmpty())
            showOpenExamError(this, error);
    };

    const bool recording = tbTrechos->isNull(QStringLiteral("Arquivo"));
    QString keptPath;
    if (recording) {
        if (tbExames->isNull(QStringLiteral("DIRGRAVA"))) {
            showOpenExamError(this, uiText(TextNoStretch));
            return;
        }
        CurrentPatientId = int32_t(row.idPaciente.value_or(0));
        const QString folderName = tbExames->fieldText(QStringLiteral("DIRGRAVA"));
        const QByteArray folderBytes = platform::bytes::toCp1252(folderName);
        if (!platform::fs::checkedJoin(storeDir, folderName)
            || !platform::bytes::isCp1252Encodable(folderName)) {
            showOpenExamError(
                this,
                uiText(TextNetworkRecordingReadError)); // no folder of the store can bear that name
            return;
        }
        if (!takeLock(folderBytes))
            return;
        tmrAtualiza->stop();
        platform::bytes::setField(
            RecordingFolderName,
            std::string_view(folderBytes.constData(), std::size_t(folderBytes.size())), true);
        if (!CopyRecordingForReview(this, folderName)) {
            tmrAtualiza->start();
            return;
        }
        QString error;
        if (!acquisition::MarkExamOpened(*tbExames, row, centre, &error))
            tableError(error);
        if (!acquisition::OpenRecordingForReview(folderBytes, ReviewRoadHooks(this))) {
            // The exam is not opened after all: its row and its lock are given back.
            if (!acquisition::MarkExamClosed(*tbExames, row, centre, &error))
                tableError(error);
            if (!lock.release(&error))
                showOpenExamError(this, error);
            tmrAtualiza->start();
            return;
        }
    } else {
        acquisition::ChooseStretchRow(*tbTrechos);
        const QString arquivo = tbTrechos->fieldText(QStringLiteral("Arquivo"));
        tmrAtualiza->stop();
        CurrentPatientId = int32_t(row.idPaciente.value_or(0));
        // A name that would leave the exam store, or a path StretchPath cannot hold whole, is
        // a file that cannot be opened.
        const auto path = store::storeFilePath(store::examStorePlace(), arquivo);
        if (!path || !acquisition::KeepStretchPath(*path)) {
            showOpenExamError(this,
                              acquisition::StretchReadMessage(
                                  store::StretchError::CannotOpen,
                                  path.value_or(platform::fs::joinPath(storeDir, arquivo))));
            tmrAtualiza->start();
            return;
        }
        if (!takeLock(platform::bytes::toCp1252(acquisition::ArquivoFolderName(arquivo)))) {
            tmrAtualiza->start();
            return;
        }
        store::StretchError why = store::StretchError::None;
        QString detail;
        if (!store::readStretchFile(*path, &why, &detail)) {
            showOpenExamError(this, acquisition::StretchReadMessage(why, *path));
            tmrAtualiza->start();
            return;
        }
        // The exam's report, read from its own name only: no folder is made, none searched.
        std::memset(static_cast<void *>(&ReportRecord), 0, sizeof ReportRecord);
        ReportFilePath = reports::namedReportFilePath(storeDir, ExamHeader).value_or(QString());
        if (!ReportFilePath.isEmpty() && QFile::exists(ReportFilePath)) {
            QString error;
            if (!reports::readReportFile(ReportFilePath, &error))
                qWarning("%s", qPrintable(error)); // the report starts empty, as with no file
        } else {
            reports::noteSeenReportFile(ReportFilePath, std::nullopt);
        }
        QString error;
        if (!acquisition::MarkExamOpened(*tbExames, row, centre, &error))
            tableError(error);
        RecordingState = 0;
        ExamSource = 2;
        acquisition::TakeStretchCursors();
        keptPath = store::stretchPathText();
    }

    // The window, with every exam listed meanwhile (the selected row stays current).
    const bool filtered = tbExames->isFiltered();
    (void)tbExames->setFiltered(false);
    if (row.idPaciente)
        (void)tbExames->locate(QStringLiteral("IdExame;IdPaciente"), {row.idExame, *row.idPaciente},
                               true);
    TMonitor12::Running = 0;
    Monitor12->ShowModal();
    ExamSource = 0;

    // After the window.
    QString error;
    if (!acquisition::MarkExamClosed(*tbExames, row, centre, &error))
        tableError(error);
    if (!recording)
        store::setStretchPath(keptPath);
    (void)tbExames->setFiltered(filtered);
    if (!lock.release(&error))
        showOpenExamError(this, error);
    sbtAtualizarClick();
    if (!lastRefreshError().isEmpty())
        showOpenExamError(this, lastRefreshError());
    // The row opened, of its own patient: a key stands once per patient.
    if (row.idPaciente)
        (void)tbExames->locate(
            QStringLiteral("IdExame;IdPaciente"),
            {platform::bytes::fieldToQString(ExamHeader.IdExame), *row.idPaciente}, true);
    else
        (void)tbExames->locate(QStringLiteral("IdExame"),
                               platform::bytes::fieldToQString(ExamHeader.IdExame), true);
    tmrAtualiza->start();
    MaintenanceCountdown = 60;
    stRodape->clearMessage();
    imExIn->hide();
    imMail->hide();
    if (ConfigRecord.TelemedMode != TelemedOffValue)
        imNotMail->show();
    KickMailSender(!recording);
}
