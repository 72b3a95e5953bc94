#pragma once

#include "reports/render/page_canvas.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

class RecordingSampleFile;

// The two single-lead printouts drawn on a page canvas with the current PageLayout,
// ConfigRecord and ExamHeader: a strip of the capture in one slot of the strip sheet, and the
// recording-window page of one lead of a recording. The print jobs (reports/forms/frm_report.h)
// run them on the printer; the page benchmark on a PDF. User-interface thread.

namespace reports::render {

/// The strip of lead (0..11) from ring slot first in slot (0..4) of the sheet: with slot 0 the
/// ECG header, the clinic logo, "TALMO <version>" and the maker's emblem; later slots their own
/// title above their box. Then the strip box, the trace, the calipers with their intervals, the
/// strip's line and the device line. Reads SampleRing, Sensitivity, CaptureSpeed50,
/// CaptureOffsetRows, ConfigRecord.WindowType and CursorPositions; sets CursorIntervalMs.
void drawLeadStripPage(PageCanvas &canvas, int slot, int lead, int first);

/// What a recording-window page reads: the lead's sample file and the status file (either may
/// be null or closed: they read as zeros), the byte offset of the page's first sample, the
/// review's zoom (1, 2 or 4) and sensitivity, and the gain text printed in the footer.
struct RecordingPageSource
{
    const RecordingSampleFile *leadFile = nullptr;
    const RecordingSampleFile *statusFile = nullptr;
    int64_t byteOffset = 0;
    int lead = 0;
    int zoom = 1;
    uint8_t sensitivity = 1;
    QByteArray gain;
};

/// The recording-window page: header, logo and frame; 11 x zoom rows of zoom x 9016 samples
/// each (read into row, zoom x 9920 samples, zeroed first), stopping after the row that meets a
/// block end marker; the electrode text from the status words of the rows drawn (that one
/// included); the box under
/// the frame with the footer; the elapsed times above the frame and the minute marks. True
/// when a row met a block end marker.
bool drawRecordingWindowPage(PageCanvas &canvas, const RecordingPageSource &source,
                             std::vector<int16_t> &row);

} // namespace reports::render
