/*
 * Builds a small tool window with a bold label and an optional progress bar, which working code
 * shows, repaints and hides from within its own run. Because that code does not return to the
 * event loop, ShowNotice and Repaint push the painting through themselves.
 */
#include "platform/ui/notice_window.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace platform::ui {

TNoticeWindow::TNoticeWindow(const QString &text, bool withProgress, QWidget *parent)
    : TForm(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    m_label = new QLabel(text, this);
    m_label->setAlignment(Qt::AlignCenter);
    QFont f = m_label->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    m_label->setFont(f);
    layout->addWidget(m_label);
    // Without progress m_progress stays null, so callers of progressBar() must check it.
    if (withProgress) {
        m_progress = new QProgressBar(this);
        m_progress->setTextVisible(false);
        layout->addWidget(m_progress);
    }
    setMinimumWidth(360);
}

void TNoticeWindow::ShowNotice()
{
    show();
    raise();
    Repaint();
}

void TNoticeWindow::Repaint()
{
    repaint();
    // Paint without letting user input reach the program mid-operation.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TNoticeWindow::HideNotice()
{
    // Read before hide(), because a hidden window is no longer the active one.
    const bool hadFocus = isActiveWindow();
    hide();
    // Calls the main window's handler directly, and only if the notice was active and a main
    // window is set.
    if (hadFocus && mainWindow())
        mainWindow()->FormActivate();
}

} // namespace platform::ui
