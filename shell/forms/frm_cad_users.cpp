/*
 * Edits the user registry through the table cursor that MainForm owns and keeps one signature
 * bitmap per user name. FormActivate sets the captions and notes whether any user exists; leaving
 * the code field looks the code up and, on a match, fills the fields and UserBuffer. btOKClick
 * gathers the fields into an entry, has it checked and stores it, while btRemoveUserClick works
 * from the typed code alone. UserBuffer links the fields to the pictures: its name decides which
 * bitmap is shown, replaced or deleted, so it has to be current before a signature method runs.
 */
#include "shell/forms/frm_cad_users.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "shell/config_record.h"
#include "shell/forms/clinic_logo.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmCadUsers *frmCadUsers = nullptr;

using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;
using shell::RegistryField;
using shell::RegistryWrite;

namespace {

constexpr int TextDone = 496; // "Operação concluída com sucesso!"
constexpr int TextAlreadyRegistered = 493; // "Usuário já cadastrado"

// Messages of the registry's own guards, in the three languages of the text tables.
enum class GuardText { ConfirmRemove, LastAdministrator };

QString guardText(GuardText which)
{
    return ownText(which == GuardText::ConfirmRemove ? OwnTextId::ConfirmRemoveUser
                                                     : OwnTextId::LastAdministrator);
}

// Null as long as there is no main window or it has no table, so each caller tests the result
// before using it.
platform::dbase::Cursor *usersTable()
{
    return MainForm ? MainForm->tbUsers : nullptr;
}

// N is deduced from the array itself, so the size of the field cannot be given wrongly; a plain
// pointer does not compile here.
template<std::size_t N>
void setText(char (&field)[N], const QString &text)
{
    platform::bytes::setField(field, platform::bytes::toCp1252(text).toStdString(), true);
}

QLabel *makeLabel(QWidget *parent, int x, int y)
{
    auto *l = new QLabel(parent);
    l->setGeometry(x, y, 100, 24);
    return l;
}

// maxLength counts characters and also cuts longer text that is pasted or set by code.
QLineEdit *makeEdit(QWidget *parent, int x, int y, int w, int maxLength, bool password = false)
{
    auto *e = new QLineEdit(parent);
    e->setGeometry(x, y, w, 24);
    e->setMaxLength(maxLength);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TfrmCadUsers::TfrmCadUsers(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmCadUsers"));
    setFixedSize(520, 468);

    ckbUsarSenhas = new QCheckBox(this);
    ckbUsarSenhas->setGeometry(20, 12, 300, 24);
    lbCodUser = makeLabel(this, 20, 48);
    edCodUser = makeEdit(this, 130, 48, 130, 10);
    lbNomeUser = makeLabel(this, 20, 80);
    edNomeUser = makeEdit(this, 130, 80, 370, 60);
    lbCRM = makeLabel(this, 20, 112);
    edCRM = makeEdit(this, 130, 112, 200, 20);
    lbAcesso = makeLabel(this, 20, 144);
    cbAcesso = new QComboBox(this);
    cbAcesso->setGeometry(130, 144, 280, 24);
    lbSenha = makeLabel(this, 20, 176);
    edSenha = makeEdit(this, 130, 176, 130, 8, true);
    lbConfirmaSenha = makeLabel(this, 20, 208);
    edConfirmaSenha = makeEdit(this, 130, 208, 130, 8, true);

    gbLogo = new QGroupBox(this);
    gbLogo->setGeometry(20, 244, 480, 164);
    imAssina = new QLabel(gbLogo);
    imAssina->setGeometry(SignatureBoxDesign);
    imAssina->setFrameShape(QFrame::NoFrame);
    ClearPictureBox(imAssina);
    btLoadLogo = new QPushButton(gbLogo);
    btLoadLogo->setGeometry(130, 120, 100, 30);
    btApagar = new QPushButton(gbLogo);
    btApagar->setGeometry(250, 120, 100, 30);

    btOK = new QPushButton(this);
    btOK->setGeometry(20, 424, 170, 32);
    btRemoveUser = new QPushButton(this);
    btRemoveUser->setGeometry(200, 424, 170, 32);
    btCancel = new QPushButton(this);
    btCancel->setGeometry(380, 424, 120, 32);

    // "Incluir no cadastro" is the dialog's OK button: Enter in a field presses it, and no
    // other button takes Enter unless it has the focus.
    for (QPushButton *b : {btOK, btRemoveUser, btCancel, btLoadLogo, btApagar})
        b->setAutoDefault(false);
    SetDefaultButton(btOK);
    connectOkButton(btOK, [this] { btOKClick(); });
    connect(btRemoveUser, &QPushButton::clicked, this, &TfrmCadUsers::btRemoveUserClick);
    connectResultButton(btCancel, platform::ui::mrCancel);
    connect(btLoadLogo, &QPushButton::clicked, this, &TfrmCadUsers::btLoadLogoClick);
    connectResultButton(btApagar, platform::ui::mrOk, [this] { btApagarClick(); });
    // The filter sees the focus event together with its reason. The editingFinished signal carries
    // no reason and is also sent when Enter is pressed in the field.
    edCodUser->installEventFilter(this);

    dlgAssina = [this](const QString &proposed) {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Logo"), proposed,
            platform::ui::toQtFileFilter(QStringLiteral("Bitmaps (*.bmp)|*.bmp")));
    };
}

bool TfrmCadUsers::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the code field for another control of the dialog (not a message box or another
    // window taking the focus) is the field's exit.
    if (watched == edCodUser && event->type() == QEvent::FocusOut && isVisible()) {
        // Tab or a click on another field gives another reason and starts the lookup. Enter in the
        // code field presses the default button without moving the focus, so no lookup happens
        // then.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            edCodUserExit();
    }
    // The event is passed on in both cases, so the edit still handles its own loss of focus after
    // the lookup.
    return TForm::eventFilter(watched, event);
}

void TfrmCadUsers::FormActivate()
{
    setWindowTitle(uiText(497)); // "Cadastro de Usuários"
    ckbUsarSenhas->setText(uiText(492)); // "Usar Senhas"
    lbCodUser->setText(uiText(498)); // "Código:"
    lbNomeUser->setText(uiText(107)); // "Nome:"
    lbCRM->setText(uiText(512)); // "CRM:"
    lbAcesso->setText(uiText(499)); // "Acesso:"
    lbSenha->setText(uiText(TextPassword));
    lbConfirmaSenha->setText(uiText(500)); // "Confirmação:"
    btOK->setText(uiText(501)); // "Incluir no cadastro"
    btRemoveUser->setText(uiText(502)); // "Remover do cadastro"
    btCancel->setText(uiText(TextCancel));
    gbLogo->setTitle(uiText(592)); // "Assinatura BMP (usuários com CRM)"
    btLoadLogo->setText(uiText(TextSearch));
    btApagar->setText(uiText(TextDelete)); // "Apagar"

    // The items are rebuilt at each showing because their texts follow the current language. Item
    // i takes text AccessLevelFirstText + i and stands for entry i of AccessLevelMasks, so the
    // order of the texts and of the masks must agree.
    cbAcesso->clear();
    for (std::size_t i = 0; i < shell::AccessLevelMasks.size(); ++i)
        cbAcesso->addItem(uiText(shell::AccessLevelFirstText + int(i)));
    // Adding to an empty box selects its first item by itself; this takes that back, so an access
    // level has to be picked or come from a lookup.
    cbAcesso->setCurrentIndex(-1);
    ckbUsarSenhas->setChecked(ConfigRecord.LoginRequired != 0);
    // Only the passwords are emptied. Code, name, CRM and UserBuffer keep what they held when the
    // dialog was last shown.
    edSenha->clear();
    edConfirmaSenha->clear();

    // Starts from 0 so that a missing table or a query without an answer counts as an empty
    // registry.
    RegistryUsersExist = 0;
    if (platform::dbase::Cursor *users = usersTable()) {
        if (const auto exist = shell::usersExist(*users))
            RegistryUsersExist = *exist ? 1 : 0;
    }
    edCodUser->setFocus();
}

// Looks the typed code up and, on a match, overwrites name, CRM and access with the stored values.
// The password fields are left alone. Without a match the fields and UserBuffer stay as they are.
void TfrmCadUsers::edCodUserExit()
{
    platform::dbase::Cursor *users = usersTable();
    if (!users || !shell::openUsersTable(*users, false))
        return;
    const auto found = shell::findUser(*users, edCodUser->text());
    if (!found)
        return; // a new user is being entered
    // Has to come before ShowSignature, which takes the picture's name from this buffer.
    UserBuffer = *found;
    edNomeUser->setText(shell::userName(UserBuffer));
    edCRM->setText(shell::userCrm(UserBuffer));
    cbAcesso->setCurrentIndex(shell::accessLevelItem(UserBuffer.Rights));
    messageBox(this, uiText(TextAlreadyRegistered), uiText(TextNotice));
    ShowSignature();
}

// Copies the three texts only; the buffer's Rights stay those of the last lookup.
void TfrmCadUsers::takeFieldsIntoBuffer()
{
    setText(UserBuffer.Code, edCodUser->text());
    setText(UserBuffer.Name, edNomeUser->text());
    setText(UserBuffer.Crm, edCRM->text());
}

// Tells refuse() which control to focus. RegistryField::None gives null, which leaves the focus
// where it is.
QWidget *TfrmCadUsers::fieldWidget(RegistryField field) const
{
    switch (field) {
    case RegistryField::Password:
        return edSenha;
    case RegistryField::Code:
        return edCodUser;
    case RegistryField::Name:
        return edNomeUser;
    case RegistryField::Access:
        return cbAcesso;
    case RegistryField::Crm:
        return edCRM;
    case RegistryField::None:
        break;
    }
    return nullptr;
}

void TfrmCadUsers::refuse(const QString &text, QWidget *focus)
{
    messageBox(this, text, uiText(TextErrorCaption));
    if (focus)
        focus->setFocus();
    // Cancels the OK result of the button press; without it the dialog would close on an entry
    // that was not stored.
    SetModalResult(platform::ui::mrNone);
}

void TfrmCadUsers::btOKClick()
{
    shell::UserEntry entry;
    entry.code = edCodUser->text();
    entry.name = edNomeUser->text();
    entry.crm = edCRM->text();
    entry.accessItem = cbAcesso->currentIndex();
    entry.password = edSenha->text();
    entry.confirmation = edConfirmaSenha->text();
    const auto refusal = shell::checkUserEntry(entry, RegistryUsersExist != 0);
    // A refusal that points at the password leaves UserBuffer untouched. After any other outcome
    // the buffer holds the typed name, and btApagarClick would then delete the picture of that
    // name.
    if (!refusal || refusal->focus != RegistryField::Password)
        takeFieldsIntoBuffer();
    if (refusal) {
        refuse(uiText(refusal->text), fieldWidget(refusal->focus));
        return;
    }
    platform::dbase::Cursor *users = usersTable();
    QString error;
    // Stores from entry, not from UserBuffer. A missing table is turned into Failed with an empty
    // error, for which the message below falls back to the general error caption.
    const RegistryWrite result
        = users ? shell::saveUser(*users, entry, &error) : RegistryWrite::Failed;
    // Handled apart from the other failures because its cause is the chosen access level, so the
    // focus goes there and not to the code.
    if (result == RegistryWrite::LastAdministrator) {
        refuse(guardText(GuardText::LastAdministrator), cbAcesso);
        return;
    }
    if (result != RegistryWrite::Done) {
        refuse(error.isEmpty() ? uiText(TextErrorCaption) : error, edCodUser);
        return;
    }
    // A user is certainly stored now, so the flag is set without asking the table again.
    RegistryUsersExist = 1;
    messageBox(this, uiText(TextDone), uiText(TextNotice));
}

void TfrmCadUsers::btRemoveUserClick()
{
    platform::dbase::Cursor *users = usersTable();
    if (!users || !shell::openUsersTable(*users, false))
        return;
    // Taken once, so that the lookup, the administrator count and the removal all concern the same
    // code.
    const QString code = edCodUser->text();
    const auto found = shell::findUser(*users, code);
    if (!found)
        return;
    // The count leaves out the user being removed. With two administrators, removing one finds 1
    // other and goes on; removing the remaining one finds 0 and is refused before the question is
    // asked.
    if ((found->Rights & RightAdmin) != 0 && shell::administratorCount(*users, code) == 0) {
        messageBox(this, guardText(GuardText::LastAdministrator), uiText(TextErrorCaption));
        return;
    }
    if (messageBox(this, guardText(GuardText::ConfirmRemove).arg(shell::userCode(*found)),
                   uiText(502), MsgIcon::Question, MsgButtons::YesNo) // "Remover do cadastro"
        != platform::ui::mrYes)
        return;
    QString error;
    // The removal can itself answer LastAdministrator, so that case is handled here as well as
    // before the question. The fields and UserBuffer keep the removed user's data.
    const RegistryWrite result = shell::removeUser(*users, code, &error);
    if (result == RegistryWrite::Done)
        messageBox(this, uiText(TextDone), uiText(TextNotice));
    else if (result == RegistryWrite::LastAdministrator)
        messageBox(this, guardText(GuardText::LastAdministrator), uiText(TextErrorCaption));
    else if (result == RegistryWrite::Failed)
        messageBox(this, error, uiText(TextErrorCaption));
}

void TfrmCadUsers::btLoadLogoClick()
{
    // The picture is filed under the name typed now, which may differ from the user last looked
    // up, so the buffer is refreshed before the path is formed.
    takeFieldsIntoBuffer();
    const auto target = shell::SignatureBitmapPath(shell::userName(UserBuffer));
    if (!target)
        return;
    const QString chosen = dlgAssina ? dlgAssina(*target) : QString();
    if (chosen.isEmpty())
        return;
    // A picture that cannot be read or stored keeps the earlier signature; say which file failed.
    QString error;
    // The whole file is in memory before the target is written, so choosing the present signature
    // file itself as the source does no harm.
    const auto bytes = platform::fs::readWholeFile(chosen, &error);
    if (!bytes) {
        qWarning("signature %s not read: %s", qUtf8Printable(chosen), qUtf8Printable(error));
        messageBox(this, uiText(TextReadError) + u' ' + QDir::toNativeSeparators(chosen),
                   uiText(TextErrorCaption));
    } else if (!platform::fs::atomicWriteFile(*target, *bytes, &error)) {
        qWarning("signature %s not stored: %s", qUtf8Printable(*target), qUtf8Printable(error));
        messageBox(this, uiText(TextWriteError) + u' ' + QDir::toNativeSeparators(*target),
                   uiText(TextErrorCaption));
    }
    // Also runs after a failed read or write, so the box shows what is really stored under that
    // name.
    ShowSignature();
}

void TfrmCadUsers::ShowSignature()
{
    const auto path = shell::SignatureBitmapPath(shell::userName(UserBuffer));
    if (!path)
        return;
    // Passes the design box and not the label's present geometry, which an earlier fitted picture
    // may have changed; otherwise each fit would start from the previous one.
    ShowFittedBitmap(imAssina, SignatureBoxDesign, *path);
}

// Goes by the name in UserBuffer, not by the text now in the name field. The button closes the
// dialog without passing through btOKClick, so no user row is checked or stored.
void TfrmCadUsers::btApagarClick()
{
    if (const auto path = shell::SignatureBitmapPath(shell::userName(UserBuffer)))
        QFile::remove(*path); // the picture shown next tells the result
}
