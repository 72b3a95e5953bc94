/*
 * Asks, between strips, whether the shared sheet waits for another strip or is printed at once.
 * FormActivate shows how many strips StripBatchCount holds, and btEjetarClick ends the sheet
 * through frmReport and sets that count back to zero. Waiting changes no state here: btOK just
 * closes the dialog.
 */
#include "reports/forms/frm_tira.h"

#include "acquisition/forms/monitor12.h"
#include "reports/forms/frm_aviso2.h"
#include "reports/forms/frm_report.h"
#include "reports/page_layout.h"
#include "shell/ui_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfrmTira *frmTira = nullptr;

TfrmTira::TfrmTira(QWidget *parent)
    : TForm(parent)
{
    // The instance registers itself in the global pointer, so the one constructed last is the one
    // frmTira refers to.
    frmTira = this;
    setObjectName(QStringLiteral("frmTira"));
    setWindowTitle(QStringLiteral("Impress\u00e3o de tiras de uma deriva\u00e7\u00e3o"));
    auto *layout = new QVBoxLayout(this);
    lblNTiras = new QLabel(this);
    lblNTiras->setObjectName(QStringLiteral("lblNTiras"));
    lblNTiras->setAlignment(Qt::AlignCenter);
    lblNTiras->setWordWrap(true);
    btOK = new QPushButton(QStringLiteral("Aguardar a pr\u00f3xima tira"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btEjetar = new QPushButton(QStringLiteral("Imprimir agora e Ejetar a folha"), this);
    btEjetar->setObjectName(QStringLiteral("btEjetar"));
    layout->addWidget(lblNTiras, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btOK);
    buttons->addWidget(btEjetar);
    layout->addLayout(buttons);
    connectResultButton(btOK, platform::ui::mrOk);
    connect(btEjetar, &QPushButton::clicked, this, &TfrmTira::btEjetarClick);
    SetDefaultButton(btOK);
    setFixedSize(371, 154);
}

void TfrmTira::FormActivate()
{
    setWindowTitle(uiText(261)); // "Impressão de tiras de uma derivação"
    btOK->setText(uiText(262)); // "Aguardar a próxima tira"
    btEjetar->setText(uiText(263)); // "Imprimir agora e Ejetar a folha"
    // The count is read at each activation, so with three strips on the sheet the label starts
    // with "3".
    lblNTiras->setText(QStringLiteral("%1 %2").arg(int(StripBatchCount)).arg(uiText(264)));
    platform::ui::CentreOnScreen(this);
}

void TfrmTira::btEjetarClick()
{
    if (StripBatchCount == 0)
        return;
    // The sheet goes now; a failure was shown by the job and the sheet is gone all the same.
    if (frmReport && frmReport->EndStripSheet() && frmAviso2) {
        // The notice needs a sheet that ended well and an existing frmAviso2; its timer belongs to
        // Monitor12 and is started only if that window exists.
        frmAviso2->Show();
        if (Monitor12)
            Monitor12->tmrAviso2->start();
    }
    // Runs after a failed print too, so the next strip starts a new count. Both buttons close with
    // mrOk, so a caller can't tell them apart by the result; the zero count shows that the sheet
    // was ejected.
    StripBatchCount = 0;
    SetModalResult(platform::ui::mrOk);
}
