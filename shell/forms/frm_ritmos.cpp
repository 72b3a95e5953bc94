#include "shell/forms/frm_ritmos.h"

#include "shell/ui_text.h"

#include <QLabel>

TfrmRitmos *frmRitmos = nullptr;

TfrmRitmos::TfrmRitmos(QWidget *parent)
    : TListEditorForm(parent)
{
    setObjectName(QStringLiteral("frmRitmos"));
    Label1 = addLabel();
    Label5 = addLabel();
    Label6 = addLabel();
    mmRitmos = editorMemo();
}

void TfrmRitmos::FormActivate()
{
    setWindowTitle(uiText(61) + QStringLiteral(" - ") + uiText(260));
    Label1->setText(uiText(24));
    Label5->setText(uiText(25));
    Label6->setText(uiText(26));
    setButtonTexts();
}
