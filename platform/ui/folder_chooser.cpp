/*
 * Asks for a folder through the system dialog or the hook replacing it, and keeps each accepted
 * answer as the next start folder; the hook is shared by every chooser, the remembered folder
 * belongs to one.
 */
#include "platform/ui/folder_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform::ui {

namespace {

std::function<std::optional<QString>(const QString &, const QString &)> &chooserHook()
{
    static std::function<std::optional<QString>(const QString &, const QString &)> hook;
    return hook;
}

} // namespace

void setFolderChooserHook(
    std::function<std::optional<QString>(const QString &caption, const QString &start)> hook)
{
    chooserHook() = std::move(hook);
}

QString FolderChooser::startFolder() const
{
    if (!m_last.isEmpty() && QFileInfo(m_last).isDir())
        return m_last;
    return QDir::homePath();
}

std::optional<QString> FolderChooser::choose(QWidget *owner, const QString &caption)
{
    const QString start = startFolder();
    std::optional<QString> chosen;
    if (chooserHook()) {
        chosen = chooserHook()(caption, start);
    } else {
        const QString folder
            = QFileDialog::getExistingDirectory(owner, caption, start, QFileDialog::ShowDirsOnly);
        // The dialog returns an empty string on cancel, so chosen stays without a value.
        if (!folder.isEmpty())
            chosen = QDir::toNativeSeparators(folder);
    }
    // An empty answer from the hook counts as cancelled too; m_last then keeps the earlier folder.
    if (chosen && !chosen->isEmpty()) {
        m_last = *chosen;
        return chosen;
    }
    return std::nullopt;
}

} // namespace platform::ui
