/*
 * Shows an image held in memory and turns mouse events into signals with positions in widget
 * pixels. Resizing the surface resizes the widget with it, so one image pixel stays one widget
 * pixel.
 */
#include "acquisition/forms/trace_view.h"

#include "acquisition/render/pixel_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

TraceView::TraceView(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel comes from the backing store: no background fill before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // A one-pixel image stands in until the first setSurfaceSize.
    m_image = acquisition::makeTraceSurface(1, 1, 0);
}

void TraceView::setSurfaceSize(const QSize &size, uint32_t colour)
{
    // An unchanged size refills the image in place and spares a new allocation.
    if (m_image.size() != size)
        m_image = acquisition::makeTraceSurface(size.width(), size.height(), colour);
    else
        m_image.fill(acquisition::rgbFromColour(colour));
    resize(m_image.size());
    update();
}

void TraceView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source and target are the same rectangle: only the exposed parts are copied, unscaled.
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
