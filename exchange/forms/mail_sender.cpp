#include "exchange/forms/mail_sender.h"

#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QThread>

#include <cerrno>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int64_t MailSenderProcess = -1;
int32_t OutboxBlink = 0;

namespace {

int64_t spawnSender(const char *program, const char *const argv[])
{
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, nullptr, nullptr, const_cast<char *const *>(argv), environ)
        != 0)
        return -1;
    return pid;
}

MailSenderStarter g_starter = spawnSender;

// Pauses while the window keeps painting (no user input reaches the program meanwhile).
void pauseMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
}

} // namespace

void setMailSenderStarter(MailSenderStarter starter)
{
    g_starter = starter ? starter : spawnSender;
}

void StartOrAwaitMailSender()
{
    if (MailSenderProcess < 0) {
        const char *name = ConfigRecord.ReportingCentre ? "vornac.exe" : "vornap.exe";
        const QByteArray program = QFile::encodeName(
            platform::fs::joinPath(QFile::decodeName(StartFolder), QString::fromLatin1(name)));
        const char *const argv[] = {program.constData(), "rw", nullptr};
        MailSenderProcess = g_starter(program.constData(), argv);
        MaintenanceCountdown = 31;
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (MainForm) {
            MainForm->stRodape->setStyleSheet(QStringLiteral("background: yellow;"));
            MainForm->stRodape->showMessage(QStringLiteral("Enviando exames por e-mail!"));
        }
        // Wait for the sender while the window is painted.
        const pid_t pid = pid_t(MailSenderProcess);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR))
                break;
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
            QThread::msleep(20);
        }
        MailSenderProcess = -1;
        if (MainForm) {
            MainForm->stRodape->setStyleSheet(QString());
            MainForm->stRodape->clearMessage();
        }
        QApplication::restoreOverrideCursor();
        MaintenanceCountdown = 1;
    }
    pauseMs(1000);
}

void KickMailSender(bool afterStretch)
{
    if (!MainForm || !MainForm->imExOut->isVisible())
        return;
    MainForm->imMailOut->show();
    MainForm->imNotMOut->hide();
    MainForm->repaint();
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
        const bool starts = MailSenderProcess < 0;
        StartOrAwaitMailSender();
        if (starts)
            reportsSent();
        return;
    }
    reportsSent();
    MaintenanceCountdown = 31;
    pauseMs(1000);
}
