#include "exchange/forms/exchange_commands.h"

#include "exchange/exam_export.h"
#include "exchange/forms/mail_sender.h"
#include "exchange/inbox_import.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/ui/exclamation_beep.h"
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
#include "store/exam_header.h"
#include "store/forms/store_writers.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>

namespace {

using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

constexpr int ExchangeExamsPage = 1;

std::function<void(int)> &alertPause()
{
    static std::function<void(int)> pause;
    return pause;
}

void pause(int ms)
{
    if (alertPause())
        alertPause()(ms);
    else
        platform::ui::pausePainting(ms);
}

void warnIfFailed(bool ok, const platform::dbase::Cursor &table)
{
    if (!ok)
        qWarning("%s", qPrintable(table.lastError()));
}

QString g_lastImportError;

bool alertingMode()
{
    const uint8_t mode = ConfigRecord.TelemedMode;
    return mode == 1 || mode == 2 || mode == 3;
}

// Folders refused whole stay in the inbox: a run the user started says so in a box; a quiet run
// tells each refusal once, when it is first logged, in a box of its own that waits for nobody
// (the cycle goes on, and neither the status bar's messages nor the cycle's alert cover it).
void tellRefusals(QWidget *owner, const exchange::InboxImportResult &result, bool quiet)
{
    const QStringList &told = quiet ? result.refusedNew : result.refused;
    if (told.isEmpty())
        return;
    const QString text = ownText(OwnTextId::InboxFoldersRefused)
                             .arg(QStringLiteral("\n\n") + told.join(QStringLiteral("\n\n")));
    if (!quiet) {
        messageBox(owner, text, uiText(TextWarningCaption), MsgIcon::Warning);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, uiText(TextWarningCaption), text,
                                QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("InboxRefusalNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// The folders held long at other stations, one a line after the summary's text.
QString heldSummary(const exchange::InboxImportResult &result)
{
    return result.heldFolders.isEmpty() ? QString()
                                        : QStringLiteral("\n\n") + result.heldFolders.join(u'\n');
}

} // namespace

void setExchangeAlertPause(std::function<void(int ms)> pause)
{
    alertPause() = std::move(pause);
}

QString LastInboxImportError()
{
    return g_lastImportError;
}

void TMainForm::miIncluirExamesClick()
{
    const bool quiet = QuietImport != 0;
    g_lastImportError.clear();
    // However the run ends, the next one from the menu checks the user's right again.
    struct ClearQuiet
    {
        ~ClearQuiet() { QuietImport = 0; }
    } clearQuiet;
    if (!quiet) {
        tmrLogOut->stop();
        if (!RequireRights(RightAdmin, this))
            return;
        tmrAtualiza->stop();
    }
    ExamHeader.PatientName[0] = '\0';
    ReportRecord.PatientName[0] = '\0';
    // Every table lock wait of the run (the window's tables, each folder's registration, the
    // receipts) shares one deadline: a station that holds a table costs the command its
    // patience once. A quiet run keeps the deadline of its cycle.
    const platform::dbase::LockDeadline commandLocks;

    exchange::InboxImportHooks hooks;
    hooks.writer = ProgramWriterHooks();
    // The import works on cursors of its own. Only a run the user started prepares the window's
    // tables; a quiet one (the minute's cycle) never moves what the user chose: the chosen
    // patient and exam, the order, the filters and the search stay, and the grids show what
    // came in.
    // A step of it that meets a table another station holds leaves the window as it was (the
    // grid keeps its rows and the search its words); the run then tells why it stopped.
    if (!quiet)
        hooks.prepareTables = [this] {
            if (!tbPacientes->setIndexFieldNames(QStringLiteral("IdPaciente"))) {
                warnIfFailed(false, *tbPacientes);
                return;
            }
            if (Notebook->currentIndex() != ExchangeExamsPage) {
                if (tbPacientes->isFiltered()) {
                    if (!tbPacientes->setFiltered(false)) {
                        warnIfFailed(false, *tbPacientes);
                        return;
                    }
                    for (QLineEdit *edit : {edBuscaNome, edBuscaSobrenome}) {
                        edit->blockSignals(true);
                        edit->clear();
                        edit->blockSignals(false);
                    }
                }
            } else {
                if (tbPacientes->isFiltered())
                    warnIfFailed(tbPacientes->setFiltered(false), *tbPacientes);
                warnIfFailed(tbExames->setFiltered(false), *tbExames);
            }
        };
    const exchange::InboxImportResult result = exchange::ImportInbox(MainFormTables(), hooks);
    if (!quiet && result.tablesPrepared && Notebook->currentIndex() == ExchangeExamsPage)
        warnIfFailed(tbExames->setFiltered(true), *tbExames);
    tellRefusals(this, result, quiet);
    dbgPacientes->viewport()->update();
    dbgExames->viewport()->update();

    // Packages the run left in the inbox (no room, a disk that failed) are named in the summary.
    const QString kept = exchange::KeptPackagesSummary(result);
    const QString keptLine = kept.isEmpty() ? QString() : QStringLiteral("\n") + kept;
    if (result.failed) {
        g_lastImportError = result.failedFolder.isEmpty()
            ? result.error
            : QStringLiteral("%1: %2").arg(result.failedFolder, result.error);
        if (!quiet) {
            // "Erro na inclusão de exame!"
            messageBox(this,
                       uiText(454) + QStringLiteral("\n") + result.error + keptLine
                           + heldSummary(result), // "Erro na inclusão de exame!"
                       uiText(TextErrorCaption));
            tmrAtualiza->start();
            MaintenanceCountdown = 60;
        }
        // The other folders of the run were registered: they are announced as usual.
    } else if (!quiet) {
        // "exames incluídos!"
        messageBox(this,
                   QStringLiteral("%1 %2").arg(result.foldersTaken).arg(uiText(455)) + keptLine
                       + heldSummary(result), // "exames incluídos!"
                   uiText(TextWarningCaption));
        tmrAtualiza->start();
        MaintenanceCountdown = 60;
    }
    const bool alert = alertingMode() && result.foldersTaken > 0;
    if (quiet && alert && ConfigRecord.ReportingCentre == 0) {
        imMail->show();
        imNotMail->hide();
        const auto name = platform::bytes::fieldLength(ReportRecord.PatientName) != 0
            ? platform::bytes::fieldView(ReportRecord.PatientName)
            : platform::bytes::fieldView(ExamHeader.PatientName);
        stRodape->showMessage(platform::bytes::fromCp1252(name));
    }
    if (!alert)
        return;
    imExIn->show();
    imMail->show();
    imNotMail->hide();
    repaint();
    if (ConfigRecord.AlertSound == 1 || (ConfigRecord.AlertSound == 2 && result.emergencySeen))
        platform::ui::exclamationBeep();
    OutboxBlink = 1;
    // Four swaps of the two incoming images; the last leaves imMail shown.
    for (int swap = 1; swap <= 4; ++swap) {
        pause(700);
        const bool mailShown = swap % 2 == 0;
        imMail->setVisible(mailShown);
        imNotMail->setVisible(!mailShown);
        repaint();
    }
    pause(1000);
}

void TMainForm::sbExportarExClick()
{
    tmrLogOut->stop();
    if (Notebook->currentIndex() != ExchangeExamsPage)
        return;
    MaintenanceCountdown = 60;
    QString folderName = tbExames->fieldText(QStringLiteral("DIRGRAVA"));
    if (folderName.isEmpty())
        folderName = tbTrechos->fieldText(QStringLiteral("Arquivo")).section(u'\\', 0, 0);
    if (folderName.isEmpty())
        return;

    exchange::ExportAnswers answers;
    answers.emergency = [this] {
        return messageBox(this, QStringLiteral("Exame de emerg\u00eancia?)"),
                          uiText(TextWarningCaption), MsgIcon::Question, MsgButtons::YesNo)
            == platform::ui::mrYes;
    };
    answers.replace = [this] {
        return messageBox(this, uiText(TextCopyInOutbox), uiText(TextWarningCaption),
                          MsgIcon::Question, MsgButtons::YesNo)
            == platform::ui::mrYes;
    };
    const QByteArray idExame
        = platform::bytes::toCp1252(tbExames->fieldText(QStringLiteral("IdExame")));
    const qint32 patient = qint32(tbExames->fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    const exchange::ExportResult result
        = exchange::ExportExam(MainFormTables(), folderName, idExame, patient, answers);
    if (!result.copied) {
        messageBox(this,
                   result.copyError.isEmpty()
                       ? folderName
                       : folderName + QStringLiteral("\n") + result.copyError,
                   uiText(TextWriteError));
        return;
    }
    dbgExames->viewport()->update();
    if (ConfigRecord.MailSenderEnabled != 0 && ConfigRecord.NetworkMode == 0) {
        if (!result.errors.isEmpty())
            messageBox(this, result.errors.join(u'\n'), uiText(TextErrorCaption), MsgIcon::Error);
        StartOrAwaitMailSender();
        return;
    }
    QStringList lines;
    if (!result.package.isEmpty())
        lines << result.package;
    lines << result.errors;
    messageBox(this, lines.join(u'\n'), QStringLiteral("Exame copiado para a pasta de sa\u00edda"));
}
