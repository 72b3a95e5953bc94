#pragma once

#include "platform/ui/notice_window.h"

class QLabel;

// The print notice "Preparando para impressão...": a stay-on-top notice, centred on the screen,
// visible only while a print job draws.
class TfrmAviso : public platform::ui::TNoticeWindow
{
    Q_OBJECT
public:
    explicit TfrmAviso(QWidget *parent = nullptr);

    /// Hides the notice (it is hidden from creation on).
    void FormCreate();
    /// Caption text 42 "Aviso", panel text 43 "Preparando para impressão...".
    void FormActivate() override;

    QLabel *pnAviso = nullptr;
};

extern TfrmAviso *frmAviso;
