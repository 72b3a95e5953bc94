#pragma once

#include "platform/ui/form.h"

#include <QRect>

#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

/// The opening window: the program's title screen and its login. Shown modally at the first
/// activation of the main window, by the session lock and by the close query; any result other
/// than OK ends the program there.
class TfrmAbertura : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmAbertura(QWidget *parent = nullptr);

    /// Prepares the window every time it is shown: captions, trade name, logo, layout, and the
    /// code and password fields (shown only with login on; UsersExist from "Users.dbf").
    void FormActivate() override;
    /// "Iniciar": the login. Success leaves the modal result OK; a refusal shows text 485 or
    /// 488, gives edCodUser the focus and resets the modal result so the window stays.
    void btIniciarClick();

    QLabel *imLogoMain = nullptr;
    QLabel *imZUV = nullptr;
    QLabel *pnUsuario = nullptr;
    QLabel *pnTitulo = nullptr;
    QFrame *pnIniciar = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *edCodUser = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *edSenha = nullptr;
    QPushButton *btIniciar = nullptr;

    /// 1 when the last activation found a user in "Users.dbf".
    uint8_t UsersExist = 0;

    /// The logo box's place and size before any picture was fitted into it.
    static constexpr QRect LogoBoxDesign {0, 80, 777, 353};

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// Centres the blocks on the window; loadLogo loads the clinic logo into its box first
    /// (each activation), else the logo shown is moved with its box (a resize).
    void layoutControls(bool loadLogo);
    void setLoginFieldsVisible(bool visible);

    QRect m_logoBox; // the box the logo was last fitted into
};

extern TfrmAbertura *frmAbertura;
