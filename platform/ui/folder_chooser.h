#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace platform::ui {

/// The folder chooser of one folder button: a folder dialog with the caller's caption that
/// starts in the folder last chosen through this chooser during the run, or in the home folder
/// the first time and when that folder is gone; never in the edit's folder.
class FolderChooser
{
public:
    /// The chosen folder, or nothing when the user cancelled.
    std::optional<QString> choose(QWidget *owner, const QString &caption);
    /// Where the next dialog starts.
    QString startFolder() const;

private:
    QString m_last;
};

/// Test seam: when set, folder dialogs are not shown; the hook gets the caption and the start
/// folder and answers the chosen folder (nothing: cancelled).
void setFolderChooserHook(
    std::function<std::optional<QString>(const QString &caption, const QString &start)> hook);

} // namespace platform::ui
