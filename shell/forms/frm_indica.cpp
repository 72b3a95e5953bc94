#include "shell/forms/frm_indica.h"

#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QLabel>

TfrmIndica *frmIndica = nullptr;

TfrmIndica::TfrmIndica(QWidget *parent)
    : TListEditorForm(parent)
{
    setObjectName(QStringLiteral("frmIndica"));
    Label1 = addLabel();
    Label2 = addLabel();
    Label3 = addLabel();
    Label4 = addLabel();
    mmIndica = editorMemo();
}

void TfrmIndica::FormActivate()
{
    setWindowTitle(uiText(TextSettings) + QStringLiteral(" - ") + uiText(340)); // "Indicação"
    const bool drPrinted = ConfigRecord.DrBeforeReferrer == 0;
    // "O nome do médico indicante já tem as letras Dr..."
    Label1->setText(drPrinted ? uiText(341)
                              : QString()); // "O nome do médico indicante já tem as letras Dr ..."
    // ". Nome do Indicante (até 40 caracteres por..."
    Label2->setText(drPrinted ? uiText(342)
                              : QString()); // ". Nome do Indicante (até 40 caracteres por linha)"
    Label3->setText(drPrinted ? uiText(TextOr) : QString());
    // "a. Nome da Indicante (até 40 caracteres por..."
    Label4->setText(drPrinted ? uiText(343)
                              : QString()); // "a. Nome da Indicante (até 40 caracteres por linha)"
    setButtonTexts();
}
