#pragma once

#include <QImage>
#include <QWidget>

namespace platform::ui {

// The picture control of the trace windows (the monitoring window's imDraw): a QImage backing store
// that the sweep and the still views draw into pixel by pixel; a repaint copies only the dirty
// rectangles, each as a plain copy of the image's pixels (same format as the window's backing
// store, no scaling, one clip rectangle at a time, so the copy never goes through the painter's
// span filler and its thread pool).
class TraceView : public QWidget
{
    Q_OBJECT
public:
    explicit TraceView(QWidget *parent = nullptr);

    /// The backing store (RGB32, the size of the control).
    QImage &image()
    {
        makeSurface();
        return m_image;
    }
    const QImage &image() const
    {
        makeSurface();
        return m_image;
    }

    /// Makes the backing store size pixels and fills it with colour (0x00BBGGRR); the control
    /// takes the same size. The pixels are made when they are first used (drawn, painted), so
    /// a window that is laid out but not shown yet costs no surface.
    void setSurfaceSize(const QSize &size, uint32_t colour);
    /// The backing store's size, made or not.
    QSize surfaceSize() const { return m_surfacePending ? m_pendingSize : m_image.size(); }

    /// Paint events so far (benchmarks).
    int paintCount() const { return m_paints; }

signals:
    /// Mouse events of the picture, in image coordinates (the still views' cursors and the
    /// review's selection).
    void mousePressed(int x, int y, Qt::MouseButton button);
    void mouseMoved(int x, int y, Qt::MouseButtons buttons);
    void mouseReleased(int x, int y, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void makeSurface() const;
    bool copyIntoTarget(const QRegion &region) const;

    mutable QImage m_image;
    mutable bool m_surfacePending = false;
    QSize m_pendingSize;
    uint32_t m_pendingColour = 0;
    int m_paints = 0;
};

} // namespace platform::ui
