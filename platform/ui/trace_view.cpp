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
    const QSize surface = size.expandedTo(QSize(1, 1));
    if (m_image.size() != surface)
        m_image = QImage(surface, QImage::Format_RGB32);
    m_image.fill(bgrToColor(colour).rgb());
    resize(m_image.size());
    update();
}

void TraceView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    for (const QRect &r : event->region())
        painter.drawImage(r, m_image, r);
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
