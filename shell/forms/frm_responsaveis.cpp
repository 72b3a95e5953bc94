#include "shell/forms/frm_responsaveis.h"

#include "shell/text_ids.h"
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
    setWindowTitle(uiText(TextSettings) + QStringLiteral(" - ") + uiText(255)); // "Responsáveis"
    Label1->setText(uiText(256)); // "O nome do médico responsável já tem as letras..."
    Label2->setText(uiText(257)); // ". Nome do Responsável (até 35 caracteres por..."
    Label3->setText(uiText(TextOr));
    Label4->setText(uiText(259)); // "a. Nome da Responsável (até 35 caracteres por..."
    setButtonTexts();
}
