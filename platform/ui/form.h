#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QPushButton;

// Window base classes: the program's modal results, its activation handler and its close query,
// on top of Qt's dialogs and main windows.
namespace platform::ui {

// Modal results as the program uses them; windows may return numbers of their own.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

/// A window of the program. Shown modally with ShowModal() (returns the modal result) or
/// non-modally with Show(). FormActivate() runs each time the window is shown and when it
/// becomes active again after a notice window of the program had the focus; never on a
/// return from another application or after a message box.
class TForm : public QDialog
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    /// Runs the window modally; returns its modal result (mrCancel when closed by its box).
    int ShowModal();
    /// Shows the window without making it modal.
    void Show();
    /// Hides the window; a modal run ends with the current modal result.
    void Hide();

    /// The modal result; setting a non-zero value while modal closes the window with it. An OK
    /// handler that refuses its input sets mrNone back and the window stays.
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);

    /// The activation handler; windows override it to prepare themselves.
    virtual void FormActivate() { }
    /// The close query: false keeps the window open.
    virtual bool FormCloseQuery() { return true; }

    /// Makes the next activation of this window run FormActivate (a notice had the focus).
    void ActivateOnNextFocus() { m_activatePending = true; }

    /// The window's default button: Enter in any of its fields presses it (a control that
    /// takes Enter itself, a multi-line memo or a focused button, keeps it). Without one,
    /// Enter presses nothing.
    void SetDefaultButton(QPushButton *button);
    QPushButton *DefaultButton() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;

    /// A confirming button: presets mrOk, runs the handler, closes unless it set mrNone.
    void connectOkButton(QAbstractButton *button, std::function<void()> handler);
    /// A button that closes with a fixed result after its handler (if any).
    void connectResultButton(QAbstractButton *button, int result,
                             std::function<void()> handler = {});

private:
    int m_modalResult = mrNone;
    bool m_inModal = false;
    bool m_activatePending = false;
    QPointer<QPushButton> m_defaultButton;
};

/// The main window of the program: FormActivate() runs when it is shown, when a modal window of
/// the program closes over it, and after a notice window had the focus.
class TMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainWindow(QWidget *parent = nullptr);

    virtual void FormActivate() { }
    virtual bool FormCloseQuery() { return true; }
    virtual void FormClose() { }
    virtual void FormResize() { }

    void ActivateOnNextFocus() { m_activatePending = true; }
    /// Closes the window without asking the close query (the close query's own roads).
    bool closeWindow() { return close(); }

    /// Showing the window runs FormActivate once the window is on the screen, before show()
    /// returns.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_activatePending = false;
    bool m_showing = false;
};

/// Sizes window to its contents and centres it on its screen (the dialogs "centred on the
/// screen", whichever window opens them).
void CentreOnScreen(QWidget *window);

/// The program's main window (set by the main window's constructor), so modal windows know whom
/// to re-activate when they close.
TMainWindow *mainWindow();
void setMainWindow(TMainWindow *window);

} // namespace platform::ui
