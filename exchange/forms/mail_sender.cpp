/*
 * Starts one of two outside sender programs, or waits for the one started earlier, and keeps the
 * main window's icons and status bar in step with that. KickMailSender is the entry after an exam
 * and goes through StartOrAwaitMailSender when sending is enabled outside network operation.
 * MailSenderProcess carries the state between calls: while it is negative the next call starts a
 * program, otherwise the next call waits for that one. The MaintenanceCountdown values set here
 * also decide when the maintenance timer's next cycle comes.
 */
#include "exchange/forms/mail_sender.h"

#include "platform/fs/fs.h"
#include "platform/ui/process_wait.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStatusBar>

int64_t MailSenderProcess = -1;
int32_t OutboxBlink = 0;

namespace {

int64_t spawnSender(const char *program, const char *const argv[])
{
    // A failed start is silent: the next cycle tries again.
    return platform::ui::startProcess(program, argv, nullptr, nullptr).value_or(-1);
}

MailSenderStarter g_starter = spawnSender;

} // namespace

void setMailSenderStarter(MailSenderStarter starter)
{
    // Null puts the default starter back, so g_starter can be called without a check.
    g_starter = starter ? starter : spawnSender;
}

int64_t StartMailSenderProgram()
{
    const char *name = ConfigRecord.ReportingCentre ? "vornac.exe" : "vornap.exe";
    const QByteArray program = QFile::encodeName(
        platform::fs::joinPath(QFile::decodeName(StartFolder), QString::fromLatin1(name)));
    const char *const argv[] = {program.constData(), "rw", nullptr};
    return g_starter(program.constData(), argv);
}

void StartOrAwaitMailSender()
{
    if (MailSenderProcess < 0) {
        MailSenderProcess = StartMailSenderProgram();
        // The next tick sees 31, a value at which automatic mode counts the outbox; the cycle then
        // runs 31 ticks from now.
        MaintenanceCountdown = 31;
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (MainForm) {
            MainForm->stRodape->setStyleSheet(QStringLiteral("background: yellow;"));
            MainForm->stRodape->showMessage(QStringLiteral("Enviando exames por e-mail!"));
        }
        // Wait for the sender while the window is painted; only its end matters.
        platform::ui::waitPainting(MailSenderProcess);
        MailSenderProcess = -1;
        if (MainForm) {
            MainForm->stRodape->setStyleSheet(QString());
            MainForm->stRodape->clearMessage();
        }
        QApplication::restoreOverrideCursor();
        // At 1, the next tick that is not skipped counts down to 0 and runs the cycle.
        MaintenanceCountdown = 1;
    }
    platform::ui::pausePainting(1000);
}

void KickMailSender(bool afterStretch)
{
    if (!MainForm || !MainForm->imExOut->isVisible())
        return;
    MainForm->imMailOut->show();
    MainForm->imNotMOut->hide();
    MainForm->repaint();
    // A single blink step: the next tick brings it to 0, hides imExOut and swaps the transfer icon
    // back.
    OutboxBlink = 1;
    // The reports of an opened stretch are on their way: the notice of reports awaiting goes.
    const auto reportsSent = [afterStretch] {
        if (!afterStretch)
            return;
        ReportsAwaiting = 0;
        MainForm->stRodape->setStyleSheet(QString());
        MainForm->stRodape->clearMessage();
    };
    if (ConfigRecord.MailSenderEnabled != 0 && ConfigRecord.NetworkMode == 0) {
        // Read before the call, which changes MailSenderProcess. After a wait, ReportsAwaiting
        // stays as it was.
        const bool starts = MailSenderProcess < 0;
        StartOrAwaitMailSender();
        if (starts)
            reportsSent();
        return;
    }
    reportsSent();
    MaintenanceCountdown = 31;
    platform::ui::pausePainting(1000);
}
