/*
 * Puts one instruction label above the shared editor memo and sets the title, label and button
 * texts at each activation, so that they follow the current text table.
 */
#include "shell/forms/frm_medicamentos.h"

#include "shell/ui_text.h"

#include <QLabel>

TfrmMedicamentos *frmMedicamentos = nullptr;

TfrmMedicamentos::TfrmMedicamentos(QWidget *parent)
    : TListEditorForm(parent)
{
    setObjectName(QStringLiteral("frmMedicamentos"));
    Label1 = addLabel();
    mmMedicamentos = editorMemo();
}

void TfrmMedicamentos::FormActivate()
{
    setWindowTitle(uiText(448)); // "Configurar - Medicamentos"
    Label1->setText(uiText(449)); // "Digite 1 nome de medicamento por linha (até 20..."
    setButtonTexts();
}
