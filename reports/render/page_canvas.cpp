#include "reports/render/page_canvas.h"

#include "acquisition/render/pixel_canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace reports::render {

namespace {

QFont baseFont(int pixelSize, bool bold)
{
    QFont font(QString::fromLatin1(PageTypeface));
    font.setStyleHint(QFont::SansSerif);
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
    return r > 0.1 ? r : 1.0;
}

QColor qcolour(ColourValue bgr)
{
    return QColor::fromRgb(acquisition::rgbFromColour(bgr));
}

} // namespace

QFont pageFont(int cellHeight, bool bold)
{
    return baseFont(int(std::lround(cellHeight / cellPerPixel(bold))), bold);
}

QSize pageTextExtent(const QString &text, int cellHeight, bool bold)
{
    const QFontMetricsF metrics(pageFont(cellHeight, bold));
    return QSize(int(metrics.horizontalAdvance(text)), cellHeight);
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
{
    m_painter.setWorldTransform(QTransform::fromScale(scaleX, scaleY));
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void PainterCanvas::applyPen()
{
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
    m_points.push_back(m_state.position);
    m_points.insert(m_points.end(), points.begin(), points.end());
    m_painter.drawPolyline(m_points.data(), int(m_points.size()));
    m_state.position = points.back();
}

void PainterCanvas::drawLines(std::span<const QLine> lines)
{
    if (lines.empty())
        return;
    applyPen();
    m_painter.drawLines(lines.data(), int(lines.size()));
}

void PainterCanvas::rectangle(int left, int top, int right, int bottom)
{
    applyPen();
    if (m_state.brushSolid)
        m_painter.setBrush(qcolour(m_state.brushColour));
    else
        m_painter.setBrush(Qt::NoBrush);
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
    m_painter.drawText(QPointF(x, y + metrics.ascent()), text);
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
    std::vector<const CanvasCall *> found;
    for (const CanvasCall &call : calls)
        if (call.kind == kind)
            found.push_back(&call);
    return found;
}

const CanvasCall *RecordingCanvas::findText(const QString &part) const
{
    for (const CanvasCall &call : calls)
        if (call.kind == CanvasCall::Kind::Text && call.text.contains(part))
            return &call;
    return nullptr;
}

std::vector<QLine> RecordingCanvas::allLines() const
{
    std::vector<QLine> all;
    for (const CanvasCall &call : calls)
        if (call.kind == CanvasCall::Kind::Lines)
            all.insert(all.end(), call.lines.begin(), call.lines.end());
    return all;
}

} // namespace reports::render
