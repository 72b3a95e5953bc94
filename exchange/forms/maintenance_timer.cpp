/*
 * Does the main window's periodic work: each tick updates the outgoing-exam icons and counts down,
 * and the tick that reaches zero runs one exchange cycle. MaintenanceTick drives this through
 * MaintenanceHost, which MainWindowMaintenance implements with the main form's labels, status bar
 * and commands. The icon steps run before the decrement, so they test the countdown's old value.
 * MaintenanceGuard keeps ticks from nesting, since a step of the cycle may handle events while it
 * waits. The countdown, OutboxBlink, ReportsAwaiting and MailSenderProcess are shared with the
 * mail sender functions, which may change them between ticks.
 */
#include "exchange/forms/maintenance_timer.h"

#include "exchange/forms/exchange_commands.h"
#include "exchange/forms/mail_sender.h"
#include "exchange/maintenance_checks.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/ui/process_wait.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/table_messages.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/stretch_save.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

int32_t MaintenanceGuard = 0;

namespace {

using Icon = MaintenanceHost::Icon;

constexpr uint8_t AutomaticMode = 1;

bool telemedOff()
{
    return ConfigRecord.TelemedMode == TelemedOffValue;
}

// Compares only the first seven characters, so a text followed by a count still matches. Seven are
// just enough to tell the Portuguese text 523, "Existe(", from text 466, "Existem".
bool statusBegins(const MaintenanceHost &host, int text)
{
    return host.statusText().startsWith(uiText(text).left(7));
}

// Steps of every tick before the countdown: the alert colour, the outgoing icons, the count.
void iconSteps(MaintenanceHost &host)
{
    const uint8_t mode = ConfigRecord.TelemedMode;
    if (ConfigRecord.ReportingCentre != 0 && mode == AutomaticMode && ReportsAwaiting != 0)
        host.setStatusYellow();
    // Outside automatic mode an icon left on without a blink goes at the next odd countdown: shown
    // at 42, it is hidden by the tick that sees 41.
    if (mode != AutomaticMode && MaintenanceCountdown % 2 != 0 && OutboxBlink == 0
        && host.iconVisible(Icon::ExOut)) {
        host.setIconVisible(Icon::ExOut, false);
        host.setIconVisible(Icon::MailOut, false);
        if (!telemedOff())
            host.setIconVisible(Icon::NotMOut, true);
    }
    // Odd steps show the icon and even ones hide it. From 5 the ticks give 4 hidden, 3 shown, 2
    // hidden, 1 shown, 0 hidden, and at 0 the transfer icon goes too.
    if (OutboxBlink != 0) {
        --OutboxBlink;
        host.setIconVisible(Icon::ExOut, OutboxBlink % 2 != 0);
        if (OutboxBlink <= 0) {
            host.setIconVisible(Icon::MailOut, false);
            if (!telemedOff())
                host.setIconVisible(Icon::NotMOut, true);
            if (statusBegins(host, 479)) // "Transferência Concluída!"
                host.setStatusText(QString());
        }
    }
    // After a cycle resets the countdown to 60, these are the 30th tick and the 60th, whose
    // decrement starts the next cycle.
    if (mode == AutomaticMode && (MaintenanceCountdown == 31 || MaintenanceCountdown == 1)) {
        const int waiting = exchange::CountOutboxPackages(
            platform::bytes::fieldToQString(ConfigRecord.OutboxDir));
        if (waiting > 0) {
            host.setIconVisible(Icon::ExOut, true);
            host.setIconVisible(Icon::MailOut, true);
            host.setIconVisible(Icon::NotMOut, false);
            // "Existe(m)" ... "exame(s) na pasta de saída!"
            host.setStatusText(
                QStringLiteral("%1 %2 %3").arg(uiText(523)).arg(waiting).arg(uiText(524)));
        } else if (host.iconVisible(Icon::ExOut) && OutboxBlink <= 0) {
            // The blink block above has already run in this tick, so the first step comes with the
            // next one.
            OutboxBlink = 5; // five blink steps, ending with the icon hidden
            // Replaces only the outbox count, never the notice of reports awaiting; the end of the
            // blink clears it again.
            if (ReportsAwaiting == 0 && statusBegins(host, 523))
                host.setStatusText(uiText(479)); // "Transferência Concluída!"
        }
    }
}

// The exchange cycle; false with error at the first failed step (the rest is skipped).
bool cycle(MaintenanceHost &host, QString *error)
{
    if (ConfigRecord.NetworkMode != 0) {
        if (ConfigRecord.NetworkImport != 0) {
            QuietImport = 1;
            if (!host.importInbox(error))
                return false;
        } else if (!host.refreshLists(error)) {
            return false;
        }
    } else if (!telemedOff()) {
        if (ConfigRecord.MailSenderEnabled != 0) {
            // A sender started in one cycle is waited for in the next, unless KickMailSender
            // waited for it first. A failed start leaves -1, so the next cycle tries again.
            if (MailSenderProcess < 0) {
                MailSenderProcess = host.startMailSender();
            } else {
                host.awaitMailSender(MailSenderProcess);
                MailSenderProcess = -1;
            }
        }
        QuietImport = 1;
        if (!host.importInbox(error))
            return false;
    }
    // Comes after the import, so that exams just brought in are part of the check.
    if (ConfigRecord.ReportingCentre != 0 && ConfigRecord.TelemedMode == AutomaticMode
        && store::PacientesTableExists(host.patientsTable())) {
        // An empty optional means the check itself failed and ends the cycle; false means that no
        // exam awaits a report.
        const std::optional<bool> awaiting = exchange::ExamsAwaitReport(host.examsTable(), error);
        if (!awaiting)
            return false;
        ReportsAwaiting = *awaiting ? 1 : 0;
        if (*awaiting) {
            host.setStatusYellow();
            host.setStatusText(uiText(466)); // "Existem exames aguardando laudo!"
            host.setIconVisible(Icon::Mail, true);
            host.setIconVisible(Icon::NotMail, false);
        }
        if (!host.refreshLists(error))
            return false;
    }
    return true;
}

void logFailure(const QString &error)
{
    const QByteArray line = QByteArrayLiteral("Falha ao atualizar BD (timer): ")
        + platform::bytes::toCp1252(reasonForLog(error)); // the log stays Portuguese
    // A log that cannot be written costs only a warning, and the timer goes on.
    if (!platform::fs::appendLog(QString::fromLatin1(store::NetworkFailureLog), line))
        qWarning("%s could not be written: %s", store::NetworkFailureLog, line.constData());
}

// The main window's side of a tick.
class MainWindowMaintenance final : public MaintenanceHost
{
public:
    explicit MainWindowMaintenance(TMainForm &form)
        : m_form(form)
    { }

    // isHidden tells the label's own state; isVisible would also be false whenever the main window
    // is not shown, and the blink logic would misread it.
    bool iconVisible(Icon icon) const override { return !label(icon)->isHidden(); }
    void setIconVisible(Icon icon, bool visible) override { label(icon)->setVisible(visible); }
    QString statusText() const override { return m_form.stRodape->currentMessage(); }
    void setStatusText(const QString &text) override
    {
        if (text.isEmpty())
            m_form.stRodape->clearMessage();
        else
            m_form.stRodape->showMessage(text);
    }
    // Yellow only while the alert's text is shown: the patient count put in its place is not.
    void setStatusYellow() override { m_form.ColourStatusByText(); }
    // Qt stacks override cursors, so a true without its false would leave the hourglass on.
    void setBusyCursor(bool busy) override
    {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    bool insideWait() const override { return platform::ui::insidePaintingWait(); }
    int64_t startMailSender() override { return StartMailSenderProgram(); }
    void awaitMailSender(int64_t pid) override
    {
        if (!platform::ui::waitPainting(pid))
            qWarning("the e-mail sender %lld is no child of this program", qlonglong(pid));
    }
    // The command's outcome is read from LastInboxImportError right after it, where an empty text
    // means success.
    bool importInbox(QString *error) override
    {
        m_form.miIncluirExamesClick();
        *error = LastInboxImportError();
        return error->isEmpty();
    }
    bool refreshLists(QString *error) override
    {
        // The refresh's tables share one deadline: a held one costs the cycle a second once.
        const platform::dbase::LockDeadline refresh;
        m_form.sbtAtualizarClick();
        *error = m_form.lastRefreshError();
        return error->isEmpty();
    }
    const platform::dbase::Cursor &patientsTable() const override { return *m_form.tbPacientes; }
    const platform::dbase::Cursor &examsTable() const override { return *m_form.tbExames; }

private:
    QLabel *label(Icon icon) const
    {
        switch (icon) {
        case Icon::ExOut:
            return m_form.imExOut;
        case Icon::MailOut:
            return m_form.imMailOut;
        case Icon::NotMOut:
            return m_form.imNotMOut;
        case Icon::Mail:
            return m_form.imMail;
        case Icon::NotMail:
            break;
        }
        // NotMail leaves the switch by break, so the function returns a label on every path.
        return m_form.imNotMail;
    }

    TMainForm &m_form;
};

} // namespace

void MaintenanceTick(MaintenanceHost &host)
{
    // Ticks that come during a wait are dropped, not made up later, so the countdown stands still
    // meanwhile.
    if (MaintenanceGuard != 0 || host.insideWait())
        return;
    MaintenanceGuard = 1;
    iconSteps(host);
    --MaintenanceCountdown;
    if (MaintenanceCountdown > 0) {
        MaintenanceGuard = 0;
        return;
    }
    MaintenanceBusy = 1;
    host.setBusyCursor(true);
    // Reset before the cycle, so that a value set by one of its steps stands.
    MaintenanceCountdown = 60;
    QString error;
    {
        // The cycle's tables are tried about a second: one held at another station is tried
        // again next minute, and a try that found it busy is no failed cycle.
        const platform::dbase::LockPatience quiet(platform::dbase::BackgroundLockPatienceMs);
        // A cycle that fails after the counter moved, say from 3 to 4, met a held table and is not
        // logged. The counter is read again only after cycle returns, as && evaluates from the
        // left.
        const uint64_t busyBefore = platform::dbase::lockTimeouts();
        if (!cycle(host, &error) && platform::dbase::lockTimeouts() == busyBefore)
            logFailure(error);
    }
    MaintenanceBusy = 0;
    host.setBusyCursor(false);
    MaintenanceGuard = 0;
}

void TMainForm::tmrAtualizaTimer()
{
    // The host holds only a reference to the form, so a new one for each tick loses nothing; what
    // lasts between ticks is in the globals.
    MainWindowMaintenance host(*this);
    MaintenanceTick(host);
}
