// The new-exam command of the main window: from the selected patient through the exam data and
// the device set-up to the live monitoring window, and back.
#include "acquisition/forms/new_exam_road.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "exchange/forms/mail_sender.h"
#include "platform/bytes/fixed_text.h"
#include "platform/d2xx/d2xx_backend.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_wait.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/forms/frm_dados_exame.h"
#include "store/patient_entry.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QStackedWidget>

#include <cstdio>
#include <cstring>

namespace {

void showNewExamError(QWidget *owner, const QString &text)
{
    platform::ui::messageBox(owner, text, uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
}

// Why OpenDevice found no device, in the user's words: no device chosen, none connected, a USB
// device of another kind, or one the driver could not open.
QString deviceOpenCause()
{
    if (platform::d2xx::backendKind() == platform::d2xx::BackendKind::None)
        return ownText(OwnTextId::DeviceNoneChosen);
    if (DeviceLink.ForeignDeviceSeen)
        return ownText(OwnTextId::DeviceNotRecognised);
    if (DeviceLink.LastOpenStatus == FT_OK || DeviceLink.LastOpenStatus == FT_DEVICE_NOT_FOUND)
        return ownText(OwnTextId::DeviceNotFound);
    return ownText(OwnTextId::DeviceNotOpened).arg(qulonglong(DeviceLink.LastOpenStatus));
}

// The exam fields of the header that a new exam starts without.
void clearExamFields()
{
    for (char *field :
         {ExamHeader.ExamDate,         ExamHeader.Referrer,          ExamHeader.AgeYears,
          ExamHeader.AgeMonths,        ExamHeader.WeightKg,          ExamHeader.Height,
          ExamHeader.ExamTime,         ExamHeader.Pacemaker,         ExamHeader.HeartRate,
          ExamHeader.SystolicPressure, ExamHeader.DiastolicPressure, ExamHeader.Responsible,
          ExamHeader.Rhythm,           ExamHeader.PDuration,         ExamHeader.PRInterval,
          ExamHeader.QRSDuration,      ExamHeader.QTInterval,        ExamHeader.AxisP,
          ExamHeader.AxisQRS,          ExamHeader.Conclusions,       ExamHeader.BlockElapsedText,
          ExamHeader.ExamElapsedText})
        field[0] = '\0';
    ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
}

} // namespace

void RunNewExamRoad(TMainForm &form)
{
    form.tmrLogOut->stop();
    if (MaintenanceBusy)
        return;
    if (!RequireRights(RightExam, &form))
        return;
    if (form.Notebook->currentIndex() != 0) {
        showNewExamError(&form, uiText(TextNoPatientSelected));
        return;
    }
    ExamSource = 0;
    StretchFromFile = 0;
    ReportLocked = 0;
    if (store::PacientesTableExists(*form.tbPacientes)) {
        QString error;
        if (!form.tbPacientes->isOpen() && !form.OpenTables(&error)) {
            showNewExamError(&form, error);
            return;
        }
        const auto id = form.tbPacientes->fieldInt(QStringLiteral("IdPaciente"));
        if (!id) {
            showNewExamError(&form, uiText(290)); // "Um paciente precisa estar cadastrado para..."
            return;
        }
        CurrentPatientId = int32_t(*id);
        ExamHeader.IdPaciente = int32_t(*id);
        CopyPatientToHeader(*form.tbPacientes);
    } else {
        CurrentPatientId = 0;
        ExamHeader.IdPaciente = 0;
    }
    const int32_t examPatient = CurrentPatientId;

    frmDadosExame->Mode = 1;
    StretchPath[0] = '\0';
    std::memset(static_cast<void *>(&ReportRecord), 0, sizeof ReportRecord);
    clearExamFields();
    form.tmrAtualiza->stop();
    if (frmDadosExame->ShowModal() != platform::ui::mrOk) {
        MaintenanceCountdown = 60;
        form.tmrAtualiza->start();
        return;
    }

    CopyLeadLabelsToHeader();
    std::memset(ExamHeader.LeadHidden, 0, sizeof ExamHeader.LeadHidden);
    (void)LoadLeadVisibility(ExamHeader.LeadHidden); // all shown when the file is missing
    Monitor12->ckPassaAltas->setChecked(false);
    form.tmrAtualiza->stop();

    QString claimedFolder; // the exam's folder of the store, made to claim its key
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!OpenDevice()) {
        QApplication::restoreOverrideCursor();
        // "Não conseguiu acessar a porta serial!", then why.
        showNewExamError(&form, uiText(15) + u'\n' + deviceOpenCause());
    } else {
        uint8_t major = 0, minor = 0;
        const bool answered = ReadFirmwareVersion(&major, &minor);
        if (!answered || major < 2) {
            QApplication::restoreOverrideCursor();
            showNewExamError(&form, QStringLiteral("V. Firmware < 2.0"));
        } else {
            ExamHeader.FirmwareMajor = major;
            ExamHeader.FirmwareMinor = minor;
            SetHeartRateLead(1);
            EnableMainsFilter();
            EnableMuscleFilter();
            SetMainsFrequency(uint8_t(MainsHzFromSetting(ConfigRecord.MainsFrequency)));
            DisableHighPassFilter();

            // The key is claimed in the store now, so that another station of the same acronym
            // starting an exam in the same second takes the next one.
            const QByteArray id = store::ClaimNewIdExame(
                store::examStorePlace(), QDateTime::currentDateTime(), &claimedFolder);
            platform::bytes::setField(ExamHeader.IdExame,
                                      std::string_view(id.constData(), size_t(id.size())));
            const std::string serial = FormatDeviceSerial(DeviceLink.SerialNumber);
            platform::bytes::setField(ExamHeader.DeviceSerial, serial);
            ExamHeader.SpareByte = 0;
            QApplication::restoreOverrideCursor();
            ExamHasCapture = 0;
            ExamStored = 0;
            Monitor12->ShowLive();
            StopAcquisition();
            platform::ui::pausePainting(1500); // the acquisition thread ends its last cycle
        }
        CloseDevice();
    }
    // An exam that stored nothing gives its key back (only an empty folder is removed).
    if (!claimedFolder.isEmpty())
        QDir().rmdir(claimedFolder);

    // The exam's own patient: meanwhile an activation of the main window or an import may
    // have put another key into CurrentPatientId.
    if (examPatient != 0)
        (void)form.tbPacientes->locate(QStringLiteral("IdPaciente"), qint64(examPatient), true);
    MaintenanceCountdown = 2;
    form.tmrAtualiza->start();
    KickMailSender();
    form.ApplyLogoutTime();
}
