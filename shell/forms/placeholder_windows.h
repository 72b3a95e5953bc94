#pragma once

#include "platform/ui/form.h"

/// The command as the user sees it in a message: its caption without the accelerator sign and
/// without a trailing ellipsis or colon ("&Anteriores..." gives "Anteriores").
QString CommandName(const QString &caption);

/// "<command>: function not available in this version yet", in the language of the settings.
QString NotAvailableText(const QString &command);

/// Says plainly that a command's window is not available in this build yet.
void ShowNotAvailable(QWidget *owner, const QString &what);
