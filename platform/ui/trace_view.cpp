#include "platform/ui/trace_view.h"

#include "platform/ui/ui_util.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace platform::ui {

namespace {

// An RGB32 image over memory of its own, in large pages where the system grants them: a
// repaint copies a few pixels of each of a thousand lines, one line a page apart, and with
// small pages nearly every line would miss the address cache.
QImage surfaceImage(const QSize &size)
{
    constexpr std::size_t Large = std::size_t(2) << 20;
    const auto stride = std::size_t(size.width()) * 4;
    const std::size_t bytes = stride * std::size_t(size.height());
    if (bytes < Large)
        return QImage(size, QImage::Format_RGB32);
    const std::size_t rounded = (bytes + Large - 1) / Large * Large;
    void *memory = std::aligned_alloc(Large, rounded);
    if (!memory)
        return QImage(size, QImage::Format_RGB32);
#ifdef MADV_HUGEPAGE
    ::madvise(memory, rounded, MADV_HUGEPAGE); // a hint only
#endif
    return QImage(
        static_cast<uchar *>(memory), size.width(), size.height(), qsizetype(stride),
        QImage::Format_RGB32, [](void *p) { std::free(p); }, memory);
}

} // namespace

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
        m_image = surfaceImage(m_pendingSize);
    m_image.fill(bgrToColor(m_pendingColour).rgb());
}

bool TraceView::copyIntoTarget(const QRegion &region) const
{
    // Where Qt paints this widget now: its window's backing store (or any other image) when
    // the paint is redirected there, offset by where the widget stands in it.
    QPoint offset;
    QPaintDevice *device = redirected(&offset);
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *target = static_cast<QImage *>(device);
    const QImage &source = image();
    // An RGB32 pixel is 0xffRRGGBB, which is also that colour premultiplied: the window
    // stores of X (and of windows that may be translucent) take the same bytes.
    const bool sameBytes = source.format() == QImage::Format_RGB32
        && (target->format() == QImage::Format_RGB32
            || target->format() == QImage::Format_ARGB32_Premultiplied);
    if (!sameBytes || target->devicePixelRatio() != 1.0 || source.devicePixelRatio() != 1.0)
        return false;
    uchar *const targetBits = target->bits(); // one detach check, not one a line
    const auto targetStride = std::size_t(target->bytesPerLine());
    const uchar *const sourceBits = source.constBits();
    const auto sourceStride = std::size_t(source.bytesPerLine());
    const QRect sourceRect = source.rect();
    const QRect targetRect = target->rect().translated(offset);
    for (const QRect &dirty : region) {
        const QRect r = dirty & sourceRect & targetRect;
        if (r.isEmpty())
            continue;
        const auto bytes = std::size_t(r.width()) * 4;
        const uchar *from
            = sourceBits + std::size_t(r.top()) * sourceStride + std::size_t(r.left()) * 4;
        uchar *to = targetBits + std::size_t(r.top() - offset.y()) * targetStride
            + std::size_t(r.left() - offset.x()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y, from += sourceStride, to += targetStride)
            std::memcpy(to, from, bytes);
    }
    return true;
}

void TraceView::paintEvent(QPaintEvent *event)
{
    ++m_paints;
    // The dirty columns go straight into the image Qt paints the window into: no painter,
    // no clip, one row copy per line of each rectangle.
    if (copyIntoTarget(event->region()))
        return;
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
