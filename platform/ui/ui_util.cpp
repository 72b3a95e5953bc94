/*
 * Helpers that the program's windows share: conversions for colours and file filters, placement
 * that allows for the window manager's frame, and an application object that turns escaped
 * exceptions into a message box. placeWindow takes the usable area from availableScreenArea and
 * the frame from windowFrameMargins, which asks reportedFrameMargins and falls back on the last
 * frame it saw. Two function-local statics hold state common to all windows, the frame hook and
 * that last frame; neither is locked, so they belong to the user-interface thread.
 */
#include "platform/ui/ui_util.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <utility>

namespace platform::ui {

QColor bgrToColor(uint32_t bgr)
{
    // Red is the lowest byte: 0x000000FF gives QColor(255, 0, 0). The top byte is ignored.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString toQtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Descriptions and patterns alternate, so a last description without patterns is dropped:
    // "A|*.X|B" yields the first pair alone.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        // Qt shows the patterns itself; drop a "(*.TEP)" the description already carries.
        const qsizetype paren = desc.lastIndexOf(u'(');
        // The parenthesis must not be the first character: a description that is nothing but
        // "(*.TEP)" stays, since cutting it would leave no text.
        if (paren > 0 && desc.endsWith(u')'))
            desc = desc.left(paren).trimmed();
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString upper = p.toUpper(), lower = p.toLower();
            patterns << p;
            // "*.Tep" becomes "*.Tep *.TEP *.tep", while "*.TEP" gives just "*.TEP *.tep".
            if (!patterns.contains(upper))
                patterns << upper;
            if (!patterns.contains(lower))
                patterns << lower;
        }
        out << QStringLiteral("%1 (%2)").arg(desc, patterns.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}

namespace {

std::function<QMargins(const QWidget *)> &reportedFrameHook()
{
    // Built at the first call, so it is ready whatever the order in which static objects are
    // initialised.
    static std::function<QMargins(const QWidget *)> hook;
    return hook;
}

} // namespace

QMargins reportedFrameMargins(const QWidget *window)
{
    if (!window)
        return {};
    if (reportedFrameHook())
        return reportedFrameHook()(window);
    // A widget has no window handle until its native window is created.
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

void setReportedFrameHook(std::function<QMargins(const QWidget *)> hook)
{
    reportedFrameHook() = std::move(hook);
}

QMargins windowFrameMargins(const QWidget *window)
{
    static QMargins lastSeen;
    if (window && window->isVisible() && window->windowHandle()) {
        const QMargins own = reportedFrameMargins(window);
        // A null frame must not overwrite the remembered one, which serves windows that are not
        // yet framed.
        if (!own.isNull())
            lastSeen = own;
        return own.isNull() ? lastSeen : own;
    }
    return lastSeen;
}

QRect availableScreenArea(const QWidget *window)
{
    const QScreen *screen
        = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

void placeWindow(QWidget *window, const QSize &outer, bool atTop)
{
    const QRect area = availableScreenArea(window);
    const QMargins frame = windowFrameMargins(window);
    const QSize size = outer.boundedTo(area.size());
    // An outer size of 1014 x 728 in a frame of 8 left, 31 top, 8 right and 8 bottom leaves 998 x
    // 689. The lower bound of 1 keeps a very small outer size from going negative.
    const QSize inner(std::max(1, size.width() - frame.left() - frame.right()),
                      std::max(1, size.height() - frame.top() - frame.bottom()));
    window->resize(inner);
    // move() places the frame's corner.
    window->move(area.left() + (area.width() - size.width()) / 2,
                 atTop ? area.top() : area.top() + (area.height() - size.height()) / 2);
}

void setProgramName(const QString &name)
{
    QCoreApplication::setApplicationName(name);
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // Exceptions have to be caught here, because Qt does not support letting them pass through
        // its event loop.
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showException(QStringLiteral("Exception"));
    }
    return false;
}

void TApplication::showException(const QString &message)
{
    QMessageBox::critical(activeWindow(), applicationName(), message);
}

} // namespace platform::ui
