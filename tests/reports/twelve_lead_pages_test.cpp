// What the twelve-lead pages compute: the texts under the grid, the electrode warning and its
// masks, the 12 x 1 rows, the calipers, the rhythm strip's window and the points of a ring trace.
#include "reports/twelve_lead_pages.h"

#include "reports/trace_points.h"
#include "tests/reports/twelve_lead_fixture.h"

#include <QByteArray>

#include <span>
#include <vector>

using namespace reports;

namespace {

QByteArray T(int n)
{
    return QByteArray(GetText(n));
}

class TwelveLeadTexts : public TwelveLeadStretch
{ };

// A long strip of lead from first as one polyline (its first point and the window's): on paper
// (0.01 mm) or on the page image (pixels), at the current Sensitivity and speed.
std::vector<QPoint> longStrip(bool image, int lead, int first, int x, int centreY, int topY,
                              int bottomY)
{
    const TraceRule rule = image ? imageTraceRule(TraceKind::LongStrip, Sensitivity, CaptureSpeed50)
                                 : traceRule(TraceKind::LongStrip, Sensitivity, CaptureSpeed50);
    const TracePath path = tracePoints(std::span<const int16_t>(SampleRing[lead], RingLength),
                                       first, rule, x, centreY, topY, bottomY);
    std::vector<QPoint> points {path.start};
    points.insert(points.end(), path.points.begin(), path.points.end());
    return points;
}

} // namespace

TEST_F(TwelveLeadTexts, HeartRateFilterSpeedAndGainTexts)
{
    EXPECT_EQ(heartRateText(), "FC:  72 bpm " + T(597));
    ExamHeader.HeartRateIsAverage = 0; // typed by hand
    EXPECT_EQ(heartRateText(), "FC:  72 bpm");
    ExamHeader.HeartRate[0] = '\0';
    EXPECT_EQ(heartRateText(), "");

    const FilterWords paper = paperFilterWords();
    EXPECT_EQ(paper.mains, "Rede");
    EXPECT_EQ(paper.muscle, "MUSC");
    EXPECT_EQ(paper.highPass, " ");
    ExamHeader.MainsFilterOn = 0;
    ExamHeader.HighPassFilterOn = 1;
    const FilterWords image = imageFilterWords();
    EXPECT_EQ(image.mains, "    ");
    EXPECT_EQ(image.highPass, "Passa-altas");
    ExamHeader.HighPassFilterOn = 0;
    EXPECT_EQ(imageFilterWords().highPass, QByteArray(11, ' '));

    EXPECT_EQ(speedText(), "25");
    CaptureSpeed50 = 1;
    EXPECT_EQ(speedText(), "50");

    const struct
    {
        const char *gain, *half;
    } gains[] = {{"N/2", "N/4"}, {" N ", "N/2"}, {"2N ", " N "}, {"2N", " N "}, {"", "N/2"}};
    for (const auto &g : gains) {
        platform::bytes::setField(ExamHeader.GainText, g.gain);
        EXPECT_EQ(halvedGainText(), g.half) << g.gain;
    }
}

TEST_F(TwelveLeadTexts, TheFootersOfALiveCaptureAndOfOneFromARecording)
{
    // Live: no "Tbl.:" nor "Tex.:".
    EXPECT_EQ(paperFooter3x4("X"), "  FC:  72 bpm " + T(597) + "       X");
    EXPECT_EQ(paperFooter12x1(""), "FC:  72 bpm " + T(597) + "       ");
    EXPECT_EQ(paperSpeedLine3x4(), "  25 mm/s   Filtros: Rede  MUSC   ");
    EXPECT_EQ(paperGainLine12x1(), " N     25 mm/s    Filtros: Rede  MUSC   ");
    ExamHeader.HeartRate[0] = '\0';
    EXPECT_EQ(imageFooter3x4(""), "    25 mm/s        Filtros: Rede  MUSC                 ");
    EXPECT_EQ(imageFooter12x1(), " N     25 mm/s        Filtros: Rede  MUSC             ");
    EXPECT_FALSE(imageFooter3x4("").contains("Tbl.:"));

    // From a recording: the eight characters after "Bl." and "Ex.".
    platform::bytes::setField(ExamHeader.BlockElapsedText, "Bl.00:01:23");
    platform::bytes::setField(ExamHeader.ExamElapsedText, "Ex.01:02:03");
    EXPECT_EQ(paperFooter12x1("E"), "      Tbl.:00:01:23    Tex.:01:02:03    E");
    EXPECT_EQ(imageFooter12x1(),
              " N     25 mm/s        Filtros: Rede  MUSC                 Tbl.:00:01:23    "
              "Tex.:01:02:03");
    EXPECT_TRUE(imageFooter3x4("E").endsWith("Tbl.:00:01:23    Tex.:01:02:03    E"));
    // A block text of its prefix alone prints blanks, never what lies past it.
    platform::bytes::setField(ExamHeader.BlockElapsedText, "Bl");
    EXPECT_EQ(paperFooter12x1(""), "      Tbl.:            Tex.:01:02:03    ");
}

TEST_F(TwelveLeadTexts, ElectrodeWarningsByWindowAndMask)
{
    EXPECT_EQ(rowsElectrodeMask(), 0x3FF);
    for (int lead : {9, 10, 11}) // V4 to V6 hidden: C4 to C6 leave the mask
        hideLead(lead);
    hideLead(0); // a limb lead hidden changes nothing
    EXPECT_EQ(rowsElectrodeMask(), 0x3FF & ~0xE0);

    // Only bit 8 (RL) at slot 5000: inside a window from 4200 of 8641 samples, and inside
    // the rhythm strip's window; whatever the leads hidden.
    SampleRing[StatusChannel][5000] = int16_t(1 << 8);
    EXPECT_EQ(rowsElectrodeWindow(), 8641);
    EXPECT_EQ(rhythmElectrodeWindow(), 9169);
    EXPECT_EQ(electrodeText(4200, rowsElectrodeWindow(), rowsElectrodeMask()), T(425));
    EXPECT_EQ(electrodeText(imageRhythmFirst(), rhythmElectrodeWindow(), 0xFFFF), T(425));
    EXPECT_EQ(electrodeText(5001, 100, 0xFFFF), "");
    // C5 with V5 hidden is not a warning of the 12 x 1 page.
    SampleRing[StatusChannel][5000] = int16_t(1 << 6);
    EXPECT_FALSE(electrodeOff(4200, rowsElectrodeWindow(), rowsElectrodeMask()));
    // The window wraps at the ring's end.
    SampleRing[StatusChannel][5000] = 0;
    SampleRing[StatusChannel][10] = 1;
    EXPECT_TRUE(electrodeOff(13000, 500, 0x3FF));
    CaptureSpeed50 = 1;
    EXPECT_EQ(rowsElectrodeWindow(), 4321);
}

TEST_F(TwelveLeadTexts, RowsOfTheTwelveByOnePage)
{
    // Paper: 23500 / 13 per row below gridTop 2800.
    const std::vector<LeadRow> all = twelveRows(2800, 23500);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0].y - 2800, 1807);
    EXPECT_EQ(all[1].y - 2800, 3615);
    EXPECT_EQ(all[11].y - 2800, 21692);
    // The image: 410, 591, 772 ...
    const std::vector<LeadRow> image = twelveRows(230, 2350);
    EXPECT_EQ(image[0].y, 410);
    EXPECT_EQ(image[1].y, 591);
    EXPECT_EQ(image[2].y, 772);
    // V4 to V6 hidden: nine rows 2350 apart, the shown leads in order.
    for (int lead : {9, 10, 11})
        hideLead(lead);
    const std::vector<LeadRow> nine = twelveRows(2800, 23500);
    ASSERT_EQ(nine.size(), 9u);
    for (int n = 0; n < 9; ++n) {
        EXPECT_EQ(nine[size_t(n)].lead, n);
        EXPECT_EQ(nine[size_t(n)].y, 2800 + (n + 1) * 2350);
    }
}

TEST_F(TwelveLeadTexts, CalipersTheirLinesAndLabels)
{
    // 50 mm/s: a cursor 600 samples after the view's first sample stands at 25 mm (paper) and
    // 250 pixels (image); the pair's second unplaced: a line, no label.
    CaptureSpeed50 = 1;
    CursorPositions[0] = int16_t(CaptureOffsetRows + 600);
    CursorPositions[2] = int16_t(CaptureOffsetRows + 100);
    CursorPositions[3] = int16_t(CaptureOffsetRows + 1300);
    CursorPositions[4] = int16_t(CaptureOffsetRows - 5); // left of the grid
    CursorPositions[5] = int16_t(CaptureOffsetRows + 4400); // right of the grid at 50 mm/s
    const CaliperPlan paper = planCalipers(25, 18000);
    EXPECT_EQ(paper.x[0], 2500);
    EXPECT_TRUE(paper.drawn[0]);
    EXPECT_FALSE(paper.drawn[1]);
    EXPECT_FALSE(paper.labelled[0]);
    EXPECT_TRUE(paper.labelled[1]);
    EXPECT_NEAR(paper.intervalMs[1], 1000.0, 1e-6);
    EXPECT_FALSE(paper.drawn[4]);
    EXPECT_FALSE(paper.drawn[5]);
    EXPECT_FALSE(paper.labelled[2]);
    EXPECT_NEAR(CursorIntervalMs[1], 1000.0, 1e-6);

    const CaliperPlan image = planCalipers(2.5, 1800);
    EXPECT_EQ(image.x[0], 250);
    EXPECT_EQ(image.x[3], 541); // trunc(1300 x 2 x 2.5 / 12)
    EXPECT_EQ(intervalLabel(image.intervalMs[1]), "t=1000");
    EXPECT_EQ(intervalLabel(416.6), "t=417");
}

TEST_F(TwelveLeadTexts, WhereTheRhythmStripStarts)
{
    WriteIndex = 1000;
    EXPECT_EQ(paperRhythmFirst(), 5200); // no event position: 4200 after the oldest
    EXPECT_EQ(imageRhythmFirst(), 1240); // the image: 240 after it, for every stretch
    StretchMagic = StretchMagicOld;
    EXPECT_EQ(paperRhythmFirst(), 1240);
    EXPECT_EQ(imageRhythmFirst(), 1240);
    StretchMagic = StretchMagicCurrent;
    WriteIndex = 13000;
    EXPECT_EQ(paperRhythmFirst(), (13000 + 4200) % RingLength);

    // A stored event position p: p + 4200, but never so late that the window passes the newest
    // sample (13439 - 9168 / s after the oldest).
    WriteIndex = 0;
    const struct
    {
        int p, speed50, first;
    } cases[] = {{50, 0, 4250},    {71, 0, 4271},  {72, 0, 4271},   {9000, 0, 4271},
                 {13439, 0, 4271}, {100, 1, 4300}, {4655, 1, 8855}, {8000, 1, 8855}};
    for (const auto &c : cases) {
        ExamHeader.EventPosition = int16_t(c.p);
        CaptureSpeed50 = c.speed50;
        EXPECT_EQ(paperRhythmFirst(), c.first) << c.p << " at " << c.speed50;
    }
}

TEST_F(TwelveLeadTexts, RingTracePointsCentreClampAndSkipSpikes)
{
    // A flat lead within the clamp lies on the centre line; 2000 counts at " N " are clamped
    // to 6000 and lie 1812 above it (paper units).
    for (int i = 0; i < RingLength; ++i)
        SampleRing[0][i] = 1000;
    auto points = longStrip(false, 0, 0, 1200, 10000, 0, 30000);
    ASSERT_EQ(points.size(), 8641u);
    EXPECT_EQ(points.front(), QPoint(1200, 10000));
    EXPECT_EQ(points.back(), QPoint(1200 + 18000, 10000));
    for (int i = 0; i < RingLength; ++i)
        SampleRing[0][i] = 2000;
    points = longStrip(false, 0, 0, 1200, 10000, 0, 30000);
    EXPECT_EQ(points[100].y(), 10000 - 1812);

    // A spike that jumps by more than 40 counts and lasts 29 samples stays out of the range, so
    // the centring still holds; a point outside the frame is drawn one unit inside it.
    for (int i = 0; i < RingLength; ++i)
        SampleRing[1][i] = 100;
    for (int i = 500; i < 529; ++i)
        SampleRing[1][i] = 3000;
    points = longStrip(true, 1, 0, 0, 1000, 900, 1100);
    EXPECT_EQ(points[0].y(), 1000); // 100 counts: v 39, the middle 39: on the centre
    EXPECT_EQ(points[510].y(), 901); // the spike clamped inside the frame's top
    // A slope of 40 counts per sample enters the range: this one spans too much to centre.
    for (int i = 0; i < RingLength; ++i)
        SampleRing[2][i] = int16_t(std::min(i * 40, 30000));
    points = longStrip(true, 2, 0, 0, 1000, 0, 2000);
    EXPECT_EQ(points[0].y(), 1000);

    // 50 mm/s: half the samples over the same width; the window wraps at the ring's end.
    CaptureSpeed50 = 1;
    SampleRing[3][13439] = 512;
    SampleRing[3][0] = -512;
    points = longStrip(true, 3, 13000, 0, 1000, 0, 2000);
    ASSERT_EQ(points.size(), 4321u);
    EXPECT_EQ(points.back().x(), 1800);
    EXPECT_EQ(points[439].y() - points[440].y(), -400); // 2 x 256 counts at " N ": +-200 px
    EXPECT_EQ(points[1].x(), 0); // 0.4166 px per sample, truncated
    EXPECT_EQ(points[3].x(), 1);
}

TEST_F(TwelveLeadTexts, TheThreeByFourBoxesOnPaperAndOnTheImage)
{
    // Paper (0.01 mm, LeftMargin 1210 during the job, gridTop 2800): the rows at 39, 90, 141 and
    // 192 mm from the top of the sheet, the rhythm strip at 243 mm.
    const ThreeByFourLayout paper = threeByFourLayout(1210, 2800, 6300, 4000, 10);
    const int paperTops[] = {3900, 9000, 14100, 19200};
    const int paperLefts[] = {1210, 7610, 14010};
    for (int lead = 0; lead < 12; ++lead) {
        const BoxPlace &b = paper.boxes[size_t(lead)];
        EXPECT_EQ(b.top, paperTops[lead / 3]) << lead;
        EXPECT_EQ(b.left, paperLefts[lead % 3]) << lead;
        EXPECT_EQ(b.right - b.left, 6300);
        EXPECT_EQ(b.bottom - b.top, 4000);
    }
    EXPECT_EQ(paper.rhythm.top, 24300);
    EXPECT_EQ(paper.rhythm.right, 1210 + 3 * 6300 + 200);
    EXPECT_EQ(paper.rhythm.bottom, 26300);
    EXPECT_EQ(paper.labelInset, 200);
    EXPECT_EQ(paper.labelGap, 100);

    // The image (pixels, no left margin, gridTop 230).
    const ThreeByFourLayout image = threeByFourLayout(0, 230, 630, 400, 1);
    EXPECT_EQ(image.boxes[0].top, 340);
    EXPECT_EQ(image.boxes[3].top, 850);
    EXPECT_EQ(image.boxes[11].top, 1870);
    EXPECT_EQ(image.boxes[1].left, 640);
    EXPECT_EQ(image.boxes[2].left, 1280);
    EXPECT_EQ(image.rhythm.top, 2380);
    EXPECT_EQ(image.rhythm.right, 1910);
    EXPECT_EQ(image.rhythm.bottom, 2580);

    // A "t=" label goes left of its line when it fits there with its gap, else right of it.
    EXPECT_EQ(intervalLabelX(1200, 5000, 900, 100), 1200 + 5000 - 900 - 100);
    EXPECT_EQ(intervalLabelX(1200, 1000, 900, 100), 1200 + 1000 + 100);
    EXPECT_EQ(intervalLabelX(0, 80, 70, 10), 90);
}
