/*
 * A small two-line notice that a filled sheet is on its way to the printer; it registers itself in
 * frmAviso2, starts hidden, and sets its texts and centres itself at each activation.
 */
#include "reports/forms/frm_aviso2.h"

#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmAviso2 *frmAviso2 = nullptr;

TfrmAviso2::TfrmAviso2(QWidget *parent)
    : TForm(parent)
{
    frmAviso2 = this;
    setObjectName(QStringLiteral("frmAviso2"));
    setWindowTitle(QStringLiteral("AVISO"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                   | Qt::WindowStaysOnTopHint);
    // Showing the notice must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Folha preenchida."), this);
    Label2 = new QLabel(QStringLiteral("Encaminhando para impress\u00e3o..."), this);
    // The font is copied, made bold and set again, because QLabel hands out its font as a constant
    // reference.
    for (QLabel *label : {Label1, Label2}) {
        label->setAlignment(Qt::AlignCenter);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        layout->addWidget(label);
    }
    setFixedSize(308, 111);
    FormCreate();
}

void TfrmAviso2::FormCreate()
{
    hide();
}

void TfrmAviso2::FormActivate()
{
    setWindowTitle(uiText(TextWarningCaption)); // "AVISO"
    Label1->setText(uiText(44)); // "Folha preenchida."
    Label2->setText(uiText(45)); // "Encaminhando para impressão..."
    platform::ui::CentreOnScreen(this);
}
