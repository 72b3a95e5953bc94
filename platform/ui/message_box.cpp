/*
 * Shows modal message boxes with the program's own captions and result numbers, and filters the
 * keys of numeric fields. Three replaceable functions, each kept in a static behind an accessor,
 * supply captions, follow the waiting, and can answer in place of a box. messageBox opens a wait
 * scope first, then either asks the replacement or builds a QMessageBox and maps the clicked
 * button to its result. The numeric filter is separate and lives with the edit it watches.
 */
#include "platform/ui/message_box.h"

#include "platform/ui/form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace platform::ui {

namespace {

// Returns a reference so that the setter can assign through it; the static is built on first use,
// whatever the start-up order of other files.
std::function<QString(MsgButton)> &buttonTexts()
{
    static std::function<QString(MsgButton)> provider;
    return provider;
}

std::function<int(const QString &, const QString &, MsgIcon, MsgButtons)> &boxHook()
{
    static std::function<int(const QString &, const QString &, MsgIcon, MsgButtons)> hook;
    return hook;
}

QString buttonText(MsgButton b)
{
    if (buttonTexts()) {
        const QString text = buttonTexts()(b);
        // An empty caption from the provider falls through to the built-in one, so a provider may
        // cover only some buttons.
        if (!text.isEmpty())
            return text;
    }
    switch (b) {
    case MsgButton::Ok:
        return QStringLiteral("OK");
    case MsgButton::Cancel:
        return QStringLiteral("Cancelar");
    case MsgButton::Yes:
        return QStringLiteral("&Sim");
    case MsgButton::No:
        return QStringLiteral("&N\u00e3o");
    }
    return {};
}

// Judges key presses before the edit sees them; returning true drops the key, anything else goes
// on to the edit.
class NumericKeyFilter : public QObject
{
public:
    NumericKeyFilter(QObject *parent, int typedLength, QString allowed)
        : QObject(parent)
        , m_typedLength(typedLength)
        , m_allowed(std::move(allowed))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            // Keys without text, such as the arrows, skip both checks. Backspace carries code 8,
            // which is below 32 and so passes both.
            if (text.size() == 1) {
                const QChar c = text.at(0);
                // A minus sign has code 45 and is refused with a beep unless m_allowed contains
                // it.
                if (isRefusedNumericKey(c.unicode()) && !m_allowed.contains(c)) {
                    beep1000();
                    return true;
                }
                // The typed limit: a printable key past it is dropped, as a field's maximum
                // length drops it; text set by the program is never cut.
                auto *line = qobject_cast<QLineEdit *>(watched);
                // Selected text is subtracted because typing replaces it: with a limit of 5 and 5
                // characters of which 2 are selected, 3 remain and the key passes. The limit
                // applies to QLineEdit only and drops the key without a beep.
                if (m_typedLength > 0 && line && c.unicode() >= 32
                    && line->text().size() - line->selectedText().size() >= m_typedLength)
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_typedLength;
    QString m_allowed;
};

std::function<void(bool)> &boxWaitHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// While a box waits for the user: the arrow over it, whatever busy cursor the command shows
// (given back as it was when the box closes), and the program told (its table lock deadline
// does not run meanwhile).
class UserWaitScope
{
public:
    UserWaitScope()
    {
        if (boxWaitHook())
            boxWaitHook()(true);
        const QCursor *busy = QApplication::overrideCursor();
        // Remembers whether this scope pushed a cursor, so the destructor pops only its own entry
        // from Qt's override stack and the busy cursor beneath reappears.
        m_arrow = busy && busy->shape() != Qt::ArrowCursor;
        if (m_arrow)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~UserWaitScope()
    {
        // Undoes the constructor in reverse: the cursor first, then the hook hears false.
        if (m_arrow)
            QApplication::restoreOverrideCursor();
        if (boxWaitHook())
            boxWaitHook()(false);
    }
    UserWaitScope(const UserWaitScope &) = delete;
    UserWaitScope &operator=(const UserWaitScope &) = delete;

private:
    bool m_arrow = false;
};

} // namespace

// Passing an empty function brings the built-in captions back.
void setMessageButtonTexts(std::function<QString(MsgButton)> provider)
{
    buttonTexts() = std::move(provider);
}

void setBoxWaitHook(std::function<void(bool waiting)> hook)
{
    boxWaitHook() = std::move(hook);
}

void setMessageBoxHook(
    std::function<int(const QString &, const QString &, MsgIcon, MsgButtons)> hook)
{
    boxHook() = std::move(hook);
}

int messageBox(QWidget *owner, const QString &text, const QString &caption, MsgIcon icon,
               MsgButtons buttons)
{
    // Stands before the hook check so that boxes answered by the hook also report the start and
    // end of a wait.
    const UserWaitScope userWait;
    if (boxHook())
        return boxHook()(text, caption, icon, buttons);
    QMessageBox box(owner);
    // A message box's frame: title and close box, as every dialog of the program.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    struct Entry
    {
        MsgButton button;
        QMessageBox::ButtonRole role;
        int result;
    };
    // Each button set lists its captions, roles and results together; the first entry becomes the
    // default button.
    QList<Entry> entries;
    switch (buttons) {
    case MsgButtons::Ok:
        entries = {{MsgButton::Ok, QMessageBox::AcceptRole, mrOk}};
        break;
    case MsgButtons::OkCancel:
        entries = {{MsgButton::Ok, QMessageBox::AcceptRole, mrOk},
                   {MsgButton::Cancel, QMessageBox::RejectRole, mrCancel}};
        break;
    case MsgButtons::YesNo:
        entries = {{MsgButton::Yes, QMessageBox::YesRole, mrYes},
                   {MsgButton::No, QMessageBox::NoRole, mrNo}};
        break;
    case MsgButtons::YesNoCancel:
        entries = {{MsgButton::Yes, QMessageBox::YesRole, mrYes},
                   {MsgButton::No, QMessageBox::NoRole, mrNo},
                   {MsgButton::Cancel, QMessageBox::RejectRole, mrCancel}};
        break;
    }
    QList<QPair<QAbstractButton *, int>> made;
    for (const Entry &e : entries)
        made.append({box.addButton(buttonText(e.button), e.role), e.result});
    // The cast holds because addButton with a text and a role creates a QPushButton.
    box.setDefaultButton(static_cast<QPushButton *>(made.first().first));
    // Ties Esc and the close box to No, the last button made, so dismissing the question counts as
    // mrNo.
    if (buttons == MsgButtons::YesNo)
        box.setEscapeButton(made.last().first);
    box.exec();
    // The result comes from comparing button pointers, because what exec() returns for custom
    // buttons is not one of the mr numbers.
    for (const auto &m : made) {
        if (box.clickedButton() == m.first)
            return m.second;
    }
    // Reached when no listed button was clicked; it gives the mildest answer the set has: No, OK
    // for a lone OK button, otherwise Cancel.
    return buttons == MsgButtons::YesNo ? mrNo : (buttons == MsgButtons::Ok ? mrOk : mrCancel);
}

void beep1000()
{
    QApplication::beep();
}

bool isRefusedNumericKey(int code)
{
    // The gap between the two ranges, 48 to 57, is the digits 0 to 9. Codes below 32 and above 127
    // are accepted.
    return (code >= 32 && code <= 47) || (code >= 58 && code <= 127);
}

void makeNumericEdit(QWidget *edit, int typedLength, const QString &alsoAllowed)
{
    // The edit is the filter's parent and deletes it. A second call adds another filter beside the
    // first, and a key must then pass both.
    edit->installEventFilter(new NumericKeyFilter(edit, typedLength, alsoAllowed));
}

} // namespace platform::ui
