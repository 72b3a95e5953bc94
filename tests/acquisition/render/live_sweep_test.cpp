#include "acquisition/render/live_sweep.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "shell/config_record.h"
#include "shell/screen_colours.h"
#include "store/exam_header.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

using acquisition::rgbFromColour;

namespace {

constexpr ColourValue Junk = 0x123456;

class SweepTest : public ::testing::Test
{
protected:
    QImage surface;

    void SetUp() override
    {
        ConfigRecord.ScreenGrid = 0;
        ConfigRecord.Background = 1; // black
        ApplyScreenColours();
        std::memset(ExamHeader.LeadHidden, 0, sizeof ExamHeader.LeadHidden);
        const char *labels[12]
            = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
        for (int k = 0; k < LeadCount; ++k)
            std::strcpy(ExamHeader.LeadLabels[k], labels[k]);
        for (auto &channel : SampleRing)
            std::fill(std::begin(channel), std::end(channel), int16_t(0));
        WriteIndex = 0;
        DisplayIndex = 0;
        SweepColumn = 0;
        RecordingRow = 0;
        Sensitivity = 1;
        SweepSpeed = 0;
        Zoom = 1;
        DisplayedLead = 1;
        RecordingState = 0;
        IntervalReady = 0;
        SamplesSinceInterval = 0;
        m_instant = 0;
        std::fill(std::begin(LeadBaseline), std::end(LeadBaseline), int16_t(0));
        std::fill(std::begin(TraceLastY), std::end(TraceLastY), int16_t(0));
        std::fill(std::begin(TraceDirection), std::end(TraceDirection), int16_t(1));
    }

    void layout(int screenClass, int type)
    {
        ScreenClass = screenClass;
        ConfigRecord.WindowType = uint8_t(type);
        const QSize size = MinimumSweepSurfaceSize(screenClass) + QSize(0, 10);
        surface = acquisition::makeTraceSurface(size.width(), size.height(), Junk);
        LayoutSweepSurface(surface);
    }

    // The ring gets samples from f(lead, n) for the next count instants; steps of perStep.
    void feed(int count, const std::function<int16_t(int lead, int n)> &f, int perStep = 4)
    {
        for (int done = 0; done < count;) {
            const int n = std::min(perStep, count - done);
            for (int i = 0; i < n; ++i) {
                const int slot = WriteIndex;
                for (int lead = 0; lead < LeadCount; ++lead)
                    SampleRing[lead][slot] = f(lead, m_instant);
                ++m_instant;
                WriteIndex = int16_t(slot + 1 == RingLength ? 0 : slot + 1);
            }
            done += n;
            if (beforeStep)
                beforeStep();
            m_lastOutcome = SweepStep(surface);
        }
    }

    // Rows of column x between y0 and y1 (both included) of the given colour.
    std::vector<int> rowsOf(int x, int y0, int y1, ColourValue colour) const
    {
        std::vector<int> rows;
        const QRgb rgb = rgbFromColour(colour);
        for (int y = std::max(y0, 0); y <= std::min(y1, surface.height() - 1); ++y)
            if (surface.pixel(x, y) == rgb)
                rows.push_back(y);
        return rows;
    }

    SweepOutcome m_lastOutcome;
    int m_instant = 0;
    std::function<void()> beforeStep; // runs before each step of feed
};

} // namespace

TEST_F(SweepTest, CellOriginsPerClass)
{
    // Column 1 and 2 x, row 1 and 3 y.
    const int expected[6][4] = {{218, 436, 138, 414}, {282, 564, 170, 510}, {282, 564, 180, 540},
                                {340, 680, 225, 675}, {340, 680, 206, 618}, {420, 840, 276, 828}};
    for (int c = 0; c < 6; ++c) {
        SetUp();
        layout(c, 0);
        const ScreenGeometry &g = ScreenGeometryFor(c);
        EXPECT_EQ(CellWidth, g.cellWidth);
        EXPECT_EQ(CellHeight, g.cellHeight);
        for (int k = 0; k < LeadCount; ++k) {
            EXPECT_EQ(CellOriginX[k], (k % 3) == 0 ? 0 : expected[c][(k % 3) - 1]) << c << " " << k;
            EXPECT_EQ(CellOriginY[k],
                      (k / 3) == 0       ? 0
                          : (k / 3) == 1 ? expected[c][2]
                          : (k / 3) == 3 ? expected[c][3]
                                         : 2 * expected[c][2])
                << c << " " << k;
        }
        // Each cell is cleared to the background, the gaps between them are not.
        EXPECT_EQ(surface.pixel(CellOriginX[4], CellOriginY[4]),
                  rgbFromColour(ScreenBackgroundColour));
        EXPECT_EQ(surface.pixel(CellOriginX[4] - 1, CellOriginY[4]), rgbFromColour(Junk));
        EXPECT_EQ(surface.pixel(CellOriginX[4], CellOriginY[4] - 1), rgbFromColour(Junk));

        // A flat lead draws in its own cell, one pixel per column at its level (after the first
        // column, which joins the zero before it).
        feed(4 * g.samplesPerPixel, [](int lead, int) { return int16_t(10 * (lead + 1)); });
        for (int k = 0; k < LeadCount; ++k) {
            const int y = CellOriginY[k] + CellHeight / 2 - 10 * (k + 1) * 2 / g.samplesPerPixel;
            for (int x = 1; x < 4; ++x) {
                EXPECT_EQ(rowsOf(CellOriginX[k] + x, CellOriginY[k], CellOriginY[k] + CellHeight,
                                 LeadColourTable[k]),
                          std::vector<int> {y})
                    << "class " << c << " lead " << k << " column " << x;
            }
        }
    }
}

TEST_F(SweepTest, OneMillivoltIsTenMillimetresAndOneSecondIs25)
{
    const double verticalPxPerMm[6] = {3.2, 12.8 / 3, 12.8 / 3, 5.12, 5.12, 6.4};
    const double horizontalPxPerMm[6] = {3, 4, 4, 4.8, 4.8, 6};
    for (int c = 0; c < 6; ++c) {
        for (int sensitivity : {0, 1}) {
            SetUp();
            Sensitivity = uint8_t(sensitivity);
            layout(c, 0);
            const int spp = ScreenGeometryFor(c).samplesPerPixel;
            // 1 mV (256 counts) for 10 columns, then 0: the two flat levels lie 1 mV apart
            // and the falling column joins them.
            feed(20 * spp, [spp](int, int n) { return int16_t(n < 10 * spp ? 256 : 0); });
            const int top = CellOriginY[1];
            const int bottom = top + CellHeight;
            const auto high = rowsOf(CellOriginX[1] + 5, top, bottom, LeadColourTable[1]);
            const auto edge = rowsOf(CellOriginX[1] + 10, top, bottom, LeadColourTable[1]);
            const auto zero = rowsOf(CellOriginX[1] + 15, top, bottom, LeadColourTable[1]);
            ASSERT_EQ(zero, std::vector<int> {top + CellHeight / 2});
            ASSERT_EQ(high.size(), 1u);
            ASSERT_FALSE(edge.empty());
            EXPECT_EQ(edge.front(), high[0]);
            EXPECT_EQ(edge.back(), zero[0]);
            const int gain = sensitivity == 0 ? 1 : 2;
            const int height = zero[0] - high[0];
            EXPECT_EQ(height, 256 * gain / spp) << c;
            const double mm = height / verticalPxPerMm[c];
            EXPECT_NEAR(mm, sensitivity == 0 ? 5.0 : 10.0, 0.2) << "class " << c;
        }
        // One second is 25 mm at 25 mm/s, 50 mm at 50 mm/s.
        for (int speed : {0, 1}) {
            SetUp();
            SweepSpeed = int16_t(speed);
            layout(c, 0);
            feed(SampleRate, [](int, int) { return int16_t(0); });
            const double mm = SweepColumn / horizontalPxPerMm[c];
            EXPECT_NEAR(mm, speed ? 50.0 : 25.0, 0.01) << "class " << c << " speed " << speed;
        }
    }
}

TEST_F(SweepTest, EraseColumnAheadOfThePenLeavesItsEndPixel)
{
    for (int type = 0; type < 3; ++type) {
        SetUp();
        layout(2, type);
        surface.fill(rgbFromColour(Junk));
        const int gap = ScreenGeometryFor(2).eraseGap;
        const int spp = ScreenGeometryFor(2).samplesPerPixel;
        SweepColumn = int16_t(CellWidth - 5); // the erase bar wraps to column 7
        feed(spp, [](int, int) { return int16_t(0); });
        ASSERT_EQ(SweepColumn, CellWidth - 4);
        const int ex = (CellWidth - 5 + gap) % CellWidth;
        const QRgb bg = rgbFromColour(ScreenBackgroundColour);
        if (type == 0) {
            for (int k = 0; k < LeadCount; ++k) {
                for (int y = 0; y < CellHeight; ++y)
                    ASSERT_EQ(surface.pixel(CellOriginX[k] + ex, CellOriginY[k] + y), bg) << k;
                EXPECT_EQ(surface.pixel(CellOriginX[k] + ex, CellOriginY[k] + CellHeight),
                          rgbFromColour(Junk));
                EXPECT_EQ(surface.pixel(CellOriginX[k] + ex + 1, CellOriginY[k] + 5),
                          rgbFromColour(Junk));
            }
        } else if (type == 1) {
            for (int y = 0; y < CellHeight + 50; ++y)
                ASSERT_EQ(surface.pixel(ex, y), bg) << y;
            EXPECT_EQ(surface.pixel(ex, CellHeight + 50), rgbFromColour(Junk));
        } else {
            // One lead in rows: the column ahead lies in the next row.
            const int h = CellHeight / 10;
            for (int y = h; y < 2 * h; ++y)
                ASSERT_EQ(surface.pixel(ex, y), bg) << y;
            EXPECT_EQ(surface.pixel(ex, 2 * h), rgbFromColour(Junk));
            EXPECT_EQ(surface.pixel(ex, h - 1), rgbFromColour(Junk));
        }
    }
}

TEST_F(SweepTest, GridDotPositions)
{
    struct Case
    {
        int screenClass;
        int x; // pixel column, e = x + 1
        std::vector<int> first; // first dot rows below the cell's top
        int count;
    } cases[] = {
        {5, 29, {2, 5, 9, 12, 15, 18, 21, 25}, 80}, // e mod 30 = 0: 0.5 mm
        {5, 5, {5, 12, 18, 25}, 40}, // e mod 6 = 0: 1 mm
        {5, 2, {31, 63, 95}, 8}, // e mod 3 = 0: 5 mm
        {5, 0, {}, 0},
        {5, 3, {}, 0},
        {0, 14, {1, 2, 4, 5, 7}, 80}, // 128 / 1.6
        {0, 2, {2, 5, 9}, 40},
        {0, 0, {15, 31}, 8}, // e mod 3 = 1: 16
        {0, 1, {}, 0},
        {1, 19, {1, 3, 5, 8, 10}, 76}, // 2.125 x 4 = 8.5 + 0.5 is exactly 9; the last below
        {1, 3, {3, 8}, 38},
        {1, 1, {20, 42}, 8}, // the last at 169, in the title's gap
        {3, 23, {2, 4, 7, 9}, 80},
        {3, 4, {4, 9}, 40},
        {3, 1, {25, 50}, 8},
        {3, 10, {}, 0},
    };
    for (const Case &c : cases) {
        for (ColourValue background : {0x000000u, 0xFFFFFFu}) {
            SetUp();
            ConfigRecord.Background = background == 0 ? 1 : 2;
            ApplyScreenColours();
            layout(c.screenClass, 0);
            DrawGridColumn(surface, 4, c.x);
            const ColourValue dot = background == 0xFFFFFF ? 0xC0C0C0 : 0x808080;
            std::vector<int> rows;
            // The last dot may fall a little below the cell, in the gap of its title.
            const int titleGap = ScreenGeometryFor(c.screenClass).titleHeight;
            for (int y : rowsOf(CellOriginX[4] + c.x, CellOriginY[4],
                                CellOriginY[4] + CellHeight + titleGap - 1, dot))
                rows.push_back(y - CellOriginY[4]);
            EXPECT_EQ(int(rows.size()), c.count) << "class " << c.screenClass << " x " << c.x;
            for (std::size_t i = 0; i < c.first.size() && i < rows.size(); ++i)
                EXPECT_EQ(rows[i], c.first[i]) << "class " << c.screenClass << " x " << c.x;
            if (!rows.empty()) {
                EXPECT_GE(rows.back(), CellHeight - 1);
            }
        }
    }
    // The whole area of the rows view (lead -1) counts from the top-left corner.
    SetUp();
    layout(5, 1);
    DrawGridColumn(surface, -1, 2);
    const auto rows = rowsOf(2, 0, CellHeight + 40, 0x808080);
    ASSERT_EQ(rows.size(), 35u); // 1120 / 32
    EXPECT_EQ(rows.front(), 31);
    EXPECT_EQ(rows.back(), 1119);
}

TEST_F(SweepTest, SimultaneousRowSpacing)
{
    layout(5, 1);
    EXPECT_EQ(VisibleLeadCount, 12);
    for (int k = 0; k < LeadCount; ++k)
        EXPECT_EQ(RowBaselineY[k], 86 * (k + 1)) << k; // 1120 / 13
    for (int k = 6; k < LeadCount; ++k)
        ExamHeader.LeadHidden[k] = 55;
    layout(5, 1);
    EXPECT_EQ(VisibleLeadCount, 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(RowBaselineY[k], 160 * (k + 1)) << k; // 1120 / 7
    // The labels stand right of the rows in their lead's colour.
    for (int k = 0; k < 6; ++k) {
        bool found = false;
        for (int y = RowBaselineY[k] - 5; y < RowBaselineY[k] + 12 && !found; ++y)
            for (int x = CellWidth + 1; x < surface.width() && !found; ++x)
                found = surface.pixel(x, y) == rgbFromColour(LeadColourTable[k]);
        EXPECT_TRUE(found) << k;
    }
    // A flat signal draws each visible lead on its row and the hidden ones nowhere.
    feed(80, [](int, int) { return int16_t(0); });
    for (int x = 0; x < 8; ++x) {
        for (int k = 0; k < 6; ++k) {
            const auto rows
                = rowsOf(x, RowBaselineY[k] - 40, RowBaselineY[k] + 40, LeadColourTable[k]);
            EXPECT_EQ(rows, std::vector<int> {RowBaselineY[k]}) << x << " " << k;
        }
    }
}

// Steep waves, spikes and clamped peaks: in every window type and class, at both speeds, each
// column is one unbroken vertical run that touches the run of the column before it, and every
// pixel that changed lies in the step's dirty region.
TEST_F(SweepTest, TracesStayContinuousAcrossColumns)
{
    auto wave = [](int, int n) {
        const double t = n / 1200.0;
        double v = 300 * std::sin(2 * M_PI * 7 * t) + 120 * std::sin(2 * M_PI * 31 * t);
        if (n % 600 < 12)
            v += (n % 600) * 150; // a fast spike beyond the clamp
        if (n % 977 == 0)
            v -= 2000;
        return int16_t(v);
    };
    for (int type = 0; type < 3; ++type) {
        for (int c = 0; c < 6; ++c) {
            for (int speed = 0; speed < 2; ++speed) {
                SetUp();
                SweepSpeed = int16_t(speed);
                // Lead 4 (a cell of the second row) in the cells, lead 1 alone otherwise; the
                // clamps let a peak leave its cell or row, so the whole height is searched.
                const int lead = type == 0 ? 4 : 1;
                for (int k = 0; k < LeadCount; ++k)
                    ExamHeader.LeadHidden[k] = k == lead ? 0 : 55;
                DisplayedLead = uint8_t(lead);
                layout(c, type);
                RecordingRow = 1;
                const int spp = ScreenGeometryFor(c).samplesPerPixel;
                const int columns = std::min(CellWidth - 20, 300);
                const int perColumn = type == 2 ? spp : (speed ? spp / 2 : spp);
                // Step by step; in two classes the changed pixels are checked against the
                // step's dirty region for the first steps.
                const bool checkDirty = speed == 0 && (c == 0 || c == 5);
                int fed = 0;
                for (int step = 0; fed < columns * perColumn; ++step) {
                    const QImage before = checkDirty && step < 40 ? surface.copy() : QImage();
                    feed(5, wave, 5);
                    fed += 5;
                    if (before.isNull())
                        continue;
                    const QRegion dirty = m_lastOutcome.dirty;
                    for (int y = 0; y < surface.height(); ++y) {
                        if (std::memcmp(before.constScanLine(y), surface.constScanLine(y),
                                        std::size_t(surface.bytesPerLine()))
                            == 0)
                            continue;
                        for (int x = 0; x < surface.width(); ++x) {
                            if (surface.pixel(x, y) != before.pixel(x, y)) {
                                ASSERT_TRUE(dirty.contains(QPoint(x, y)))
                                    << "type " << type << " class " << c << " " << x << "," << y;
                            }
                        }
                    }
                }
                const int ox = type == 0 ? CellOriginX[lead] : 0;
                const int top = type == 0 ? CellOriginY[lead] - 40 : 0;
                const int bottom
                    = type == 0 ? CellOriginY[lead] + CellHeight + 40 : surface.height() - 1;
                int lastLow = -1;
                int lastHigh = -1;
                const int drawn = std::min<int>(SweepColumn, CellWidth);
                for (int x = 1; x < drawn; ++x) {
                    const auto rows = rowsOf(ox + x, top, bottom, LeadColourTable[lead]);
                    ASSERT_FALSE(rows.empty()) << type << " class " << c << " column " << x;
                    ASSERT_EQ(rows.back() - rows.front() + 1, int(rows.size()))
                        << "one run: type " << type << " class " << c << " column " << x;
                    if (lastLow >= 0) {
                        EXPECT_LE(rows.front(), lastHigh + 1)
                            << "type " << type << " class " << c << " speed " << speed << " column "
                            << x;
                        EXPECT_GE(rows.back(), lastLow - 1)
                            << "type " << type << " class " << c << " speed " << speed << " column "
                            << x;
                    }
                    lastLow = rows.front();
                    lastHigh = rows.back();
                }
            }
        }
    }
}

TEST_F(SweepTest, FlatSignalOnePixelPerColumnThenCentredOnItsBaseline)
{
    layout(5, 0);
    const int spp = 8;
    for (auto &channel : SampleRing)
        std::fill(std::begin(channel), std::end(channel), int16_t(100));
    feed((CellWidth + 10) * spp, [](int, int) { return int16_t(100); }, 7);
    ASSERT_EQ(SweepColumn, 10);
    EXPECT_EQ(LeadBaseline[0], 100);
    const int firstLevel = CellHeight / 2 - 100 * 2 / spp;
    for (int x = 22; x < CellWidth; ++x) // the first sweep, before the baseline was known
        ASSERT_EQ(rowsOf(x, 0, CellHeight - 1, LeadColourTable[0]), std::vector<int> {firstLevel})
            << x;
    for (int x = 0; x < 10; ++x) // the second, centred on the lead's level
        ASSERT_EQ(rowsOf(x, 0, CellHeight - 1, LeadColourTable[0]),
                  std::vector<int> {CellHeight / 2})
            << x;
    for (int x = 10; x < 22; ++x) // the erase bar between them
        ASSERT_TRUE(rowsOf(x, 0, CellHeight - 1, LeadColourTable[0]).empty()) << x;
}

TEST_F(SweepTest, StepLimitsAndWrap)
{
    layout(5, 0);
    WriteIndex = 2000;
    SweepStep(surface);
    EXPECT_EQ(SweepColumn, 16);
    EXPECT_EQ(DisplayIndex, 128);
    SetUp();
    SweepSpeed = 1;
    layout(5, 0);
    WriteIndex = 2000;
    const SweepOutcome half = SweepStep(surface);
    EXPECT_EQ(half.columns, 32);
    EXPECT_EQ(DisplayIndex, 128);

    // Right after the writer wrapped the step draws to the ring's end, the next from slot 0.
    SetUp();
    layout(5, 0);
    DisplayIndex = 13400;
    WriteIndex = 30;
    const SweepOutcome tail = SweepStep(surface);
    EXPECT_EQ(tail.columns, 5);
    EXPECT_EQ(DisplayIndex, 0);
    EXPECT_EQ(tail.consumed, 13464 - 13400);
    const SweepOutcome head = SweepStep(surface);
    EXPECT_EQ(head.columns, 3);
    EXPECT_EQ(DisplayIndex, 24);

    // One lead in rows: a full row moves to the next.
    SetUp();
    layout(5, 2);
    SweepColumn = int16_t(CellWidth - 2);
    WriteIndex = 24;
    SweepStep(surface);
    EXPECT_EQ(SweepColumn, 1);
    EXPECT_EQ(RecordingRow, 1);
}

// The erase bar rewrites only the rows the traces drew since it last passed. Over several
// passes (wrapping, with the grid, clamped peaks that leave their cell or row) the surface must
// end exactly as when every step erases whole columns, which a write to the surface between
// steps brings about; and every pixel that changed lies in the step's dirty region, also once
// the erase bar reaches columns it erased before.
TEST_F(SweepTest, ErasingOnlyTheDrawnRowsEndsAsErasingWholeColumns)
{
    auto wave = [](int lead, int n) {
        const double t = n / 1200.0;
        double v = 250 * std::sin(2 * M_PI * (3 + lead) * t) + 90 * std::sin(2 * M_PI * 23 * t);
        if (n % 700 < 10)
            v += (n % 700) * 400; // far beyond the clamp: the peak leaves its cell
        if (n % 1300 == 0)
            v -= 3000;
        return int16_t(v);
    };
    for (int type = 0; type < 3; ++type) {
        for (const int c : {0, 5}) {
            for (const int grid : {1, 0}) {
                if (type == 2 && grid == 0)
                    continue; // the one-lead view has no grid
                const int spp = ScreenGeometryFor(c).samplesPerPixel;
                std::vector<QImage> seen;
                for (const bool whole : {false, true}) {
                    SetUp();
                    ConfigRecord.ScreenGrid = uint8_t(grid);
                    layout(c, type);
                    const int perPass = CellWidth * spp * (type == 2 ? 10 : 1);
                    const int total = perPass * 2 + perPass / 3;
                    int steps = 0;
                    beforeStep = [&] {
                        if (whole)
                            (void)surface.bits(); // a write access: every row doubtful
                    };
                    for (int fed = 0; fed < total; fed += perPass / 4) {
                        const bool check = !whole && fed >= perPass;
                        for (int part = 0; part < perPass / 4; part += 3 * spp) {
                            const QImage before
                                = check && ++steps % 9 == 0 ? surface.copy() : QImage();
                            feed(3 * spp, wave, 3 * spp);
                            if (before.isNull())
                                continue;
                            const QRegion dirty = m_lastOutcome.dirty;
                            const int width = surface.width();
                            const auto bytes = std::size_t(width) * sizeof(QRgb);
                            for (int y = 0; y < surface.height(); ++y) {
                                if (std::memcmp(before.constScanLine(y), surface.constScanLine(y),
                                                bytes)
                                    == 0)
                                    continue;
                                const auto *now
                                    = reinterpret_cast<const QRgb *>(surface.constScanLine(y));
                                const auto *was
                                    = reinterpret_cast<const QRgb *>(before.constScanLine(y));
                                for (int x = 0; x < width; ++x) {
                                    if (now[x] != was[x]) {
                                        ASSERT_TRUE(dirty.contains(QPoint(x, y)))
                                            << "type " << type << " class " << c << " grid " << grid
                                            << " " << x << "," << y;
                                    }
                                }
                            }
                        }
                        if (!whole) {
                            seen.push_back(surface.copy());
                        } else {
                            const std::size_t i = std::size_t(fed / (perPass / 4));
                            ASSERT_LT(i, seen.size());
                            ASSERT_TRUE(surface == seen[i])
                                << "type " << type << " class " << c << " grid " << grid
                                << " after " << fed << " samples";
                        }
                    }
                    beforeStep = nullptr;
                    // The bar leaves the grid's dots behind it (the one-lead view has none).
                    const QRgb dot = rgbFromColour(0x808080);
                    int dots = 0;
                    for (int y = 0; y < surface.height(); ++y)
                        for (int x = 0; x < surface.width(); ++x)
                            dots += surface.pixel(x, y) == dot;
                    EXPECT_EQ(dots > 1000, grid == 1 && type != 2)
                        << "type " << type << " class " << c;
                }
            }
        }
    }
}
