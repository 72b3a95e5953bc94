#pragma once

#include <cstdint>
#include <functional>

// The time-sliced append of the ring's new samples to the 13 sample files of a recording. It
// runs inside every sweep step while RecordingState is not 0 and examines one channel per step
// in strict rotation (FlushChannel 0, 1, ... 12, 0): each channel writes in its own 350-sample
// slots of the ring's time, so the files are written one after another in small chunks; a
// channel more than 4096 samples behind writes at once. The files themselves belong to the
// recording code, which plugs its writer in through RecordingAppend. User-interface thread only.

inline constexpr int RecordingPageBytes = 198400; // one page of a channel's sample file

/// What the recording code supplies; an empty function is skipped (a missing writer writes 0).
struct RecordingAppendIo
{
    /// Appends count samples of SampleRing[channel] from ring slot first (never wrapping) to
    /// the channel's sample file; returns the number of samples written.
    std::function<int(int channel, int first, int count)> write;
    /// Byte position of the channel's sample file after the write.
    std::function<int64_t(int channel)> position;
    /// Shows PagesWritten ("%4d " in pnPaginas).
    std::function<void(int16_t pagesWritten)> showPages;
    /// The page limit is passed: the recording ends as if its end button were pressed.
    std::function<void()> pageLimitReached;
    /// Samples are pending: show the exam time (and, while RecordingRunning, the block time).
    std::function<void()> showTimes;
};

/// The recording code's writer; set it before the first step of a recording.
extern RecordingAppendIo RecordingAppend;

/// True when channel (0..12) may write at writeIndex with pending samples while a block runs:
/// in one of its three slots with more than 256 pending (200 for channel 0), or with more than
/// 4096 pending anywhere.
bool RecordingChannelDue(int channel, int writeIndex, int pending);

/// Samples a due channel writes of its pending ones when the ring has not wrapped under it:
/// the largest of 4096, 2048, 1024, 512, 256 (channel 12: 4096, 2048, 1024) that pending
/// exceeds, or all of them.
int RecordingChunkSize(int channel, int pending);

/// One append step for channel FlushChannel (the sweep step calls it while RecordingState is
/// not 0). Advances FlushIndex and FlushChannel, sets PagesWritten and RecordingWriteError.
void AppendRecordingStep();
