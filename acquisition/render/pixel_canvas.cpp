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
    y0 = std::max(y0, 0);
    y1 = std::min(y1, image.height() - 1);
    if (y0 > y1)
        return;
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

void DrawTraceSegment(QImage &image, int x1, int y1, int x2, ColourValue colour, int y2)
{
    const QRgb rgb = acquisition::rgbFromColour(colour);
    if (x1 == x2 && y1 == y2) {
        acquisition::setTracePixel(image, x1, y1, rgb);
        return;
    }
    if (colour != ScreenBackgroundColour)
        y2 += y2 >= y1 ? 1 : -1;
    acquisition::drawLineExclusive(image, x1, y1, x2, y2, rgb);
}
