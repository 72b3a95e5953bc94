/*
 * Lets the user bound the stretch to analyse by typing two times. The caller sets StartSecond and
 * EndSecond before showing the form; activation turns EndSecond into the proposed end, and OkClick
 * parses both fields and writes them back to the same two members. The caller then reads those
 * members, whichever way the form closed.
 */
#include "analysis/forms/frm_trecho_rr.h"

#include "analysis/hrv_workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmTrechoRR *frmTrechoRR = nullptr;

TfrmTrechoRR::TfrmTrechoRR(QWidget *parent)
    : TForm(parent)
{
    // The newest form takes over the global pointer, through which the analysis road reaches it.
    frmTrechoRR = this;
    setObjectName(QStringLiteral("frmTrechoRR"));
    setWindowTitle(QStringLiteral("Trecho de An\u00e1lise"));
    setFixedSize(261, 201);

    Label3 = new QLabel(QStringLiteral("Definir instantes de in\u00edcio e fim da an\u00e1lise:"),
                        this);
    Label3->setGeometry(12, 12, 240, 20);
    Label1 = new QLabel(QStringLiteral("Instante de in\u00edcio"), this);
    Label1->setGeometry(16, 48, 110, 22);
    EditInicio = new QLineEdit(this);
    EditInicio->setObjectName(QStringLiteral("EditInicio"));
    EditInicio->setGeometry(128, 46, 64, 24);
    EditInicio->setMaxLength(11);
    Label4 = new QLabel(QStringLiteral("(min:seg)"), this);
    Label4->setGeometry(198, 48, 60, 22);
    Label2 = new QLabel(QStringLiteral("Instante de fim"), this);
    Label2->setGeometry(16, 84, 110, 22);
    EditFim = new QLineEdit(this);
    EditFim->setObjectName(QStringLiteral("EditFim"));
    EditFim->setGeometry(128, 82, 64, 24);
    EditFim->setMaxLength(11);
    Label5 = new QLabel(QStringLiteral("(min:seg)"), this);
    Label5->setGeometry(198, 84, 60, 22);
    labelTotal = new QLabel(this);
    labelTotal->setGeometry(16, 120, 230, 22);
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setGeometry(93, 158, 75, 27);
    SetDefaultButton(Ok);
    connectOkButton(Ok, [this] { OkClick(); });
}

void TfrmTrechoRR::FormActivate()
{
    // EndSecond must already hold the block's length here, since both the total and the proposed
    // end come from it.
    const QString end = StretchTimeText(EndSecond);
    labelTotal->setText(QStringLiteral("Tempo total: ") + end);
    EditInicio->setText(QStringLiteral("0:00"));
    EditFim->setText(end);
}

void TfrmTrechoRR::OkClick()
{
    const std::optional<int> start = ParseStretchTime(EditInicio->text());
    const std::optional<int> end = ParseStretchTime(EditFim->text());
    // With a limit of 90 seconds, 30 to 90 passes, while 90 to 90 is refused as empty.
    if (!start || !end || *start >= *end || *end > EndSecond) {
        SetModalResult(platform::ui::mrNone); // refused silently: the dialog stays
        return;
    }
    // This overwrites the upper limit too, so EndSecond has to be preset again before the next
    // showing.
    StartSecond = *start;
    EndSecond = *end;
}
