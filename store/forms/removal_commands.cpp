// The main window's commands that change a patient or an exam as a whole: "Excluir Paciente",
// "Excluir Exame", "Incluir" and "desocupar". The rules live in store/exam_removal.h; these
// handlers ask the questions, test the rights and show the messages.
#include "platform/dbase/cursor.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_removal.h"
#include "store/sample_ring.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTableView>

namespace {

using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

constexpr int PatientsPage = 0;
constexpr int RemovalExamsPage = 1;

void showRemovalError(QWidget *owner, const QString &text)
{
    messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

// The removal's messages, each in an OK box over the main window; the removal goes on.
store::RemovalMessage removalMessageBoxes(QWidget *owner)
{
    return [owner](const QString &text, const QString &caption) {
        QApplication::restoreOverrideCursor();
        messageBox(owner, text, caption, MsgIcon::Error);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    };
}

// A wait cursor for the life of a scope.
struct RemovalWaitCursor
{
    RemovalWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~RemovalWaitCursor() { QApplication::restoreOverrideCursor(); }
    RemovalWaitCursor(const RemovalWaitCursor &) = delete;
    RemovalWaitCursor &operator=(const RemovalWaitCursor &) = delete;
};

} // namespace

void TMainForm::miRemovPacClick()
{
    tmrLogOut->stop();
    if (MaintenanceBusy)
        return;
    if (!RequireRights(RightAdmin, this))
        return;
    if (Notebook->currentIndex() != PatientsPage) {
        showRemovalError(this, uiText(TextNoPatientSelected));
        return;
    }
    StretchFromFile = 0;
    if (!store::PacientesTableExists(*tbPacientes)) {
        // "Banco de Dados não existe ou está inacessível!..."
        messageBox(this, uiText(TextNoDatabaseUseSettings), uiText(TextNotice), MsgIcon::Error);
        return;
    }
    QString error;
    if (!tbPacientes->isOpen() && !OpenTables(&error)) {
        showRemovalError(this, error);
        return;
    }
    if (tbPacientes->isEmpty() || tbPacientes->isNull(QStringLiteral("IdPaciente"))) {
        showRemovalError(this,
                         uiText(TextPatientRequired)); // "Um paciente precisa estar cadastrado!"
        return;
    }
    // "Este comando remove o paciente e todos os seus..."
    if (messageBox(this, uiText(374),
                   tbPacientes->fieldText(QStringLiteral(
                       "Nome")), // "Este comando remove o paciente e todos os seus ..."
                   MsgIcon::Error, MsgButtons::YesNo)
        != platform::ui::mrYes)
        return;
    MaintenanceCountdown = 60;
    bool removed = false;
    {
        RemovalWaitCursor wait;
        // A refused table write is shown by the removal; the patient then stays.
        removed = store::RemovePatientWithExams({*tbPacientes, *tbExames, *tbTrechos},
                                                removalMessageBoxes(this));
    }
    if (removed)
        dbgPacientes->viewport()->update();
}

void TMainForm::sbExcluirExClick()
{
    tmrLogOut->stop();
    if (MaintenanceBusy)
        return;
    if (Notebook->currentIndex() != RemovalExamsPage)
        return;
    if (!RequireRights(RightAdmin, this))
        return;
    // "Este comando remove o exame, gravação e todos..."
    if (messageBox(this, uiText(385), uiText(TextNotice), MsgIcon::Error,
                   MsgButtons::YesNo) // "Este comando remove o exame, gravação e todos o..."
        != platform::ui::mrYes)
        return;
    MaintenanceCountdown = 60;
    bool removed = false;
    {
        RemovalWaitCursor wait;
        removed = store::RemoveExamWithFiles(*tbExames, *tbTrechos, removalMessageBoxes(this));
    }
    if (!removed)
        return;
    sbtAtualizarClick();
    if (!lastRefreshError().isEmpty())
        showRemovalError(this, lastRefreshError());
}

void TMainForm::sbIncluirExClick()
{
    tmrLogOut->stop();
    if (Notebook->currentIndex() != RemovalExamsPage)
        return;
    if (!RequireRights(RightAdmin, this))
        return;
    MaintenanceCountdown = 60;
    QString error;
    if (!store::IncludeExternalExam(*tbExames, &error))
        showRemovalError(this, error);
    sbtAtualizarClick();
    if (!lastRefreshError().isEmpty())
        showRemovalError(this, lastRefreshError());
}

void TMainForm::miDesocuparClick()
{
    tmrLogOut->stop();
    MaintenanceCountdown = 60;
    if (Notebook->currentIndex() != RemovalExamsPage || ConfigRecord.NetworkMode != 1)
        return;
    if (!RequireRights(RightExam | RightReport | RightAdmin, this))
        return;
    QString error;
    switch (store::ReleaseExam(*tbExames, *tbTrechos, ConfigRecord.ReportingCentre != 0, &error)) {
    case store::ReleaseResult::Released:
        break;
    case store::ReleaseResult::NoFolder:
        showRemovalError(this, uiText(TextNoStretch));
        return;
    case store::ReleaseResult::Failed:
    case store::ReleaseResult::LockStays:
        showRemovalError(this, error);
        break;
    }
    dbgExames->viewport()->update();
}
