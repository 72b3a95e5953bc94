/*
 * Asks what to do with the intervals still marked suspect when the review is confirmed. The answer
 * travels through PlotaTrecho's Cancelled and this dialog's modal result: going back sets
 * Cancelled to 1 and returns mrCancel, while the other two buttons give the suspects one flag, set
 * Cancelled to 0 and return mrOk. The dialog holds no intervals itself and changes them only
 * through PlotaTrecho.
 */
#include "analysis/forms/confirma_edit.h"

#include "analysis/forms/plota_trecho.h"
#include "analysis/hrv_workspace.h"

#include <QLabel>
#include <QPushButton>

TConfirmaEdit *ConfirmaEdit = nullptr;

namespace {

// Every remaining suspect becomes to; the review is confirmed.
void settleSuspects(RRIntervalFlag to)
{
    // Without the review window there is nothing to settle, yet the callers still close the dialog
    // with mrOk.
    if (!PlotaTrecho)
        return;
    PlotaTrecho->SetAllSuspects(to);
    PlotaTrecho->Cancelled = 0;
}

} // namespace

TConfirmaEdit::TConfirmaEdit(QWidget *parent)
    : TForm(parent)
{
    ConfirmaEdit = this;
    setObjectName(QStringLiteral("ConfirmaEdit"));
    setWindowTitle(QStringLiteral("Suspeitos"));
    setFixedSize(356, 191);
    Label1 = new QLabel(
        QStringLiteral("Ainda restam intervalos considerados suspeitos pelo programa."), this);
    Label1->setGeometry(12, 12, 336, 20);
    Label2 = new QLabel(QStringLiteral("Selecione uma das op\u00e7\u00f5es abaixo:"), this);
    Label2->setGeometry(12, 38, 336, 20);
    BtVolta = new QPushButton(QStringLiteral("Voltar \u00e0 Sele\u00e7\u00e3o"), this);
    BtVolta->setGeometry(78, 70, 200, 30);
    BtIncluiRest = new QPushButton(QStringLiteral("Incluir os Suspeitos Restantes"), this);
    BtIncluiRest->setGeometry(78, 106, 200, 30);
    BtExcluiRest = new QPushButton(QStringLiteral("Excluir os Suspeitos Restantes"), this);
    BtExcluiRest->setGeometry(78, 142, 200, 30);
    connect(BtVolta, &QPushButton::clicked, this, &TConfirmaEdit::BtVoltaClick);
    connect(BtIncluiRest, &QPushButton::clicked, this, &TConfirmaEdit::BtIncluiRestClick);
    connect(BtExcluiRest, &QPushButton::clicked, this, &TConfirmaEdit::BtExcluiRestClick);
}

void TConfirmaEdit::BtVoltaClick()
{
    // Cancelled is written before the modal result, so it already holds when ShowModal returns.
    if (PlotaTrecho)
        PlotaTrecho->Cancelled = 1;
    SetModalResult(platform::ui::mrCancel);
}

void TConfirmaEdit::BtIncluiRestClick()
{
    settleSuspects(RRIntervalFlag::Included);
    SetModalResult(platform::ui::mrOk);
}

void TConfirmaEdit::BtExcluiRestClick()
{
    settleSuspects(RRIntervalFlag::Excluded);
    SetModalResult(platform::ui::mrOk);
}
