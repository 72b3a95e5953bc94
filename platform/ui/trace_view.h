#pragma once

#include <QImage>
#include <QWidget>

namespace platform::ui {

// The picture control of the trace windows (the monitoring window's imDraw): a QImage backing
// store that the sweep and the still views draw into pixel by pixel; a repaint copies only the
// dirty rectangles.
class TraceView : public QWidget
{
    Q_OBJECT
public:
    explicit TraceView(QWidget *parent = nullptr);

    /// The backing store (RGB32, the size of the control).
    QImage &image() { return m_image; }
    const QImage &image() const { return m_image; }

    /// Makes the backing store size pixels and fills it with colour (0x00BBGGRR); the control
    /// takes the same size.
    void setSurfaceSize(const QSize &size, uint32_t colour);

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
    QImage m_image;
};

} // namespace platform::ui
