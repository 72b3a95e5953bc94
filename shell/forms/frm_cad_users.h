#pragma once

#include "platform/ui/form.h"
#include "shell/users.h"

#include <QRect>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The user registry behind "Segurança": adds, changes and removes users, attaches signature
/// pictures and switches login on or off ("Usar Senhas"; the command stores it on OK).
class TfrmCadUsers : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmCadUsers(QWidget *parent = nullptr);

    void FormActivate() override;
    /// Leaving the code field: an existing user's fields are shown, with text 493.
    void edCodUserExit();
    /// "Incluir no cadastro": the checks in their order, then the row is stored (text 496) and
    /// the dialog closes with OK; a refusal focuses its field and the dialog stays.
    void btOKClick();
    /// "Remover do cadastro": asks, then removes the user of the typed code; the dialog stays.
    void btRemoveUserClick();
    /// "Buscar": copies a chosen bitmap as the signature picture of the user named.
    void btLoadLogoClick();
    /// "Apagar": deletes the signature picture of the buffer's user; the dialog closes with OK.
    void btApagarClick();
    /// Shows the signature picture of the buffer's name (white when there is none).
    void ShowSignature();

    QLabel *lbCodUser = nullptr;
    QLineEdit *edCodUser = nullptr;
    QLabel *lbNomeUser = nullptr;
    QLineEdit *edNomeUser = nullptr;
    QLabel *lbCRM = nullptr;
    QLineEdit *edCRM = nullptr;
    QLabel *lbAcesso = nullptr;
    QComboBox *cbAcesso = nullptr;
    QLabel *lbSenha = nullptr;
    QLineEdit *edSenha = nullptr;
    QLabel *lbConfirmaSenha = nullptr;
    QLineEdit *edConfirmaSenha = nullptr;
    QCheckBox *ckbUsarSenhas = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btRemoveUser = nullptr;
    QPushButton *btCancel = nullptr;
    QGroupBox *gbLogo = nullptr;
    QLabel *imAssina = nullptr;
    QPushButton *btLoadLogo = nullptr;
    QPushButton *btApagar = nullptr;

    /// The edit buffer: the user last looked up, or the fields last taken for a picture or a
    /// save. Its name names the signature picture.
    UserRecord UserBuffer = {};
    /// 1 when "Users.dbf" held a user when the dialog was last shown.
    uint8_t RegistryUsersExist = 0;

    /// The picture dialog "dlgAssina": given the proposed file, returns the chosen one (empty:
    /// cancelled). Tests replace it.
    std::function<QString(const QString &proposed)> dlgAssina;

    /// The signature box's place and size before any picture was fitted into it.
    static constexpr QRect SignatureBoxDesign {40, 26, 400, 80};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeFieldsIntoBuffer();
    QWidget *fieldWidget(shell::RegistryField field) const;
    void refuse(const QString &text, QWidget *focus);
};

extern TfrmCadUsers *frmCadUsers;
