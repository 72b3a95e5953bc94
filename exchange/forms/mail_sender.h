#pragma once

#include <cstdint>

// The e-mail sender block of the main window: the outside programs "vornac.exe" (reporting
// centre) and "vornap.exe" (other stations) in StartFolder, started with the argument "rw".

/// Process id of the sender started last and not yet waited for; -1 when none.
extern int64_t MailSenderProcess;
/// Remaining blink steps of the outgoing-exam icon.
extern int32_t OutboxBlink;

/// After an exam: when exams wait in the outbox (imExOut shown), shows the transfer icon and
/// starts or waits for the sender when it is enabled outside network operation; otherwise
/// brings the next exchange cycle forward. afterStretch (an exam opened on a stored stretch):
/// where the sender was just started, and where it is disabled or the station works in network
/// operation, ReportsAwaiting is cleared and the status bar is reset too.
void KickMailSender(bool afterStretch = false);

/// Starts the sender when none runs (a failed start is silent and tried again at the next
/// cycle), or waits for the running one with the hourglass and the yellow status text,
/// painting the window while it waits; then pauses 1 s.
void StartOrAwaitMailSender();

/// Starts "vornac.exe" on a reporting centre, else "vornap.exe", from StartFolder without
/// waiting; its process id, or -1 when it could not be started (silent: the caller tries again
/// later). Neither MailSenderProcess nor the countdown is touched.
int64_t StartMailSenderProgram();

/// Test seam: how a sender is started (absolute program path, its two arguments); returns the
/// process id or -1. The default starts it detached.
using MailSenderStarter = int64_t (*)(const char *program, const char *const argv[]);
void setMailSenderStarter(MailSenderStarter starter);
