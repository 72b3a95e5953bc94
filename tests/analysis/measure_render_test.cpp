// The measurement view's pixels: the dot grid's rows and columns, the trace at a known sample,
// and the exclusive-or overlays, which give the trace-only image back byte for byte.
#include "analysis/render/measure_render.h"

#include "acquisition/render/pixel_canvas.h"
#include "analysis/measure_state.h"

#include <vector>

#include <gtest/gtest.h>

using namespace analysis;

namespace {

constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

MeasureView viewOf(const QImage &image, int zoom)
{
    MeasureView v;
    v.Gain = 2;
    v.VerticalZoom = v.HorizontalZoom = int16_t(zoom);
    v.width = image.width();
    v.height = image.height();
    v.VerticalScroll = scrollForBaselineRow(zoom, 2, 99);
    v.ViewStart = 1000;
    return v;
}

} // namespace

TEST(MeasureRender, GridDotsAtTwoToOne)
{
    QImage image = acquisition::makeTraceSurface(300, 100, MeasureBackColour);
    DrawMeasureGrid(image, 8, 8);
    for (int y : {6, 12, 19, 25}) {
        EXPECT_EQ(pixel(image, 6, y), White) << y; // every 48 samples (6 columns)
        EXPECT_EQ(pixel(image, 24, y), White) << y;
        EXPECT_EQ(pixel(image, 7, y), Black) << y;
        EXPECT_EQ(pixel(image, 30, y), White) << y; // the heavy column every 240 samples
        EXPECT_EQ(pixel(image, 30, y + 3), White) << y; // and half a row below it
    }
    for (int y : {5, 7, 13, 18, 20, 26})
        EXPECT_EQ(pixel(image, 6, y), Black) << y;
    EXPECT_EQ(pixel(image, 30, 3), White); // first row only: half a row below the band top
    EXPECT_EQ(pixel(image, 30, 35), White); // the next band repeats it
    EXPECT_EQ(pixel(image, 3, 32), White); // the band's bottom line every 24 samples
    EXPECT_EQ(pixel(image, 6, 32), White);
    EXPECT_EQ(pixel(image, 4, 32), Black);
    EXPECT_EQ(pixel(image, 6, 38), White); // the second band's first dot row
}

TEST(MeasureRender, TraceAtAKnownSample)
{
    QImage image = acquisition::makeTraceSurface(200, 300, MeasureBackColour);
    const MeasureView v = viewOf(image, 8);
    std::vector<int16_t> lead(RingLength, 500); // the baseline
    for (int i = 1400; i < 1480; ++i)
        lead[std::size_t(i)] = 756; // 1 mV up at columns 50 .. 59
    DrawMeasureTrace(image, std::span<const int16_t, RingLength>(lead.data(), RingLength), v, 500);
    const QRgb lime = acquisition::rgbFromColour(MeasureTraceColour);
    EXPECT_EQ(v.yOfSample(500, 500), 99);
    EXPECT_EQ(v.yOfSample(756, 500), 99 - 64);
    EXPECT_EQ(pixel(image, 10, 99), lime);
    EXPECT_EQ(pixel(image, 10, 98), Black);
    EXPECT_EQ(pixel(image, 55, 35), lime);
    EXPECT_EQ(pixel(image, 55, 99), Black);
    for (int y = 36; y < 99; ++y) // the rise joins the two levels in column 49 / 50
        EXPECT_TRUE(pixel(image, 49, y) == lime || pixel(image, 50, y) == lime) << y;
    // Columns right of the ring's end stay black.
    QImage late = acquisition::makeTraceSurface(200, 300, MeasureBackColour);
    MeasureView end = viewOf(late, 8);
    end.ViewStart = RingLength - 800; // 100 columns of samples
    DrawMeasureTrace(late, std::span<const int16_t, RingLength>(lead.data(), RingLength), end, 500);
    EXPECT_EQ(pixel(late, 98, 99), lime);
    EXPECT_EQ(pixel(late, 100, 99), Black);
}

TEST(MeasureRender, OverlaysDrawnAndErasedGiveTheTraceOnlyImage)
{
    QImage image = acquisition::makeTraceSurface(400, 300, MeasureBackColour);
    DrawMeasureGrid(image, 4, 4);
    const MeasureView v = viewOf(image, 4);
    std::vector<int16_t> lead(RingLength);
    for (int i = 0; i < RingLength; ++i)
        lead[std::size_t(i)] = int16_t(500 + (i % 300));
    DrawMeasureTrace(image, std::span<const int16_t, RingLength>(lead.data(), RingLength), v, 500);
    const QImage traceOnly = image.copy();
    const auto overlays = [&] {
        XorTimeCaliperPair(image, v, 1200, 1600);
        XorTimeCaliperPair(image, v, 1400, 1401); // one column: one line
        XorAmplitudeCaliperPair(image, v, 0, 128);
        XorAmplitudeCaliperPair(image, v, 5, 6);
        for (int k = 0; k < 5; ++k)
            XorSegmentMark(image, v, k, 1100 + 40 * k);
        XorStYLine(image, v, 1700);
        XorGhostColumn(image, 333);
        XorGhostRow(image, 222);
        XorTimeCaliperPair(image, v, TimeCaliperUnplaced, 1000 - 1); // outside: nothing
        XorAmplitudeCaliperPair(image, v, AmplitudeCaliperUnplaced, 2047);
    };
    overlays();
    EXPECT_NE(image, traceOnly);
    overlays();
    EXPECT_EQ(image, traceOnly);

    // A pair on one column flips it once, so it stays visible.
    QImage black = acquisition::makeTraceSurface(100, 150, MeasureBackColour);
    const MeasureView b = viewOf(black, 8);
    XorTimeCaliperPair(black, b, 1080, 1083);
    EXPECT_EQ(pixel(black, 10, 20), White);
    XorAmplitudeCaliperPair(black, b, 0, 1);
    EXPECT_EQ(pixel(black, 50, b.amplitudeToY(0)), White);
    // Marks end 30 rows above the bottom, in their colours.
    XorSegmentMark(black, b, 3, 1200);
    EXPECT_EQ(pixel(black, 25, 119), acquisition::rgbFromColour(SegmentMarkColours[3]));
    EXPECT_EQ(pixel(black, 25, 120), Black);
}
