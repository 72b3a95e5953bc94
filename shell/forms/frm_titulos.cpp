/*
 * Edits a list of titles, one to a line, and checks it when OK is pressed. The constructor limits
 * the memo to 400 typed characters through the base class, FormActivate sets the texts, and
 * btOKClick keeps the form open when a title holds a forbidden character.
 */
#include "shell/forms/frm_titulos.h"

#include "platform/ui/message_box.h"
#include "shell/list_file.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <algorithm>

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

void TfrmTitulos::btOKClick()
{
    // The characters of text 387: a title is part of the name of the files it is saved in.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QString &line : SplitListText(mmTitulos->toPlainText())) {
        if (std::none_of(line.begin(), line.end(), [](QChar c) { return forbidden.contains(c); }))
            continue;
        platform::ui::messageBox(this, uiText(TextBadTitle), uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
        mmTitulos->setFocus();
        // Taking back the modal result keeps the form open with the text as typed; the first
        // refused line ends the check.
        SetModalResult(platform::ui::mrNone);
        return;
    }
}
