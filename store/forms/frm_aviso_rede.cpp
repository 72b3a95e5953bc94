/*
 * Builds a hidden progress notice whose caption and message are read again from the text table at
 * each activation.
 */
#include "store/forms/frm_aviso_rede.h"

#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

TfrmAvisoRede *frmAvisoRede = nullptr;

TfrmAvisoRede::TfrmAvisoRede(QWidget *parent)
    : TNoticeWindow(QStringLiteral("Aguarde! Copiando pela rede"), true, parent)
    , Label1(label())
    , pbGravaRede(progressBar())
{
    setObjectName(QStringLiteral("frmAvisoRede"));
    setWindowTitle(QStringLiteral("AVISO"));
    pbGravaRede->setRange(0, 100);
    setMinimumSize(356, 125);
    resize(356, 125);
    FormCreate();
}

void TfrmAvisoRede::FormCreate()
{
    hide();
}

void TfrmAvisoRede::FormActivate()
{
    setWindowTitle(uiText(TextWarningCaption));
    Label1->setText(uiText(46)); // "Aguarde! Copiando pela rede"
    // Falls back to the primary screen; with no screen at all the window stays where it is.
    // Centring uses the current size, so it follows a resize.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}
