/*
 * Builds a small notice with a large centred message and a percentage bar, hidden until a user of
 * the global pointer shows it.
 */
#include "store/forms/frm_aviso_fim.h"

#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

TfrmAvisoFim *frmAvisoFim = nullptr;

TfrmAvisoFim::TfrmAvisoFim(QWidget *parent)
    : TNoticeWindow(QStringLiteral("Exame encerrado e salvo"), true, parent)
    , Label1(label())
    , pbAvisoFim(progressBar())
{
    setObjectName(QStringLiteral("frmAvisoFim"));
    setWindowTitle(QStringLiteral("AVISO"));
    QFont big = Label1->font();
    // Scaled from the inherited size, so a 10-point font becomes 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    Label1->setFont(big);
    Label1->setAlignment(Qt::AlignCenter);
    pbAvisoFim->setRange(0, 100);
    setMinimumSize(329, 96);
    resize(329, 96);
    FormCreate();
}

void TfrmAvisoFim::FormCreate()
{
    hide();
}

void TfrmAvisoFim::FormActivate()
{
    setWindowTitle(uiText(TextWarningCaption));
    // On a 1920 by 1080 area at the origin, the 329 by 96 window lands at (795, 492).
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}
