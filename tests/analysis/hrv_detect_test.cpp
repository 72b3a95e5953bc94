// The analysis road's logic below the windows: a block read from a recording sample file (with
// its block table and by the forward scan), the QRS filter, the R-wave detector, the suspect
// intervals, the interval search and the stretch entries.
#include "acquisition/recording_folder.h"
#include "analysis/hrv_workspace.h"
#include "analysis/qrs_detector.h"
#include "store/folder_copies.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The file holds 16-bit samples, so a page takes half as many samples as bytes. The tests size
// their blocks from this to land exactly on a page boundary or one sample short of it.
constexpr int PageSamples = RecordingPageBytes / 2;

// A lead file as the recorder writes it: each block on a page boundary, its samples, the end
// marker (-32000 32000, -32000 alone in a page's last slot, none when the block fills its last
// page), zeros to the next boundary. withTable writes "BLOCOGC.INT" beside it.
struct Fixture
{
    testsupport::TempRoot root;
    QString path = root.file(QStringLiteral("ECG01GC.AMS"));

    bool write(const std::vector<std::vector<int16_t>> &blocks, bool withTable = true)
    {
        std::vector<int16_t> words;
        // Entries past the given blocks stay zero, that is, blocks of no pages. The number of
        // blocks is not checked against the table, so a caller must pass no more than
        // RecordingBlocksBytes has room for.
        QByteArray table(RecordingBlocksBytes, '\0');
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::size_t start = words.size();
            words.insert(words.end(), blocks[b].begin(), blocks[b].end());
            // The free slots in the block's last page. The outer modulo turns a full page into 0
            // instead of PageSamples, so no marker is written there: PageSamples samples leave 0,
            // PageSamples - 1 leave 1, and 5 samples leave PageSamples - 5.
            const std::size_t left = (PageSamples - words.size() % PageSamples) % PageSamples;
            if (left >= 2) {
                words.push_back(BlockEndMarkerFirst);
                words.push_back(BlockEndMarkerSecond);
            } else if (left == 1) {
                words.push_back(BlockEndMarkerFirst);
            }
            // Rounds up to whole pages after the marker has gone in, so the marker counts as part
            // of the page. Words that already end on a boundary are left alone, which is why an
            // empty block needs the extra page below.
            words.resize((words.size() + PageSamples - 1) / PageSamples * PageSamples, 0);
            if (words.size() == start)
                words.resize(start + PageSamples, 0); // an empty block still takes a page
            // The cast comes before the addition, so b steps over whole entries and not over
            // bytes.
            auto *entry = reinterpret_cast<TRecordingBlock *>(table.data()) + b;
            entry->Pages = int16_t((words.size() - start) / PageSamples);
        }
        // Without the table nothing is removed either: the forward-scan cases rely on a new
        // Fixture, whose root has no table from an earlier write.
        if (withTable
            && !testsupport::writeFile(root.file(QString::fromLatin1(RecordingBlocksFileName)),
                                       table))
            return false;
        return testsupport::writeFile(
            path,
            QByteArray(reinterpret_cast<const char *>(words.data()), qsizetype(words.size() * 2)));
    }

    // Reads one block, numbered from 1, into a buffer of capacity values and cuts it to the count
    // reported. A failed read records a test failure, returns an empty vector and leaves info as
    // it was, so an empty result alone does not tell an empty block from an error.
    std::vector<double> read(int block, RecordingBlockRead *info = nullptr, int capacity = 300000)
    {
        // The -1 filler differs from the samples these tests write, so a count larger than what
        // was really stored shows up in the comparison.
        std::vector<double> out(std::size_t(capacity), -1.0);
        QString error;
        const auto r = ReadRecordingBlock(path, out, block, &error);
        EXPECT_TRUE(r) << error.toStdString();
        if (!r)
            return {};
        if (info)
            *info = *r;
        out.resize(std::size_t(r->count));
        return out;
    }
};

// Gives n samples that climb from from and start again after 1000 values. With from = 1 they run 1
// to 1000, so no sample is zero or a marker value, and sample k is known to be 1 + k % 1000.
std::vector<int16_t> ramp(int n, int from)
{
    std::vector<int16_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = int16_t(from + i % 1000);
    return v;
}

std::vector<double> asDoubles(const std::vector<int16_t> &v)
{
    return {v.begin(), v.end()};
}

} // namespace

TEST(ReadRecordingBlock, BlocksThroughTheTableAndTheScan)
{
    struct Case
    {
        const char *what;
        std::vector<std::vector<int16_t>> blocks;
        int block;
        // A lone {0} stands for no samples at all, because an empty vector already has the other
        // meaning.
        std::vector<int16_t> expected; // empty: blocks[block - 1] itself
        bool scanAgrees; // the forward scan finds the same samples
    };
    const std::vector<int16_t> fullPage = ramp(PageSamples, 1);
    // One slot short of a page, so write can only fit the first marker word before the next block
    // starts.
    const std::vector<int16_t> oneSlotLeft = ramp(PageSamples - 1, 1);
    const std::vector<Case> cases = {
        {"marker and padding, first block", {{1, 2, 3, 4, 5}, {6, 7, 8}}, 1, {}, true},
        {"marker and padding, second block", {{1, 2, 3, 4, 5}, {6, 7, 8}}, 2, {}, true},
        {"block 1 keeps its leading zeros", {{0, 0, 7, 8}, {9}}, 1, {}, true},
        {"block 2 loses its leading zeros", {{5}, {0, 0, 9, 0, 4}}, 2, {9, 0, 4}, true},
        {"a one-sample marker keeps the next block whole", {oneSlotLeft, {5, 6, 7}}, 2, {}, true},
        {"the block before a one-sample marker", {oneSlotLeft, {5, 6, 7}}, 1, {}, true},
        {"a block ending on a page boundary is read alone", {fullPage, {3, 4}}, 1, {}, false},
        {"the block after it", {fullPage, {3, 4}}, 2, {}, false},
        {"a block beyond the last", {{1, 2}, {3}}, 3, {0}, true},
        {"block 0 does not exist", {{1, 2}}, 0, {0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The lookup in blocks runs only when expected is empty. The cases for block 0 and for a
        // block beyond the last must therefore carry {0}, or the index would fall outside the
        // vector.
        std::vector<double> expected = c.expected.empty()
            ? asDoubles(c.blocks[std::size_t(c.block - 1)])
            : asDoubles(c.expected);
        if (c.expected == std::vector<int16_t> {0})
            expected.clear();
        for (bool withTable : {true, false}) {
            SCOPED_TRACE(withTable ? "block table" : "forward scan");
            Fixture f;
            ASSERT_TRUE(f.write(c.blocks, withTable));
            RecordingBlockRead info;
            const std::vector<double> got = f.read(c.block, &info);
            EXPECT_EQ(info.scanned, !withTable);
            EXPECT_FALSE(info.capped);
            // Where a block fills its page the two ways of reading differ, so only the samples
            // read through the table are compared. The scanned and capped flags are checked in
            // both passes.
            if (withTable || c.scanAgrees) {
                EXPECT_EQ(got, expected);
            }
        }
    }
}

TEST(ReadRecordingBlock, TheScanMergesABlockThatEndedOnAPageBoundary)
{
    // Without the table nothing tells where the full page's block ended.
    Fixture f;
    ASSERT_TRUE(f.write({ramp(PageSamples, 1), {3, 4}}, false));
    // The full page has no marker, so the scan runs on into the next page and stops at the marker
    // after 3 and 4: PageSamples + 2 samples. The second block is used up by then, and asking for
    // it gives no samples but no error.
    EXPECT_EQ(f.read(1).size(), std::size_t(PageSamples + 2));
    EXPECT_TRUE(f.read(2).empty());
}

TEST(ReadRecordingBlock, ATableThatDoesNotFitTheFileIsNotTrusted)
{
    Fixture f;
    ASSERT_TRUE(f.write({{1, 2, 3}, {4, 5}}));
    // The table claims a third block the file does not hold: the file is scanned instead.
    QByteArray table
        = testsupport::readFile(f.root.file(QString::fromLatin1(RecordingBlocksFileName)));
    // Index 2 is the third block, which write left at zero pages. The two blocks take one page
    // each, so the table now adds up to six pages for a file of two.
    reinterpret_cast<TRecordingBlock *>(table.data())[2].Pages = 4;
    ASSERT_TRUE(
        testsupport::writeFile(f.root.file(QString::fromLatin1(RecordingBlocksFileName)), table));
    RecordingBlockRead info;
    // Both blocks end in a marker, so the scan finds the same samples the table would have given.
    // Only info.scanned shows which way was taken.
    EXPECT_EQ(f.read(2, &info), (std::vector<double> {4, 5}));
    EXPECT_TRUE(info.scanned);
    // A short table is not trusted either.
    ASSERT_TRUE(testsupport::writeFile(f.root.file(QString::fromLatin1(RecordingBlocksFileName)),
                                       table.left(100)));
    EXPECT_EQ(f.read(1, &info), (std::vector<double> {1, 2, 3}));
    EXPECT_TRUE(info.scanned);
}

TEST(ReadRecordingBlock, ThirtyMinutesOrMoreAreCapped)
{
    struct Case
    {
        int samples;
        int expected;
        bool capped;
    };
    // The limit itself counts as capped: a block of exactly HrvSampleCapacity samples loses
    // nothing and is still reported, while one sample less is not.
    for (const Case c : {Case {HrvSampleCapacity - 1, HrvSampleCapacity - 1, false},
                         Case {HrvSampleCapacity, HrvSampleCapacity, true},
                         Case {2166664, HrvSampleCapacity, true}}) {
        SCOPED_TRACE(c.samples);
        for (bool withTable : {true, false}) {
            Fixture f;
            ASSERT_TRUE(f.write({ramp(c.samples, 1), {1, 2}}, withTable));
            RecordingBlockRead info;
            std::vector<double> got = f.read(1, &info, HrvSampleCapacity);
            EXPECT_EQ(int(got.size()), c.expected);
            EXPECT_EQ(info.capped, c.capped);
            ASSERT_FALSE(got.empty());
            // The last value kept must be sample expected - 1 of the ramp, which shows that the
            // cut drops the end of the block and not its start.
            EXPECT_EQ(got.back(), double(1 + (c.expected - 1) % 1000));
        }
    }
}

TEST(ReadRecordingBlock, AMissingFileIsAnError)
{
    testsupport::TempRoot root;
    std::vector<double> out(10);
    QString error;
    // Nothing was written into the root, so the open fails. The message has to name the file,
    // since that is what tells the user which lead is absent.
    EXPECT_FALSE(ReadRecordingBlock(root.file(QStringLiteral("ECG00GC.AMS")), out, 1, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ECG00GC.AMS"))) << error.toStdString();
}

TEST(BandPassQrs, GainImpulseAndRates)
{
    // Steady-state gain of a sine, amplitude over the last second of five.
    auto gain = [](double hz) {
        const int n = 1200 * 5;
        std::vector<double> in(n), out(n);
        for (int i = 0; i < n; ++i)
            in[std::size_t(i)] = 1000 * std::sin(2 * std::numbers::pi * hz * i / 1200);
        EXPECT_TRUE(BandPassQrs(in.data(), out.data(), n, 1200));
        double top = 0;
        // The first four seconds are skipped so that the filter's start-up response does not count
        // as gain. The last second holds at least one whole cycle of the slowest sine used, 1 Hz,
        // so its peak is met.
        for (int i = n - 1200; i < n; ++i)
            top = std::max(top, std::fabs(out[std::size_t(i)]));
        return top / 1000;
    };
    // The pass band lies around 16.5 Hz, where the amplitude is kept. A slow 1 Hz wave falls to
    // about 4 % and 60 Hz to a fifth.
    EXPECT_NEAR(gain(1), 0.043, 0.0015);
    EXPECT_NEAR(gain(16.5), 1.00, 0.005);
    EXPECT_NEAR(gain(60), 0.20, 0.005);

    // A unit impulse lays the coefficients bare. The first output is the input gain, the second is
    // 1.933468 times that gain, and the third is the recursion less the gain: about 0.1108 -
    // 0.0279 - 0.0296 = 0.0533.
    double impulse[4] = {1, 0, 0, 0}, out[4] = {};
    ASSERT_TRUE(BandPassQrs(impulse, out, 4, 1200));
    EXPECT_DOUBLE_EQ(out[0], 0.02964606);
    EXPECT_NEAR(out[1], 0.0573197, 5e-8);
    const double w2 = 1.933468 * out[1] - 0.9407079 * 0.02964606;
    EXPECT_DOUBLE_EQ(out[2], w2 - 0.02964606);

    // The other two accepted rates have coefficients of their own: the first output must exceed
    // 0.05, where 1200 gives about 0.03.
    for (int rate : {600, 300}) {
        double o[1] = {};
        EXPECT_TRUE(BandPassQrs(impulse, o, 1, rate));
        EXPECT_GT(o[0], 0.05);
    }
    // A rate without coefficients must be refused before anything is written, and the error has to
    // name it.
    double untouched[4] = {7, 7, 7, 7};
    QString error;
    EXPECT_FALSE(BandPassQrs(impulse, untouched, 4, 1000, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("1000"))) << error.toStdString();
    for (double v : untouched)
        EXPECT_EQ(v, 7);
}

TEST(DetectRPeaks, ThresholdWindowAndTableEnd)
{
    // At 1200 samples a second the window of 264 samples lasts 0.22 s. The last 266 samples are
    // not searched for a new beat, so a record of 5000 is scanned up to index 4733.
    constexpr int Rate = 1200, Window = 264, Tail = 266;
    struct Case
    {
        const char *what;
        int count;
        std::vector<std::pair<int, double>> pulses; // index, |value| (signs alternate)
        std::vector<int32_t> expected;
        int capacity = 100;
    };
    // Tracing the moved beat: 40 at 100 opens a beat, and 100 at 150 is more than twice 40, so the
    // beat moves to 150 and the threshold becomes 50. Then 45 at 1000 is missed and 55 at 2000 is
    // found. After a beat at 100 the search goes on at 364, so a pulse at 363 is hidden.
    const std::vector<Case> cases = {
        {"a crossing at index 0", 5000, {{0, 40}}, {0}},
        {"at the threshold is no beat", 5000, {{100, 32.051}}, {}},
        {"a doubling sample inside the window moves the beat",
         5000,
         {{100, 40}, {150, 100}},
         {150}},
        {"... and raises the threshold to half of it",
         5000,
         {{100, 40}, {150, 100}, {1000, 45}, {2000, 55}},
         {150, 2000}},
        {"no more than double does not move it", 5000, {{100, 40}, {150, 80}}, {100}},
        {"the window hides what follows",
         5000,
         {{100, 40}, {100 + Window - 1, 40}, {100 + Window, 40}},
         {100, 100 + Window}},
        {"3600 quiet samples raise a low threshold to 38.461",
         10000,
         {{100, 33}, {100 + Window + 3600 + 10, 35}, {100 + Window + 3600 + 20, 39}},
         {100, 100 + Window + 3600 + 20}},
        {"... and lower a high one",
         10000,
         {{100, 40}, {110, 200}, {100 + Window + 3600 + 10, 39}},
         {110, 100 + Window + 3600 + 10}},
        {"the last scanned sample", 5000, {{5000 - Tail - 1, 40}}, {5000 - Tail - 1}},
        {"nothing in the last 266 samples", 5000, {{5000 - Tail, 40}, {4990, 40}}, {}},
        {"a table of two keeps two", 5000, {{100, 40}, {1000, 40}, {2000, 40}}, {100, 1000}, 2},
        {"too short to scan", Tail, {{0, 40}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> filtered(std::size_t(c.count), 0.0);
        double sign = 1;
        for (const auto &[at, v] : c.pulses) {
            // Alternating signs make sure the detector compares magnitudes: the 100 that moves the
            // beat from 100 to 150 is stored as -100.
            filtered[std::size_t(at)] = sign * v;
            sign = -sign;
        }
        // One slot more than the capacity passed on, filled with -7, so that a write past the
        // table is noticed.
        std::vector<int32_t> peaks(std::size_t(c.capacity) + 1, -7);
        const int found = DetectRPeaks(filtered.data(), c.count, 0, peaks.data(), c.capacity, Rate);
        ASSERT_EQ(found, int(c.expected.size()));
        EXPECT_EQ(std::vector<int32_t>(peaks.begin(), peaks.begin() + found), c.expected);
        EXPECT_EQ(peaks[std::size_t(c.capacity)], -7) << "stored beyond the table";
    }
    // The scan starts at first.
    std::vector<double> filtered(5000, 0.0);
    filtered[100] = 40;
    filtered[500] = 40;
    int32_t peaks[4] = {};
    // Starting at 168 passes over the pulse at 100. The position returned counts from the start of
    // the buffer, not from first.
    EXPECT_EQ(DetectRPeaks(filtered.data(), 5000, 168, peaks, 4, Rate), 1);
    EXPECT_EQ(peaks[0], 500);
}

// An interval is compared with the mean of the ten before it. The first ten are compared with the
// mean of that whole group, themselves included, or of as many as there are. 0 is included and 2
// is suspect.
TEST(FlagSuspectIntervals, SuspectAtOrBeyondThirtyPercent)
{
    struct Case
    {
        const char *what;
        std::vector<double> ms;
        std::vector<uint8_t> expected;
    };
    const double m = 1000;
    const std::vector<double> ten(10, 1000);
    auto with = [&](std::vector<double> v, std::vector<double> tail) {
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    const std::vector<uint8_t> tenOk(10, 0);
    auto flags = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> v = tenOk;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // After ten of 1000 the limits are 700 and 1300, both already suspect. The 2000 then enters
    // the next mean although it is flagged: (9 x 1000 + 2000) / 10 = 1100, and 1000 lies within
    // 770 to 1430. In the first-ten case the mean is 1200, so 3000 is suspect.
    const std::vector<Case> cases = {
        {"0.7 x the mean is suspect", with(ten, {0.7 * m}), flags({2})},
        {"just above 0.7 is included", with(ten, {0.7 * m + 0.001}), flags({0})},
        {"1.3 x the mean is suspect", with(ten, {1.3 * m}), flags({2})},
        {"just below 1.3 is included", with(ten, {1.3 * m - 0.001}), flags({0})},
        {"the ten before, whatever their flags", with(ten, {2000, 1000, 1100}), flags({2, 0, 0})},
        {"the first ten against their own mean",
         {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 3000, 1000},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}},
        {"fewer than ten: the mean of those present",
         {1000, 1000, 1000, 1000, 2000},
         {0, 0, 0, 0, 2}},
        {"one interval is its own mean", {800}, {0}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The extra element must still hold 9 after the call, which shows no flag is stored past
        // the end. It is taken off before the comparison.
        std::vector<uint8_t> got(c.ms.size() + 1, 9);
        FlagSuspectIntervals(c.ms.data(), got.data(), int(c.ms.size()));
        EXPECT_EQ(got.back(), 9);
        got.pop_back();
        EXPECT_EQ(got, c.expected);
    }
    int32_t samples[2] = {960, 1200};
    double ms[2];
    ConvertIntervalsToMs(samples, ms, 2);
    // 960 samples at 1200 a second are 800 ms, give or take rounding. The comparison allows four
    // units in the last place, so a plain 800 would pass as well.
    EXPECT_DOUBLE_EQ(ms[0], 800.0000000000001);
    EXPECT_DOUBLE_EQ(ms[1], 1000);
}

// Interval i runs from peaks[i] up to but not including peaks[i + 1], so 199 gives 0 and 200 gives
// 1. Samples before the first beat or from the last one on also give 0, so a caller cannot tell
// them from the first interval. Hints outside the table, such as 99 and -5, still lead to the
// right interval.
TEST(FindIntervalAt, SearchesOutwardsFromTheHint)
{
    const int32_t peaks[] = {100, 200, 300, 400};
    struct Case
    {
        int64_t sample;
        int hint;
        int expected;
    };
    for (const Case c : {Case {50, 0, 0}, Case {100, 0, 0}, Case {199, 2, 0}, Case {200, 0, 1},
                         Case {250, 2, 1}, Case {399, 0, 2}, Case {399, 2, 2}, Case {400, 2, 0},
                         Case {10000, 1, 0}, Case {250, 99, 1}, Case {250, -5, 1}}) {
        SCOPED_TRACE(testing::Message() << c.sample << " from " << c.hint);
        EXPECT_EQ(FindIntervalAt(c.sample, c.hint, peaks, 4), c.expected);
    }
    // One beat or none bounds no interval, and the answer is again 0.
    EXPECT_EQ(FindIntervalAt(150, 0, peaks, 1), 0);
    EXPECT_EQ(FindIntervalAt(150, 0, peaks, 0), 0);
}

// The result is in seconds. A minute part that is missing or not a number counts as 0, and reading
// the seconds stops at the first character that is no digit, so "1:2x" is 62. Sixty seconds,
// four-digit minutes, a minus sign or a missing colon give no value. "1:0000000005" gives 60, not
// 65: the far digit is not counted.
TEST(ParseStretchTime, MinutesAndSeconds)
{
    struct Case
    {
        const char *text;
        std::optional<int> expected;
    };
    for (const Case &c :
         {Case {"2:5", 125}, Case {"2:05", 125}, Case {"0:00", 0}, Case {"2:60", std::nullopt},
          Case {"2", std::nullopt}, Case {"123:00", 7380}, Case {"1234:00", std::nullopt},
          Case {"-1:00", std::nullopt}, Case {"1:-5", std::nullopt}, Case {":30", 30},
          Case {"ab:7", 7}, Case {" 1:59", 119}, Case {"1:2x", 62}, Case {"", std::nullopt},
          Case {"1:0000000005", 60}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseStretchTime(QString::fromLatin1(c.text)), c.expected);
    }
    EXPECT_EQ(StretchTimeText(125), QStringLiteral("2:05"));
    // Minutes are not turned into hours, so the text can be parsed back to the same 7380 seconds.
    EXPECT_EQ(StretchTimeText(7380), QStringLiteral("123:00"));
    EXPECT_EQ(StretchTimeText(0), QStringLiteral("0:00"));
}

TEST(AnalyseHrvStretch, StretchOnWholeSecondsAndIntervals)
{
    // The workspace is shared and the analysis changes it in place, so each part below sets the
    // sample count and the samples again before its call.
    HrvWorkspace &ws = hrvWorkspace();
    // 60.5 s of a pulse train every 960 samples (a QRS-like spike the filter passes).
    const int n = 1200 * 60 + 500;
    ws.HrvSampleRate = 1200;
    ws.HrvSampleCount = n;
    for (int i = 0; i < n; ++i)
        ws.HrvSamples[i] = (i % 960 >= 100 && i % 960 < 106) ? 1500.0 : 0.0;
    // The whole-second division gives 60, so the 500 samples after the last full second are
    // dropped: 72500 become 72000.
    ASSERT_TRUE(AnalyseHrvStretch(ws, 0, n / 1200));
    EXPECT_EQ(ws.HrvSampleCount, 72000);
    // The train puts 75 pulses into the 72000 samples, the last at 71140, ahead of the unscanned
    // tail. The bound leaves a little room, but stops the loop below from passing over an empty
    // table.
    ASSERT_GE(ws.RPeakCount, 70);
    EXPECT_EQ(ws.IntervalCount, ws.RPeakCount - 1);
    for (int i = 0; i < ws.IntervalCount; ++i) {
        EXPECT_NEAR(ws.IntervalSamples[i], 960,
                    4); // the first beat may sit on a later, larger sample
        EXPECT_EQ(ws.flag(i), RRIntervalFlag::Included);
    }
    EXPECT_EQ(IncludedIntervalCount(ws), ws.IntervalCount);
    // A stretch from 10 s moves its samples to the front.
    ws.HrvSampleCount = n;
    // Each sample holds its own index, so the values left at the front tell where they came from:
    // 10 s is index 12000, and the end at 20 s is not included.
    for (int i = 0; i < n; ++i)
        ws.HrvSamples[i] = i;
    ASSERT_TRUE(AnalyseHrvStretch(ws, 10, 20));
    EXPECT_EQ(ws.HrvSampleCount, 12000);
    EXPECT_EQ(ws.HrvSamples[0], 12000);
    EXPECT_EQ(ws.HrvSamples[11999], 23999);
    // One beat or none: no intervals.
    ws.HrvSampleCount = 5000;
    for (int i = 0; i < 5000; ++i)
        ws.HrvSamples[i] = i >= 100 && i < 106 ? 1500.0 : 0.0;
    // Four seconds keep 4800 samples with a single pulse. The call still succeeds, and the
    // interval count left by the stretch before has to be set to 0.
    ASSERT_TRUE(AnalyseHrvStretch(ws, 0, 4));
    EXPECT_EQ(ws.RPeakCount, 1);
    EXPECT_EQ(ws.IntervalCount, 0);
}
