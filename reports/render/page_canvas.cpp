/*
 * Turns drawing calls in page units into QPainter output or into a log. The setters only store
 * values in m_state; each drawing call reads what it needs there, and those that draw from or to a
 * current position move it on. PainterCanvas hands pen, brush and font to the painter anew in each
 * call, and for a printer it also shortens the point data. Drawing and measuring text share
 * pageFont, so the widths a routine lays out with belong to the font that is printed. Fonts need a
 * running QGuiApplication, even on the recording canvas.
 */
#include "reports/render/page_canvas.h"

#include "acquisition/render/pixel_canvas.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace reports::render {

namespace {

// How far a printed polyline may pass from a point it leaves out: 0.02 mm, a fifth of the
// thinnest trace pen and about one dot of a 1200-dpi printer.
constexpr double PrintedPointTolerance = 2.0;

QFont baseFont(int pixelSize, bool bold)
{
    QFont font(QString::fromLatin1(PageTypeface));
    font.setStyleHint(QFont::SansSerif);
    // Qt refuses a pixel size of zero or less, so very small heights end at 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    // Page units are far finer than any device pixel: outlines without hinting keep the widths
    // the same on the printer, the PDF, the image and in the measurements.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::ForceOutline);
    return font;
}

// Cell height (ascent + descent) per pixel of em size, measured once per weight.
double cellPerPixel(bool bold)
{
    // Measured at first use, at 1000 pixels so that rounding in the metrics hardly counts.
    static const double ratio[2] = {
        [] {
            const QFontMetricsF m(baseFont(1000, false));
            return (m.ascent() + m.descent()) / 1000.0;
        }(),
        [] {
            const QFontMetricsF m(baseFont(1000, true));
            return (m.ascent() + m.descent()) / 1000.0;
        }(),
    };
    const double r = ratio[bold ? 1 : 0];
    // A ratio near zero means unusable metrics; 1.0 keeps the division in pageFont harmless.
    return r > 0.1 ? r : 1.0;
}

QColor qcolour(ColourValue bgr)
{
    // ColourValue has red in its low byte, where QRgb has blue, so the value can't go to QColor
    // unconverted.
    return QColor::fromRgb(acquisition::rgbFromColour(bgr));
}

} // namespace

QFont pageFont(int cellHeight, bool bold)
{
    // Qt sizes fonts by the em, not the cell: with a ratio of 1.15, a cell height of 430 would
    // give 374 pixels.
    return baseFont(int(std::lround(cellHeight / cellPerPixel(bold))), bold);
}

QSize pageTextExtent(const QString &text, int cellHeight, bool bold)
{
    const QFontMetricsF metrics(pageFont(cellHeight, bold));
    return QSize(int(metrics.horizontalAdvance(text)), cellHeight);
}

// Works in place in one greedy pass. With tolerance 2, the points (0,0), (10,1), (20,0) shrink to
// the first and last: the direction to (20,0) lies inside the cone that (10,1) leaves open. With
// tolerance 0 only points exactly on the segment are dropped.
std::size_t thinPolyline(std::span<QPoint> points, double tolerance)
{
    const std::size_t count = points.size();
    if (count <= 2)
        return count;
    tolerance = std::max(0.0, tolerance);
    // From each kept point (the anchor) the segment runs on while every point passed lies
    // within tolerance of some ray from the anchor (the ray's directions narrow to a cone point
    // by point) and no point is nearer the anchor than one before it (so each passed point
    // projects inside the segment ending at the last point taken).
    std::size_t kept = 1;
    std::size_t next = 1;
    while (next < count) {
        const double ax = points[kept - 1].x(), ay = points[kept - 1].y();
        bool narrowed = false;
        double rx = 0, ry = 0, lx = 0, ly = 0; // the cone's clockwise and counter-clockwise edges
        double farthest = 0;
        // The point at next is taken in any case, since farthest is 0 and the cone is still open,
        // so each round moves on by at least one point.
        std::size_t last = next;
        for (std::size_t k = next; k < count; ++k) {
            const double vx = points[k].x() - ax, vy = points[k].y() - ay;
            const double distance = std::sqrt(vx * vx + vy * vy);
            // Ends the segment where the line turns back toward the anchor: from 0 through 10 to 5
            // on one axis, the turn at 10 is kept.
            if (distance < farthest)
                break;
            // A point this close to the anchor is within tolerance of any ray, so it sets no
            // bound. The test also keeps the division below away from zero and the sine below 1.
            if (distance > tolerance) {
                // A negative cross product means the point lies outside one edge of the cone, so a
                // segment to it would pass too far from an earlier point.
                if (narrowed && (rx * vy - ry * vx < 0 || vx * ly - vy * lx < 0))
                    break;
                const double sine = tolerance / distance;
                const double cosine = std::sqrt(1 - sine * sine);
                // Turns v by the angle whose sine is tolerance / distance, once each way. These
                // are the tangents from the anchor to the circle of radius tolerance around the
                // point.
                const double tx = vx * cosine + vy * sine, ty = vy * cosine - vx * sine;
                const double ux = vx * cosine - vy * sine, uy = vy * cosine + vx * sine;
                // An edge only ever moves inward, so the cone stays the overlap of the cones of
                // all points passed so far.
                if (!narrowed || rx * ty - ry * tx > 0) {
                    rx = tx;
                    ry = ty;
                }
                if (!narrowed || ux * ly - uy * lx > 0) {
                    lx = ux;
                    ly = uy;
                }
                narrowed = true;
            }
            farthest = distance;
            last = k;
        }
        // kept never runs ahead of last, so no unread point is overwritten. The loop ends only
        // once last was the final point, so that one is always kept.
        points[kept++] = points[last];
        next = last + 1;
    }
    return kept;
}

PageCanvas::~PageCanvas() = default;

void PageCanvas::moveTo(int x, int y)
{
    m_state.position = QPoint(x, y);
}

// --- PainterCanvas ------------------------------------------------------------------------

PainterCanvas::PainterCanvas(QPainter &painter, double scaleX, double scaleY)
    : m_painter(painter)
    , m_minWidth(1.0 / std::max(1e-9, std::min(scaleX, scaleY)))
    , m_printer(
          painter.device()
          && (painter.device()->devType() == QInternal::Printer
              || (painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf)))
{
    m_painter.setWorldTransform(QTransform::fromScale(scaleX, scaleY));
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Every stroking method must call this first, because textOut leaves the painter's pen in the font
// colour.
void PainterCanvas::applyPen()
{
    // At 300 dpi the scale is 300 / 2540, so a device pixel is about 8.5 page units and a pen of
    // width 1 is drawn that wide.
    const double width = std::max<double>(m_state.penWidth, m_minWidth);
    QPen pen(qcolour(m_state.penColour));
    pen.setWidthF(width);
    pen.setStyle(Qt::SolidLine);
    // A hairline keeps its exact length (grid dots); wider pens end and join round as the
    // printer's geometric pens do.
    const bool hairline = m_state.penWidth <= m_minWidth;
    pen.setCapStyle(hairline ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(hairline ? Qt::MiterJoin : Qt::RoundJoin);
    m_painter.setPen(pen);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PainterCanvas::moveTo(int x, int y)
{
    PageCanvas::moveTo(x, y);
}

void PainterCanvas::lineTo(int x, int y)
{
    applyPen();
    m_painter.drawLine(m_state.position, QPoint(x, y));
    m_state.position = QPoint(x, y);
}

void PainterCanvas::polylineTo(std::span<const QPoint> points)
{
    if (points.empty())
        return;
    applyPen();
    m_points.clear();
    m_points.reserve(points.size() + 1);
    // The current position is not among the caller's points but is where the line starts.
    m_points.push_back(m_state.position);
    m_points.insert(m_points.end(), points.begin(), points.end());
    if (m_printer) {
        // Thins m_points, the canvas's own reused buffer; the caller's points stay as they are.
        const std::size_t kept = thinPolyline(m_points, PrintedPointTolerance);
        drawFromOrigin(std::span<QPoint>(m_points.data(), kept), true);
    } else {
        m_painter.drawPolyline(m_points.data(), int(m_points.size()));
    }
    // Must come from the caller's points: on a printer m_points has been shifted to a local origin
    // by now.
    m_state.position = points.back();
}

void PainterCanvas::drawLines(std::span<const QLine> lines)
{
    if (lines.empty())
        return;
    applyPen();
    if (!m_printer) {
        m_painter.drawLines(lines.data(), int(lines.size()));
        return;
    }
    // A run of lines at the same heights (a row of grid dots) from the run's own origin: the
    // rows of a grid come out alike.
    for (std::size_t at = 0; at < lines.size();) {
        // Only neighbours in the list form a run, so a grid gains from this when its dots arrive
        // row by row.
        std::size_t end = at + 1;
        while (end < lines.size() && lines[end].y1() == lines[at].y1()
               && lines[end].y2() == lines[at].y2())
            ++end;
        m_points.clear();
        for (std::size_t k = at; k < end; ++k) {
            m_points.push_back(lines[k].p1());
            m_points.push_back(lines[k].p2());
        }
        drawFromOrigin(m_points, false);
        at = end;
    }
}

void PainterCanvas::drawFromOrigin(std::span<QPoint> points, bool polyline)
{
    // Needs at least one point. The origin is a copy because the loop below sets points[0] itself
    // to (0, 0).
    const QPoint origin = points.front();
    for (QPoint &point : points)
        point -= origin;
    // Saved and put back whole, since translating back could leave rounding errors that add up
    // over many calls.
    const QTransform page = m_painter.worldTransform();
    m_painter.translate(origin);
    if (polyline)
        m_painter.drawPolyline(points.data(), int(points.size()));
    else
        m_painter.drawLines(points.data(), int(points.size() / 2));
    m_painter.setWorldTransform(page);
}

void PainterCanvas::rectangle(int left, int top, int right, int bottom)
{
    applyPen();
    if (m_state.brushSolid)
        m_painter.setBrush(qcolour(m_state.brushColour));
    else
        m_painter.setBrush(Qt::NoBrush);
    // This QRect constructor takes inclusive corners, hence the - 1: 0 to 100 gives width 100, and
    // Qt strokes the outline from 0 to 100.
    m_painter.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void PainterCanvas::fillRect(const QRect &rect, ColourValue colour)
{
    m_painter.fillRect(rect, qcolour(colour));
}

void PainterCanvas::textOut(int x, int y, const QString &text)
{
    const QFont font = pageFont(m_state.fontHeight, m_state.bold);
    m_painter.setFont(font);
    m_painter.setPen(qcolour(m_state.fontColour));
    const QFontMetricsF metrics(font);
    // drawText places the baseline, so the ascent is added to bring the cell's top to y.
    m_painter.drawText(QPointF(x, y + metrics.ascent()), text);
    // Uses the truncated width of textExtent, as RecordingCanvas does, so both canvases continue
    // at the same place.
    m_state.position = QPoint(x + textExtent(text).width(), y);
}

void PainterCanvas::drawImage(const QRect &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    m_painter.drawImage(QRectF(target), image);
}

// --- RecordingCanvas ----------------------------------------------------------------------

void RecordingCanvas::moveTo(int x, int y)
{
    CanvasCall call {CanvasCall::Kind::MoveTo, m_state, {QPoint(x, y)}, {}, {}, 0, {}, {}};
    calls.push_back(std::move(call));
    PageCanvas::moveTo(x, y);
}

void RecordingCanvas::lineTo(int x, int y)
{
    // Logged before the position changes, so the entry holds both ends of the line: state.position
    // and points[0].
    calls.push_back({CanvasCall::Kind::LineTo, m_state, {QPoint(x, y)}, {}, {}, 0, {}, {}});
    m_state.position = QPoint(x, y);
}

void RecordingCanvas::polylineTo(std::span<const QPoint> points)
{
    if (points.empty())
        return;
    calls.push_back({CanvasCall::Kind::PolylineTo,
                     m_state,
                     std::vector<QPoint>(points.begin(), points.end()),
                     {},
                     {},
                     0,
                     {},
                     {}});
    m_state.position = points.back();
}

void RecordingCanvas::drawLines(std::span<const QLine> lines)
{
    // An empty list is logged too, though PainterCanvas draws nothing for it.
    calls.push_back({CanvasCall::Kind::Lines,
                     m_state,
                     {},
                     std::vector<QLine>(lines.begin(), lines.end()),
                     {},
                     0,
                     {},
                     {}});
}

void RecordingCanvas::rectangle(int left, int top, int right, int bottom)
{
    calls.push_back({CanvasCall::Kind::Rectangle,
                     m_state,
                     {},
                     {},
                     QRect(left, top, right - left, bottom - top),
                     0,
                     {},
                     {}});
}

void RecordingCanvas::fillRect(const QRect &rect, ColourValue colour)
{
    calls.push_back({CanvasCall::Kind::FillRect, m_state, {}, {}, rect, colour, {}, {}});
}

void RecordingCanvas::textOut(int x, int y, const QString &text)
{
    // Measured with the real font, so the logged rect and the new position match those of a
    // painted page.
    const QSize extent = textExtent(text);
    calls.push_back(
        {CanvasCall::Kind::Text, m_state, {}, {}, QRect(QPoint(x, y), extent), 0, text, {}});
    m_state.position = QPoint(x + extent.width(), y);
}

void RecordingCanvas::drawImage(const QRect &target, const QImage &image)
{
    calls.push_back({CanvasCall::Kind::Image, m_state, {}, {}, target, 0, {}, image.size()});
}

std::vector<const CanvasCall *> RecordingCanvas::callsOf(CanvasCall::Kind kind) const
{
    // The pointers lead into calls; recording another call may move its storage and leave them
    // dangling.
    std::vector<const CanvasCall *> found;
    for (const CanvasCall &call : calls)
        if (call.kind == kind)
            found.push_back(&call);
    return found;
}

const CanvasCall *RecordingCanvas::findText(const QString &part) const
{
    // The match is case-sensitive, and the result is valid only until calls changes.
    for (const CanvasCall &call : calls)
        if (call.kind == CanvasCall::Kind::Text && call.text.contains(part))
            return &call;
    return nullptr;
}

std::vector<QLine> RecordingCanvas::allLines() const
{
    // Segments are copied, so they outlast later calls; lines drawn by lineTo or polylineTo are
    // not among them.
    std::vector<QLine> all;
    for (const CanvasCall &call : calls)
        if (call.kind == CanvasCall::Kind::Lines)
            all.insert(all.end(), call.lines.begin(), call.lines.end());
    return all;
}

} // namespace reports::render
