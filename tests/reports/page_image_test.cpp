// The twelve-lead page images in pixels: the 12 x 1 rows and calipers, the grid options, the
// 3 x 4 boxes and rhythm strip, the electrode warning only on the 3 x 4 image, and the header
// and footer texts where they belong.
#include "reports/render/page_image.h"

#include "reports/twelve_lead_pages.h"
#include "tests/reports/twelve_lead_fixture.h"

#include <QImage>

#include <set>

using namespace reports::render;

namespace {

bool black(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// The rows of column x from y0 to y1 (excluded) that are black.
std::set<int> blackRows(const QImage &image, int x, int y0, int y1)
{
    std::set<int> rows;
    for (int y = y0; y < y1; ++y)
        if (black(image, x, y))
            rows.insert(y);
    return rows;
}

int blackPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += black(image, x, y) ? 1 : 0;
    return n;
}

class PageImage : public TwelveLeadStretch
{
protected:
    QImage render12x1(int first = 4200)
    {
        QImage page = makePageImage();
        Render12x1(page, first, pageImageMakerLogo(135, 45));
        return page;
    }
    QImage render3x4(int first = 10000)
    {
        QImage page = makePageImage();
        RenderGrid3x4(page, first, pageImageMakerLogo(135, 45));
        return page;
    }
};

} // namespace

TEST_F(PageImage, TwelveRowsAndTheirFrame)
{
    const QImage page = render12x1();
    ASSERT_EQ(page.size(), QSize(1920, 2700));
    // Flat leads without a grid: column 100 of the grid area holds the twelve rows and the
    // frame (two pixels at 229/230 and 2579/2580).
    std::set<int> expected {229, 230, 2579, 2580};
    for (int n = 0; n < 12; ++n)
        expected.insert(230 + (n + 1) * 2350 / 13);
    EXPECT_EQ(blackRows(page, 100, 200, 2585), expected);
    EXPECT_TRUE(expected.count(410) && expected.count(591) && expected.count(772));
    // The labels stand right of the grid, beside their rows.
    EXPECT_GT(blackPixels(page, QRect(1820, 395, 80, 30)), 0);
    EXPECT_EQ(blackPixels(page, QRect(1802, 440, 100, 120)), 0);
    // The frame spans x 0..1800.
    EXPECT_TRUE(black(page, 0, 1000));
    EXPECT_TRUE(black(page, 1800, 1000));
    EXPECT_FALSE(black(page, 1801, 1000));

    // V4 to V6 hidden: nine rows 235 apart.
    for (int lead : {9, 10, 11})
        hideLead(lead);
    const QImage nine = render12x1();
    std::set<int> nineRows {229, 230, 2579, 2580};
    for (int n = 0; n < 9; ++n)
        nineRows.insert(230 + (n + 1) * 235);
    EXPECT_EQ(blackRows(nine, 100, 200, 2585), nineRows);
}

TEST_F(PageImage, GridOptionsInTheGridAreaAndInTheBoxes)
{
    // Option 1: the dot grid of the 12 x 1 area (a dot every 5 pixels on rows at multiples of
    // 50, every 10 at other multiples of 10, every 50 on the rest).
    ConfigRecord.PrintGrid = 1;
    const QImage dotted = render12x1();
    EXPECT_TRUE(black(dotted, 5, 280));
    EXPECT_TRUE(black(dotted, 10, 280));
    EXPECT_TRUE(black(dotted, 10, 240));
    EXPECT_FALSE(black(dotted, 15, 240));
    EXPECT_TRUE(black(dotted, 50, 235));
    EXPECT_FALSE(black(dotted, 10, 235));
    EXPECT_FALSE(black(dotted, 7, 280));
    // Option 2: the image has no stored grid: the 12 x 1 area stays bare but for the frame and
    // the rows ...
    ConfigRecord.PrintGrid = 2;
    const QImage fast = render12x1();
    EXPECT_EQ(blackPixels(fast, QRect(2, 232, 1796, 170)), 0);
    // ... while the 3 x 4 boxes keep their dots (box 0 from (0, 340), rhythm box from 2380).
    const QImage boxes = render3x4();
    EXPECT_TRUE(black(boxes, 50, 345));
    EXPECT_TRUE(black(boxes, 5, 390));
    EXPECT_TRUE(black(boxes, 640 + 50, 345));
    EXPECT_TRUE(black(boxes, 1800, 2385));
    EXPECT_FALSE(black(boxes, 55, 345));
    // Option 0: boxes without dots.
    ConfigRecord.PrintGrid = 0;
    const QImage plain = render3x4();
    EXPECT_FALSE(black(plain, 50, 345));
}

TEST_F(PageImage, ACaliperAndItsInterval)
{
    // 50 mm/s: a cursor 600 samples after the view's first sample is a black column at x 250
    // (two pixels wide) over the grid area.
    CaptureSpeed50 = 1;
    CursorPositions[0] = int16_t(CaptureOffsetRows + 600);
    CursorPositions[1] = int16_t(CaptureOffsetRows + 1200); // x 500: the pair's label
    const QImage page = render12x1();
    for (int y : {231, 300, 1000, 2578})
        EXPECT_TRUE(black(page, 250, y)) << y;
    EXPECT_TRUE(black(page, 249, 1000));
    EXPECT_FALSE(black(page, 251, 1000));
    EXPECT_FALSE(black(page, 252, 1000));
    // "t=500" left of the second line, 20 below the grid's top.
    EXPECT_GT(blackPixels(page, QRect(380, 250, 110, 27)), 0);
    EXPECT_NEAR(CursorIntervalMs[0], 500.0, 1e-6);

    // The pair's second unplaced: its first line and no label.
    CursorPositions[1] = CursorUnset;
    const QImage single = render12x1();
    EXPECT_TRUE(black(single, 250, 1000));
    EXPECT_EQ(blackPixels(single, QRect(252, 250, 240, 27)), 0);
    EXPECT_EQ(blackPixels(single, QRect(120, 250, 120, 27)), 0);
}

TEST_F(PageImage, TheElectrodeWarningOnlyOnTheThreeByFourImage)
{
    // Bit 8 (RL) inside the rhythm strip's window and inside the 12 x 1 page's window.
    const QRect footer(0, 2588, 1800, 36);
    const QImage rowsClean = render12x1();
    const QImage boxesClean = render3x4();
    SampleRing[StatusChannel][5000] = int16_t(1 << 8);
    const QImage rowsOff = render12x1();
    const QImage boxesOff = render3x4();
    EXPECT_EQ(rowsOff, rowsClean);
    EXPECT_NE(boxesOff.copy(footer), boxesClean.copy(footer));
    // Only the footer changed, at its end.
    EXPECT_EQ(boxesOff.copy(0, 0, 1920, 2585), boxesClean.copy(0, 0, 1920, 2585));
}

TEST_F(PageImage, TheThreeByFourBoxesAndTheRhythmStrip)
{
    // Lead II carries 1 mV from the 240th sample after the oldest one on: the rhythm strip
    // (half gain, " N ": 5 mm per mV, 50 pixels) starts there, while the boxes show slot 10000
    // on.
    for (int i = 0; i < RingLength; ++i)
        SampleRing[1][i] = int16_t(i >= 240 && i < 300 ? 256 : 0);
    const QImage page = render3x4();
    // The rhythm box 2380..2580 with its centre at 2480: the step rises 50 pixels above the
    // flat line (the window is not centred: its span is small, so the middle moves 25).
    const std::set<int> first = blackRows(page, 3, 2382, 2578);
    ASSERT_EQ(first.size(), 1u);
    const std::set<int> later = blackRows(page, 100, 2382, 2578);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(*later.begin() - *first.begin(), 50);
    // The boxes: flat lines on their centres (340 + 200 ...).
    for (int top : {340, 850, 1360, 1870})
        EXPECT_EQ(blackRows(page, 300, top + 2, top + 398), std::set<int>({top + 200})) << top;
    // Frames two pixels wide at the box columns 0, 640, 1280.
    for (int x : {640, 1280})
        EXPECT_TRUE(black(page, x, 600)) << x;
    EXPECT_TRUE(black(page, 1910, 2450));
    EXPECT_TRUE(black(page, 1909, 2450));
    // Labels above the boxes.
    EXPECT_GT(blackPixels(page, QRect(20, 300, 80, 30)), 0);
}

TEST_F(PageImage, HeaderAndFooterInTheirPlaces)
{
    const QImage page = render12x1();
    // Trade name at (380, 40), the exam line at y 110, the date ending at 1800 and the title
    // centred on 900 at y 170; nothing where the age line of the paper stands.
    EXPECT_GT(blackPixels(page, QRect(380, 40, 300, 43)), 0);
    EXPECT_GT(blackPixels(page, QRect(380, 110, 300, 36)), 0);
    EXPECT_GT(blackPixels(page, QRect(1700, 170, 100, 36)), 0);
    EXPECT_GT(blackPixels(page, QRect(800, 170, 200, 40)), 0);
    EXPECT_EQ(blackPixels(page, QRect(380, 150, 300, 18)), 0);
    // The version line ends at 1800 from y 50; the footer text inside its box under the grid.
    EXPECT_GT(blackPixels(page, QRect(1700, 50, 100, 30)), 0);
    EXPECT_GT(blackPixels(page, QRect(4, 2594, 400, 32)), 0);
    // The device line only with a device serial.
    EXPECT_EQ(blackPixels(page, QRect(4, 2622, 600, 24)), 0);
    platform::bytes::setField(ExamHeader.DeviceSerial, "SIMU00101");
    const QImage withDevice = render12x1();
    EXPECT_GT(blackPixels(withDevice, QRect(4, 2622, 600, 24)), 0);
}
