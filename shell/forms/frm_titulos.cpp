#include "shell/forms/frm_titulos.h"

#include "shell/text_ids.h"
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
    setWindowTitle(uiText(TextSettings) + QStringLiteral(" - ") + uiText(TextCaptureTitles));
    Label5->setText(uiText(TextElectrocardiogram));
    Label1->setText(uiText(TextBadTitle));
    setButtonTexts();
}
