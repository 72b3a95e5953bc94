/*
 * Writes pixels straight into the scan lines of an image, with clipping to its bounds.
 * DrawTraceSegment settles the end pixel and hands the line to drawLineExclusive, which turns a
 * vertical one into a fillColumn range and steps others through setTracePixel. The exclusive-or
 * routines flip colour bits in place. Callers must pass an image with four bytes a pixel, because
 * rows are reinterpreted as QRgb.
 */
#include "acquisition/render/pixel_canvas.h"

#include <algorithm>
#include <cstdlib>

namespace acquisition {

QImage makeTraceSurface(int width, int height, ColourValue colour)
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image.fill(rgbFromColour(colour));
    return image;
}

void fillColumn(QImage &image, int x, int y0, int y1, QRgb rgb)
{
    if (x < 0 || x >= image.width())
        return;
    if (y0 > y1)
        std::swap(y0, y1);
    // A range wholly outside ends up reversed and is dropped below: rows -5 to -2 become 0 to -2.
    y0 = std::max(y0, 0);
    y1 = std::min(y1, image.height() - 1);
    if (y0 > y1)
        return;
    // Stepping by the row length in pixels walks down the column after a single scanLine call,
    // instead of one call a row.
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *p = reinterpret_cast<QRgb *>(image.scanLine(y0)) + x;
    for (int y = y0; y <= y1; ++y, p += stride)
        *p = rgb;
}

void fillRect(QImage &image, int x, int y, int width, int height, ColourValue colour)
{
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + width, image.width());
    const int y0 = std::max(y, 0);
    const int y1 = std::min(y + height, image.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const QRgb rgb = rgbFromColour(colour);
    for (int row = y0; row < y1; ++row) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        std::fill(line + x0, line + x1, rgb);
    }
}

void drawLineExclusive(QImage &image, int x1, int y1, int x2, int y2, QRgb rgb)
{
    if (x1 == x2) {
        if (y1 == y2)
            return;
        fillColumn(image, x1, y1, y2 > y1 ? y2 - 1 : y2 + 1, rgb);
        return;
    }
    // Bresenham from the first point, stopping before the last.
    const int dx = std::abs(x2 - x1);
    const int dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1;
    int y = y1;
    while (x != x2 || y != y2) {
        setTracePixel(image, x, y, rgb);
        // Both tests use the error from before the step, so one pass can move diagonally: (0, 0)
        // to (2, 1) sets (0, 0) and (1, 1).
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace acquisition

namespace {

inline void xorPixel(QImage &image, int x, int y, QRgb bits)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb *>(image.scanLine(y))[x] ^= bits;
}

QRgb xorBits(ColourValue colour)
{
    // The alpha byte is masked out, as flipping it with an opaque colour's 0xFF would turn 0xFF
    // into 0.
    return acquisition::rgbFromColour(colour) & 0x00FFFFFF;
}

} // namespace

void DrawTraceSegment(QImage &image, int x1, int y1, int x2, ColourValue colour, int y2)
{
    const QRgb rgb = acquisition::rgbFromColour(colour);
    if (x1 == x2 && y1 == y2) {
        acquisition::setTracePixel(image, x1, y1, rgb);
        return;
    }
    // From 10 to 14 the end moves to 15 and rows 10..14 are drawn; from 14 to 10 it moves to 9.
    if (colour != ScreenBackgroundColour)
        y2 += y2 >= y1 ? 1 : -1;
    acquisition::drawLineExclusive(image, x1, y1, x2, y2, rgb);
}

void XorColumn(QImage &image, int x, int y0, int y1, ColourValue colour)
{
    if (x < 0 || x >= image.width())
        return;
    if (y0 > y1)
        std::swap(y0, y1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, image.height() - 1);
    const QRgb bits = xorBits(colour);
    for (int y = y0; y <= y1; ++y)
        reinterpret_cast<QRgb *>(image.scanLine(y))[x] ^= bits;
}

void XorPolyline(QImage &image, std::span<const QPoint> points, ColourValue colour)
{
    const QRgb bits = xorBits(colour);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPoint a = points[i];
        const QPoint b = points[i + 1];
        const int dx = b.x() > a.x() ? 1 : (b.x() < a.x() ? -1 : 0);
        const int dy = b.y() > a.y() ? 1 : (b.y() < a.y() ? -1 : 0);
        // Unit steps in both directions would miss b unless the slope were exactly diagonal, and
        // the loop below would not end.
        if (dx != 0 && dy != 0)
            continue; // only axis-parallel segments are used
        for (QPoint p = a; p != b; p += QPoint(dx, dy))
            xorPixel(image, p.x(), p.y(), bits);
    }
}
