#pragma once

#include "platform/ui/form.h"

// Windows whose behaviour comes with later work: each is its class with its caption, created in
// the program's order, so every road that shows one already finds it.

#define TALMO_PLACEHOLDER_WINDOW(Class, Instance)                                                  \
    class Class : public platform::ui::TForm                                                       \
    {                                                                                              \
    public:                                                                                        \
        explicit Class(QWidget *parent = nullptr);                                                 \
    };                                                                                             \
    extern Class *Instance;

TALMO_PLACEHOLDER_WINDOW(TfrmCartao, frmCartao)
TALMO_PLACEHOLDER_WINDOW(TfrmConv5to6, frmConv5to6)

#undef TALMO_PLACEHOLDER_WINDOW

/// The command as the user sees it in a message: its caption without the accelerator sign and
/// without a trailing ellipsis or colon ("&Anteriores..." gives "Anteriores").
QString CommandName(const QString &caption);

/// "<command>: function not available in this version yet", in the language of the settings.
QString NotAvailableText(const QString &command);

/// Says plainly that a command's window is not available in this build yet.
void ShowNotAvailable(QWidget *owner, const QString &what);
