/*
 * Builds the dialog that asks for a model's name and checks what was typed when btSalvar is
 * pressed. The constructor creates the fixed layout and connects the buttons, and FormActivate
 * fills in the texts and hands the keyboard to edNome. btSalvarClick then passes the name to
 * reports::checkModelName: a valid name lets the dialog finish, any other answer shows a message
 * and keeps it open.
 */
#include "reports/forms/frm_salva_modelo.h"

#include "platform/ui/message_box.h"
#include "reports/free_report.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmSalvaModelo *frmSalvaModelo = nullptr;

TfrmSalvaModelo::TfrmSalvaModelo(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmSalvaModelo"));
    Label1 = new QLabel(this);
    Label1->setGeometry(16, 16, 200, 18);
    edNome = new QLineEdit(this);
    edNome->setGeometry(16, 38, 150, 24);
    edNome->setMaxLength(reports::ModelNameMaxChars);
    btSalvar = new QPushButton(this);
    btSalvar->setGeometry(16, 78, 110, 30);
    btCancel = new QPushButton(this);
    btCancel->setGeometry(140, 78, 110, 30);
    // Qt lets an auto-default button in a dialog take over Enter when it has the focus; with this
    // off, Enter stays with btSalvar.
    for (QPushButton *b : {btSalvar, btCancel})
        b->setAutoDefault(false);
    setFixedSize(266, 122);
    SetDefaultButton(btSalvar);
    connectOkButton(btSalvar, [this] { btSalvarClick(); });
    connectResultButton(btCancel, platform::ui::mrCancel);
}

void TfrmSalvaModelo::FormActivate()
{
    setWindowTitle(uiText(419)); // "Salvar este relatório como modelo"
    Label1->setText(uiText(420)); // "Nome do Modelo:"
    btSalvar->setText(uiText(92)); // "Salvar"
    btCancel->setText(uiText(TextCancel));
    edNome->setFocus();
    // A name the caller put in beforehand is selected whole, so typing replaces it.
    edNome->selectAll();
}

void TfrmSalvaModelo::btSalvarClick()
{
    using platform::ui::messageBox;
    using platform::ui::MsgIcon;
    switch (reports::checkModelName(edNome->text())) {
    case reports::ModelNameCheck::Valid:
        return;
    case reports::ModelNameCheck::Invalid:
        // "'Nome' não pode ser nulo nem conter: \ / : * ? " < > |"
        messageBox(this, uiText(132), uiText(TextErrorCaption), MsgIcon::Error);
        break;
    case reports::ModelNameCheck::Reserved:
        // "Nome do Modelo é reservado pelo sistema! Escolha outro!"
        messageBox(this, uiText(424), uiText(TextErrorCaption), MsgIcon::Error);
        break;
    }
    edNome->setFocus();
    // Reached for refused names only, since a valid one returned above with the modal result
    // untouched. mrNone takes back the OK result, so the dialog stays open with the focus in
    // edNome.
    SetModalResult(platform::ui::mrNone);
}
