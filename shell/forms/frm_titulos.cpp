#include "shell/forms/frm_titulos.h"

#include "shell/ui_text.h"

#include <QLabel>

TfrmTitulos *frmTitulos = nullptr;

TfrmTitulos::TfrmTitulos(QWidget *parent)
    : TListEditorForm(parent)
{
    setObjectName(QStringLiteral("frmTitulos"));
    Label5 = addLabel();
    Label1 = addLabel();
    mmTitulos = editorMemo();
    setMemoLimit(400);
}

void TfrmTitulos::FormActivate()
{
    setWindowTitle(uiText(61) + QStringLiteral(" - ") + uiText(600));
    Label5->setText(uiText(596));
    Label1->setText(uiText(387));
    setButtonTexts();
}
