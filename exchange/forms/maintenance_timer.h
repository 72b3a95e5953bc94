#pragma once

#include <QString>

#include <cstdint>

namespace platform::dbase {
class Cursor;
}

// The main window's maintenance timer tmrAtualiza (every 1000 ms): the outgoing-exam icons, the
// outbox count in automatic mode and, every MaintenanceCountdown seconds, the exchange cycle.

/// 1 while a tick runs; a tick that finds it set returns at once.
extern int32_t MaintenanceGuard;

/// What a tick does to the main window. TMainForm::tmrAtualizaTimer passes the main window's
/// own; tests pass fakes, so that ticks run without real time or a window.
class MaintenanceHost
{
public:
    enum class Icon { ExOut, MailOut, NotMOut, Mail, NotMail };

    virtual ~MaintenanceHost() = default;

    virtual bool iconVisible(Icon icon) const = 0;
    virtual void setIconVisible(Icon icon, bool visible) = 0;
    /// The status bar stRodape: its text (set empty: cleared) and its yellow alert colour.
    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString &text) = 0;
    virtual void setStatusYellow() = 0;
    /// The hourglass on (true) or back to the normal cursor (false); calls come in pairs.
    virtual void setBusyCursor(bool busy) = 0;
    /// True while another command pauses or waits pumping events (the tick came from there).
    virtual bool insideWait() const = 0;
    /// Starts the e-mail sender without waiting: its process id, or -1 when the start failed.
    virtual int64_t startMailSender() = 0;
    /// Waits for the sender pid to end, without time limit and without user input.
    virtual void awaitMailSender(int64_t pid) = 0;
    /// The inbox import, QuietImport set by the caller; false with error.
    [[nodiscard]] virtual bool importInbox(QString *error) = 0;
    /// The refresh of the lists (TMainForm::sbtAtualizarClick); false with error.
    [[nodiscard]] virtual bool refreshLists(QString *error) = 0;
    /// The list tables: the patients table must exist for the awaiting-report check, which
    /// reads a cursor of its own over the exams table.
    virtual const platform::dbase::Cursor &patientsTable() const = 0;
    virtual const platform::dbase::Cursor &examsTable() const = 0;
};

/// One tick. Returns at once inside a running tick or another command's wait. Otherwise: the
/// yellow alert of reports awaiting, the blink of imExOut, the outbox count in automatic mode
/// at countdown 31 and 1, the countdown; at its end the cycle (MaintenanceBusy, hourglass,
/// countdown 60): in network operation the import on the importing computer, else the refresh;
/// otherwise, with telemedicine on, the sender start or wait and the import; on a reporting
/// centre in automatic mode the check for exams awaiting a report and the refresh. A failed
/// step ends the cycle with one line "Falha ao atualizar BD (timer): <error>" in
/// "FALHAREDE.LOG"; the next tick runs normally.
void MaintenanceTick(MaintenanceHost &host);
