/*
 * A small stay-on-top window that tells the user a print is being prepared; it registers itself in
 * frmAviso, starts hidden, and sets its texts and position at each activation.
 */
#include "reports/forms/frm_aviso.h"

#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TfrmAviso *frmAviso = nullptr;

TfrmAviso::TfrmAviso(QWidget *parent)
    : TNoticeWindow(QStringLiteral("Preparando para impressão..."), false, parent)
    , pnAviso(label())
{
    frmAviso = this;
    setObjectName(QStringLiteral("frmAviso"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setMinimumSize(347, 102);
    resize(347, 102);
    FormCreate();
}

void TfrmAviso::FormCreate()
{
    hide();
}

void TfrmAviso::FormActivate()
{
    setWindowTitle(uiText(TextNotice)); // "Aviso"
    pnAviso->setText(uiText(43)); // "Preparando para impressão..."
    // Half the window's own size is taken off the screen's centre, so that its middle lands there
    // and not its corner.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}
