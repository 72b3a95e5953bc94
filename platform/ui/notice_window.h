#pragma once

#include "platform/ui/form.h"

class QLabel;
class QProgressBar;

namespace platform::ui {

/// A non-modal notice ("Aguarde! ...") that the working code makes visible, repaints as it goes
/// and hides at the end. It never takes the focus.
class TNoticeWindow : public TForm
{
    Q_OBJECT
public:
    explicit TNoticeWindow(const QString &text, bool withProgress, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QProgressBar *progressBar() const { return m_progress; }

    /// Shows the notice and paints it at once.
    void ShowNotice();
    /// Paints the notice now (the working code calls it between steps).
    void Repaint();
    /// Hides the notice; the window that was active gets its activation handler run.
    void HideNotice();

private:
    QLabel *m_label = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace platform::ui
