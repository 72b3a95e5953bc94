#include "acquisition/render/live_sweep.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/recording_append.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "shell/config_record.h"
#include "shell/screen_colours.h"
#include "store/exam_header.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int RowsAreaExtra = 50; // the rows view erases 50 pixels below its area
constexpr int RowLabelRoom = 40; // room for the lead labels right of the rows

// Rows of one column, both included.
struct RowSpan
{
    int top;
    int bottom;
};

// The pixels a step changed, as a few small rectangles for the repaint.
class Damage
{
public:
    void add(int x, int top, int bottom)
    {
        if (top > bottom)
            return;
        for (QRect &box : m_boxes) {
            if (x >= box.left() - 1 && x <= box.right() + 1 && top <= box.bottom() + Join
                && bottom >= box.top() - Join) {
                box |= QRect(x, top, 1, bottom - top + 1);
                return;
            }
        }
        m_boxes.push_back(QRect(x, top, 1, bottom - top + 1));
    }
    QRegion region() const
    {
        QRegion r;
        for (const QRect &box : m_boxes)
            r += box;
        return r;
    }

private:
    // Rows changed less than this far apart, in one column or the next, share a rectangle
    // (a wider or taller one copies more lines than the fewer rectangles save).
    static constexpr int Join = 8;
    std::vector<QRect> m_boxes;
};

// For each column of the sweep's surface, the rows that may differ from what the erase bar
// leaves there (background and grid): the rows the traces drew since the bar last passed.
// The bar then rewrites only those rows, with the same result as rewriting the whole column,
// and a step touches a few hundred lines of a large screen instead of several thousand. Any
// drawing on the surface by others (a layout, another view), another surface or another size
// makes every row of every column doubtful again: the surface's cache key changes with every
// write access.
class EraseMemory
{
public:
    void begin(const QImage &surface)
    {
        if (surface.cacheKey() == m_key && surface.size() == m_size)
            return;
        m_size = surface.size();
        m_rows.assign(std::size_t(m_size.width()), {RowSpan {0, m_size.height() - 1}});
    }
    void end(const QImage &surface) { m_key = surface.cacheKey(); }

    // The doubtful rows of column x (sorted, apart).
    const std::vector<RowSpan> &doubtful(int x) const { return m_rows[std::size_t(x)]; }
    // Rows top..bottom of column x were drawn by a trace.
    void drew(int x, int top, int bottom)
    {
        if (x < 0 || x >= m_size.width())
            return;
        top = std::max(top, 0);
        bottom = std::min(bottom, m_size.height() - 1);
        if (top > bottom)
            return;
        std::vector<RowSpan> &rows = m_rows[std::size_t(x)];
        auto it = rows.begin();
        while (it != rows.end() && it->bottom + 1 < top)
            ++it;
        RowSpan merged {top, bottom};
        auto last = it;
        while (last != rows.end() && last->top <= bottom + 1) {
            merged.top = std::min(merged.top, last->top);
            merged.bottom = std::max(merged.bottom, last->bottom);
            ++last;
        }
        it = rows.erase(it, last);
        rows.insert(it, merged);
    }
    // Rows top..bottom of column x are as the erase bar leaves them.
    void cleared(int x, int top, int bottom)
    {
        if (x < 0 || x >= m_size.width() || top > bottom)
            return;
        // The spans are sorted and apart: each keeps its place, and only one that holds the
        // whole range is cut in two (its lower part goes in after the loop).
        std::vector<RowSpan> &rows = m_rows[std::size_t(x)];
        std::size_t out = 0;
        std::size_t cutAt = 0;
        RowSpan lower {0, -1};
        for (const RowSpan r : rows) {
            if (r.bottom < top || r.top > bottom) {
                rows[out++] = r;
            } else if (r.top < top && r.bottom > bottom) {
                rows[out++] = {r.top, top - 1};
                lower = {bottom + 1, r.bottom};
                cutAt = out;
            } else if (r.top < top) {
                rows[out++] = {r.top, top - 1};
            } else if (r.bottom > bottom) {
                rows[out++] = {bottom + 1, r.bottom};
            }
        }
        rows.resize(out);
        if (lower.top <= lower.bottom)
            rows.insert(rows.begin() + std::ptrdiff_t(cutAt), lower);
    }

private:
    qint64 m_key = 0;
    QSize m_size;
    std::vector<std::vector<RowSpan>> m_rows;
};

EraseMemory &eraseMemory()
{
    static EraseMemory memory;
    return memory;
}

QString leadLabel(int lead)
{
    const char *label = ExamHeader.LeadLabels[lead];
    return platform::bytes::fromCp1252(std::string_view(label, strnlen(label, 4)));
}

double gridPitch(int screenClass, int e)
{
    switch (screenClass) {
    case 0:
        if (e % 15 == 0)
            return 1.6;
        if (e % 3 == 0)
            return 3.2;
        if (e % 3 == 1)
            return 16;
        return 0;
    case 1:
    case 2:
        if (e % 20 == 0)
            return 2.125;
        if (e % 4 == 0)
            return 4.25;
        if (e % 2 == 0)
            return 21.25;
        return 0;
    case 3:
    case 4: {
        const int m = e % 24;
        if (m == 0)
            return 2.56;
        if (m == 5 || m == 10 || m == 14 || m == 19)
            return 5.12;
        if (m == 2 || m == 7 || m == 12 || m == 17 || m == 22)
            return 25.6;
        return 0;
    }
    default:
        if (e % 30 == 0)
            return 3.2;
        if (e % 6 == 0)
            return 6.4;
        if (e % 3 == 0)
            return 32;
        return 0;
    }
}

ColourValue gridColour()
{
    return ScreenBackgroundColour == 0xFFFFFF ? 0xC0C0C0 : 0x808080;
}

} // namespace

QSize MinimumSweepSurfaceSize(int screenClass)
{
    const ScreenGeometry &g = ScreenGeometryFor(screenClass);
    const int cellsWidth = 3 * g.cellWidth + 2 * g.dividerWidth;
    const int cellsHeight = 4 * (g.cellHeight + g.titleHeight) + 1;
    return {std::max(cellsWidth, g.areaWidth + RowLabelRoom),
            std::max(cellsHeight, g.areaHeight + RowsAreaExtra)};
}

void PlaceSweepCells()
{
    const ScreenGeometry &g = ScreenGeometryFor(ScreenClass);
    for (int k = 0; k < LeadCount; ++k) {
        const int row = k / 3;
        const int col = k % 3;
        CellOriginX[k] = col * (g.cellWidth + g.dividerWidth);
        CellOriginY[k] = row * (g.cellHeight + g.titleHeight);
    }
}

void LayoutSweepSurface(QImage &surface)
{
    const ScreenGeometry &g = ScreenGeometryFor(ScreenClass);
    if (ConfigRecord.WindowType == 0) {
        CellHeight = g.cellHeight;
        CellWidth = g.cellWidth;
        PlaceSweepCells();
        for (int k = 0; k < LeadCount; ++k)
            acquisition::fillRect(surface, CellOriginX[k], CellOriginY[k], CellWidth, CellHeight,
                                  ScreenBackgroundColour);
        return;
    }
    CellHeight = g.areaHeight;
    CellWidth = g.areaWidth;
    surface.fill(acquisition::rgbFromColour(ScreenBackgroundColour));
    VisibleLeadCount = 0;
    for (int k = 0; k < LeadCount; ++k)
        if (leadVisible(k))
            ++VisibleLeadCount;
    if (ConfigRecord.WindowType != 1)
        return;
    const int spacing = CellHeight / (VisibleLeadCount + 1);
    QPainter painter(&surface);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(ScreenClass == 0 ? 11 : (ScreenClass >= 3 ? 14 : 12));
    font.setBold(ScreenClass >= 1);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int n = 0;
    for (int k = 0; k < LeadCount; ++k) {
        if (!leadVisible(k))
            continue;
        RowBaselineY[k] = spacing * (n + 1);
        painter.setPen(QColor(acquisition::rgbFromColour(LeadColourTable[k])));
        // The label's top at spacing x (n + 1) - 5.
        painter.drawText(CellWidth + 1, spacing * (n + 1) - 5 + metrics.ascent(), leadLabel(k));
        ++n;
    }
}

namespace {

// Each grid dot of column x of a cell (lead >= 0) or of the rows area (lead < 0).
template<typename Dot>
void forGridDots(int lead, int x, Dot dot)
{
    const double pitch = gridPitch(ScreenClass, x + 1);
    if (pitch == 0)
        return;
    const int ox = lead < 0 ? x : CellOriginX[lead] + x;
    const int oy = lead < 0 ? 0 : CellOriginY[lead];
    for (int k = 1;; ++k) {
        const int t = int(std::trunc(k * pitch + 0.5));
        dot(ox, oy + t - 1);
        if (t >= CellHeight)
            break;
    }
}

bool inRows(const std::vector<RowSpan> &rows, int y)
{
    for (const RowSpan &r : rows) {
        if (y < r.top)
            return false;
        if (y <= r.bottom)
            return true;
    }
    return false;
}

// The erase bar over column x from row y1 up to row y2 (left out), as a background segment
// draws it, then (grid) the grid dots of the cell's column cellX: only the doubtful rows are
// rewritten.
void eraseColumn(QImage &surface, Damage &damage, int x, int y1, int y2, bool grid, int lead,
                 int cellX)
{
    if (x < 0 || x >= surface.width())
        return;
    int top = y1;
    int bottom = y1;
    if (y2 > y1)
        bottom = y2 - 1;
    else if (y2 < y1)
        top = y2 + 1;
    top = std::max(top, 0);
    bottom = std::min(bottom, surface.height() - 1);
    EraseMemory &memory = eraseMemory();
    const std::vector<RowSpan> &rows = memory.doubtful(x);
    const QRgb background = acquisition::rgbFromColour(ScreenBackgroundColour);
    for (const RowSpan &r : rows) {
        const int from = std::max(r.top, top);
        const int to = std::min(r.bottom, bottom);
        if (from <= to) {
            acquisition::fillColumn(surface, x, from, to, background);
            damage.add(x, from, to);
        }
    }
    if (grid) {
        const QRgb rgb = acquisition::rgbFromColour(gridColour());
        forGridDots(lead, cellX, [&](int px, int py) {
            if (py < 0 || py >= surface.height() || !inRows(rows, py))
                return;
            acquisition::setTracePixel(surface, px, py, rgb);
            damage.add(px, py, py);
        });
    }
    memory.cleared(x, top, bottom);
}

// A trace segment of column x from row y1 to row y2 (both drawn, see DrawTraceSegment).
void drawTrace(QImage &surface, Damage &damage, int x, int y1, ColourValue colour, int y2)
{
    DrawTraceSegment(surface, x, y1, x, colour, y2);
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), surface.height() - 1);
    if (x < 0 || x >= surface.width() || top > bottom)
        return;
    damage.add(x, top, bottom);
    eraseMemory().drew(x, top, bottom);
}

} // namespace

void DrawGridColumn(QImage &surface, int lead, int x)
{
    const QRgb rgb = acquisition::rgbFromColour(gridColour());
    forGridDots(lead, x, [&](int px, int py) { acquisition::setTracePixel(surface, px, py, rgb); });
}

SweepOutcome SweepStep(QImage &surface)
{
    SweepOutcome out;
    const ScreenGeometry &geo = ScreenGeometryFor(ScreenClass);
    SamplesPerPixel = geo.samplesPerPixel;
    VerticalDivisor = geo.samplesPerPixel;
    GainFactor = GainFactorFor(Sensitivity);
    if (Zoom != 1 && Zoom != 2 && Zoom != 4)
        Zoom = 1;
    if (CellWidth <= 0 || CellHeight <= 0)
        return out; // not laid out yet
    const int gap = geo.eraseGap;
    const int spp = SamplesPerPixel;
    const int gain = GainFactor;
    const int type = ConfigRecord.WindowType;
    const bool grid = ConfigRecord.ScreenGrid != 0;
    const int write = WriteIndex.load();
    const int target = SweepTarget(DisplayIndex, write, spp, Zoom);
    out.consumed = target - DisplayIndex;

    eraseMemory().begin(surface);
    Damage damage;
    const int limit = 1020 / gain;
    const int rows = Zoom * 10;
    const int rowHeight = CellHeight / rows;
    while (DisplayIndex < target) {
        const int index = DisplayIndex;
        int columnSamples = type == 2 ? spp * Zoom : (SweepSpeed == 1 ? spp / 2 : spp);
        const int x = SweepColumn;
        if (type == 0) {
            const int ex = (x + gap) % CellWidth;
            for (int k = 0; k < LeadCount; ++k)
                eraseColumn(surface, damage, CellOriginX[k] + ex, CellOriginY[k],
                            CellOriginY[k] + CellHeight, grid, k, ex);
            for (int k = 0; k < LeadCount; ++k) {
                const ColumnSpan v = ringColumn(k, index, columnSamples, LeadBaseline[k], limit);
                int start = CellHeight / 2 - v.start * gain / spp;
                const int end = ContinueTrace(k, CellHeight / 2 - v.end * gain / spp, &start);
                drawTrace(surface, damage, CellOriginX[k] + x, CellOriginY[k] + start,
                          LeadColourTable[k], CellOriginY[k] + end);
            }
        } else if (type == 1) {
            const int ex = (x + gap) % CellWidth;
            eraseColumn(surface, damage, ex, 0, CellHeight + RowsAreaExtra, grid, -1, ex);
            for (int k = 0; k < LeadCount; ++k) {
                if (!leadVisible(k))
                    continue;
                const ColumnSpan v = ringColumn(k, index, columnSamples, LeadBaseline[k], limit);
                int start = RowBaselineY[k] - v.start * gain / spp;
                const int end = ContinueTrace(k, RowBaselineY[k] - v.end * gain / spp, &start);
                drawTrace(surface, damage, x, start, LeadColourTable[k], end);
            }
        } else {
            const int lead = DisplayedLead < LeadCount ? DisplayedLead : 0;
            int ex = 0;
            int row = 0;
            if (x < CellWidth - gap) {
                ex = x + gap;
                row = RecordingRow;
            } else {
                ex = x + gap - CellWidth;
                row = RecordingRow + 1 == rows ? 0 : RecordingRow + 1;
            }
            eraseColumn(surface, damage, ex, rowHeight * row, rowHeight * (row + 1), false, -1, ex);
            const ColumnSpan v = ringColumn(lead, index, columnSamples, 0, 960 / gain);
            const int mid = rowHeight * RecordingRow + CellHeight / (Zoom * 20);
            int start = std::min(mid - v.start * gain / (spp * Zoom), CellHeight - 1);
            int end = std::min(mid - v.end * gain / (spp * Zoom), CellHeight - 1);
            if (Zoom == 1)
                end = ContinueTrace(lead, end, &start);
            drawTrace(surface, damage, x, start, LeadColourTable[lead], end);
        }
        ++out.columns;
        if (++SweepColumn >= CellWidth) {
            SweepColumn = 0;
            if (type == 2) {
                RecordingRow = int16_t(RecordingRow + 1 >= rows ? 0 : RecordingRow + 1);
            } else {
                for (int k = 0; k < LeadCount; ++k)
                    ComputeLeadBaseline(k, DisplayIndex);
            }
        }
        const int next = DisplayIndex + columnSamples;
        if (next >= RingLength) {
            DisplayIndex = int16_t(next - RingLength);
            break;
        }
        DisplayIndex = int16_t(next);
    }
    out.dirty = damage.region();
    eraseMemory().end(surface);
    if (RecordingState != 0)
        AppendRecordingStep();
    out.heartRateChanged = UpdateHeartRate(out.consumed);
    return out;
}
