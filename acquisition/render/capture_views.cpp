/*
 * Draws the still pictures of a capture or a recording page into a QImage and turns clicks on the
 * page back into file offsets. The drawing routines for whole views first call PrepareStillView,
 * which sets the shared scale globals, then draw traces column by column, and add exclusive-or
 * overlays last. DrawMeasureCursor and UndoLastCursor do not set the scale: they use
 * SamplesPerPixel and CaptureTraceLeft as the last drawing left them. DrawSelectionBox and
 * SelectionOffsetForClick share one row and column geometry, so a change to one must be made in
 * the other.
 */
#include "acquisition/render/capture_views.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "acquisition/recording_folder.h"
#include "acquisition/render/live_sweep.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int CaptureRowsAreaExtra = 50; // the rows view clears 50 pixels below its area
constexpr int SelectionLeadBytes = 8640; // a click centres the box: 4320 samples before it

// The slot handed over is the one just after the view's first 3200 samples, wrapped at the ring's
// end.
void computeViewBaselines(int first)
{
    for (int k = 0; k < LeadCount; ++k)
        ComputeLeadBaseline(k, (first + 3200) % RingLength);
}

// At 50 mm/s a column takes half the samples, so the same stretch spreads over twice the width.
int samplesPerColumn(bool speed50)
{
    return speed50 ? SamplesPerPixel / 2 : SamplesPerPixel;
}

// Any value but 2 and 4 counts as 1, which keeps the divisions by zoom below from meeting a zero.
int safeZoom(int zoom)
{
    return zoom == 2 || zoom == 4 ? zoom : 1;
}

} // namespace

void RunMinMax(std::span<const int16_t> buffer, int count, int first, int16_t *max, int16_t *min)
{
    // A start outside the buffer gives 0 for both extremes; a count that runs past the end is cut
    // there.
    if (first < 0 || std::size_t(first) >= buffer.size()) {
        *max = *min = 0;
        return;
    }
    int16_t hi = buffer[std::size_t(first)];
    int16_t lo = hi;
    const std::size_t end
        = std::min(buffer.size(), std::size_t(first) + std::size_t(std::max(count, 1)));
    for (std::size_t i = std::size_t(first) + 1; i < end; ++i) {
        hi = std::max(hi, buffer[i]);
        lo = std::min(lo, buffer[i]);
    }
    *max = hi;
    *min = lo;
}

void PrepareStillView()
{
    const ScreenGeometry &g = ScreenGeometryFor(ScreenClass);
    SamplesPerPixel = g.samplesPerPixel;
    VerticalDivisor = g.samplesPerPixel;
    GainFactor = GainFactorFor(Sensitivity);
}

void DrawCaptureSeparate(QImage &surface, bool speed50, int first)
{
    PrepareStillView();
    // The remainder of a negative number is negative in C++, so RingLength is added and the
    // remainder taken again: -1 becomes RingLength - 1.
    first = ((first % RingLength) + RingLength) % RingLength;
    for (int k = 0; k < LeadCount; ++k)
        acquisition::fillRect(surface, CellOriginX[k], CellOriginY[k], CellWidth, CellHeight,
                              ScreenBackgroundColour);
    computeViewBaselines(first);
    const int spp = SamplesPerPixel;
    const int gain = GainFactor;
    const int count = samplesPerColumn(speed50);
    const int limit = 1020 / gain;
    const bool grid = ConfigRecord.ScreenGrid != 0;
    int p = first;
    for (int j = 0; j < CellWidth; ++j) {
        // The grid column goes in before the traces of the same column, which would otherwise be
        // painted over.
        if (grid)
            for (int k = 0; k < LeadCount; ++k)
                DrawGridColumn(surface, k, j);
        for (int k = 0; k < LeadCount; ++k) {
            const ColumnSpan v = ringColumn(k, p, count, LeadBaseline[k], limit);
            // Image rows count downwards, so a positive value is subtracted from the middle of the
            // cell.
            int start = CellHeight / 2 - v.start * gain / spp;
            // ContinueTrace gets start by pointer and may change it, so it has to run before the
            // segment is drawn.
            const int end = ContinueTrace(k, CellHeight / 2 - v.end * gain / spp, &start);
            DrawTraceSegment(surface, CellOriginX[k] + j, CellOriginY[k] + start,
                             CellOriginX[k] + j, LeadColourTable[k], CellOriginY[k] + end);
        }
        p += count;
        if (p >= RingLength)
            p -= RingLength;
    }
}

std::vector<CursorIntervalLabel> DrawCaptureSimultaneous(QImage &surface, bool speed50, int first)
{
    PrepareStillView();
    first = ((first % RingLength) + RingLength) % RingLength;
    // Set before the cursors are drawn, since DrawMeasureCursor places its lines from this left
    // edge.
    CaptureTraceLeft = CaptureTraceLeftFor(ScreenClass);
    const int columns = CaptureRowsColumns(ScreenClass);
    acquisition::fillRect(surface, 0, 0, CellWidth + 1, CellHeight + CaptureRowsAreaExtra,
                          ScreenBackgroundColour);
    computeViewBaselines(first);
    const int spp = SamplesPerPixel;
    const int gain = GainFactor;
    const int count = samplesPerColumn(speed50);
    const int limit = 1020 / gain;
    const bool grid = ConfigRecord.ScreenGrid != 0;
    int p = first;
    for (int j = 0; j < columns; ++j) {
        const int x = j + CaptureTraceLeft;
        // The rows view has one grid for all leads, so -1 stands in the place of a lead index.
        if (grid)
            DrawGridColumn(surface, -1, x);
        for (int k = 0; k < LeadCount; ++k) {
            if (!leadVisible(k))
                continue;
            const ColumnSpan v = ringColumn(k, p, count, LeadBaseline[k], limit);
            int start = RowBaselineY[k] - v.start * gain / spp;
            const int end = ContinueTrace(k, RowBaselineY[k] - v.end * gain / spp, &start);
            DrawTraceSegment(surface, x, start, x, LeadColourTable[k], end);
        }
        p += count;
        if (p >= RingLength)
            p -= RingLength;
    }
    // Cursors come after the finished traces: their lines invert the pixels beneath, and a second
    // pass gives the picture back only if nothing was painted in between.
    std::vector<CursorIntervalLabel> labels;
    for (int k = 1; k <= 6; ++k)
        if (auto label = DrawMeasureCursor(surface, k))
            labels.push_back(*label);
    return labels;
}

// Where the line falls depends on CaptureOffsetRows and CaptureSpeed50, not on the arguments of
// DrawCaptureSimultaneous, so both must describe the picture on the surface.
std::optional<CursorIntervalLabel> DrawMeasureCursor(QImage &surface, int k)
{
    if (k < 1 || k > 6)
        return std::nullopt;
    const int position = CursorPositions[k - 1];
    if (!CursorOnScreen(position, CaptureOffsetRows, CaptureSpeed50))
        return std::nullopt;
    // Cursors 3 and 4 both give pair 1, which indexes the colour and the interval.
    const int pair = (k - 1) / 2;
    const int x
        = CursorX(position, CaptureOffsetRows, CaptureSpeed50, SamplesPerPixel, CaptureTraceLeft);
    if (k % 2 == 1) {
        XorColumn(surface, x, 0, surface.height() - 1, CursorColours[pair]);
        return std::nullopt;
    }
    const int partner = CursorPositions[k - 2];
    // A second exclusive-or line at the partner's own position would erase the first, so one line
    // stands for both.
    if (position != partner)
        XorColumn(surface, x, 0, surface.height() - 1, CursorColours[pair]);
    // An interval needs both cursors of the pair (a stretch file may hold the second alone).
    if (partner < 0 || partner >= CursorNotPlacedFrom)
        return std::nullopt;
    CursorIntervalMs[pair] = CursorIntervalFor(partner, position);
    return CursorIntervalLabel {pair, x, CursorIntervalText(CursorIntervalMs[pair])};
}

// Erases by drawing the line again, so the offset, speed, scale and left edge must still be those
// it was drawn with.
int UndoLastCursor(QImage &surface)
{
    const int k = std::min<int>(CursorCount, 6);
    if (k <= 0)
        return -1;
    CursorCount = int16_t(k - 1);
    const int position = CursorPositions[k - 1];
    const int pair = (k - 1) / 2;
    if (CursorOnScreen(position, CaptureOffsetRows, CaptureSpeed50)) {
        const int x = CursorX(position, CaptureOffsetRows, CaptureSpeed50, SamplesPerPixel,
                              CaptureTraceLeft);
        // The same condition as in DrawMeasureCursor: a line that was left out there must not be
        // inverted here, or it would appear and the partner's would vanish.
        if (k % 2 == 1 || position != CursorPositions[k - 2])
            XorColumn(surface, x, 0, surface.height() - 1, CursorColours[pair]);
    }
    // Only now, because the column to erase was worked out from the old position.
    CursorPositions[k - 1] = CursorUndone;
    if (k == 6)
        CursorsEnabled = 1;
    return k % 2 == 0 ? pair : -1;
}

void DrawGuideLine(QImage &surface, int x)
{
    XorColumn(surface, x, 0, surface.height() - 1, GuideLineColour);
}

// Whole pixels only: a CellHeight of 605 at zoom 2 gives rows of 30 and leaves 5 pixels unused at
// the bottom.
int ReviewRowHeight(int zoom)
{
    return CellHeight / (safeZoom(zoom) * 10);
}

QString ReviewPageLabel(const ReviewView &view)
{
    const int zoom = safeZoom(view.zoom);
    if (zoom == 1)
        return QStringLiteral("%1").arg(view.page, 3);
    // Cut at the block's end: page 9 of 10 at zoom 2 is labelled "9-10", not "9-12".
    const int last = std::min(view.page + zoom * zoom - 1, view.blockPages);
    return QStringLiteral("%1-%2").arg(view.page).arg(last);
}

// Works in units of four samples (8 bytes) from the page's start. Example at zoom 1 with d =
// 30000: row 1, remainder 10160, q = 1270. Only 1210 of the 2480 units are left in that row, fewer
// than the 2160 the box needs, so it wraps and its second part covers 950 units of the next row.
// At 8 samples a column, x0 is 635 and x2 is 475.
SelectionLabel DrawSelectionBox(QImage &surface, const ReviewView &view)
{
    PrepareStillView();
    SelectionLabel label;
    const int zoom = safeZoom(view.zoom);
    const int rows = zoom * 10;
    const int h = ReviewRowHeight(zoom);
    const int unit = SamplesPerPixel * zoom;
    const int64_t d = int64_t(view.selectionOffset) - view.pageOffset;
    const int64_t rowBytes = int64_t(zoom) * ReviewRowBytes;
    if (d < 0 || unit <= 0 || d / rowBytes >= rows)
        return label;
    const int r = int(d / rowBytes);
    const int q = int((d % rowBytes) / 8); // a quarter-sample count
    const int quarters = zoom * ReviewRowSamples / 4; // zoom x 2480
    const int span = SelectionSamples / 4; // 2160
    const int x0 = 4 * q / unit;
    const int x1 = 4 * (q + span) / unit;
    const int top = h * r + 1;
    const int bottom = h * (r + 1) - 1;
    if (quarters - q > span - 1) {
        const QPoint box[]
            = {{x0, top}, {x1 - 1, top}, {x1 - 1, bottom - 1}, {x0, bottom - 1}, {x0, top}};
        XorPolyline(surface, box, SelectionBoxColour);
    } else {
        // Each part is left open on the side where the box goes on in the other row.
        const QPoint left[]
            = {{CellWidth, top}, {x0, top}, {x0, bottom - 1}, {CellWidth, bottom - 1}};
        XorPolyline(surface, left, SelectionBoxColour);
        // On the last row the rest of the box belongs to the next page group and is not drawn.
        if (r < rows - 1) {
            const int x2 = 4 * (q - quarters + span) / unit;
            const QPoint right[]
                = {{0, top + h}, {x2, top + h}, {x2, bottom + h - 1}, {0, bottom + h - 1}};
            XorPolyline(surface, right, SelectionBoxColour);
        }
    }
    label.visible = true;
    label.topLeft = QPoint(x0 + 2, h * r + 3);
    label.text = ClockText(ReviewSeconds(d, view.page));
    return label;
}

SelectionLabel DrawRecordingPage(QImage &surface, const ReviewView &view, ReviewReader read)
{
    surface.fill(acquisition::rgbFromColour(ScreenBackgroundColour));
    PrepareStillView();
    const int zoom = safeZoom(view.zoom);
    const int lead = view.lead >= 0 && view.lead < LeadCount ? view.lead : 0;

    const int spp = SamplesPerPixel;
    const int gain = GainFactor;
    const int unit = spp * zoom;
    const int rows = zoom * 10;
    const int h = ReviewRowHeight(zoom);
    const int rowSamples = zoom * ReviewRowSamples;
    // The same at every zoom, since the samples of a row and those of a column both grow with it:
    // at 10 samples a column, 9920 / 10 and 19840 / 20 are both 992.
    const int columns = ReviewRowSamples / spp;
    const int limit = 1600 / gain;
    const int mid = CellHeight / (zoom * 20);
    const ColourValue colour = LeadColourTable[lead];
    bool ended = false;
    for (int i = 0; i < rows && !ended; ++i) {
        std::vector<int16_t> row = read
            ? read(lead, int64_t(view.pageOffset) + int64_t(i) * 2 * rowSamples, rowSamples)
            : std::vector<int16_t>();
        // The column loop reads up to rowSamples values unchecked, so a short or absent read is
        // filled with zeros and shows as a flat line.
        row.resize(std::size_t(rowSamples), 0);
        int p = 0;
        for (int j = 0; j < columns; ++j) {
            const auto first = row.begin() + p;
            // Tested before the extremes are taken, so that marker values are never drawn as
            // signal. The column that holds one is left out, and ended stops the remaining rows
            // too.
            if (std::any_of(first, first + unit, [](int16_t v) {
                    return v == BlockEndMarkerFirst || v == BlockEndMarkerSecond;
                })) {
                ended = true;
                break;
            }
            int16_t max = 0;
            int16_t min = 0;
            RunMinMax(row, unit, p, &max, &min);
            // The sample just before the column lets JoinColumn close the gap between neighbours.
            // A row's first column uses its own first sample, so rows are not joined to each
            // other.
            const int prev = row[std::size_t(p == 0 ? 0 : p - 1)];
            const ColumnSpan v = JoinColumn(prev, max, min);
            // The clamp keeps the value times gain within 1600: a gain of 3 gives a limit of 533
            // and a product of 1599. Dividing by unit, which includes the zoom, shrinks the trace
            // along with the row height.
            int start = h * i + mid - std::clamp(v.start, -limit, limit) * gain / unit;
            int end = h * i + mid - std::clamp(v.end, -limit, limit) * gain / unit;
            // At zoom 2 and 4 the span from JoinColumn is drawn as it is.
            if (zoom == 1)
                end = ContinueTrace(lead, end, &start);
            DrawTraceSegment(surface, j, start, j, colour, end);
            p += unit;
            if (p >= rowSamples)
                p -= rowSamples;
        }
    }
    // The labels right of the traces. The last columns of a row reach under them: each label
    // is written on a band of the background from its left to the right edge, so that it
    // stays readable.
    {
        // The enclosing block ends this painter before DrawSelectionBox changes the same image.
        QPainter painter(&surface);
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPixelSize(ScreenClass >= 3 ? 15 : 12);
        painter.setFont(font);
        painter.setPen(ScreenBackgroundColour == 0xFFFFFF ? Qt::black : Qt::white);
        const QColor background = acquisition::rgbFromColour(ScreenBackgroundColour);
        const QFontMetrics metrics(font);
        const auto text = [&](int x, int y, const QString &s) {
            painter.fillRect(
                QRect(x - 2, y, std::max(metrics.horizontalAdvance(s) + 4, surface.width() - x + 2),
                      metrics.height()),
                background);
            // drawText takes the baseline, so the ascent is added to make y the top of the text.
            painter.drawText(x, y + metrics.ascent(), s);
        };
        text(CellWidth + 5, 10, QStringLiteral("Blc."));
        text(CellWidth + 12, 30, QStringLiteral("%1").arg(view.block + 1, 2));
        text(CellWidth + 5, 60, QStringLiteral("Pag."));
        const QString page = ReviewPageLabel(view);
        // A wide label such as "17-32" is moved left until it ends 2 pixels inside the surface.
        text(std::min(CellWidth + 5, surface.width() - metrics.horizontalAdvance(page) - 2), 80,
             page);
    }
    // Last, because the box inverts the finished picture and is erased by drawing it again.
    return DrawSelectionBox(surface, view);
}

int32_t SelectionOffsetForClick(const ReviewView &view, int x, int y)
{
    PrepareStillView();
    const int zoom = safeZoom(view.zoom);
    // At least 1, so that a very small cell height cannot cause a division by zero.
    const int h = std::max(1, ReviewRowHeight(zoom));
    const int r = std::clamp(y / h, 0, zoom * 10 - 1);
    x = std::clamp(x, 0, std::max(0, CellWidth - 1));
    // Example at zoom 1 with 8 samples a column, x = 500 in row 2: 8000 + 39680 - 8640 puts the
    // selection 39040 bytes after the page's start. A click at x = 100 in row 0 gives 1600 - 8640,
    // which is negative, so the page's start is taken.
    const int64_t offset = int64_t(x) * SamplesPerPixel * 2 * zoom
        + int64_t(zoom) * r * ReviewRowBytes + view.pageOffset - SelectionLeadBytes;
    return int32_t(std::max<int64_t>(offset, view.pageOffset));
}
