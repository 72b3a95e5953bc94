// The automatic measurement from the average beat: synthetic leads with P, QRS and T at known
// places, the trimming and selection of beats, a missing P wave, the axes, stretches that run the
// routines to the edges of their arrays, and a real record's stretch.
#include "analysis/auto_measure.h"

#include "platform/d2xx/sim/wfdb_record.h"
#include "tests/analysis/synthetic_beats.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace synthetic;

int measure(const Leads &l, TAutoMeasureResult &out, AutoMeasureDetail *detail = nullptr)
{
    return MeasureAverageBeat(l.one.data(), l.two.data(), l.avl.data(), &out, detail);
}

TEST(AutoMeasure, FindsTheConstructedPoints)
{
    const Leads l = makeLeads(regularBeats(600, 1000));
    TAutoMeasureResult out;
    AutoMeasureDetail d;
    ASSERT_EQ(measure(l, out, &d), AutoMeasureOk);
    EXPECT_EQ(DetectedOnLeadI, 0);
    EXPECT_EQ(d.beats.size(), 13u);
    EXPECT_DOUBLE_EQ(d.meanRR, 1000);
    const FiducialPoints &p = out.Fiducials;
    // The P wave's 10 % points (3 samples inside its corners), the Q wave's start, the return of
    // the R wave to the baseline.
    EXPECT_NEAR(p.POnset, 283, 3);
    EXPECT_EQ(p.PPeak, 310);
    EXPECT_NEAR(p.PEnd, 337, 3);
    EXPECT_EQ(p.PRPoint, (480 + p.PEnd - 60) / 2);
    EXPECT_NEAR(p.QRSOnset, 440, 3);
    EXPECT_EQ(p.RPeak, 480);
    EXPECT_NEAR(p.QRSEnd, 520, 3);
    // The T end lies where the chord's curvature has fallen to half past the corner at 880.
    EXPECT_GE(p.TEnd, 880);
    EXPECT_LE(p.TEnd, 905);
    EXPECT_EQ(out.PDuration, (p.PEnd - p.POnset) * 0.8333333333333334);
    EXPECT_EQ(out.PRInterval, (p.QRSOnset - p.POnset) * 0.8333333333333334);
    EXPECT_EQ(out.QRSDuration, (p.QRSEnd - p.QRSOnset) * 0.8333333333333334);
    EXPECT_EQ(out.QTInterval, (p.TEnd - p.QRSOnset) * 0.8333333333333334);
    // Lead I half of lead II: aVL is flat, both axes at 60 degrees.
    EXPECT_EQ(out.AxisStatus, AxesDefined);
    EXPECT_EQ(out.AxisP, 60);
    EXPECT_EQ(out.AxisQRS, 60);
    EXPECT_EQ(out.AverageBeat[480], 400);
    EXPECT_EQ(out.AverageBeat[0], 0);
}

TEST(AutoMeasure, DetectsOnLeadIWhenLeadIIIsFlat)
{
    const Leads l = makeLeads(regularBeats(600, 1000), 1.0, 0.0);
    TAutoMeasureResult out;
    ASSERT_EQ(measure(l, out), AutoMeasureOk);
    EXPECT_EQ(DetectedOnLeadI, 1);
    EXPECT_EQ(ActiveAveragedBeat, AveragedBeatI);
    EXPECT_EQ(out.AverageBeat[480], 400); // lead I's beat
    EXPECT_EQ(AveragedBeatII[480], 0.0);
    // The axes from the flat lead II and aVL = I: on the aVL direction, -30 degrees.
    EXPECT_EQ(out.AxisStatus, AxesDefined);
    EXPECT_EQ(out.AxisQRS, -30);
    EXPECT_EQ(out.AxisP, -30);
}

TEST(AutoMeasure, TrimsTheBeatsWhoseWindowLeavesTheLead)
{
    struct Case
    {
        const char *name;
        std::vector<int> beats;
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {"two early beats go",
         {200, 470, 1470, 2470, 3470, 4470, 5470, 6470},
         {1470, 2470, 3470, 4470, 5470, 6470}},
        {"a first beat at 480 stays",
         {480, 1480, 2480, 3480, 4480, 5480},
         {480, 1480, 2480, 3480, 4480, 5480}},
        {"a last beat at 12721 goes",
         {7721, 8721, 9721, 10721, 11721, 12721},
         {7721, 8721, 9721, 10721, 11721}},
        {"a last beat at 12720 stays",
         {7720, 8720, 9720, 10720, 11720, 12720},
         {7720, 8720, 9720, 10720, 11720, 12720}},
        // At a fast rate two beats after 12720 both leave the lead.
        {"every late beat goes", regularBeats(5170, 270, 13000), regularBeats(5170, 270, 12460)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Leads l = makeLeads(c.beats);
        TAutoMeasureResult out;
        AutoMeasureDetail d;
        const int code = measure(l, out, &d);
        std::vector<int> beats(d.beats.begin(), d.beats.end());
        EXPECT_EQ(beats, c.kept);
        EXPECT_EQ(code, c.kept.size() >= 6 ? AutoMeasureOk : AutoMeasureTooFewBeats);
    }
}

TEST(AutoMeasure, DropsAnEctopicBeatAndItsIntervals)
{
    // Ten beats, the sixth early, wide and inverted.
    const std::vector<int> rs = {800, 1900, 3000, 4100, 5200, 5900, 7400, 8500, 9600, 10700};
    std::vector<Shape> shapes(rs.size());
    shapes[5] = Shape {0, 0, -300, 150, 0};
    const Leads l = makeLeads(rs, 0.5, 1, shapes);
    TAutoMeasureResult out;
    AutoMeasureDetail d;
    ASSERT_EQ(measure(l, out, &d), AutoMeasureOk);
    EXPECT_EQ(BeatTableCount, 9);
    EXPECT_EQ(std::vector<int32_t>(BeatTable, BeatTable + 9),
              (std::vector<int32_t> {800, 1900, 3000, 4100, 5200, 7400, 8500, 9600, 10700}));
    EXPECT_EQ(d.excluded, (std::vector<uint8_t> {0, 0, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(d.meanRR, 1100); // 700 and 1500 left out
    EXPECT_EQ(out.AverageBeat[480], 400);
}

TEST(AutoMeasure, AMissingPWaveLeavesPAndPRUndefined)
{
    std::vector<Shape> shapes(13, Shape {10, -8, 400, 100, 0}); // 39 microvolts
    const Leads l = makeLeads(regularBeats(600, 1000), 0.5, 1, shapes);
    TAutoMeasureResult out;
    AutoMeasureDetail d;
    measure(l, out, &d);
    EXPECT_FALSE(d.pFound);
    EXPECT_EQ(out.PDuration, -1.0);
    EXPECT_EQ(out.PRInterval, -1.0);
    EXPECT_TRUE(out.AxisStatus == AxisPUndefined || out.AxisStatus == AxesUndefined);
    EXPECT_EQ(out.AxisP, 0);
    EXPECT_GT(out.QRSDuration, 0);
    EXPECT_GT(out.QTInterval, 0);
}

TEST(AutoMeasure, TooFewBeatsLeaveTheOutputsAlone)
{
    for (const std::vector<int> &rs : {std::vector<int> {}, std::vector<int> {1000, 3000, 5000}}) {
        const Leads l = makeLeads(rs);
        TAutoMeasureResult out;
        out.PDuration = 123;
        out.AverageBeat[480] = 77;
        EXPECT_EQ(measure(l, out), AutoMeasureTooFewBeats);
        EXPECT_EQ(out.PDuration, 123);
        EXPECT_EQ(out.AverageBeat[480], 77);
    }
}

TEST(AutoMeasure, AxesFromNetAmplitudes)
{
    struct Case
    {
        double ii, avl;
        int32_t axis;
    };
    for (const Case &c :
         {Case {100, 100, 15}, Case {100, -100, 105}, Case {-100, -100, -165}, Case {0, -100, 150},
          Case {0, 100, -30}, Case {100, 0, 60}, Case {-100, 0, -120}}) {
        int32_t axis = 999;
        ASSERT_TRUE(AxisFromAmplitudes(c.ii, c.avl, &axis));
        EXPECT_EQ(axis, c.axis) << c.ii << " " << c.avl;
    }
    int32_t axis = 999;
    EXPECT_FALSE(AxisFromAmplitudes(0, 0, &axis));
    // Just above -180 degrees the rounding would give -180: the range ends at 180.
    ASSERT_TRUE(AxisFromAmplitudes(std::sin(-149 / DegreesPerRadian),
                                   std::cos(-149 / DegreesPerRadian), &axis));
    EXPECT_EQ(axis, 180);
}

TEST(AutoMeasure, SweptVectorsGiveTheirAngleBack)
{
    // A heart vector at angle a projects onto II (+60 degrees) and aVL (-30 degrees); the beats
    // carry those projections at the P peak and the R wave, the reference at baseline 0.
    for (int angle = -175; angle <= 180; angle += 5) {
        const double rad = angle * std::numbers::pi / 180;
        const double ii = 200 * std::cos(rad - std::numbers::pi / 3);
        const double avl = 200 * std::cos(rad + std::numbers::pi / 6);
        double two[AverageBeatLength] = {}, avlBeat[AverageBeatLength] = {};
        // A negative net value sits off the sampled point (at +10), so it is counted once.
        const auto place = [](double *lead, int at, double v, bool sampled) {
            lead[v >= 0 || !sampled ? at : at + 10] = v;
        };
        place(two, 300, ii, true);
        place(two, 480, ii, true);
        place(avlBeat, 300, avl, false);
        place(avlBeat, 480, avl, false);
        int32_t p = 999, qrs = 999;
        const int32_t status = ElectricalAxes(two, avlBeat, 400, 480, 300, &p, &qrs);
        ASSERT_EQ(status, AxesDefined) << angle;
        const auto near = [](int32_t got, int want) {
            const int diff = ((got - want) % 360 + 540) % 360 - 180;
            return std::abs(diff) <= 5;
        };
        EXPECT_TRUE(near(p, angle)) << angle << " gave " << p;
        EXPECT_TRUE(near(qrs, angle)) << angle << " gave " << qrs;
        EXPECT_EQ(p % 5, 0);
        EXPECT_GE(p, -175);
        EXPECT_LE(p, 180);
    }
    // Flat leads: both axes undefined, written as 0.
    double flat[AverageBeatLength] = {};
    int32_t p = 1, qrs = 1;
    EXPECT_EQ(ElectricalAxes(flat, flat, 400, 480, 300, &p, &qrs), AxesUndefined);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(qrs, 0);
}

TEST(AutoMeasure, EdgesOfTheArrays)
{
    // The axis windows stay inside the beat when hand-moved marks bring the P peak to its start.
    double beat[AverageBeatLength] = {};
    beat[20] = 50;
    int32_t p = 0, qrs = 0;
    EXPECT_EQ(ElectricalAxes(beat, beat, 100, 480, 20, &p, &qrs) & AxisPUndefined, 0);

    struct Case
    {
        const char *name;
        std::vector<int> beats;
        Shape shape;
    };
    const std::vector<Case> cases = {
        // 180 per minute: more beats than the table holds.
        {"fast", regularBeats(300, 400, RingLength - 300), Shape {30, -8, 400, 80, 0}},
        {"near both ends",
         {170, 1400, 2700, 4000, 5300, 6600, 7900, 9200, 10500, 11800, 13150},
         Shape()},
        // 40 per minute with an inverted T: the T peak is the late bump near the window's end.
        {"slow, inverted T", regularBeats(600, 1500), Shape {40, -8, 400, -100, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Leads l = makeLeads(c.beats, 0.5, 1, std::vector<Shape>(c.beats.size(), c.shape));
        TAutoMeasureResult out;
        AutoMeasureDetail d;
        const int code = measure(l, out, &d);
        EXPECT_NE(code, AutoMeasureTooFewBeats);
        EXPECT_LE(BeatTableCount, BeatTableCapacity);
        for (const int32_t r : d.beats) {
            EXPECT_GE(r, 480);
            EXPECT_LE(r, RingLength - 720);
        }
        EXPECT_GE(out.Fiducials.TEnd, 0);
        EXPECT_LT(out.Fiducials.TEnd, AverageBeatLength);
    }
}

// The stretch of record s0010_re (its first 13440 samples at 1200 per second), against a
// recomputation of the measurement in Python.
TEST(AutoMeasure, RealRecordStretch)
{
    std::string error;
    const auto record = platform::d2xx::sim::readWfdbRecord(
        testsupport::sharedPath(QStringLiteral("data/physionet/s0010_re")).toStdString(), &error);
    ASSERT_TRUE(record) << error;
    ASSERT_GE(record->length(), std::size_t(RingLength));
    const std::vector<int16_t> one = platform::d2xx::sim::recordLead(*record, 0);
    const std::vector<int16_t> two = platform::d2xx::sim::recordLead(*record, 1);
    const std::vector<int16_t> avl = platform::d2xx::sim::recordLead(*record, 4);
    TAutoMeasureResult out;
    AutoMeasureDetail d;
    ASSERT_EQ(MeasureAverageBeat(one.data(), two.data(), avl.data(), &out, &d), AutoMeasureOk);
    EXPECT_EQ(DetectedOnLeadI, 0);
    EXPECT_EQ(d.found, 14);
    EXPECT_EQ(BeatTableCount, 13);
    EXPECT_NEAR(d.meanRR * 0.8333333333333334, 793.5, 0.05);
    const FiducialPoints &p = out.Fiducials;
    EXPECT_EQ((std::vector<int32_t> {p.POnset, p.PPeak, p.PEnd, p.PRPoint, p.QRSOnset, p.RPeak,
                                     p.QRSEnd, p.TEnd}),
              (std::vector<int32_t> {232, 318, 364, 392, 420, 480, 583, 910}));
    EXPECT_NEAR(out.PDuration, 110.0, 0.05);
    EXPECT_NEAR(out.PRInterval, 156.7, 0.05);
    EXPECT_NEAR(out.QRSDuration, 135.8, 0.05);
    EXPECT_NEAR(out.QTInterval, 408.3, 0.05);
    EXPECT_EQ(out.AxisP, 55);
    EXPECT_EQ(out.AxisQRS, -75);
    EXPECT_EQ(out.AxisStatus, AxesDefined);
}

} // namespace
