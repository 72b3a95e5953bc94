#pragma once

#include <QByteArray>

#include <cstdint>

// The arithmetic of the monitoring window's two single-lead printouts: where a lead strip of
// the capture begins, the reference its calipers are measured from, the gain printed beside a
// recording-window page and the elapsed times of the page shown. Pure functions; the window
// passes the state. User-interface thread.

/// Offset from WriteIndex of a lead strip's first sample: at 50 mm/s offsetRows + 200 in the
/// separate view (window type 0), else offsetRows limited to 8932; at 25 mm/s offsetRows + 400,
/// else at most 4424. It is also the reference the strip's calipers are measured from.
int32_t LeadStripOffset(int32_t offsetRows, int speed50, int windowType);

/// The ring slot a lead strip begins at: (writeIndex + LeadStripOffset) mod 13440.
int32_t LeadStripFirstSample(int32_t writeIndex, int32_t offsetRows, int speed50, int windowType);

/// The gain of a recording-window page by Sensitivity (0 "N/2", 1 " N ", 2 "2N ") and Zoom:
/// each doubling of Zoom halves the stated gain ("N/8" at the least); a zoom other than 2 or 4
/// counts as 1, a sensitivity above 2 as 1.
QByteArray RecordingWindowGainText(int sensitivity, int zoom);

/// The elapsed texts of the recording page shown: "Bl.hh:mm:ss" of (page - 1) x 83 s and
/// "Ex.hh:mm:ss" of that plus the whole seconds from the recording's start to the block's.
struct RecordingWindowTimes
{
    QByteArray block;
    QByteArray exam;
};
RecordingWindowTimes RecordingWindowElapsed(int page, int64_t blockStartSeconds);
