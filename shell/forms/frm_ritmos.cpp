/*
 * Shows three fixed rhythm names as labels above the editable memo; the constructor adds them in
 * screen order and FormActivate fills in their texts, so they are blank before the first
 * activation.
 */
#include "shell/forms/frm_ritmos.h"

#include "shell/text_ids.h"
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
    setWindowTitle(uiText(TextSettings) + QStringLiteral(" - ") + uiText(260)); // "Ritmos"
    Label1->setText(uiText(TextSinusRhythm));
    Label5->setText(uiText(TextSinusTachycardia));
    Label6->setText(uiText(TextJunctionalRhythm));
    setButtonTexts();
}
