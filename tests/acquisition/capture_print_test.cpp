// The arithmetic of the single-lead printouts of the monitoring window: where a lead strip
// begins, the gain of a recording-window page and the elapsed times of the page shown.
#include "acquisition/capture_print.h"

#include "acquisition/recording_folder.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(CapturePrint, LeadStripFirstSampleByViewAndSpeed)
{
    // Window type 0 does not cut the offset here but adds 400 to it, or 200 with speed50 set:
    // 13300 + 1 + 400 = 13701, which wraps at 13440 to 261. The rows view cuts 6000 to 4424
    // without speed50.
    struct Case
    {
        int writeIndex, offsetRows, speed50, windowType, first;
    } cases[] = {
        {5000, 9000, 1, 1, 492}, // (5000 + 8932) mod 13440: the rows view limits the offset
        {5000, 9000, 1, 0, 760}, // (5000 + 9200) mod 13440
        {0, 4200, 0, 1, 4200},   {0, 6000, 0, 1, 4424}, {100, 10000, 0, 0, 10500},
        {13000, 1, 0, 0, 13401}, {13300, 1, 0, 0, 261}, // wraps
        {0, 100, 1, 2, 100}, // any other window type as the rows view
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.writeIndex << " " << c.offsetRows << " " << c.speed50
                                        << " " << c.windowType);
        EXPECT_EQ(LeadStripFirstSample(c.writeIndex, c.offsetRows, c.speed50, c.windowType),
                  c.first);
    }
    EXPECT_EQ(LeadStripOffset(9000, 1, 1), 8932);
}

TEST(CapturePrint, RecordingWindowGainHalvesWithEachZoom)
{
    // One step of sensitivity doubles the gain and one zoom step halves it: sensitivity 2 at zoom
    // 4 is 2N / 4 = N/2. The texts are three characters wide, hence the blanks around a lone N.
    const char *const expected[3][4] = {
        // Zoom 1, 2, 4, 3 (as 1)
        {"N/2", "N/4", "N/8", "N/2"}, // Sensitivity 0
        {" N ", "N/2", "N/4", " N "}, // 1
        {"2N ", " N ", "N/2", "2N "}, // 2
    };
    const int zooms[4] = {1, 2, 4, 3};
    for (int s = 0; s < 3; ++s)
        for (int z = 0; z < 4; ++z)
            EXPECT_EQ(RecordingWindowGainText(s, zooms[z]), QByteArray(expected[s][z]))
                << "sensitivity " << s << " zoom " << zooms[z];
    // A sensitivity outside the table, here 7, reads as 1.
    EXPECT_EQ(RecordingWindowGainText(7, 1), QByteArray(" N "));
}

TEST(CapturePrint, ElapsedTimesOfThePageShown)
{
    // A page lasts 83 s and page 1 starts at 0: page 50 begins at 49 * 83 = 4067 s, 01:07:47. The
    // exam time adds blockStart, so 3600 s more give 02:07:47.
    struct Case
    {
        int page;
        int64_t blockStart;
        const char *block, *exam;
    } cases[] = {
        {1, 0, "Bl.00:00:00", "Ex.00:00:00"},
        {3, 0, "Bl.00:02:46", "Ex.00:02:46"},
        {3, 600, "Bl.00:02:46", "Ex.00:12:46"},
        {50, 3600, "Bl.01:07:47", "Ex.02:07:47"},
    };
    for (const Case &c : cases) {
        const RecordingWindowTimes t = RecordingWindowElapsed(c.page, c.blockStart);
        EXPECT_EQ(t.block, QByteArray(c.block)) << c.page;
        EXPECT_EQ(t.exam, QByteArray(c.exam)) << c.page;
    }
}

TEST(CapturePrint, BlockStartSecondsFromTheBlockClocks)
{
    // The table is global: cleared here and again at the end, so that no later test meets these
    // clocks.
    std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
    RecordingBlocks[0].Clock = 1000;
    RecordingBlocks[1].Clock = 1000 + 600000;
    RecordingBlocks[2].Clock = 1000 + 600999;
    // Smaller than block 0's clock, so 2^31 is added to the difference: 500 - 1000 + 2^31 =
    // 2147483148 ms, cut to 2147483 s.
    RecordingBlocks[3].Clock = 500; // the clock wrapped at 2^31 ms
    EXPECT_EQ(RecordingBlockStartSeconds(0), 0);
    EXPECT_EQ(RecordingBlockStartSeconds(1), 600);
    EXPECT_EQ(RecordingBlockStartSeconds(2), 600);
    EXPECT_EQ(RecordingBlockStartSeconds(3), ((int64_t(1) << 31) - 500) / 1000);
    EXPECT_EQ(RecordingBlockStartSeconds(-1), 0);
    EXPECT_EQ(RecordingBlockStartSeconds(RecordingBlockCapacity), 0);
    std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
}

} // namespace
