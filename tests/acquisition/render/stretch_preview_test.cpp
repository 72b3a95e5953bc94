// The stretch preview's two layouts, pixel by pixel on a synthetic ring: flat leads on their
// baselines, the clamp, the sample ranges (event position, old kind), the separators and the
// text colour by the background.
#include "acquisition/render/stretch_preview.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/render/pixel_canvas.h"
#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "shell/screen_colours.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <cstring>

#include <gtest/gtest.h>

using namespace acquisition;

namespace {

// One past the last ring slot, so it can never be a sample's index. As the header's event position
// it selects the ranges for a recording without an event.
constexpr int NoEvent = RingLength;

// Sets up the global state that the drawing reads (colours, header, gain, ring) and finds a lead
// in the image by its colour alone. Two leads sharing a colour, or one matching the background,
// would make the pixel checks meaningless.
class StretchPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScreenBackgroundColour = 0x000000;
        for (int i = 0; i < LeadCount; ++i)
            LeadColourTable[i] = 0x0000F0 + ColourValue(i); // each lead its own red
        ExamHeader = {};
        ExamHeader.EventPosition = int16_t(NoEvent);
        for (int i = 0; i < LeadCount; ++i)
            platform::bytes::setField(ExamHeader.LeadLabels[i], "V", true);
        // Reading an old file changes both the magic and the sensitivity, and they are globals
        // that outlive a test. Sensitivity 1 gives GainFactor 2, on which the pixel heights below
        // are worked out.
        StretchMagic = StretchMagicCurrent;
        Sensitivity = 1;
        fillFlat();
        // Qt leaves the pixels of a new QImage uninitialised, so the checks against the background
        // also require the drawing to paint the ground itself.
        image = QImage(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
    }

    // Lead i constant at 100 i - 500.
    static void fillFlat()
    {
        // The levels differ on purpose: lead 0 sits at -500 and lead 11 at 600, yet each must land
        // on its own baseline, which works only if the lead's level is subtracted first.
        for (int ch = 0; ch < ChannelCount; ++ch)
            for (int s = 0; s < RingLength; ++s)
                SampleRing[ch][s] = int16_t(ch < LeadCount ? 100 * ch - 500 : 0);
    }

    void draw(bool grid)
    {
        if (grid)
            DrawPreview12(image, QStringLiteral("C:\\EXAMES\\X.TEP"));
        else
            DrawPreviewAlt(image, QStringLiteral("C:\\EXAMES\\X.TEP"));
    }

    // Alpha is forced to opaque here and in the two colour helpers, so that comparisons depend on
    // red, green and blue alone.
    QRgb at(int x, int y) const { return image.pixel(x, y) | 0xFF000000u; }
    static QRgb lead(int i) { return rgbFromColour(LeadColourTable[i]) | 0xFF000000u; }
    static QRgb background() { return rgbFromColour(ScreenBackgroundColour) | 0xFF000000u; }

    // The y of every pixel of lead i's colour in column x between y0 and y1.
    std::vector<int> leadPixels(int i, int x, int y0, int y1) const
    {
        // Filled from the top down, so front() is the highest pixel and back() the lowest. Both
        // bounds are included.
        std::vector<int> ys;
        for (int y = y0; y <= y1; ++y)
            if (at(x, y) == lead(i))
                ys.push_back(y);
        return ys;
    }

    // Origin x and baseline y of lead i in the layout.
    static int originX(bool grid, int i) { return grid ? PreviewCellX[i % 3] : 0; }
    // The grid runs three leads to a row: lead 7 is in column 7 % 3 = 1 and row 7 / 3 = 2. In the
    // other layout each lead has a row of its own, starting at x 0.
    static int baselineY(bool grid, int i)
    {
        return grid ? PreviewCellY[i / 3] + PreviewCellBaseline
                    : PreviewRowBaseline + PreviewRowSpacing * i;
    }

    QImage image;
};

TEST_F(StretchPreview, AFlatLeadIsOnePixelPerColumnOnItsBaseline)
{
    for (const bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "grid" : "rows");
        draw(grid);
        const int columns = grid ? PreviewGridColumns : PreviewRowColumns;
        for (int i = 0; i < LeadCount; ++i) {
            const int y = baselineY(grid, i);
            // The cell above the labels (grid) or the band between the neighbouring rows.
            const int y0 = grid ? PreviewCellY[i / 3] + 1 : y - 19;
            const int y1 = grid ? PreviewCellY[i / 3] + 110 : y + 19;
            for (int j = 0; j < columns; ++j) {
                const auto ys = leadPixels(i, originX(grid, i) + j, y0, y1);
                // Comparing the whole list rejects a gap, a second pixel and a shifted line at
                // once.
                ASSERT_EQ(ys, std::vector<int>({y})) << "lead " << i << " column " << j;
            }
            // Nothing of the lead right of its columns.
            if (grid && i % 3 < 2) {
                EXPECT_TRUE(leadPixels(i, originX(grid, i) + columns, y0, y1).empty());
            }
        }
    }
}

TEST_F(StretchPreview, AValueFarAboveItsBaselineIsClampedAt63Pixels)
{
    // GainFactor 2: at most 1020 / 2 = 510 counts, 510 x 2 / 16 = 63 pixels.
    Sensitivity = 1;
    struct Case
    {
        bool grid;
        int lead;
        int firstSample; // of the spike: column 5 of the layout's range
    };
    for (const Case c : {Case {true, 0, 10000 + 5 * 16}, Case {false, 6, 4200 + 5 * 16}}) {
        SCOPED_TRACE(c.grid ? "grid" : "rows");
        // Takes out the previous case's spike, which would otherwise stay in the ring.
        fillFlat();
        // One column covers 16 samples, so the spike fills column 5 exactly: 10080 to 10095 in the
        // grid, 4280 to 4295 in the rows. Lead 0 rises 5500 counts above its level and lead 6
        // 4900, both far beyond the 510 allowed.
        for (int s = 0; s < 16; ++s)
            SampleRing[c.lead][c.firstSample + s] = 5000;
        draw(c.grid);
        EXPECT_EQ(GainFactor, 2);
        const int x = originX(c.grid, c.lead) + 5;
        const int y = baselineY(c.grid, c.lead);
        // The window reaches 17 pixels above the clamp, so an overshoot would show up in front().
        const auto ys = leadPixels(c.lead, x, y - 80, y + 10);
        ASSERT_FALSE(ys.empty());
        EXPECT_EQ(ys.front(), y - 63);
        // The spike's column still touches the baseline because it is joined to the level where
        // column 4 ended.
        EXPECT_EQ(ys.back(), y);
        EXPECT_EQ(ys.size(), 64u); // one unbroken line from the baseline up
        EXPECT_NE(at(x, y - 64), lead(c.lead));
    }
}

TEST_F(StretchPreview, SampleRangesByEventPosition)
{
    // The arguments are grid layout, event position and old kind. An event inside the ring gives
    // the range from 0 in both layouts, even at position 1 in an old file. Position 0, a negative
    // one or 13440 counts as no event, and then layout and kind together choose the start.
    EXPECT_EQ(previewRange(true, 5000, false).first, 0);
    EXPECT_EQ(previewRange(true, 5000, false).baselineIndex, 3200);
    EXPECT_EQ(previewRange(false, 1, true).first, 0);
    EXPECT_EQ(previewRange(true, 13440, true).first, 6720);
    EXPECT_EQ(previewRange(true, 13440, true).baselineIndex, 9919);
    EXPECT_EQ(previewRange(false, 0, true).first, 1280);
    EXPECT_EQ(previewRange(false, 0, true).baselineIndex, 4480);
    EXPECT_EQ(previewRange(true, 13440, false).first, 10000);
    EXPECT_EQ(previewRange(true, 13440, false).baselineIndex, 13199);
    EXPECT_EQ(previewRange(false, -3, false).first, 4200);
    EXPECT_EQ(previewRange(false, -3, false).baselineIndex, 7400);

    // Drawn: a step in the first 16 samples shows in column 0 of both layouts (after a few
    // samples, so that the baseline leaves it out).
    ExamHeader.EventPosition = 5000;
    for (int s = 8; s < 16; ++s)
        SampleRing[9][s] = int16_t(100 * 9 - 500 + 160); // 160 x 2 / 16 = 20 pixels up
    for (const bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "grid" : "rows");
        draw(grid);
        const int y = baselineY(grid, 9);
        const auto ys = leadPixels(9, originX(grid, 9), y - 30, y + 10);
        ASSERT_FALSE(ys.empty());
        EXPECT_EQ(ys.front(), y - 20);
        // Column 1's own samples, 16 to 31, are flat again, but its line begins where column 0
        // ended, 20 pixels up. Column 2 is the first to show the baseline alone.
        EXPECT_EQ(leadPixels(9, originX(grid, 9) + 1, y - 30, y + 10).front(), y - 20)
            << "the second column starts at the step's end";
        EXPECT_EQ(leadPixels(9, originX(grid, 9) + 2, y - 30, y + 10), std::vector<int>({y}));
    }
}

TEST_F(StretchPreview, AnOldKindHalfGainFileIsScaledBy4AndTheGridStartsAt6720)
{
    testsupport::TempRoot root;
    // Tag, header ("N/2", no event), 12 leads of 2480 samples: lead 0 has 50 at sample 1680.
    TExamHeader h = {};
    platform::bytes::setField(h.GainText, "N/2", true);
    h.EventPosition = int16_t(NoEvent);
    for (int i = 0; i < LeadCount; ++i)
        platform::bytes::setField(h.LeadLabels[i], "L", true);
    // Zero filled, so apart from the one value set below each lead is flat at 0.
    QByteArray bytes(store::OldStretchFileSize, '\0');
    const uint32_t tag = StretchMagicOld;
    std::memcpy(bytes.data(), &tag, 4);
    std::memcpy(bytes.data() + 4, &h, sizeof h);
    const int16_t value = 50;
    // Samples take two bytes and lead 0 comes first. Sample 1680 shows up at ring slot 1680 x 4 =
    // 6720, where the old kind's grid range begins.
    std::memcpy(bytes.data() + store::StretchSamplesOffset + 2 * 1680, &value, 2);
    const QString path = QDir(root.path()).filePath(QStringLiteral("old.TEP"));
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    store::StretchError why = store::StretchError::None;
    QString message;
    // Reading fills the same globals that the drawing uses, so the "N/2" gain text arrives as
    // Sensitivity 0 and gives GainFactor 1.
    ASSERT_TRUE(store::readStretchFile(path, &why, &message)) << message.toStdString();
    ASSERT_EQ(StretchMagic, StretchMagicOld);
    ASSERT_EQ(Sensitivity, 0);

    draw(true);
    EXPECT_EQ(GainFactor, 1);
    // Column 0 covers samples 6720..6735: 50 x 4 = 200 counts, 200 / 16 = 12 pixels up.
    const int y = baselineY(true, 0);
    const auto ys = leadPixels(0, 0, y - 30, y + 10);
    ASSERT_FALSE(ys.empty());
    EXPECT_EQ(ys.front(), y - 12);
    EXPECT_EQ(ys.back(), y);
    // Unlike a step that lasts to the column's end, this pulse is over within column 0, so column
    // 1 starts on the baseline.
    EXPECT_EQ(leadPixels(0, 1, y - 30, y + 10), std::vector<int>({y}));
}

TEST_F(StretchPreview, SeparatorsOfTheGrid)
{
    draw(true);
    const QRgb silver = qRgb(0xC0, 0xC0, 0xC0);
    // Each line is three pixels thick around the listed centre: the one at 159 covers 158 to 160,
    // and 157 is ground again.
    for (const int y : {28, 159, 290, 421})
        for (const int x : {0, 100, 300, 577}) {
            EXPECT_EQ(at(x, y), silver) << x << "," << y;
            EXPECT_EQ(at(x, y - 1), silver);
            EXPECT_EQ(at(x, y + 1), silver);
            EXPECT_EQ(at(x, y - 2), background()) << x << "," << y - 2;
        }
    for (const int x : {191, 384})
        for (const int y : {30, 100, 200, 552}) {
            EXPECT_EQ(at(x - 1, y), silver);
            EXPECT_EQ(at(x + 1, y), silver);
            // Asks only that the silver has ended, since a lead's trace may pass through this
            // pixel.
            EXPECT_EQ(at(x + 2, y) == silver, false);
        }
    EXPECT_EQ(at(191, 20), background()) << "the columns start under the top line";

    // Drawn over the grid's image, which still has silver at these points, so this also shows that
    // the rows layout clears what was there.
    draw(false);
    for (const int y : {28, 159, 290, 421})
        EXPECT_NE(at(300, y), silver) << "the rows have no separators";
}

TEST_F(StretchPreview, TextsBlackOnWhiteElseWhite)
{
    struct Case
    {
        ColourValue background;
        QRgb text;
    };
    // The third ground is neither black nor white and still takes white text: black is for pure
    // white alone.
    for (const Case c : {Case {0xFFFFFF, qRgb(0, 0, 0)}, Case {0x000000, qRgb(255, 255, 255)},
                         Case {0x800000, qRgb(255, 255, 255)}}) {
        ScreenBackgroundColour = c.background;
        for (const bool grid : {true, false}) {
            SCOPED_TRACE(grid ? "grid" : "rows");
            draw(grid);
            // The path's band at the top and the first lead label, each only text or ground.
            const QRect areas[] = {QRect(10, grid ? 8 : 5, 150, 14),
                                   grid ? QRect(10, 140, 20, 16) : QRect(545, 60, 20, 14)};
            // A blended edge pixel would fail here, so the text must be drawn without
            // antialiasing. The areas also keep clear of the separators: the grid's path band ends
            // at y 21 and the line starts at 27, the label area ends at 155 and the line starts at
            // 158.
            for (const QRect &area : areas) {
                int text = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const QRgb p = at(x, y);
                        if (p == (c.text | 0xFF000000u))
                            ++text;
                        else
                            ASSERT_EQ(p, background()) << x << "," << y;
                    }
                // Without a minimum, an area left blank would pass as all ground.
                EXPECT_GT(text, 10) << "text drawn in " << area.x() << "," << area.y();
            }
        }
    }
}

} // namespace
