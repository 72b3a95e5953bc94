// The chart classes: where their images go, how values map to pixels, the ticks and labels,
// clipping, and a small chart pixel for pixel.
#include "analysis/render/charts.h"

#include <QFont>
#include <QFontMetrics>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Black = 0xFF000000;

// Columns runs of a strip holding dark (label) pixels: one run per label.
std::vector<std::pair<int, int>> inkRuns(const QImage &strip)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= strip.width(); ++x) {
        bool ink = false;
        for (int y = 0; x < strip.width() && y < strip.height(); ++y)
            ink = ink || qGray(strip.pixel(x, y)) < 128;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            if (!runs.empty() && start - runs.back().second <= 3) // a letter of the same label
                runs.back().second = x - 1;
            else
                runs.emplace_back(start, x - 1);
            start = -1;
        }
    }
    return runs;
}

// Rows of the plot whose first pixels carry a y tick (black in its TickLength columns).
std::vector<int> yTickRows(const QImage &plot, int tickLength)
{
    std::vector<int> rows;
    for (int y = 1; y < plot.height() - 1; ++y) {
        bool tick = true;
        for (int x = 1; x < tickLength; ++x)
            tick = tick && plot.pixel(x, y) == Black;
        if (tick)
            rows.push_back(y);
    }
    return rows;
}

// The picture as text: '#' black, 'r' red, '.' white, '?' anything else.
std::string art(const QImage &image)
{
    std::string s;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            s += p == Black ? '#' : p == Red ? 'r' : p == 0xFFFFFFFF ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

} // namespace

TEST(Charts, ConstructionPlacesTheThreeImages)
{
    QImage plot, xAxis, yAxis;
    const CGrafic c(&plot, &xAxis, &yAxis, 543, 44, 425, 233);
    EXPECT_EQ(c.PlotRect(), QRect(543, 44, 425, 233));
    EXPECT_EQ(c.XAxisRect(), QRect(522, 281, 467, 10));
    EXPECT_EQ(c.YAxisRect(), QRect(483, 40, 56, 241));
    EXPECT_EQ(plot.size(), QSize(425, 233));
    EXPECT_EQ(xAxis.size(), QSize(467, 10));
    EXPECT_EQ(yAxis.size(), QSize(56, 241));
    EXPECT_EQ(c.FontSize, 7);
    EXPECT_EQ(c.TickLength, 8);

    const Grafico g(&plot, &xAxis, &yAxis, 48, 32, 777, 369);
    EXPECT_EQ(g.XAxisRect(), QRect(18, 407, 837, 15));
    EXPECT_EQ(g.YAxisRect(), QRect(2, 26, 40, 381));
    EXPECT_EQ(yAxis.size(), QSize(40, 381));
    EXPECT_EQ(g.FontSize, 10);
}

TEST(Charts, TicksAndLabels)
{
    QImage plot, xAxis, yAxis;
    CGrafic c(&plot, &xAxis, &yAxis, 543, 44, 425, 233);
    const double x[2] = {400, 1600}, y[2] = {0, 0.5};
    c.Plot(400, 1600, 0, 0.5, 200, 0.1, x, y, 2);
    EXPECT_DOUBLE_EQ(c.XScale, 424.0 / 1200);
    EXPECT_DOUBLE_EQ(c.YScale, 232.0 / 0.5);

    // x: "400" .. "1600" by 200, each label centred on its tick (three font sizes from the
    // plot's left edge to the strip's), the last at the maximum.
    const std::vector<std::pair<int, int>> runs = inkRuns(xAxis);
    ASSERT_EQ(runs.size(), 7u);
    QFont font;
    font.setPixelSize(9);
    const QFontMetrics metrics(font);
    for (int i = 0; i < 7; ++i) {
        const double v = 400 + 200 * i;
        const int tick = int(std::floor((v - 400) * c.XScale));
        EXPECT_EQ(plot.pixel(tick, 232 - 7), Black) << v;
        if (i > 0 && i < 6) { // (the ends lie on the frame)
            EXPECT_EQ(plot.pixel(tick, 232 - 8), 0xFFFFFFFFu) << v;
        }
        const double centre = (runs[std::size_t(i)].first + runs[std::size_t(i)].second) / 2.0;
        EXPECT_NEAR(centre, tick + 21, 2.5) << v;
        const QString text = QString::number(int(v));
        EXPECT_LE(runs[std::size_t(i)].second - runs[std::size_t(i)].first + 1,
                  metrics.horizontalAdvance(text))
            << v;
    }
    EXPECT_GT(runs[3].second - runs[3].first, runs[2].second - runs[2].first) << "1000 vs 800";

    // y: 0 .. 0.5 by 0.1 gives six ticks, the last on the top row.
    const std::vector<int> rows = yTickRows(plot, 8);
    // (0 and 0.5 lie on the frame's bottom and top rows).
    EXPECT_EQ(rows, (std::vector<int> {47, 93, 140, 186}));
    // Six labels in the y strip, right-aligned.
    const QImage yStrip = yAxis.transformed(QTransform().rotate(90));
    EXPECT_EQ(inkRuns(yStrip).size(), 6u);
    int rightmost = 0;
    for (int yy = 0; yy < yAxis.height(); ++yy)
        for (int xx = 0; xx < yAxis.width(); ++xx)
            if (qGray(yAxis.pixel(xx, yy)) < 128)
                rightmost = std::max(rightmost, xx);
    EXPECT_GE(rightmost, yAxis.width() - 3);

    // "0.25": 0 .. 0.5 by 0.25 gives three labels, the middle one widest.
    c.Plot(0, 0.5, 0, 1, 0.25, 1, x, y, 0);
    const std::vector<std::pair<int, int>> quarter = inkRuns(xAxis);
    ASSERT_EQ(quarter.size(), 3u);
    EXPECT_GT(quarter[1].second - quarter[1].first, quarter[0].second - quarter[0].first);
    EXPECT_GT(quarter[1].second - quarter[1].first, quarter[2].second - quarter[2].first);
}

TEST(Charts, RangeEndsClippingAndMarks)
{
    QImage plot, xAxis, yAxis;
    Grafico g(&plot, &xAxis, &yAxis, 48, 32, 101, 51);
    g.LineColour = Red;
    g.TickLength = 0;
    // The range's ends fall on the corner pixels.
    const double x[2] = {100, 200}, y[2] = {-1, 1};
    g.Plot(100, 200, -1, 1, 1000, 1000, x, y, 2);
    EXPECT_EQ(plot.pixel(0, 50), Red);
    EXPECT_EQ(plot.pixel(100, 0), Red);
    EXPECT_EQ(plot.pixel(50, 25), Red);
    EXPECT_EQ(g.XMin, 100);
    EXPECT_EQ(g.YMax, 1);
    EXPECT_EQ(g.XStep, 1000);

    // A point beyond the range: the line runs towards it and is clipped at the edge.
    const double far[2] = {150, 350}, level[2] = {0, 0};
    g.Plot(100, 200, -1, 1, 1000, 1000, far, level, 2);
    EXPECT_EQ(plot.pixel(50, 25), Red);
    EXPECT_EQ(plot.pixel(99, 25), Red);
    EXPECT_EQ(plot.pixel(49, 25), 0xFFFFFFFFu);
    const double huge[2] = {150, 1e300}, steep[2] = {0, -1e300};
    g.Plot(100, 200, -1, 1, 1000, 1000, huge, steep, 2); // must not hang or overflow

    // A mark line over the last plot in its ranges, nothing cleared.
    g.LineColour = Black;
    g.Plot(100, 200, -1, 1, 1000, 1000, x, y, 2);
    g.LineColour = Red;
    const double markX[2] = {125, 125}, markY[2] = {-1, 1};
    g.DrawVerticalLines(markX, markY, 2);
    for (int row = 1; row < 50; ++row)
        EXPECT_EQ(plot.pixel(25, row), Red) << row;
    EXPECT_EQ(plot.pixel(50, 25), Black);
}

TEST(Charts, SmallChartPixelForPixel)
{
    QImage plot, xAxis, yAxis;
    CGrafic c(&plot, &xAxis, &yAxis, 100, 100, 24, 12);
    c.LineColour = Red;
    c.TickLength = 3;
    const double x[4] = {0, 4, 8, 30}, y[4] = {0, 10, 2, 6};
    c.Plot(0, 23, 0, 11, 8, 5, x, y, 4);
    // Ticks (black, 3 pixels) over the line (red) at x 0, 8, 16 and y 0, 5, 10; the last
    // point lies beyond the right edge.
    const std::string expected = "########################\n"
                                 "###.r..................#\n"
                                 "#..rr..................#\n"
                                 "#..r.r.................#\n"
                                 "#.r..r.................#\n"
                                 "#.r...r................#\n"
                                 "###...r............rrrrr\n"
                                 "#r.....r......rrrrr....#\n"
                                 "#r.....r.rrrrr.........#\n"
                                 "#.......#.......#......#\n"
                                 "#.......#.......#......#\n"
                                 "########################\n";
    EXPECT_EQ(art(plot), expected) << art(plot);
}
