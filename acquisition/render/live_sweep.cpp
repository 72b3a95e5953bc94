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

// Pixel columns touched by one step, as merged runs of x.
class DirtyColumns
{
public:
    void add(int x)
    {
        for (auto &run : m_runs) {
            if (x >= run.first - 1 && x <= run.second + 1) {
                run.first = std::min(run.first, x);
                run.second = std::max(run.second, x);
                return;
            }
        }
        m_runs.push_back({x, x});
    }
    QRegion region(int top, int height) const
    {
        QRegion r;
        for (const auto &run : m_runs)
            r += QRect(run.first, top, run.second - run.first + 1, height);
        return r;
    }

private:
    std::vector<std::pair<int, int>> m_runs;
};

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

void DrawGridColumn(QImage &surface, int lead, int x)
{
    const double pitch = gridPitch(ScreenClass, x + 1);
    if (pitch == 0)
        return;
    const int ox = lead < 0 ? x : CellOriginX[lead] + x;
    const int oy = lead < 0 ? 0 : CellOriginY[lead];
    const QRgb rgb = acquisition::rgbFromColour(gridColour());
    for (int k = 1;; ++k) {
        const int t = int(std::trunc(k * pitch + 0.5));
        acquisition::setTracePixel(surface, ox, oy + t - 1, rgb);
        if (t >= CellHeight)
            break;
    }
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
    const ColourValue background = ScreenBackgroundColour;
    const int write = WriteIndex.load();
    const int target = SweepTarget(DisplayIndex, write, spp, Zoom);
    out.consumed = target - DisplayIndex;

    DirtyColumns dirty;
    const int limit = 1020 / gain;
    const int rows = Zoom * 10;
    const int rowHeight = CellHeight / rows;
    while (DisplayIndex < target) {
        const int index = DisplayIndex;
        int columnSamples = type == 2 ? spp * Zoom : (SweepSpeed == 1 ? spp / 2 : spp);
        const int x = SweepColumn;
        if (type == 0) {
            const int ex = (x + gap) % CellWidth;
            for (int k = 0; k < LeadCount; ++k) {
                DrawTraceSegment(surface, CellOriginX[k] + ex, CellOriginY[k], CellOriginX[k] + ex,
                                 background, CellOriginY[k] + CellHeight);
                if (grid)
                    DrawGridColumn(surface, k, ex);
            }
            for (int k = 0; k < LeadCount; ++k) {
                const ColumnSpan v = ringColumn(k, index, columnSamples, LeadBaseline[k], limit);
                int start = CellHeight / 2 - v.start * gain / spp;
                const int end = ContinueTrace(k, CellHeight / 2 - v.end * gain / spp, &start);
                DrawTraceSegment(surface, CellOriginX[k] + x, CellOriginY[k] + start,
                                 CellOriginX[k] + x, LeadColourTable[k], CellOriginY[k] + end);
            }
            for (int c = 0; c < 3; ++c) {
                dirty.add(CellOriginX[c] + ex);
                dirty.add(CellOriginX[c] + x);
            }
        } else if (type == 1) {
            const int ex = (x + gap) % CellWidth;
            DrawTraceSegment(surface, ex, 0, ex, background, CellHeight + RowsAreaExtra);
            if (grid)
                DrawGridColumn(surface, -1, ex);
            for (int k = 0; k < LeadCount; ++k) {
                if (!leadVisible(k))
                    continue;
                const ColumnSpan v = ringColumn(k, index, columnSamples, LeadBaseline[k], limit);
                int start = RowBaselineY[k] - v.start * gain / spp;
                const int end = ContinueTrace(k, RowBaselineY[k] - v.end * gain / spp, &start);
                DrawTraceSegment(surface, x, start, x, LeadColourTable[k], end);
            }
            dirty.add(ex);
            dirty.add(x);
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
            DrawTraceSegment(surface, ex, rowHeight * row, ex, background, rowHeight * (row + 1));
            const ColumnSpan v = ringColumn(lead, index, columnSamples, 0, 960 / gain);
            const int mid = rowHeight * RecordingRow + CellHeight / (Zoom * 20);
            int start = std::min(mid - v.start * gain / (spp * Zoom), CellHeight - 1);
            int end = std::min(mid - v.end * gain / (spp * Zoom), CellHeight - 1);
            if (Zoom == 1)
                end = ContinueTrace(lead, end, &start);
            DrawTraceSegment(surface, x, start, x, LeadColourTable[lead], end);
            dirty.add(ex);
            dirty.add(x);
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
    if (out.columns > 0) {
        const int height = type == 0 ? 4 * (CellHeight + geo.titleHeight)
                                     : (type == 1 ? CellHeight + RowsAreaExtra : CellHeight);
        out.dirty = dirty.region(0, height);
    }
    if (RecordingState != 0)
        AppendRecordingStep();
    out.heartRateChanged = UpdateHeartRate(out.consumed);
    return out;
}
