#include "acquisition/recording_append.h"

#include "acquisition/acquisition_state.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A recording's 13 sample files as the ring slots written to them, in order.
struct FakeRecording
{
    std::vector<int> ringSlots[ChannelCount];
    std::vector<int> chunkSizes[ChannelCount];
    std::vector<int> channelOrder;
    int shortWriteChannel = -1;
    int limitCalls = 0;
    int timeCalls = 0;

    void plugIn()
    {
        RecordingAppend.write = [this](int channel, int first, int count) {
            EXPECT_GE(first, 0);
            EXPECT_LE(first + count, RingLength) << "a chunk never wraps";
            for (int i = 0; i < count; ++i)
                ringSlots[channel].push_back(first + i);
            chunkSizes[channel].push_back(count);
            channelOrder.push_back(channel);
            return channel == shortWriteChannel ? count - 1 : count;
        };
        RecordingAppend.position
            = [this](int channel) { return int64_t(ringSlots[channel].size()) * 2; };
        RecordingAppend.showPages = [](int16_t) {};
        RecordingAppend.pageLimitReached = [this] { ++limitCalls; };
        RecordingAppend.showTimes = [this] { ++timeCalls; };
    }
};

void startBlock(int writeIndex)
{
    WriteIndex = int16_t(writeIndex);
    std::fill(std::begin(FlushIndex), std::end(FlushIndex), int16_t(writeIndex));
    FlushChannel = 0;
    RecordingRunning = 1;
    RecordingWriteError = 0;
    PageLimit = 100;
    PagesWritten = 0;
}

class RecordingAppendTest : public ::testing::Test
{
protected:
    void TearDown() override { RecordingAppend = {}; }
};

} // namespace

TEST_F(RecordingAppendTest, ChannelSlots)
{
    const struct
    {
        int channel, write, pending;
        bool due;
    } cases[] = {
        {0, 0, 201, true}, // channel 0's first slot starts at 0
        {0, 350, 201, true},         {0, 351, 201, false},
        {0, 100, 200, false}, // channel 0 needs more than 200
        {0, 4600, 201, true}, // the same slot a third later
        {0, 9100, 201, true},        {1, 350, 257, false}, // open interval 350 < w < 701
        {1, 351, 257, true},         {1, 700, 257, true},
        {1, 701, 257, false},        {1, 500, 256, false}, // other channels need more than 256
        {5, 4500 + 1751, 300, true}, {11, 9000 + 3851, 300, true},
        {12, 4201, 300, true},       {12, 4500, 300, true},
        {12, 4501, 300, false}, // channel 12's slot ends at the third's end
        {12, 4551, 300, false},      {12, 8800, 300, true},
        {12, 13201, 300, true},      {12, 13200, 300, false},
        {7, 12, 4097, true}, // far behind: due anywhere
        {7, 12, 4096, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordingChannelDue(c.channel, c.write, c.pending), c.due)
            << "channel " << c.channel << " at " << c.write << " pending " << c.pending;
}

TEST_F(RecordingAppendTest, ChunkSizes)
{
    const struct
    {
        int channel, pending, chunk;
    } cases[] = {
        {0, 201, 201},   {0, 256, 256},    {0, 257, 256},    {3, 513, 512},
        {3, 1025, 1024}, {3, 4096, 2048},  {3, 4097, 4096},  {3, 9000, 4096},
        {12, 300, 300},  {12, 1024, 1024}, {12, 1025, 1024}, {12, 2049, 2048},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordingChunkSize(c.channel, c.pending), c.chunk)
            << c.channel << " " << c.pending;
}

// Two and a half turns of the ring at about 4 samples a step: every file gets every sample
// once, in order, the rotation is strict, and no channel falls behind far enough to lose data.
TEST_F(RecordingAppendTest, EverySampleOnceInOrder)
{
    FakeRecording rec;
    rec.plugIn();
    const int start = 13000;
    startBlock(start);
    int total = 0;
    int worstLag = 0;
    for (int step = 0; total < 2 * RingLength + 6000; ++step) {
        const int advance = 3 + step % 3; // 3, 4, 5 samples a step
        total += advance;
        WriteIndex = int16_t((WriteIndex + advance) % RingLength);
        AppendRecordingStep();
        for (int c = 0; c < ChannelCount; ++c) {
            const int lag = (WriteIndex - FlushIndex[c] + RingLength) % RingLength;
            worstLag = std::max(worstLag, lag);
        }
    }
    EXPECT_LT(worstLag, 8192);
    for (int c = 0; c < ChannelCount; ++c) {
        ASSERT_FALSE(rec.ringSlots[c].empty()) << c;
        for (std::size_t i = 0; i < rec.ringSlots[c].size(); ++i)
            ASSERT_EQ(rec.ringSlots[c][i], int((start + i) % RingLength))
                << "channel " << c << " #" << i;
        const int behind = (WriteIndex - FlushIndex[c] + RingLength) % RingLength;
        EXPECT_EQ(int(rec.ringSlots[c].size()) + behind, total) << c;
    }
    for (std::size_t i = 1; i < rec.channelOrder.size(); ++i)
        ASSERT_EQ(rec.channelOrder[i], (rec.channelOrder[i - 1] + 1) % ChannelCount) << i;
    EXPECT_EQ(RecordingWriteError, 0);
    EXPECT_GT(rec.timeCalls, 0);
    EXPECT_EQ(rec.limitCalls, 0);
    EXPECT_EQ(PagesWritten, 1); // under 198400 bytes a file
}

TEST_F(RecordingAppendTest, WrappedPendingWritesToTheRingEnd)
{
    FakeRecording rec;
    rec.plugIn();
    startBlock(13000);
    FlushChannel = 4;
    WriteIndex = 4500 + 1400 + 10; // channel 4's slot in the second third; pending wraps
    AppendRecordingStep();
    ASSERT_EQ(rec.chunkSizes[4].size(), 1u);
    EXPECT_EQ(rec.chunkSizes[4][0], RingLength - 13000);
    EXPECT_EQ(FlushIndex[4], 0);
    EXPECT_EQ(FlushChannel, 5);
}

TEST_F(RecordingAppendTest, NotDueWaitsAndInterruptedBlockWritesNothing)
{
    FakeRecording rec;
    rec.plugIn();
    startBlock(0);
    FlushChannel = 3;
    WriteIndex = 300; // 300 pending, but channel 3's slot is 1050 < w < 1401
    AppendRecordingStep();
    EXPECT_TRUE(rec.channelOrder.empty());
    EXPECT_EQ(FlushChannel, 3); // the rotation waits on it
    EXPECT_EQ(rec.timeCalls, 1); // the times still run
    WriteIndex = 1100;
    RecordingRunning = 0; // interrupted: nothing is due
    AppendRecordingStep();
    EXPECT_TRUE(rec.channelOrder.empty());
    RecordingRunning = 1;
    AppendRecordingStep();
    ASSERT_EQ(rec.chunkSizes[3].size(), 1u);
    EXPECT_EQ(rec.chunkSizes[3][0], 1024); // 1100 pending: the largest that it exceeds
    EXPECT_EQ(FlushIndex[3], 1024);
    // Nothing pending: nothing at all, not even the times.
    const int times = rec.timeCalls;
    FlushChannel = 5;
    FlushIndex[5] = 1100;
    AppendRecordingStep();
    EXPECT_EQ(rec.timeCalls, times);
}

TEST_F(RecordingAppendTest, ShortWriteAndPageLimit)
{
    FakeRecording rec;
    rec.plugIn();
    startBlock(0);
    rec.shortWriteChannel = 0;
    WriteIndex = 250;
    AppendRecordingStep();
    EXPECT_EQ(RecordingWriteError, 1);
    EXPECT_EQ(FlushIndex[0], 250); // the sweep goes on
    EXPECT_EQ(FlushChannel, 1);

    RecordingAppend.position = [](int) { return int64_t(3 * RecordingPageBytes + 10); };
    PageLimit = 3;
    WriteIndex = 500; // channel 1's slot
    AppendRecordingStep();
    EXPECT_EQ(PagesWritten, 4);
    EXPECT_EQ(rec.limitCalls, 1);
}
