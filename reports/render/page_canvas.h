#pragma once

#include "shell/screen_colours.h"

#include <QFont>
#include <QImage>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <span>
#include <vector>

class QPainter;

// The page canvas: what every page routine draws on, in page units (0.01 mm, y downward from
// the paper's top-left corner; reports/page_layout.h). Two canvases:
//   PainterCanvas   - over a QPainter already begun on a printer, a PDF or an image;
//   RecordingCanvas - logs every call with the state it was made in (tests).
// The canvas keeps its state between routines the way the printer's canvas does: font height,
// bold, font colour, pen (colour, width), brush and the current position stay as the last
// routine left them ("the header leaves the font bold"). Colours are 0x00BBGGRR.
//
// Text: the typeface is "ARIAL" (Liberation Sans); a font height is the height of the text's
// cell (ascent + descent), and textOut places the cell's top-left corner at (x, y).
// Pens: width in page units; a width that would be thinner than one device pixel draws one
// device pixel. On a printer (paper or PDF) the painter canvas sends each polyline without the
// points that lie within 0.02 mm of the line it draws (a fifth of a trace's pen), and draws
// lines and polylines from a local origin, so the printer's data stay short; images get every
// point.
// User-interface thread.

namespace reports::render {

/// Family the printed pages use for "ARIAL".
inline constexpr const char *PageTypeface = "Liberation Sans";

/// The state a canvas carries between calls.
struct CanvasState
{
    int fontHeight = 430; // cell height, page units
    bool bold = false;
    ColourValue fontColour = 0;
    ColourValue penColour = 0;
    int penWidth = 1; // page units
    ColourValue brushColour = 0xFFFFFF;
    bool brushSolid = true; // false: shapes are not filled
    QPoint position; // current position (moveTo, lineTo, polylineTo, the end of textOut)
};

/// Drops from points the points that the polyline through the others passes within tolerance
/// of (page units), keeping the first and the last point and the order; returns the number kept
/// (the kept points are at the front). Every dropped point lies within tolerance of the segment
/// between the kept points around it, so a stroke of the kept points covers what the full
/// polyline's stroke covers to within tolerance.
std::size_t thinPolyline(std::span<QPoint> points, double tolerance);

/// The printed font for a cell height in page units (pixel size in page units).
QFont pageFont(int cellHeight, bool bold);

/// Width and height of text in page units in that font (the width truncated).
QSize pageTextExtent(const QString &text, int cellHeight, bool bold);

class PageCanvas
{
public:
    virtual ~PageCanvas();

    const CanvasState &state() const { return m_state; }
    /// Takes over a state (a new page of the same printer canvas).
    void setState(const CanvasState &state) { m_state = state; }

    void setFontHeight(int height) { m_state.fontHeight = height; }
    int fontHeight() const { return m_state.fontHeight; }
    void setBold(bool bold) { m_state.bold = bold; }
    bool bold() const { return m_state.bold; }
    void setFontColour(ColourValue colour) { m_state.fontColour = colour; }
    ColourValue fontColour() const { return m_state.fontColour; }

    /// A solid pen in copy mode.
    void setPen(ColourValue colour, int width)
    {
        m_state.penColour = colour;
        m_state.penWidth = width;
    }
    void setPenColour(ColourValue colour) { m_state.penColour = colour; }
    void setPenWidth(int width) { m_state.penWidth = width; }
    ColourValue penColour() const { return m_state.penColour; }
    int penWidth() const { return m_state.penWidth; }

    /// A solid brush; setBrushClear() leaves shapes unfilled.
    void setBrush(ColourValue colour)
    {
        m_state.brushColour = colour;
        m_state.brushSolid = true;
    }
    void setBrushClear() { m_state.brushSolid = false; }

    QPoint position() const { return m_state.position; }
    virtual void moveTo(int x, int y);
    /// A line from the current position to (x, y), which becomes the current position.
    virtual void lineTo(int x, int y) = 0;
    /// Connected lines from the current position through points; the last is the new position.
    virtual void polylineTo(std::span<const QPoint> points) = 0;
    /// Separate straight segments with the current pen (grid dots); the position stays.
    virtual void drawLines(std::span<const QLine> lines) = 0;
    /// A rectangle from (left, top) to (right, bottom): filled with the brush, framed with the pen.
    virtual void rectangle(int left, int top, int right, int bottom) = 0;
    /// Fills rect with colour (no frame; the brush stays).
    virtual void fillRect(const QRect &rect, ColourValue colour) = 0;
    /// Text with its cell's top-left corner at (x, y), in the current font and font colour. The
    /// current position becomes the text's end, (x + its width, y), as on the printer's canvas
    /// (what follows on the same line starts there).
    virtual void textOut(int x, int y, const QString &text) = 0;
    /// Width and height of text in the current font, page units.
    QSize textExtent(const QString &text) const
    {
        return pageTextExtent(text, m_state.fontHeight, m_state.bold);
    }
    /// image stretched over target (page units).
    virtual void drawImage(const QRect &target, const QImage &image) = 0;

    /// The painter in page units for callers that lay out their own content (rich text); null
    /// on a canvas that only records.
    virtual QPainter *painter() { return nullptr; }

protected:
    CanvasState m_state;
};

/// A canvas over a QPainter that is active on its device. scaleX, scaleY: device pixels per page
/// unit (a printer at its resolution: dpi / 2540; an image that holds the whole page:
/// width / 21000). The painter's transform is replaced; nothing is antialiased but text.
class PainterCanvas : public PageCanvas
{
public:
    PainterCanvas(QPainter &painter, double scaleX, double scaleY);

    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void polylineTo(std::span<const QPoint> points) override;
    void drawLines(std::span<const QLine> lines) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void fillRect(const QRect &rect, ColourValue colour) override;
    void textOut(int x, int y, const QString &text) override;
    void drawImage(const QRect &target, const QImage &image) override;
    QPainter *painter() override { return &m_painter; }

private:
    void applyPen();
    // Draws lines (pairs of points) or a polyline from points[0] as origin; points are changed.
    void drawFromOrigin(std::span<QPoint> points, bool polyline);

    QPainter &m_painter;
    double m_minWidth; // one device pixel in page units
    bool m_printer; // paper or PDF: polylines thinned, drawn from a local origin
    std::vector<QPoint> m_points;
};

/// One call made on a RecordingCanvas.
struct CanvasCall
{
    enum class Kind { MoveTo, LineTo, PolylineTo, Lines, Rectangle, FillRect, Text, Image };
    Kind kind = Kind::MoveTo;
    CanvasState state; // the state when the call was made (before a move)
    std::vector<QPoint> points; // MoveTo, LineTo: one; PolylineTo: the points
    std::vector<QLine> lines; // Lines
    QRect rect; // Rectangle (left, top, right - left, bottom - top), FillRect, Image target
    ColourValue colour = 0; // FillRect
    QString text; // Text (at rect.topLeft())
    QSize imageSize; // Image
};

/// A canvas that draws nothing and logs every call, for tests.
class RecordingCanvas : public PageCanvas
{
public:
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void polylineTo(std::span<const QPoint> points) override;
    void drawLines(std::span<const QLine> lines) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void fillRect(const QRect &rect, ColourValue colour) override;
    void textOut(int x, int y, const QString &text) override;
    void drawImage(const QRect &target, const QImage &image) override;

    std::vector<CanvasCall> calls;

    /// The calls of one kind, in order.
    std::vector<const CanvasCall *> callsOf(CanvasCall::Kind kind) const;
    /// The first Text call whose text contains part; null when none.
    const CanvasCall *findText(const QString &part) const;
    /// All segments of all Lines calls.
    std::vector<QLine> allLines() const;
};

} // namespace reports::render
