// The geometry of the analysis printout in page units.
#include "analysis/hrv_printout.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace hrvprint;

TEST(HrvPrintout, HistogramLineTicksAndLabels)
{
    std::array<int32_t, HistogramBins> counts {};
    EXPECT_TRUE(HistogramLine(counts).empty()); // only the frame
    counts[0] = 3;
    counts[100] = 12;
    counts[204] = 6;
    const std::vector<QPoint> line = HistogramLine(counts);
    ASSERT_EQ(line.size(), std::size_t(HistogramBins));
    // Page units grow downwards from the box's top at 6800 to its base at 13800. The largest count
    // takes the full 7000, so 3 of 12 rises 1750.
    EXPECT_EQ(line[0], QPoint(9200, 13800 - 1750));
    // 100 of 204 steps over a width of 10000 is 4901.96, cut to 4901.
    EXPECT_EQ(line[100], QPoint(9200 + 4901, 6800)); // the largest touches the top
    EXPECT_EQ(line[1], QPoint(9200 + 49, 13800));
    EXPECT_EQ(line[204], QPoint(19200, 13800 - 3500));
    EXPECT_EQ(HistogramTop(counts), 12);

    const std::vector<int> xs = HistogramTickXs();
    ASSERT_EQ(xs.size(), 18u);
    // Seventeen spaces share the width, 588 each after truncation. Every position is worked out
    // from the full width, so the last tick still meets the right edge.
    EXPECT_EQ(xs[1], 9200 + 588);
    EXPECT_EQ(xs[17], 19200);
    const std::vector<Label> labels = HistogramXLabels();
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels[0].text, QStringLiteral("300"));
    EXPECT_EQ(labels[8].text, QStringLiteral("1900"));
    // Labels sit on every second tick: the ninth is at tick 16, 16 x 10000 / 17 = 9411.
    EXPECT_EQ(labels[8].x, 9200 + 9411);
    const std::vector<int> ys = TickYs(HistogramBox);
    ASSERT_EQ(ys.size(), 11u);
    EXPECT_EQ(ys[0], 6800);
    EXPECT_EQ(ys[3], 6800 + 2100);
    EXPECT_EQ(ys[10], 13800);
}

TEST(HrvPrintout, SpectrumStepsAndClipping)
{
    EXPECT_EQ(SpectrumStep(21), 500);
    // The width is shared among bins - 1 gaps and truncated: 10000 / 29 gives 344. A single bin
    // has no gap and gives 0.
    EXPECT_EQ(SpectrumStep(30), 344);
    EXPECT_EQ(SpectrumStep(1), 0);
    std::vector<double> psd(30, 50.0);
    const std::vector<QLine> flat = SpectrumLines(psd, 100);
    ASSERT_EQ(flat.size(), 29u);
    // The whole-number step is repeated, so 29 x 344 = 9976 ends 24 units short of the right edge.
    EXPECT_EQ(flat.back().p2(), QPoint(9200 + 9976, 22300 - 3500));
    EXPECT_EQ(flat.front().p1(), QPoint(9200, 22300 - 3500));

    // 21 bins, top 100: bin 5 at 200 rises above the box, bins 10 and 11 both above.
    std::vector<double> p(21, 50.0);
    p[5] = 200;
    p[10] = 150;
    p[11] = 300;
    const std::vector<QLine> lines = SpectrumLines(p, 100);
    // Segment 4-5 leaves through the top two thirds of the way (truncated).
    EXPECT_EQ(lines[4], QLine(QPoint(9200 + 2000, 18800), QPoint(9200 + 2166, 15300)));
    // Segment 5-6 comes back down a third of the way.
    EXPECT_EQ(lines[5], QLine(QPoint(9200 + 2500 + 333, 15300), QPoint(9200 + 3000, 18800)));
    // 9-10 leaves, 10-11 is not drawn, 11-12 comes back: 20 segments less one.
    EXPECT_EQ(lines.size(), 19u);
    for (const QLine &l : lines) {
        EXPECT_GE(l.y1(), 15300);
        EXPECT_GE(l.y2(), 15300);
    }
    EXPECT_TRUE(SpectrumLines(p, 0).empty());
    EXPECT_TRUE(SpectrumLines({5.0}, 100).empty());
    EXPECT_TRUE(SpectrumLines({}, 100).empty());

    EXPECT_EQ(SpectrumTickXs().size(), 11u);
    EXPECT_EQ(SpectrumTickXs()[10], 19200);
    // A default-built QLocale holds the current default. It is put back before the first
    // assertion, since a failing ASSERT leaves the test at once and would hand the Brazilian
    // locale to later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const std::vector<Label> labels = SpectrumXLabels();
    QLocale::setDefault(before);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0].text, QStringLiteral("0,0"));
    EXPECT_EQ(labels[5].text, QStringLiteral("0,5"));
    EXPECT_EQ(labels[5].x, 19200);
}

TEST(HrvPrintout, ValuesAndComment)
{
    HrvResult r;
    r.HasMeasures = true;
    r.SDNN = 41.5;
    r.VLF = 1234.5678;
    r.LF = 300;
    r.HF = 0;
    r.BlockNumber = 2;
    // These are 125.5 s, and the printed time drops the half second.
    r.SampleCount = 1200 * 125 + 600;
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    std::vector<ValueLine> lines = ValueLines(r);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0].label, QStringLiteral("Tempo de exame: 2min 5seg"));
    EXPECT_EQ(lines[1].label, QStringLiteral("Bloco: 2"));
    EXPECT_EQ(lines[1].y, 4900);
    EXPECT_EQ(lines[2].value, QStringLiteral("41.500 ms"));
    EXPECT_EQ(lines[2].valueX, 4700);
    EXPECT_EQ(lines[5].y, 10200);
    EXPECT_EQ(lines[6].value, QStringLiteral("1234.568 ms"));
    EXPECT_TRUE(lines[6].squared);
    EXPECT_EQ(lines[6].valueX, 3850);
    EXPECT_EQ(lines[9].y, 18700);
    // A zero measure prints a dash and loses its squared unit, while missing measures, further
    // down, print nothing at all.
    EXPECT_EQ(lines[9].value, QStringLiteral("-")); // no HF
    EXPECT_FALSE(lines[9].squared);
    r.BlockNumber = 0; // a saved analysis
    r.HasMeasures = false;
    lines = ValueLines(r);
    QLocale::setDefault(before);
    EXPECT_EQ(lines[1].label, QStringLiteral("Bloco: -"));
    EXPECT_EQ(lines[2].value, QString());
    EXPECT_FALSE(lines[6].squared);

    EXPECT_EQ(PrintedCommentLines(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8")).size(), 7);
    // An empty line inside the comment is kept, but the final line break adds none.
    EXPECT_EQ(PrintedCommentLines(QStringLiteral("1\n\n3\n")),
              (QStringList {QStringLiteral("1"), QString(), QStringLiteral("3")}));
    EXPECT_EQ(Headings().size(), 3u);
    EXPECT_EQ(Headings()[2].y, 23000);
}
