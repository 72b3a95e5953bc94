#include "platform/ui/message_box.h"

#include "platform/ui/form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace platform::ui {

namespace {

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

class NumericKeyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            if (text.size() == 1 && isRefusedNumericKey(text.at(0).unicode())) {
                beep1000();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void setMessageButtonTexts(std::function<QString(MsgButton)> provider)
{
    buttonTexts() = std::move(provider);
}

void setMessageBoxHook(
    std::function<int(const QString &, const QString &, MsgIcon, MsgButtons)> hook)
{
    boxHook() = std::move(hook);
}

int messageBox(QWidget *owner, const QString &text, const QString &caption, MsgIcon icon,
               MsgButtons buttons)
{
    if (boxHook())
        return boxHook()(text, caption, icon, buttons);
    QMessageBox box(owner);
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
    box.setDefaultButton(static_cast<QPushButton *>(made.first().first));
    if (buttons == MsgButtons::YesNo)
        box.setEscapeButton(made.last().first);
    box.exec();
    for (const auto &m : made) {
        if (box.clickedButton() == m.first)
            return m.second;
    }
    return buttons == MsgButtons::YesNo ? mrNo : (buttons == MsgButtons::Ok ? mrOk : mrCancel);
}

void beep1000()
{
    QApplication::beep();
}

bool isRefusedNumericKey(int code)
{
    return (code >= 32 && code <= 47) || (code >= 58 && code <= 127);
}

void makeNumericEdit(QWidget *edit)
{
    edit->installEventFilter(new NumericKeyFilter(edit));
}

} // namespace platform::ui
