/*
 * Draws line charts into three images: the plot itself and one label strip for each axis.
 * Constructing a chart creates the images at sizes derived from the plot rectangle and font size.
 * Plotting then fixes the scales, clears everything, draws the curve and finally the labels, which
 * depend on those scales. Two chart classes share the templates here and differ in font size,
 * strip width and label digits; one also keeps its last ranges so that further lines can be added.
 */
#include "analysis/render/charts.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb ButtonFace = 0xFFF0F0F0; // the system's button-face colour
constexpr int MaxTicks = 100000; // a step far below the range draws no more than this
constexpr double PixelLimit = 1 << 24; // beyond, a point is drawn there: the image clips it

// trunc(p x 0.7) as the original platform's extended precision gives it: 4 for 7, 6 for 10.
int labelGap(int fontSize)
{
    return (7 * fontSize - 1) / 10;
}

// The label strips in the window, from the construction table; yStripUnits is 8 (CGrafic) or
// 4 (Grafico) font sizes.
QRect xStripRect(int left, int top, int width, int height, int p)
{
    // Reaches three font sizes past the plot on both sides, leaving room for labels centred on the
    // first and last tick. With font size 7 it starts 21 pixels further left and is 42 wider.
    return {left - 3 * p, top + height + labelGap(p), width + 6 * p, int(1.5 * p)};
}

QRect yStripRect(int left, int top, int height, int p, int yStripUnits)
{
    const int t = labelGap(p);
    // The extra gap above and below lets labels at the ends of the axis stand half outside the
    // plot's height. yLabels takes the same gap into account when placing its rows.
    return {left - t - yStripUnits * p, top - t, yStripUnits * p, height + 2 * t};
}

// Replaces the caller's image in place; a null pointer means that part of the chart is not wanted,
// and the drawing functions skip it. At least one pixel each way keeps the image from being a null
// image.
void makeImage(QImage *image, const QRect &rect, QRgb fill)
{
    if (!image)
        return;
    *image = QImage(std::max(rect.width(), 1), std::max(rect.height(), 1), QImage::Format_RGB32);
    image->fill(fill);
}

QFont labelFont(int fontSize)
{
    QFont font;
    // Converts points to pixels at 96 per inch, whatever the screen's own resolution: size 7
    // becomes 9 pixels and size 10 becomes 13.
    font.setPixelSize(std::max(1, fontSize * 96 / 72));
    return font;
}

// "%.8g" (CGrafic) or "%.4g" (Grafico): the significant digits without trailing zeros.
QString labelText(double v, bool fourDigits)
{
    return fourDigits ? QString::asprintf("%.4g", v) : QString::asprintf("%.8g", v);
}

int pixel(double v)
{
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    return int(std::clamp(v, -PixelLimit, PixelLimit));
}

template<typename Chart>
int mapX(const Chart &c, double v, double min)
{
    // Floor rather than truncation, so values just below min fall in column -1, outside the image,
    // instead of piling up in column 0.
    return pixel(std::floor((v - min) * c.XScale));
}

template<typename Chart>
int mapY(const Chart &c, double v, double min)
{
    // Image rows grow downward, so min lands on the bottom row, Height - 1, and larger values move
    // up.
    return pixel((c.Height - 1) - std::floor((v - min) * c.YScale));
}

template<typename Chart>
void polyline(Chart &c, double xMin, double yMin, const double x[], const double y[], int n)
{
    if (!c.PlotImage || c.PlotImage->isNull() || n < 1)
        return;
    QPainter painter(c.PlotImage);
    painter.setPen(QColor::fromRgb(c.LineColour));
    // Each point is converted once and reused as the start of the next segment. A single point
    // draws nothing, as there is no segment to draw.
    QPoint from(mapX(c, x[0], xMin), mapY(c, y[0], yMin));
    for (int i = 1; i < n; ++i) {
        const QPoint to(mapX(c, x[i], xMin), mapY(c, y[i], yMin));
        painter.drawLine(from, to);
        from = to;
    }
}

template<typename Chart>
void plot(Chart &c, double xMin, double xMax, double yMin, double yMax, const double x[],
          const double y[], int n)
{
    // Uses Width - 1 so that xMax falls on the last column: 201 pixels over a range of 10 gives 20
    // pixels per unit and column 200 for the maximum. Both ranges are divisors, so each maximum
    // must differ from its minimum. The scales stay in the chart for the label and line calls that
    // follow.
    c.XScale = (c.Width - 1) / (xMax - xMin);
    c.YScale = (c.Height - 1) / (yMax - yMin);
    // The block ends this painter before polyline opens its own; Qt allows only one active painter
    // on an image at a time.
    if (c.PlotImage && !c.PlotImage->isNull()) {
        QPainter painter(c.PlotImage);
        painter.fillRect(QRect(0, 0, c.Width, c.Height), QColor::fromRgb(c.BackColour));
        painter.setPen(QColor::fromRgb(c.FrameColour));
        painter.drawRect(QRect(0, 0, c.Width - 1, c.Height - 1)); // a one-pixel frame inside
    }
    // Wipes the old labels, so labels have to be drawn after this, never before.
    for (QImage *strip : {c.XAxisImage, c.YAxisImage})
        if (strip && !strip->isNull())
            strip->fill(c.StripColour);
    polyline(c, xMin, yMin, x, y, n);
}

template<typename Chart>
void xLabels(Chart &c, double step, double min, double max, bool fourDigits)
{
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(step > 0) || !c.PlotImage || !c.XAxisImage || c.PlotImage->isNull()
        || c.XAxisImage->isNull())
        return;
    QPainter plotPainter(c.PlotImage);
    plotPainter.setPen(QColor::fromRgb(c.FrameColour));
    QPainter strip(c.XAxisImage);
    const QFont font = labelFont(c.FontSize);
    strip.setFont(font);
    strip.setPen(QColor::fromRgb(Black));
    const QFontMetrics metrics(font);
    // Turns a plot column into a strip column; the strip begins three font sizes further left, so
    // this is 21 for font size 7.
    const int offset = c.PlotRect().left() - c.XAxisRect().left();
    int ticks = 0;
    for (double v = min; v <= max && ticks < MaxTicks; v += step, ++ticks) {
        const int x = mapX(c, v, min);
        if (c.TickLength > 0) // TickLength pixels up from the bottom row
            plotPainter.drawLine(x, c.Height - 1, x, c.Height - c.TickLength);
        const QString text = labelText(v, fourDigits);
        const int w = metrics.horizontalAdvance(text);
        // Left unclamped until half the text width has been taken off, so the label is centred on
        // its tick before the limit applies.
        const double centre = std::floor((v - min) * c.XScale) + offset;
        const int lx = pixel(centre - w / 2);
        // The cell begins at the label's left edge and is as wide as the strip, so the text is not
        // cut by its own cell; whatever passes the strip's edge is lost.
        const QRect cell(lx, 0, c.XAxisImage->width(), c.XAxisImage->height());
        strip.setClipRect(cell);
        strip.drawText(cell, Qt::AlignLeft | Qt::AlignTop, text);
    }
}

template<typename Chart>
void yLabels(Chart &c, double step, double min, double max, bool fourDigits)
{
    if (!(step > 0) || !c.PlotImage || !c.YAxisImage || c.PlotImage->isNull()
        || c.YAxisImage->isNull())
        return;
    QPainter plotPainter(c.PlotImage);
    plotPainter.setPen(QColor::fromRgb(c.FrameColour));
    QPainter strip(c.YAxisImage);
    const QFont font = labelFont(c.FontSize);
    strip.setFont(font);
    strip.setPen(QColor::fromRgb(Black));
    const QFontMetrics metrics(font);
    const int stripWidth = c.YAxisImage->width(), stripHeight = c.YAxisImage->height();
    const int t = labelGap(c.FontSize);
    const int h = metrics.height();
    int ticks = 0;
    for (double v = min; v <= max && ticks < MaxTicks; v += step, ++ticks) {
        const int y = mapY(c, v, min);
        if (c.TickLength > 0) // TickLength pixels from the left column
            plotPainter.drawLine(0, y, c.TickLength - 1, y);
        const QString text = labelText(v, fourDigits);
        const int w = metrics.horizontalAdvance(text);
        // Puts the text's right end on the strip's right edge, next to the plot, so numbers of
        // different length line up.
        const int lx = stripWidth - w;
        // Centres the text on its tick. For a plot 100 high with a gap of 4 the strip is 108 high,
        // and min belongs to strip row 108 - 4 - 1 = 103, which is plot row 99 plus the gap above;
        // half the text height then moves the cell up.
        const int ly = pixel((stripHeight - t) - (v - min) * c.YScale - h / 2 - 1);
        const QRect cell(lx, ly, stripWidth, h);
        strip.setClipRect(cell);
        strip.drawText(cell, Qt::AlignLeft | Qt::AlignTop, text);
    }
}

} // namespace

// ChartFrame

ChartFrame::ChartFrame(QImage *plot, QImage *xAxis, QImage *yAxis, int32_t left, int32_t top,
                       int32_t width, int32_t height, int32_t fontSize, int32_t yStripUnits)
    : Left(left)
    , Top(top)
    , Height(height)
    , Width(width)
    , PlotImage(plot)
    , XAxisImage(xAxis)
    , YAxisImage(yAxis)
    , BackColour(White)
    , LineColour(Black)
    , FrameColour(Black)
    , StripColour(ButtonFace)
    , FontSize(fontSize)
    , m_yStripUnits(yStripUnits)
{
    // The rectangles are computed from the position, size, font size and strip units, so these
    // members must be set before the images are made. The chart keeps only the pointers and never
    // deletes the images.
    makeImage(PlotImage, PlotRect(), BackColour);
    makeImage(XAxisImage, XAxisRect(), StripColour);
    makeImage(YAxisImage, YAxisRect(), StripColour);
}

QRect ChartFrame::PlotRect() const
{
    return {Left, Top, Width, Height};
}

QRect ChartFrame::XAxisRect() const
{
    return xStripRect(Left, Top, Width, Height, FontSize);
}

QRect ChartFrame::YAxisRect() const
{
    // Font size 7 with 8 units gives a strip 56 wide starting 60 pixels left of the plot; font
    // size 10 with 4 units gives 40 wide, starting 46 to the left.
    return yStripRect(Left, Top, Height, FontSize, m_yStripUnits);
}

// CGrafic

CGrafic::CGrafic(QImage *plot, QImage *xAxis, QImage *yAxis, int32_t left, int32_t top,
                 int32_t width, int32_t height)
    : ChartFrame(plot, xAxis, yAxis, left, top, width, height, 7, 8)
{ }

void CGrafic::Plot(double xMin, double xMax, double yMin, double yMax, double xStep, double yStep,
                   const double x[], const double y[], int n)
{
    // Must come first: it sets the scales the labels are placed by and clears the strips they are
    // written on.
    plot(*this, xMin, xMax, yMin, yMax, x, y, n);
    DrawXAxisLabels(xStep, xMin, xMax);
    DrawYAxisLabels(yStep, yMin, yMax);
}

void CGrafic::DrawXAxisLabels(double step, double min, double max)
{
    xLabels(*this, step, min, max, false);
}

void CGrafic::DrawYAxisLabels(double step, double min, double max)
{
    yLabels(*this, step, min, max, false);
}

// Grafico

Grafico::Grafico(QImage *plot, QImage *xAxis, QImage *yAxis, int32_t left, int32_t top,
                 int32_t width, int32_t height)
    : ChartFrame(plot, xAxis, yAxis, left, top, width, height, 10, 4)
{ }

void Grafico::Plot(double xMin, double xMax, double yMin, double yMax, double xStep, double yStep,
                   const double x[], const double y[], int n)
{
    plot(*this, xMin, xMax, yMin, yMax, x, y, n);
    DrawXAxisLabels(xStep, xMin, xMax);
    DrawYAxisLabels(yStep, yMin, yMax);
    // Kept because DrawVerticalLines takes no range of its own and maps its points from these
    // minimums.
    XMin = xMin;
    XMax = xMax;
    YMin = yMin;
    YMax = yMax;
    XStep = xStep;
    YStep = yStep;
}

void Grafico::DrawXAxisLabels(double step, double min, double max)
{
    xLabels(*this, step, min, max, true);
}

void Grafico::DrawYAxisLabels(double step, double min, double max)
{
    yLabels(*this, step, min, max, true);
}

void Grafico::DrawVerticalLines(const double x[], const double y[], int n)
{
    // Relies on the scales and minimums of the last Plot, so Plot has to run first. The points are
    // joined in order as one line on top of the existing picture; a segment is vertical only where
    // two neighbours share the same x.
    polyline(*this, XMin, YMin, x, y, n);
}
