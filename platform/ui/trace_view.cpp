#include "platform/ui/trace_view.h"

#include "platform/ui/ui_util.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace platform::ui {

TraceView::TraceView(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel comes from the backing store: no background fill before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_image = QImage(1, 1, QImage::Format_RGB32);
    m_image.fill(Qt::black);
}

void TraceView::setSurfaceSize(const QSize &size, uint32_t colour)
{
    m_pendingSize = size.expandedTo(QSize(1, 1));
    m_pendingColour = colour;
    m_surfacePending = true;
    resize(m_pendingSize);
    update();
}

void TraceView::makeSurface() const
{
    if (!m_surfacePending)
        return;
    m_surfacePending = false;
    if (m_image.size() != m_pendingSize)
        m_image = QImage(m_pendingSize, QImage::Format_RGB32);
    m_image.fill(bgrToColor(m_pendingColour).rgb());
}

void TraceView::paintEvent(QPaintEvent *event)
{
    ++m_paints;
    QPainter painter(this);
    // The region of a sweep step has many rectangles; with it as the painter's clip every
    // image draw would be filled span by span and fanned out to the thread pool. Each
    // rectangle alone as the clip makes the draw a plain copy.
    for (const QRect &r : event->region()) {
        painter.setClipRect(r);
        painter.drawImage(r.topLeft(), image(), r);
    }
}

void TraceView::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit mousePressed(p.x(), p.y(), event->button());
}

void TraceView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit mouseMoved(p.x(), p.y(), event->buttons());
}

void TraceView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit mouseReleased(p.x(), p.y(), event->button());
}

} // namespace platform::ui
