#pragma once

#include "shell/screen_colours.h"

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <span>

// Pixel routines of the screen traces on a QImage of format RGB32: exact pixels, no
// antialiasing, everything clipped to the image. The line rule is that of the program's line
// primitive: a line from P1 to P2 covers P1 and leaves P2 out, so DrawTraceSegment stretches a
// trace by one pixel to include its end, while a background (erasing) line keeps the rule.
// Exclusive-or overlays (cursors, calipers, selection boxes) flip pixels, so drawing one twice
// restores the image byte for byte.

namespace acquisition {

/// A colour value 0x00BBGGRR as an opaque QRgb.
inline QRgb rgbFromColour(ColourValue bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

/// A surface for the traces: RGB32, filled with colour.
QImage makeTraceSurface(int width, int height, ColourValue colour);

/// Sets one pixel when it lies inside the image.
inline void setTracePixel(QImage &image, int x, int y, QRgb rgb)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb *>(image.scanLine(y))[x] = rgb;
}

/// Fills the pixels y0..y1 (both included, any order) of column x.
void fillColumn(QImage &image, int x, int y0, int y1, QRgb rgb);

/// Fills a rectangle (clipped).
void fillRect(QImage &image, int x, int y, int width, int height, ColourValue colour);

/// A line from (x1, y1) to (x2, y2) that leaves its last point out, as the line primitive
/// draws it.
void drawLineExclusive(QImage &image, int x1, int y1, int x2, int y2, QRgb rgb);

} // namespace acquisition

/// One pixel when the two points are equal; otherwise a line from (x1, y1) to (x2, y2) that
/// includes its end pixel, unless colour is ScreenBackgroundColour (erasing lines leave their
/// end pixel out).
void DrawTraceSegment(QImage &image, int x1, int y1, int x2, ColourValue colour, int y2);

/// Flips the pixels of column x from y0 to y1 (both included, clipped) with colour.
void XorColumn(QImage &image, int x, int y0, int y1, ColourValue colour);

/// Flips the pixels of a polyline with colour, each pixel once: every segment leaves its last
/// point to the next one and the polyline's last point is left out (the line primitive's rule),
/// so a closed outline has no doubled corner. Axis-parallel segments only.
void XorPolyline(QImage &image, std::span<const QPoint> points, ColourValue colour);
