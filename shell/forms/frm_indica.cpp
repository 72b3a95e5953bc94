#include "shell/forms/frm_indica.h"

#include "shell/config_record.h"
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
    setWindowTitle(uiText(61) + QStringLiteral(" - ") + uiText(340));
    const bool drPrinted = ConfigRecord.DrBeforeReferrer == 0;
    Label1->setText(drPrinted ? uiText(341) : QString());
    Label2->setText(drPrinted ? uiText(342) : QString());
    Label3->setText(drPrinted ? uiText(258) : QString());
    Label4->setText(drPrinted ? uiText(343) : QString());
    setButtonTexts();
}
