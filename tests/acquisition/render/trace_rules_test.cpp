#include "acquisition/trace_rules.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/mon_thread.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

void fillLead(int lead, int16_t value)
{
    std::fill(std::begin(SampleRing[lead]), std::end(SampleRing[lead]), value);
}

} // namespace

TEST(TraceRules, RingMinMaxWrapsAndShortCounts)
{
    fillLead(3, 0);
    SampleRing[3][13438] = 50;
    SampleRing[3][13439] = -20;
    SampleRing[3][0] = 70;
    SampleRing[3][1] = -90;
    int16_t max = 0, min = 0;
    RingMinMax(4, 3, 13438, &max, &min); // 13438, 13439, 0, 1
    EXPECT_EQ(max, 70);
    EXPECT_EQ(min, -90);
    RingMinMax(3, 3, 13438, &max, &min);
    EXPECT_EQ(max, 70);
    EXPECT_EQ(min, -20);
    for (int count : {0, 1}) {
        RingMinMax(count, 3, 13439, &max, &min);
        EXPECT_EQ(max, -20) << count;
        EXPECT_EQ(min, -20) << count;
    }
    EXPECT_EQ(RingPrevious(0), 13439);
    EXPECT_EQ(RingPrevious(5), 4);
}

TEST(TraceRules, JoinColumnRunsAwayFromThePreviousSample)
{
    struct Case
    {
        int prev, max, min, start, end;
    } cases[] = {
        {0, 10, 5, 0, 10}, // below the column: up to its top
        {5, 10, 5, 5, 10}, // at its minimum
        {20, 10, 5, 20, 5}, // above the column: down to its bottom
        {10, 10, 5, 10, 5}, // at its maximum
        {7, 10, 5, 5, 10}, // inside: bottom to top
        {3, 3, 3, 3, 3}, // flat
    };
    for (const Case &c : cases) {
        const ColumnSpan s = JoinColumn(c.prev, c.max, c.min);
        EXPECT_EQ(s.start, c.start) << c.prev << " " << c.max << " " << c.min;
        EXPECT_EQ(s.end, c.end) << c.prev << " " << c.max << " " << c.min;
    }
}

TEST(TraceRules, ContinueTraceTable)
{
    // direction, last y, start y, end y -> start y after, y to draw to, last y and direction after
    struct Case
    {
        int direction, last, start, end, startAfter, drawTo, lastAfter, directionAfter;
    } cases[] = {
        // moving up before
        {-1, 50, 40, 60, 41, 60, 60, 1}, // d > 1: turns down
        {-1, 50, 55, 60, 55, 60, 60, 1},
        {-1, 50, 51, 51, 51, 51, 50, -1}, // d = 1, start at the end: from last + 1
        {-1, 50, 45, 51, 46, 51, 50, -1}, // d = 1, start above last
        {-1, 50, 40, 40, 41, 41, 40, -1}, // d <= 0, start at the end
        {-1, 50, 45, 40, 45, 41, 40, -1},
        // moving down before
        {1, 50, 40, 40, 41, 41, 40, -1}, // d < -1: turns up
        {1, 50, 49, 49, 50, 50, 50, 1}, // d = -1, start at the end: from last
        {1, 50, 45, 49, 45, 50, 50, 1},
        {1, 50, 49, 50, 50, 50, 50, 1}, // d = 0 with start one above: moves down one
        {1, 50, 45, 60, 45, 60, 60, 1},
    };
    for (const Case &c : cases) {
        TraceDirection[2] = int16_t(c.direction);
        TraceLastY[2] = int16_t(c.last);
        int start = c.start;
        const int drawTo = ContinueTrace(2, c.end, &start);
        EXPECT_EQ(start, c.startAfter)
            << c.direction << " " << c.last << " " << c.start << " " << c.end;
        EXPECT_EQ(drawTo, c.drawTo) << c.direction << " " << c.last << " " << c.end;
        EXPECT_EQ(TraceLastY[2], c.lastAfter) << c.direction << " " << c.last << " " << c.end;
        EXPECT_EQ(TraceDirection[2], c.directionAfter) << c.direction << " " << c.end;
    }
}

TEST(TraceRules, LeadBaseline)
{
    struct Case
    {
        int16_t level;
        int16_t gain;
        int16_t baseline;
    } flat[] = {
        {500, 2, 500},   {-700, 1, -700}, {2000, 1, 1024},
        {2000, 2, 1536}, {2000, 4, 1792}, {-3000, 4, -1792},
    };
    for (const Case &c : flat) {
        fillLead(0, c.level);
        GainFactor = c.gain;
        ComputeLeadBaseline(0, 5000);
        EXPECT_EQ(LeadBaseline[0], c.baseline) << c.level << " gain " << c.gain;
    }

    // A span wider than 2048 / GainFactor gives no baseline; the midpoint truncates to zero.
    GainFactor = 2;
    fillLead(0, 0);
    for (int i = 1000; i < 5000; ++i)
        SampleRing[0][i] = int16_t(-500 + (i - 1000) / 3); // -500 .. 833, slow
    ComputeLeadBaseline(0, 5000);
    EXPECT_EQ(LeadBaseline[0], 0); // span 1333 > 1024
    for (int i = 1000; i < 5000; ++i)
        SampleRing[0][i] = int16_t(-3 + (i - 1000) / 1000); // -3 .. 0
    ComputeLeadBaseline(0, 5000);
    EXPECT_EQ(LeadBaseline[0], -1); // (0 + -3) / 2 toward zero

    // A pacemaker spike (a jump of more than 40 counts) is left out with what follows it.
    fillLead(0, 100);
    for (int i = 3000; i < 3010; ++i)
        SampleRing[0][i] = 3000;
    ComputeLeadBaseline(0, 5000);
    EXPECT_EQ(LeadBaseline[0], 100);
    // The same excursion as a slow ramp counts and makes the span too wide.
    for (int i = 2000; i < 3000; ++i)
        SampleRing[0][i] = int16_t(100 + (i - 2000) * 2);
    ComputeLeadBaseline(0, 5000);
    EXPECT_EQ(LeadBaseline[0], 0);

    // The window wraps: 3200 samples before index 100 start at 13440 - 3100.
    fillLead(0, 0);
    for (int i = RingLength - 3100; i < RingLength; ++i)
        SampleRing[0][i] = 300;
    for (int i = 0; i <= 100; ++i)
        SampleRing[0][i] = 300;
    ComputeLeadBaseline(0, 100);
    EXPECT_EQ(LeadBaseline[0], 300);
    ComputeLeadBaseline(0, 100 + RingLength); // an index past the end is taken modulo
    EXPECT_EQ(LeadBaseline[0], 300);
}

TEST(TraceRules, SweepTarget)
{
    struct Case
    {
        int display, write, spp, zoom, target;
    } cases[] = {
        {100, 100, 8, 1, 100}, // nothing new
        {100, 107, 8, 1, 100}, // less than a column
        {100, 125, 8, 1, 124}, // whole columns only
        {100, 1000, 8, 1, 228}, // at most 16 columns
        {100, 1000, 16, 1, 356},
        {13400, 30, 8, 1, 13470 - (70 % 8)}, // the writer wrapped: no cap
        {13000, 30, 10, 4, 13470 - (470 % 40)},
        {5, 45, 10, 2, 45 - (40 % 20)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SweepTarget(c.display, c.write, c.spp, c.zoom), c.target)
            << c.display << " " << c.write;
}

TEST(TraceRules, HeartRateAverage)
{
    std::vector<uint16_t> h(32, 0);
    std::fill(h.begin(), h.begin() + 20, uint16_t(1000));
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 72); // newest 10 reach 9600
    h.assign(32, 0);
    h[0] = 800;
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 90);
    h[1] = 1200; // 2 x 72000 / 2000
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 72);
    h.assign(32, 0);
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 0); // newest is 0: no beat
    h[0] = 100;
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 255); // 720 is shown as 255
    h.assign(32, 0);
    std::fill(h.begin(), h.end(), uint16_t(200)); // 32 intervals, sum 6400 < 9600
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 255);
    std::fill(h.begin(), h.end(), uint16_t(299)); // 32 x 299 = 9568: all 32 summed
    EXPECT_EQ(AverageHeartRate(h.data(), 32), uint16_t(32 * 72000.0 / 9568));
    // A 16-bit sum would wrap here (9000 + 60000 = 69000) and show 41.
    h.assign(32, 0);
    h[0] = 9000;
    h[1] = 60000;
    h[2] = 1000;
    EXPECT_EQ(AverageHeartRate(h.data(), 32), 2);
}

TEST(TraceRules, HeartRateSteps)
{
    std::fill(std::begin(IntervalHistory), std::end(IntervalHistory), uint16_t(0));
    SamplesSinceInterval = 0;
    HeartRate = 0;
    IntervalReady = 0;
    EXPECT_FALSE(UpdateHeartRate(40));
    for (int beat = 0; beat < 12; ++beat) {
        DeviceInterval = 1000;
        IntervalReady = 1;
        EXPECT_TRUE(UpdateHeartRate(8));
        EXPECT_EQ(IntervalReady.load(), 0);
        EXPECT_EQ(SamplesSinceInterval, 0);
    }
    EXPECT_EQ(HeartRate, 72);
    EXPECT_EQ(IntervalHistory[0], 1000);
    // 3 s without a beat: a zero interval enters and the rate falls to 0.
    int shown = 0;
    for (int i = 0; i < 3600 / 16; ++i)
        shown += UpdateHeartRate(16);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(HeartRate, 72);
    EXPECT_TRUE(UpdateHeartRate(16));
    EXPECT_EQ(HeartRate, 0);
    EXPECT_EQ(IntervalHistory[0], 0);
    EXPECT_EQ(IntervalHistory[1], 1000);
}

TEST(ElectrodeWarning, ListTable)
{
    const struct
    {
        uint16_t status;
        const char *list;
    } cases[] = {
        {0x0000, ""},
        {0xFC00, ""}, // bits 10 to 15 mean nothing
        {0x0001, "RA "},
        {0x0003, "RA LA "},
        {0x0007, "RA LA C1 ..."}, // three listed: "..." although no fourth is off
        {0x00FF, "RA LA C1 ..."},
        {0x0104, "RL "}, // RL wins over the others
        {0x0300, "RL "},
        {0x0280, "LL "},
        {0x0090, "C3 C6 "},
        {0x00F0, "C3 C4 C5 ..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ElectrodeWarningList(c.status), c.list) << std::hex << c.status;
}
