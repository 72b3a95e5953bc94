// The measurement window's numbers: the ring's rotation, the baselines, the view's mapping and
// scroll limits, the readouts with the program's sampling period, the QTc, the modes, the
// grab of a drag, the results stored into the header, and the store and unlock decisions.
#include "analysis/measure_modes.h"
#include "analysis/measure_readouts.h"
#include "analysis/measure_results.h"
#include "analysis/measure_state.h"
#include "analysis/measure_view.h"
#include "platform/bytes/fixed_text.h"
#include "shell/users.h"

#include <algorithm>
#include <clocale>
#include <vector>

#include <gtest/gtest.h>

using namespace analysis;
using platform::bytes::fieldView;
using platform::bytes::setField;

namespace {

// The span has a fixed extent and copies nothing: the vector must hold at least RingLength samples
// and outlive the span.
std::span<const int16_t, RingLength> leadOf(const std::vector<int16_t> &v)
{
    return std::span<const int16_t, RingLength>(v.data(), RingLength);
}

// A slow triangle between lo and hi, neighbours never more than 40 counts apart.
std::vector<int16_t> triangle(int lo, int hi)
{
    std::vector<int16_t> v(RingLength);
    int value = lo;
    int step = 20;
    for (auto &s : v) {
        s = int16_t(value);
        // The direction turns before a step would leave the range, so the values stay within lo ..
        // hi: with 1000 and 1200 the wave goes 1180, 1200, 1180.
        if (value + step > hi || value + step < lo)
            step = -step;
        value += step;
    }
    return v;
}

} // namespace

TEST(MeasureRing, RotationPutsTheOldestSampleFirstOnEveryChannelOnce)
{
    // The write positions are the start, one inside, and 13439, the last index of the ring.
    for (int w : {0, 5000, 13439}) {
        for (int c = 0; c < ChannelCount; ++c)
            for (int i = 0; i < RingLength; ++i)
                SampleRing[c][i] = int16_t((c * 7919 + i) % 30000);
        // The channels lie one after another in memory, so one flat copy holds them all and
        // channel c begins at c * RingLength.
        std::vector<int16_t> before(&SampleRing[0][0],
                                    &SampleRing[0][0] + ChannelCount * RingLength);
        // The write index stands at the oldest sample, the next one to be overwritten. With 5000,
        // old sample 5000 must move to index 0, old 13439 to 8439 and old 4999 to the last place.
        WriteIndex = int16_t(w);
        rotateSampleRingToOldestFirst();
        EXPECT_EQ(WriteIndex.load(), 0) << w;
        for (int c = 0; c < ChannelCount; ++c) { // the status channel (12) moves with the leads
            const int16_t *old = before.data() + c * RingLength;
            EXPECT_EQ(SampleRing[c][0], old[w]) << w << " channel " << c;
            EXPECT_EQ(SampleRing[c][RingLength - 1 - w], old[RingLength - 1]) << w << " " << c;
            // At write position 0 no sample lies before the oldest one, and old[w - 1] would read
            // outside the channel.
            if (w > 0) {
                EXPECT_EQ(SampleRing[c][RingLength - 1], old[w - 1]) << w << " " << c;
            }
        }
        const std::vector<int16_t> once(&SampleRing[0][0],
                                        &SampleRing[0][0] + ChannelCount * RingLength);
        // The first call set the write index to 0, so a second one finds nothing to move. If the
        // index had kept its value, the samples would be turned again and lose their time order.
        rotateSampleRingToOldestFirst(); // a second activation
        EXPECT_TRUE(std::equal(once.begin(), once.end(), &SampleRing[0][0])) << w;
    }
}

TEST(MeasureRing, BaselinesIgnoreShortSpikesAndGiveUpOnWideLeads)
{
    // Screen class 0 at " N ": zoom 8, gain 2, limit 8 x 290 / 2 = 1160 counts.
    const std::vector<int16_t> flat(RingLength, 300);
    // The arguments after the lead are zoom, gain and range limit; the widest range accepted, in
    // counts, is zoom x range limit / gain.
    EXPECT_EQ(leadBaseline(leadOf(flat), 8, 2, 290), 300);

    std::vector<int16_t> spiked = triangle(1000, 1200);
    for (int i = 5000; i < 5028; ++i) // 28 samples of +3000, risen within one sample
        spiked[std::size_t(i)] = int16_t(spiked[std::size_t(i)] + 3000);
    // The lead runs from 1000 to 1200 apart from the spike, so its middle is 1100. Had the 28
    // raised samples counted, the range would be over 3000 counts, beyond the 1160 allowed.
    EXPECT_EQ(leadBaseline(leadOf(spiked), 8, 2, 290), 1100);
    for (int i = 5028; i < 5040; ++i) // the spike now lasts 40 samples: it counts
        spiked[std::size_t(i)] = int16_t(spiked[std::size_t(i)] + 3000);
    EXPECT_NE(leadBaseline(leadOf(spiked), 8, 2, 290), 1100);

    // Class 3 at " N ": zoom 4, limit 4 x 450 / 2 = 900 counts.
    const MeasureScreenConstants &k = measureScreenConstants(3);
    EXPECT_EQ(activationZoom(3), 4);
    EXPECT_EQ(leadBaseline(leadOf(triangle(-400, 400)), 4, 2, k.rangeLimit), 0); // middle 0
    // The range of 800 is within the 900 allowed and the middle is 500. This tells a computed
    // baseline from the 0 a lead gets when its range is too wide, which the check before it can't,
    // its middle being 0 too.
    EXPECT_EQ(leadBaseline(leadOf(triangle(100, 900)), 4, 2, k.rangeLimit), 500);
    // The range of 1000 is above 900, so the result is 0 and not the middle, 600.
    EXPECT_EQ(leadBaseline(leadOf(triangle(100, 1100)), 4, 2, k.rangeLimit), 0);
}

TEST(MeasureView, MappingAndScrollLimits)
{
    MeasureView v;
    v.Gain = 2;
    v.VerticalZoom = v.HorizontalZoom = 8;
    v.width = 876;
    v.height = 400;
    v.VerticalScroll = scrollForBaselineRow(8, 2, measureScreenConstants(0).baselineRow);
    // A row is zoom / gain = 4 counts high, so resting the baseline 99 rows down puts the top of
    // the view 396 counts from 2048, at 1652.
    EXPECT_EQ(v.VerticalScroll, 2048 - 8 * 99 / 2);
    v.ViewStart = activationViewStart(v.width, 8);
    // The view is 876 x 8 = 7008 samples wide and ends at sample 9920, so it starts at 2912. When
    // the width exceeds 9920 samples, as 2000 columns do below, the start is held at 0.
    EXPECT_EQ(v.ViewStart, 9920 - 876 * 8);
    // A column covers 8 samples and the division drops the rest: offset 17 falls in column 2, and
    // column 2 gives back offset 16, its first sample.
    EXPECT_EQ(v.xOfIndex(v.ViewStart + 17), 2);
    EXPECT_EQ(v.indexOfX(2), v.ViewStart + 16);
    EXPECT_EQ(v.yOfSample(500, 500), 99); // the baseline rests K rows below the top
    EXPECT_EQ(v.amplitudeToY(0), 99);
    EXPECT_EQ(v.amplitudeOfY(99), 0);
    // Rows far outside the window are limited to the amplitude range instead of giving values
    // beyond it.
    EXPECT_EQ(v.amplitudeOfY(-5000), AmplitudeMax);
    EXPECT_FALSE(v.indexInside(v.ViewStart - 1));
    // The unplaced values lie outside the view, so a caliper not yet placed fails the same test as
    // one scrolled out of sight.
    EXPECT_FALSE(v.indexInside(TimeCaliperUnplaced));
    EXPECT_TRUE(v.indexInside(v.ViewStart));
    EXPECT_FALSE(v.amplitudeInside(AmplitudeCaliperUnplaced));
    EXPECT_EQ(activationViewStart(2000, 8), 0);

    EXPECT_EQ(horizontalScrollMax(876, 8), 13440 - 7008);
    // 1828 columns cover 14624 samples, more than the ring's 13440, so nothing is left to scroll
    // and the limit is 0, not a negative number.
    EXPECT_EQ(horizontalScrollMax(1828, 8), 0);
    const VerticalScrollFit fit = verticalScrollFit(400, 8, 2);
    EXPECT_TRUE(fit.shown);
    // 400 rows of 4 counts show 1600 of the 4096 counts. At gain 1 a row is 8 counts, so 600 rows
    // show 4800 and no scroll bar is needed.
    EXPECT_EQ(fit.maximum, 4096 - 1600);
    EXPECT_FALSE(verticalScrollFit(600, 8, 1).shown);
    v.ViewStart = 13000;
    v.VerticalScroll = 4000;
    // Both positions lie past their ends and are pulled back in the view itself: 13000 to 6432 and
    // 4000 to 2496.
    const ScrollLimits limits = applyScrollLimits(v);
    EXPECT_EQ(v.ViewStart, limits.horizontalMaximum);
    EXPECT_EQ(v.VerticalScroll, 4096 - 1600);

    EXPECT_EQ(activationScrollSteps(2).small, 200);
    EXPECT_EQ(activationScrollSteps(3).large, 1600);
    EXPECT_EQ(zoomScrollSteps(1).small, 50);
    EXPECT_EQ(zoomScrollSteps(8).large, 1600);
    EXPECT_EQ(gainForSensitivity(2), 4);
    EXPECT_FALSE(gainForSensitivity(3));
    // At zoom 8 the gaps are 6, 6, 7 and 6 rows, so these rows can't be made by adding up one
    // whole-number spacing. At zooms 4 and 1 the spacing is even, 13 and 52.
    EXPECT_EQ(measureGridRows(8), std::vector<int>({6, 12, 19, 25}));
    EXPECT_EQ(measureGridRows(4), std::vector<int>({13, 26, 39, 52}));
    EXPECT_EQ(measureGridRows(1), std::vector<int>({52, 104, 156, 208}));
    EXPECT_FALSE(hasMeasureWindowPlace(6));
    EXPECT_EQ(measureScreenConstants(5).width, 1600);
}

TEST(MeasureView, TheWindowBandStaysInsideTheFreeArea)
{
    // The class gives a place counted from the free area's corner. A band that would pass the
    // bottom moves up at full height: with the panel at the top, 30 + 380 + 386 = 796 passes 768,
    // so the top becomes 382. Size is cut just when the area is smaller than the band, to 1024
    // columns or 300 rows in the last two cases.
    const struct
    {
        const char *name;
        QRect area;
        int screenClass;
        QRect band;
    } cases[] = {
        {"1366 x 768", {0, 0, 1366, 768}, 2, {0, 380, 1024, 386}},
        {"1280 x 720", {0, 0, 1280, 720}, 1, {0, 358, 1280, 360}},
        {"1024 x 600", {0, 0, 1024, 600}, 0, {0, 290, 1024, 308}},
        {"1600 x 1200", {0, 0, 1600, 1200}, 5, {0, 575, 1600, 620}},
        {"1920 x 1080", {0, 0, 1920, 1080}, 3, {0, 472, 1280, 550}},
        {"a panel at the bottom", {0, 0, 1366, 740}, 2, {0, 354, 1024, 386}},
        {"a panel at the top", {0, 30, 1366, 738}, 2, {0, 382, 1024, 386}},
        {"a dock on the left", {64, 0, 1302, 768}, 2, {64, 380, 1024, 386}},
        {"narrower than the band", {0, 0, 1024, 720}, 1, {0, 358, 1024, 360}},
        {"lower than the band", {0, 0, 1024, 300}, 0, {0, 0, 1024, 300}},
    };
    for (const auto &c : cases) {
        const QRect band = measureWindowBand(c.area, c.screenClass);
        EXPECT_EQ(band, c.band) << c.name;
        EXPECT_TRUE(c.area.contains(band)) << c.name;
    }
}

TEST(MeasureReadouts, TheProgramsSamplingPeriodDecidesTheRounding)
{
    const double ms = MeasureMsPerSample;
    struct Span
    {
        int samples;
        const char *text;
    };
    // Three samples are 2.5 ms at exactly 1200 per second, yet the text says 2: the program's
    // period is slightly shorter, so the value falls just below the half. The texts are padded to
    // four characters.
    for (const Span &s : {Span {1, "   1"}, Span {3, "   2"}, Span {1200, "1000"}})
        EXPECT_EQ(caliperIntervalText(caliperIntervalMs(5000, 5000 + s.samples, ms)), s.text)
            << s.samples;
    // The span covers two heartbeats: 1440 samples are 1200 ms, so the rate is 120000 / 1200 =
    // 100. One sample more gives 99.9, which is cut to 99, and the order of the two ends doesn't
    // matter.
    EXPECT_EQ(heartRateOverTwoIntervals(2000, 3440, ms), 100);
    EXPECT_EQ(heartRateOverTwoIntervals(3441, 2000, ms), 99);
    // A span of no samples would divide by zero, so no rate is returned.
    EXPECT_FALSE(heartRateOverTwoIntervals(2000, 2000, ms));
    EXPECT_EQ(heartRateText(100), "100");
    EXPECT_EQ(heartRateText(72), " 72");
    // 256 counts are 1 mV, so 128 counts read 0.500.
    EXPECT_EQ(caliperAmplitudeText(caliperAmplitudeMv(0, 128)), " 0.500");

    // The marks are 120, 120, 120 and 360 samples apart. P spans marks 0 to 1 (100 ms), PR 0 to 2
    // (200), QRS 2 to 3 (100) and QT 2 to 4 (480 samples, 400 ms).
    const int marks[5] = {1000, 1120, 1240, 1360, 1720};
    struct Field
    {
        SegmentField field;
        const char *text;
    };
    for (const Field &f : {Field {SegmentField::P, " 100"}, Field {SegmentField::PR, " 200"},
                           Field {SegmentField::QRS, " 100"}, Field {SegmentField::QT, " 400"}}) {
        const SegmentSpan s = segmentSpan(f.field);
        EXPECT_EQ(segmentText(marks[s.from], marks[s.to], ms), f.text);
    }
    EXPECT_EQ(segmentText(1000, 1009, ms), "   7"); // 7.4999..., not 7.5
    // The first mark alone measures nothing; a field is filled by the mark that closes its span,
    // so the last one fills QT. The start is shared, which is why moving mark 2 concerns QT as
    // well.
    EXPECT_FALSE(fieldFilledByMark(0));
    EXPECT_EQ(fieldFilledByMark(4), SegmentField::QT);
    EXPECT_TRUE(fieldUsesMark(SegmentField::QT, 2));
    EXPECT_FALSE(fieldUsesMark(SegmentField::QRS, 4));
}

TEST(MeasureReadouts, StLevelPointsAndReadout)
{
    EXPECT_FALSE(stPointsForApex(13300, StOffsets)); // Y 13492: "QRS incompleto."
    EXPECT_FALSE(stPointsForApex(95, StOffsets)); // base below 0
    const auto p = stPointsForApex(5000, StOffsets);
    ASSERT_TRUE(p);
    // The base lies 96 samples before the apex, J 96 after and Y 192 after. An apex at 95 would
    // put the base at -1, and one at 13300 would put Y past 13439, so neither gives points.
    EXPECT_EQ(p->base, 4904);
    EXPECT_EQ(p->j, 5096);
    EXPECT_EQ(p->y, 5192);
    EXPECT_EQ(stYPointFor(13300, 96).y, 13396);
    // When Y is placed from J alone, a position past the end is moved to the last sample, 13439,
    // and reported as limited instead of being refused.
    EXPECT_TRUE(stYPointFor(13400, 96).limited);
    EXPECT_EQ(stYPointFor(13400, 96).y, 13439);

    std::vector<int16_t> lead(RingLength, 0);
    lead[5000] = 512; // R 2 mV over the base
    lead[5192] = 256; // Y 1 mV over the base and J
    const auto level = stLevel(leadOf(lead), 4904, 5096, 5192, 5000, MeasureMsPerSample);
    ASSERT_TRUE(level);
    // The 12.5 is 1 mV over the 96 samples, or 80 ms, from J to Y, which makes 12.5 mV per second;
    // the 10.0 is the 1 mV times ten.
    EXPECT_EQ(stReadoutText(*level), "D= 10.0  I= 12.5  R= 2.0");
    // J on the last sample: Y equals J and the slope has no run: it shows blanks.
    const auto last = stLevel(leadOf(lead), 13343, 13439, 13439, 13439, MeasureMsPerSample);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->i);
    // The blanks take the width of a number, so the readout keeps its columns.
    EXPECT_EQ(stReadoutText(*last), "D=  0.0  I=       R= 0.0");
    // Points outside the ring are never read.
    EXPECT_FALSE(stLevel(leadOf(lead), TimeCaliperUnplaced, 5096, 5192, 5000, MeasureMsPerSample));
}

TEST(MeasureReadouts, QtcAndDecimalsReadInTheCLocale)
{
    struct Case
    {
        const char *rate, *qt, *qtc;
    };
    // The corrected value is QT divided by the square root of the beat's length in seconds: at 75
    // the beat lasts 0.8 s, so 400 / 0.894 = 447. A rate that is empty, zero, negative or not a
    // number gives a bare "0"; an empty QT with a usable rate goes through the formula and comes
    // out padded.
    for (const Case &c : {Case {"75", "400", " 447"}, Case {" 75", " 400", " 447"},
                          Case {"", "400", "0"}, Case {"0", "400", "0"}, Case {"-5", "400", "0"},
                          Case {"abc", "400", "0"}, Case {"60", "", "   0"}})
        EXPECT_EQ(qtcText(c.rate, c.qt), c.qtc) << c.rate << " " << c.qt;
    const char *before = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because the pointer from setlocale may stop being valid at the next call.
    const std::string saved = before ? before : "C";
    // Where the locale is not installed the call fails and changes nothing, so the checks still
    // pass. Where it is, a parser that follows the locale would stop at the point and read 0.500
    // as 0.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a comma locale where one is installed
    EXPECT_DOUBLE_EQ(decimalReal("0.500"), 0.5);
    EXPECT_EQ(qtcText("75", "400"), " 447");
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Leading blanks are skipped and reading stops at the first character that is not a digit;
    // with no digits at all the value is 0.
    EXPECT_EQ(decimalValue(" 310x"), 310);
    EXPECT_EQ(decimalValue("-12"), -12);
    EXPECT_EQ(decimalValue(""), 0);
}

TEST(MeasureModes, EachCommandEndsTheOthers)
{
    struct Case
    {
        const char *name;
        MeasureCommand command;
        // The braces give, in order, the marking step, the ST step (1 waits for the apex, 2 has
        // its points), then the flags for RR, time calipers and amplitude calipers.
        MeasureModes before;
        MeasureModes after;
        // A redraw is expected just where marks or ST points were on screen before. The calipers
        // are forgotten when time calipers or marking replace the ST points; starting ST again
        // hides them instead.
        bool forget, hideTime, hideAmplitude, redraw, showTime, showAmplitude;
        int prompt; // -1 unchanged
        PointerShape pointer;
    };
    using P = PointerShape;
    const MeasureModes none {};
    // Hiding and switching off are separate: in "marks end the RR" the time calipers are hidden
    // while their flag stays set. The pointer returns to its default when marking or the apex wait
    // ends without a new cross mode, and is left alone when ST points end.
    const Case cases[] = {
        {"times on",
         MeasureCommand::Times,
         none,
         {0, 0, false, true, false},
         false,
         false,
         false,
         false,
         true,
         false,
         531,
         P::Unchanged},
        {"times off",
         MeasureCommand::Times,
         {0, 0, false, true, false},
         none,
         false,
         true,
         false,
         false,
         false,
         false,
         0,
         P::Unchanged},
        {"times on ends ST points",
         MeasureCommand::Times,
         {0, 2, false, false, false},
         {0, 0, false, true, false},
         true,
         false,
         false,
         true,
         true,
         false,
         531,
         P::Unchanged},
        {"times on ends the apex wait",
         MeasureCommand::Times,
         {0, 1, false, false, false},
         {0, 0, false, true, false},
         false,
         false,
         false,
         false,
         true,
         false,
         531,
         P::Default},
        {"amplitudes on ends the RR",
         MeasureCommand::Amplitudes,
         {0, 0, true, false, false},
         {0, 0, false, false, true},
         false,
         false,
         false,
         false,
         false,
         true,
         531,
         P::Unchanged},
        {"amplitudes on ends marking",
         MeasureCommand::Amplitudes,
         {4, 0, false, false, false},
         {0, 0, false, false, true},
         false,
         false,
         false,
         true,
         false,
         true,
         531,
         P::Default},
        {"heart rate",
         MeasureCommand::HeartRate,
         {3, 0, false, true, false},
         {0, 0, true, true, false},
         false,
         false,
         false,
         true,
         true,
         false,
         168,
         P::Default},
        {"marks from nothing",
         MeasureCommand::SegmentMarks,
         {0, 0, false, true, true},
         {1, 0, false, false, false},
         false,
         true,
         true,
         false,
         false,
         false,
         165,
         P::Cross},
        {"marks again restart",
         MeasureCommand::SegmentMarks,
         {4, 0, false, true, false},
         {1, 0, false, true, false},
         false,
         false,
         false,
         true,
         false,
         false,
         165,
         P::Cross},
        {"marks end the RR",
         MeasureCommand::SegmentMarks,
         {0, 0, true, true, false},
         {1, 0, false, true, false},
         false,
         true,
         true,
         false,
         false,
         false,
         165,
         P::Cross},
        {"marks end ST points",
         MeasureCommand::SegmentMarks,
         {0, 2, false, false, false},
         {1, 0, false, false, false},
         true,
         false,
         false,
         true,
         false,
         false,
         165,
         P::Cross},
        {"ST from nothing",
         MeasureCommand::StLevel,
         {0, 0, false, true, true},
         {0, 1, false, false, false},
         false,
         true,
         true,
         false,
         false,
         false,
         172,
         P::Cross},
        {"ST while waiting",
         MeasureCommand::StLevel,
         {0, 1, false, false, false},
         {0, 1, false, false, false},
         false,
         false,
         false,
         false,
         false,
         false,
         -1,
         P::Unchanged},
        {"ST again",
         MeasureCommand::StLevel,
         {0, 2, false, false, false},
         {0, 1, false, false, false},
         false,
         true,
         false,
         true,
         false,
         false,
         172,
         P::Cross},
        {"ST ends marking",
         MeasureCommand::StLevel,
         {6, 0, false, false, false},
         {0, 1, false, false, false},
         false,
         false,
         false,
         true,
         false,
         false,
         172,
         P::Cross},
        {"entering a result ends marking",
         MeasureCommand::ResultEntry,
         {3, 0, false, false, false},
         none,
         false,
         true,
         false,
         true,
         false,
         false,
         0,
         P::Default},
        {"entering a result with calipers only",
         MeasureCommand::ResultEntry,
         {0, 0, false, true, false},
         {0, 0, false, true, false},
         false,
         false,
         false,
         false,
         false,
         false,
         -1,
         P::Unchanged},
    };
    for (const Case &c : cases) {
        const ModeChange m = commandModeChange(c.command, c.before);
        EXPECT_EQ(m.after, c.after) << c.name;
        EXPECT_EQ(m.forgetTimeCalipers, c.forget) << c.name;
        EXPECT_EQ(m.hideTimeCalipers, c.hideTime) << c.name;
        EXPECT_EQ(m.hideAmplitudeCalipers, c.hideAmplitude) << c.name;
        EXPECT_EQ(m.redraw, c.redraw) << c.name;
        EXPECT_EQ(m.showTimeCalipers, c.showTime) << c.name;
        EXPECT_EQ(m.showAmplitudeCalipers, c.showAmplitude) << c.name;
        // A change that leaves the prompt alone is compared as -1, because 0 is itself a prompt
        // value used when a mode is switched off.
        EXPECT_EQ(m.setPrompt ? m.prompt : -1, c.prompt) << c.name;
        EXPECT_EQ(m.pointer, c.pointer) << c.name;
    }
    EXPECT_EQ(segmentMarkPrompt(4), 160);
    EXPECT_EQ(segmentMarkPrompt(5), PromptSegmentsDone);
}

TEST(MeasureModes, GrabPrefersMarksWithCtrlAndCalipersOtherwise)
{
    MeasureView v;
    v.Gain = 2;
    v.VerticalZoom = v.HorizontalZoom = 8;
    v.width = 800;
    v.height = 300;
    v.ViewStart = 0;
    // With this scroll, amplitude 0 lies on row 99 and 128 counts lie 128 / 4 = 32 rows higher, on
    // row 67.
    v.VerticalScroll = 1652;
    const int16_t time[2] = {800, 1600}; // columns 100 and 200
    const int16_t amp[2] = {0, 128}; // rows 99 and 67
    const int16_t marks[5] = {808, 2400, 0, 0, 0}; // columns 101 and 300
    // Column 102 is within reach of both the mark at 101 and the caliper at 100; Ctrl decides for
    // the mark.
    EXPECT_EQ(grabTarget(v, time, amp, marks, 2, true, 102, 50), DragFirstMarkTarget);
    // Caliper 2 is one column away, yet while marks are placed Ctrl does not fall back to
    // calipers. Without marks, as in the next check, it does.
    EXPECT_EQ(grabTarget(v, time, amp, marks, 2, true, 199, 50), 0); // Ctrl: marks only
    EXPECT_EQ(grabTarget(v, time, amp, marks, 0, true, 102, 50), DragTimeCaliper1Target);
    EXPECT_EQ(grabTarget(v, time, amp, marks, 2, false, 198, 50), DragTimeCaliper2Target);
    EXPECT_EQ(grabTarget(v, time, amp, marks, 2, false, 400, 97), DragAmplitudeCaliper1Target);
    EXPECT_EQ(grabTarget(v, time, amp, marks, 2, false, 400, 69), DragAmplitudeCaliper2Target);
    // Row 80 is 19 rows from one amplitude caliper and 13 from the other, too far for either,
    // while the two rows tried before are each 2 away.
    EXPECT_EQ(grabTarget(v, time, amp, marks, 2, false, 400, 80), 0);
    EXPECT_EQ(placedSegmentMarks(0), 0);
    // The last marking step is 6 but there are five marks, so the count must not run past the
    // array.
    EXPECT_EQ(placedSegmentMarks(6), 5);
}

TEST(MeasureResults, FieldsGoIntoTheHeaderCutToTheirWidth)
{
    TExamHeader header {};
    setField(header.HeartRate, " 72");
    header.HeartRateIsAverage = HeartRateAverageFlag;
    MeasureFieldTexts f = fieldsFromHeader(header);
    EXPECT_EQ(f.heartRate, " 72");
    // 120000 ms divided by one sample's 0.833 ms gives six digits, while the header field holds
    // three.
    f.heartRate = "144000"; // an RR measurement over one sample
    f.rhythm = "Taquicardia Sinusal extra";
    f.pDuration = " 100";
    f.axisP = "-30";
    // The second argument says whether the heart rate was edited. With false the text is stored
    // but the average flag stays; with true, further down, the flag is cleared.
    storeFieldsInHeader(f, false, header);
    EXPECT_EQ(fieldView(header.HeartRate), "144");
    // The field keeps 20 characters, so the cut falls after the blank and that blank is stored.
    EXPECT_EQ(fieldView(header.Rhythm), "Taquicardia Sinusal ");
    EXPECT_EQ(fieldView(header.PDuration), " 100");
    EXPECT_EQ(fieldView(header.AxisP), "-30");
    EXPECT_EQ(header.HeartRateIsAverage, HeartRateAverageFlag); // not edited: still the average
    storeFieldsInHeader(f, true, header);
    EXPECT_EQ(header.HeartRateIsAverage, 0);

    struct Pressures
    {
        const char *ps, *pd;
        int first, second;
    };
    // 129 stands for a systolic value above 300 and 130 for a diastolic above the systolic, so 300
    // over 300 passes both. A single warning moves to the first place, and an empty diastolic
    // counts as 0.
    for (const Pressures &p : {Pressures {"310", "320", 129, 130}, Pressures {"120", "80", 0, 0},
                               Pressures {"120", "130", 130, 0}, Pressures {"301", "", 129, 0},
                               Pressures {"300", "300", 0, 0}}) {
        setField(header.SystolicPressure, p.ps);
        setField(header.DiastolicPressure, p.pd);
        const PressureWarnings w = pressureWarnings(header);
        EXPECT_EQ(w.first, p.first) << p.ps << "/" << p.pd;
        EXPECT_EQ(w.second, p.second) << p.ps << "/" << p.pd;
    }
}

TEST(MeasureResults, StoreAndUnlockDecisions)
{
    // The eight values cover all combinations of the three conditions. The one that allows storing
    // is 1: rights held, exam not locked, not opened from a file.
    for (int bits = 0; bits < 8; ++bits) {
        const bool rights = bits & 1, locked = bits & 2, fromFile = bits & 4;
        EXPECT_EQ(measurementStoreAllowed(rights, locked, fromFile), bits == 1) << bits;
    }
    EXPECT_TRUE(tablesRefreshAfterStore(0, 0));
    EXPECT_TRUE(tablesRefreshAfterStore(1, 2));
    EXPECT_FALSE(tablesRefreshAfterStore(2, 0));

    EXPECT_EQ(unlockOfferFor(false, false, true), UnlockOffer::Question);
    EXPECT_EQ(unlockOfferFor(true, false, true), UnlockOffer::Notice);
    EXPECT_EQ(unlockOfferFor(false, true, true), UnlockOffer::Notice);
    EXPECT_EQ(unlockOfferFor(false, false, false), UnlockOffer::Notice);

    struct Case
    {
        bool login;
        int32_t rights;
        const char *responsible, *user;
        UnlockAnswer answer;
    };
    // The cases show which test comes first: without login the responsible person is asked,
    // whatever the rights; then the report right is needed, even when nobody has signed; then the
    // names must match, including upper and lower case. An exam without a responsible name can be
    // unlocked by a user who has the right.
    for (const Case &c : {Case {false, 0, "Dr A", "", UnlockAnswer::AskResponsible},
                          Case {true, RightView | RightExam, "", "Dr A", UnlockAnswer::NoRights},
                          Case {true, RightReport, "Dr A", "Dr B", UnlockAnswer::SignedByOther},
                          Case {true, RightReport, "Dr A", "dr a", UnlockAnswer::SignedByOther},
                          Case {true, RightReport, "Dr A", "Dr A", UnlockAnswer::Unlock},
                          Case {true, RightsAll, "", "Dr B", UnlockAnswer::Unlock}})
        EXPECT_EQ(unlockAnswerFor(c.login, c.rights, c.responsible, c.user), c.answer)
            << c.login << " " << c.rights << " " << c.responsible << " " << c.user;
}
