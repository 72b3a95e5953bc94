#include "shell/forms/frm_abertura.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/clinic_logo.h"
#include "shell/forms/main_form.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

TfrmAbertura *frmAbertura = nullptr;

namespace {

// Design tops of the title block (the window's design height is DesignHeight).
constexpr int DesignHeight = 720;
constexpr int PanelUsuarioTop = 446;
constexpr int PanelTituloTop = 494;
constexpr int PanelIniciarTop = 548;

QFont panelFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(29);
    f.setBold(true);
    return f;
}

QLabel *openingPanel(QWidget *parent)
{
    auto *p = new QLabel(parent);
    p->setFont(panelFont());
    p->setAlignment(Qt::AlignCenter);
    p->setTextFormat(Qt::PlainText);
    QPalette pal = p->palette();
    pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    p->setPalette(pal);
    p->resize(777, 42);
    return p;
}

// The maker's mark in the top right corner.
QPixmap makerPicture()
{
    QPixmap pm(169, 62);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x66, 0x99), 3));
    const QPointF trace[] = {{4, 40}, {20, 40}, {27, 14}, {36, 56}, {43, 32}, {49, 40}, {58, 40}};
    p.drawPolyline(trace, 7);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x00, 0x33, 0x66));
    p.drawText(QRect(60, 0, 108, 62), Qt::AlignCenter, QStringLiteral("TALMO"));
    return pm;
}

} // namespace

TfrmAbertura::TfrmAbertura(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmAbertura"));
    // Shown maximised: the window manager must be allowed to maximise it.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(1016, 720);

    imLogoMain = new QLabel(this);
    imLogoMain->setGeometry(LogoBoxDesign);
    imLogoMain->setAlignment(Qt::AlignCenter);
    imZUV = new QLabel(this);
    imZUV->setGeometry(0, 8, 169, 62);
    imZUV->setScaledContents(true);
    imZUV->setPixmap(makerPicture());
    pnUsuario = openingPanel(this);
    pnUsuario->move(0, PanelUsuarioTop);
    pnTitulo = openingPanel(this);
    pnTitulo->move(0, PanelTituloTop);

    pnIniciar = new QFrame(this);
    pnIniciar->setGeometry(0, PanelIniciarTop, 440, 150);
    pnIniciar->setFrameShape(QFrame::NoFrame);
    Label2 = new QLabel(pnIniciar);
    Label2->setGeometry(20, 16, 180, 26);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edCodUser = new QLineEdit(pnIniciar);
    edCodUser->setGeometry(210, 16, 200, 26);
    edCodUser->setMaxLength(10);
    Label6 = new QLabel(pnIniciar);
    Label6->setGeometry(20, 52, 180, 26);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edSenha = new QLineEdit(pnIniciar);
    edSenha->setGeometry(210, 52, 200, 26);
    edSenha->setMaxLength(8);
    edSenha->setEchoMode(QLineEdit::Password);
    btIniciar = new QPushButton(pnIniciar);
    btIniciar->setGeometry(160, 96, 120, 34);
    // A button of kind OK: it closes the window with OK unless the login refuses; it is the
    // window's default button, so Enter in either field presses it.
    connectOkButton(btIniciar, [this] { btIniciarClick(); });
    SetDefaultButton(btIniciar);
}

void TfrmAbertura::setLoginFieldsVisible(bool visible)
{
    Label2->setVisible(visible);
    Label6->setVisible(visible);
    edCodUser->setVisible(visible);
    edSenha->setVisible(visible);
}

void TfrmAbertura::FormActivate()
{
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    // A plain-text label: every ampersand of the trade name is shown as it is.
    pnUsuario->setText(platform::bytes::fromCp1252(ConfigRecord.TradeName).left(80));
    setWindowTitle(QStringLiteral("TALMO - ") + uiText(310)); // "Abertura"
    pnTitulo->setText(uiText(311)); // "Eletrocardiografia Digital"
    btIniciar->setText(uiText(312)); // "Iniciar"
    Label2->setText(uiText(486)); // "Código do Usuário:"
    Label6->setText(uiText(TextPassword));
    layoutControls(true); // loads the logo into its box
    edCodUser->clear();
    edSenha->clear();

    if (ConfigRecord.LoginRequired == 0) {
        setLoginFieldsVisible(false);
        UsersExist = 0;
        btIniciar->setFocus();
        return;
    }
    setLoginFieldsVisible(true);
    UsersExist = 0;
    platform::dbase::Cursor *users = MainForm ? MainForm->tbUsers : nullptr;
    const auto exist = users ? shell::usersExist(*users) : std::nullopt;
    if (MainForm && store::PacientesTableExists(*MainForm->tbPacientes)) {
        if (exist) {
            UsersExist = *exist ? 1 : 0;
        } else {
            // The users table cannot be read: nobody can log in but the window can be closed.
            setLoginFieldsVisible(false);
        }
    } else {
        // Without the patient table a users table that is there still names its users, so
        // they are not refused and the first-run pair is not offered beside them.
        UsersExist = exist.value_or(false) ? 1 : 0;
    }
    edCodUser->setFocus();
}

void TfrmAbertura::layoutControls(bool loadLogo)
{
    if (!pnIniciar)
        return;
    const int cw = width();
    // On a screen taller than the design the title block is centred; the maker's mark stays
    // in the top right corner.
    const int dy = std::max(0, (height() - DesignHeight) / 2);
    QRect logoBox = LogoBoxDesign;
    logoBox.moveTo((cw - logoBox.width()) / 2, LogoBoxDesign.top() + dy);
    if (loadLogo || m_logoBox.isNull()) {
        LoadClinicLogo(imLogoMain, logoBox);
        imLogoMain->move((cw - imLogoMain->width()) / 2, imLogoMain->y());
    } else {
        // The picture fitted before keeps its size: only the box moved.
        imLogoMain->move((cw - imLogoMain->width()) / 2,
                         imLogoMain->y() + logoBox.top() - m_logoBox.top());
    }
    m_logoBox = logoBox;
    imZUV->move(cw - imZUV->width() - 10, imZUV->y());
    const struct
    {
        QWidget *widget;
        int top;
    } blocks[]
        = {{pnUsuario, PanelUsuarioTop}, {pnTitulo, PanelTituloTop}, {pnIniciar, PanelIniciarTop}};
    for (const auto &b : blocks)
        b.widget->move((cw - b.widget->width()) / 2, b.top + dy);
}

void TfrmAbertura::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    // The window is maximised after it is shown: keep its controls centred.
    layoutControls(false);
}

void TfrmAbertura::keyPressEvent(QKeyEvent *event)
{
    // The window has no cancel button: Escape does not end the program.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TForm::keyPressEvent(event);
}

void TfrmAbertura::btIniciarClick()
{
    platform::dbase::Cursor *users = MainForm ? MainForm->tbUsers : nullptr;
    if (users && !users->isOpen())
        users = nullptr;
    const shell::LoginResult result
        = shell::logIn(users, UsersExist != 0, edCodUser->text(), edSenha->text(), CurrentUser);
    if (result == shell::LoginResult::Accepted)
        return;
    platform::ui::messageBox(this, uiText(shell::loginResultText(result)),
                             uiText(TextErrorCaption));
    edCodUser->setFocus();
    SetModalResult(platform::ui::mrNone);
}
