/*
 * Paints the measurement image in two ways: the grid, trace and text overwrite pixels, while the
 * Xor functions flip them, so an overlay is erased by drawing it again with the same view and
 * position. MeasureView turns ring indices and counts into columns and rows, and each overlay
 * checks that its position is inside before it draws. No state is kept here, so callers must erase
 * with the old values before they change the view or move an overlay.
 */
#include "analysis/render/measure_render.h"

#include "acquisition/render/pixel_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <array>

namespace analysis {

void DrawMeasureGrid(QImage &image, int horizontalZoom, int verticalZoom)
{
    if (horizontalZoom <= 0 || verticalZoom <= 0)
        return;
    const QRgb white = acquisition::rgbFromColour(MeasureGridColour);
    // The zooms are divisors: at horizontal zoom 2 a block is 120 pixels wide, with dots at 24,
    // 48, 72 and 96 and its heavy column at 120.
    const int band = 256 / verticalZoom;
    const int block = 240 / horizontalZoom;
    const int dotStep = 48 / horizontalZoom;
    const int halfMv = 24 / verticalZoom;
    const int bottomStep = 24 / horizontalZoom;
    const std::vector<int> rows = measureGridRows(verticalZoom);
    const int w = image.width();
    for (int y0 = 0; y0 < image.height(); y0 += band) {
        bool firstRow = true;
        for (int dy : rows) {
            for (int x0 = 0; x0 < w; x0 += block) {
                for (int x = x0 + dotStep; x < x0 + block; x += dotStep)
                    acquisition::setTracePixel(image, x, y0 + dy, white);
                if (firstRow)
                    acquisition::setTracePixel(image, x0 + block, y0 + halfMv, white);
                acquisition::setTracePixel(image, x0 + block, y0 + dy, white);
                acquisition::setTracePixel(image, x0 + block, y0 + dy + halfMv, white);
            }
            firstRow = false;
        }
        // Closes the band on the next band's first line, with dots twice as close as in the rows
        // above: 24 pixels apart instead of 48 at zoom 1.
        for (int x = bottomStep; x < w; x += bottomStep)
            acquisition::setTracePixel(image, x, y0 + band, white);
    }
}

void DrawMeasureTrace(QImage &image, std::span<const int16_t, RingLength> lead,
                      const MeasureView &view, int baseline)
{
    const int h = view.HorizontalZoom;
    if (h <= 0 || view.VerticalZoom <= 0 || view.ViewStart < 0 || view.ViewStart >= RingLength)
        return;
    const QRgb lime = acquisition::rgbFromColour(MeasureTraceColour);
    int px = 0;
    int py = view.yOfSample(lead[std::size_t(view.ViewStart)], baseline);
    // One pixel column holds h samples: a width of 800 at zoom 2 takes i up to 1599, which falls
    // in column 799. The loop also ends at the ring's last entry and does not wrap to its start.
    const int limit = image.width() * h;
    for (int i = 1; i < limit && view.ViewStart + i <= RingLength - 1; ++i) {
        const int x = i / h;
        const int y = view.yOfSample(lead[std::size_t(view.ViewStart + i)], baseline);
        acquisition::drawLineExclusive(image, px, py, x, y, lime);
        px = x;
        py = y;
    }
}

void DrawMeasureText(QImage &image, int x, int bandTop, const QString &text)
{
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int y = bandTop - metrics.height() - 10;
    QPainter painter(&image);
    painter.setFont(font);
    const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
    // The fill hides the grid and trace behind the letters, so it must come before the text.
    painter.fillRect(box, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
}

void XorTimeCaliperPair(QImage &image, const MeasureView &view, int t1, int t2)
{
    const bool in1 = view.indexInside(t1);
    const bool in2 = view.indexInside(t2);
    if (in1)
        XorColumn(image, view.xOfIndex(t1), 0, image.height() - 1, CaliperColour);
    // Flipping one column twice would cancel out and show no line. Columns are compared, not
    // indices, because different samples can share a column.
    if (in2 && !(in1 && view.xOfIndex(t1) == view.xOfIndex(t2)))
        XorColumn(image, view.xOfIndex(t2), 0, image.height() - 1, CaliperColour);
}

void XorAmplitudeCaliperPair(QImage &image, const MeasureView &view, int a1, int a2)
{
    const bool in1 = view.amplitudeInside(a1);
    const bool in2 = view.amplitudeInside(a2);
    const auto row = [&](int y) {
        // The line ends at x = width, one past the last column, so the last column is covered even
        // if the end point itself is not drawn.
        const std::array<QPoint, 2> line = {QPoint(0, y), QPoint(image.width(), y)};
        XorPolyline(image, line, CaliperColour);
    };
    if (in1)
        row(view.amplitudeToY(a1));
    if (in2 && !(in1 && view.amplitudeToY(a1) == view.amplitudeToY(a2)))
        row(view.amplitudeToY(a2));
}

void XorSegmentMark(QImage &image, const MeasureView &view, int mark, int index)
{
    // The mark selects a colour from a table of five. A height of 30 or less would leave no row
    // above the gap; a height of 31 leaves just row 0.
    if (mark < 0 || mark >= 5 || !view.indexInside(index) || image.height() <= SegmentMarkBottomGap)
        return;
    XorColumn(image, view.xOfIndex(index), 0, image.height() - 1 - SegmentMarkBottomGap,
              SegmentMarkColours[mark]);
}

void XorStYLine(QImage &image, const MeasureView &view, int index)
{
    if (view.indexInside(index))
        XorColumn(image, view.xOfIndex(index), 0, image.height() - 1, StYLineColour);
}

void XorGhostColumn(QImage &image, int x)
{
    if (x >= 0 && x < image.width())
        XorColumn(image, x, 0, image.height() - 1, CaliperColour);
}

void XorGhostRow(QImage &image, int y)
{
    if (y < 0 || y >= image.height())
        return;
    const std::array<QPoint, 2> line = {QPoint(0, y), QPoint(image.width(), y)};
    XorPolyline(image, line, CaliperColour);
}

} // namespace analysis
