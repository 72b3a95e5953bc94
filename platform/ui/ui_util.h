#pragma once

#include <QApplication>
#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform::ui {

/// A colour integer in the program's order (0x00BBGGRR: blue, green, red) as a QColor.
QColor bgrToColor(uint32_t bgr);

/// A file-dialog filter "desc|*.EXT|desc2|*.A;*.B" in Qt's form, matching both letter cases.
QString toQtFileFilter(const QString &filter);

/// Names the program for the window system (the application name). No display name is set:
/// with one, the platform would add " — " and that name to every window title, and titles
/// must stand exactly as the program sets them.
void setProgramName(const QString &name);

/// The window manager's frame around a top-level window (title bar and borders): the window's
/// own once it is on the screen, else the last frame seen on any window, else none.
QMargins windowFrameMargins(const QWidget *window);

/// The frame the window manager has reported for window so far: none (null margins) until it
/// has placed the window.
QMargins reportedFrameMargins(const QWidget *window);

/// Window tests stand in for a window manager: while hook is set, it gives the frame every
/// window reports (an empty function restores the platform's own).
void setReportedFrameHook(std::function<QMargins(const QWidget *)> hook);

/// The part of window's screen that windows may use (the screen less task bars and docks).
QRect availableScreenArea(const QWidget *window);

/// Gives window the outer size outer (frame included), at most the available screen area, and
/// places it there: centred horizontally, at the top when atTop, else centred vertically.
void placeWindow(QWidget *window, const QSize &outer, bool atTop);

/// The application object: shows exceptions that reach the event loop in the exception box
/// instead of ending the program.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    /// The exception box: message under the application's name.
    void showException(const QString &message);
};

} // namespace platform::ui
