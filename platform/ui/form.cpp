#include "platform/ui/form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace platform::ui {

namespace {
TMainWindow *g_mainWindow = nullptr;
}

TMainWindow *mainWindow()
{
    return g_mainWindow;
}
void setMainWindow(TMainWindow *window)
{
    g_mainWindow = window;
}

TForm::TForm(QWidget *parent)
    : QDialog(parent ? parent : mainWindow())
{
    // A dialog's frame: title, system menu and close box; no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

int TForm::ShowModal()
{
    m_modalResult = mrNone;
    m_inModal = true;
    // A window may be let go while its own handler runs (deleteLater): its modal run then ends
    // without touching it again.
    const QPointer<TForm> self(this);
    exec();
    if (!self)
        return mrCancel;
    m_inModal = false;
    const int result = m_modalResult == mrNone ? mrCancel : m_modalResult;
    m_modalResult = result;
    // Closing a modal window over the main window activates the main window again.
    if (!QApplication::activeModalWidget() && mainWindow() && mainWindow()->isVisible()) {
        QPointer<TMainWindow> main = mainWindow();
        QTimer::singleShot(0, main, [main] {
            if (main && !QApplication::activeModalWidget())
                main->FormActivate();
        });
    }
    return result;
}

void TForm::Show()
{
    m_modalResult = mrNone;
    show();
}

void TForm::Hide()
{
    if (m_inModal) {
        if (m_modalResult == mrNone)
            m_modalResult = mrCancel;
        QDialog::done(m_modalResult);
        return;
    }
    hide();
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (m_inModal && result != mrNone)
        QDialog::done(result);
}

void TForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        m_activatePending = false;
        FormActivate();
    }
}

void TForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_activatePending) {
        m_activatePending = false;
        FormActivate();
    }
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (m_inModal && m_modalResult == mrNone)
        m_modalResult = mrCancel;
    QDialog::closeEvent(event);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes like the window's close box (through the close query). Enter reaches the
    // window only when the focused control left it alone: it presses the default button the
    // window names, never one that Qt would pick on its own.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button takes Enter as its own click, as a focused button does in a dialog.
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        QPushButton *button = focused ? focused : m_defaultButton.data();
        if (button && button->isVisible() && button->isEnabled()) {
            event->accept();
            button->click();
            return;
        }
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm::SetDefaultButton(QPushButton *button)
{
    if (m_defaultButton && m_defaultButton != button)
        m_defaultButton->setDefault(false);
    m_defaultButton = button;
    if (button)
        button->setDefault(true);
}

QPushButton *TForm::DefaultButton() const
{
    return m_defaultButton;
}

void TForm::done(int result)
{
    // QDialog's own accept()/reject() paths map onto the program's results.
    if (m_modalResult == mrNone)
        m_modalResult = result == QDialog::Accepted ? mrOk : mrCancel;
    QDialog::done(m_modalResult);
}

void TForm::connectOkButton(QAbstractButton *button, std::function<void()> handler)
{
    connect(button, &QAbstractButton::clicked, this, [this, handler] {
        m_modalResult = mrOk;
        if (handler)
            handler();
        if (m_modalResult != mrNone)
            SetModalResult(m_modalResult);
    });
}

void TForm::connectResultButton(QAbstractButton *button, int result, std::function<void()> handler)
{
    connect(button, &QAbstractButton::clicked, this, [this, result, handler] {
        m_modalResult = result;
        if (handler)
            handler();
        if (m_modalResult != mrNone)
            SetModalResult(m_modalResult);
    });
}

TMainWindow::TMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    if (!mainWindow())
        setMainWindow(this);
}

void TMainWindow::setVisible(bool visible)
{
    if (!visible || isVisible()) {
        QMainWindow::setVisible(visible);
        return;
    }
    // The activation runs once the window has been put on the screen (Qt sends the show event
    // before that), so that what it shows first, the first-start questions or the login
    // window, appears over the program's window and not over an empty screen.
    m_showing = true;
    QMainWindow::setVisible(true);
    m_showing = false;
    if (!isVisible())
        return;
    m_activatePending = false;
    FormActivate();
}

void TMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !m_showing) {
        m_activatePending = false;
        FormActivate();
    }
}

void TMainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Activated while a modal window holds the program (the window manager hands the focus
        // back to the main window when another window closes, e.g. the exam's window before
        // the session lock's login): the modal window comes back to the front and takes the
        // focus, so the user's next click reaches it and is not spent on bringing it forward.
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != this && modal->isVisible()) {
            modal->raise();
            modal->activateWindow();
            return;
        }
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_activatePending) {
        m_activatePending = false;
        FormActivate();
    }
}

void TMainWindow::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void CentreOnScreen(QWidget *window)
{
    window->adjustSize();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace platform::ui
