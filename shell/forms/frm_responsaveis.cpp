#include "shell/forms/frm_responsaveis.h"

#include "shell/ui_text.h"

#include <QLabel>

TfrmResponsaveis *frmResponsaveis = nullptr;

TfrmResponsaveis::TfrmResponsaveis(QWidget *parent)
    : TListEditorForm(parent)
{
    setObjectName(QStringLiteral("frmResponsaveis"));
    Label1 = addLabel();
    Label2 = addLabel();
    Label3 = addLabel();
    Label4 = addLabel();
    mmResponsaveis = editorMemo();
}

void TfrmResponsaveis::FormActivate()
{
    setWindowTitle(uiText(61) + QStringLiteral(" - ") + uiText(255));
    Label1->setText(uiText(256));
    Label2->setText(uiText(257));
    Label3->setText(uiText(258));
    Label4->setText(uiText(259));
    setButtonTexts();
}
