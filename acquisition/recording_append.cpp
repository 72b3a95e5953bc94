/*
 * Decides at each step whether one channel's pending ring samples go to its sample file, and how
 * many of them. AppendRecordingStep takes one reading of WriteIndex, measures how far the
 * channel's FlushIndex lags behind it, asks RecordingChannelDue about the moment and
 * RecordingChunkSize about the amount, then hands the run to the plugged-in writer.
 */
#include "acquisition/recording_append.h"

#include "acquisition/acquisition_state.h"

RecordingAppendIo RecordingAppend;

namespace {

constexpr int SlotWidth = 350;
constexpr int ThirdOfRing = 4500;

} // namespace

bool RecordingChannelDue(int channel, int writeIndex, int pending)
{
    if (pending > 4096)
        return true;
    if (pending <= (channel == 0 ? 200 : 256))
        return false;
    const int w = writeIndex;
    if (channel == StatusChannel)
        return (w > 4200 && w < 4501) || (w > 8700 && w < 9001) || w > 13200;
    for (int third = 0; third < 3; ++third) {
        const int low = SlotWidth * channel + third * ThirdOfRing;
        // Slot 0 of the ring belongs to channel 0, which the strict w > low would shut out.
        // Channel 1, for example, has 351 to 700, 4851 to 5200 and 9351 to 9700.
        const bool inSlot = (channel == 0 && third == 0) ? w < low + 351 : w > low && w < low + 351;
        if (inSlot)
            return true;
    }
    return false;
}

int RecordingChunkSize(int channel, int pending)
{
    const int smallest = channel == StatusChannel ? 1024 : 256;
    // The comparison is strict: 300 pending give 256, but exactly 4096 give 2048.
    for (int size = 4096; size >= smallest; size /= 2)
        if (pending > size)
            return size;
    return pending;
}

void AppendRecordingStep()
{
    const int c = FlushChannel >= 0 && FlushChannel < ChannelCount ? FlushChannel : 0;
    const int write = WriteIndex.load();
    const int flush = FlushIndex[c];
    const int target = write < flush ? write + RingLength : write;
    const int pending = target - flush;
    if (pending <= 0)
        return;
    if (RecordingRunning == 1 && RecordingChannelDue(c, write, pending)) {
        int count = 0;
        int next = 0;
        if (target > RingLength) {
            count = RingLength - flush; // up to the end of the ring; the rest next time
            next = 0;
        } else {
            count = RecordingChunkSize(c, pending);
            next = count == pending ? write : flush + count;
        }
        const int written = RecordingAppend.write ? RecordingAppend.write(c, flush, count) : 0;
        if (written != count)
            RecordingWriteError = 1;
        // The index moves on by count even after a short write, so lost samples are flagged and
        // not retried.
        FlushIndex[c] = int16_t(next == RingLength ? 0 : next);
        const int64_t position = RecordingAppend.position ? RecordingAppend.position(c) : 0;
        PagesWritten = int16_t(position / RecordingPageBytes + 1);
        if (RecordingAppend.showPages)
            RecordingAppend.showPages(PagesWritten);
        // The turn passes on only after a write; a channel not yet due keeps it.
        FlushChannel = int16_t(c + 1 == ChannelCount ? 0 : c + 1);
        if (PagesWritten > PageLimit && RecordingAppend.pageLimitReached)
            RecordingAppend.pageLimitReached();
    }
    if (RecordingAppend.showTimes)
        RecordingAppend.showTimes();
}
