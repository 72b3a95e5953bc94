#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// What the strip sheet and the recording-window page compute before they draw: the slots of
// the sheet, the electrodes each lead needs, the calipers of a strip, the strip's line, the
// rows of a recording page and its texts. Texts are Windows-1252 bytes from the current text
// table and ExamHeader; positions are page units (0.01 mm, y downward) of the current
// PageLayout. User-interface thread.

namespace reports {

/// Strips a sheet holds.
inline constexpr int StripsPerSheet = 5;
/// Distance between the tops of two strip boxes of a sheet.
inline constexpr int StripSlotPitch = 5000;

/// The electrodes (bits of the status word: 0 RA, 1 LA, 2..7 C1..C6, 8 RL, 9 LL) a lead needs:
/// 0x303 for the limb leads, with the bit of C1..C6 added for V1..V6.
uint16_t leadElectrodeMask(int lead);

/// Top of the strip box of slot (0..4): TopMargin + HeaderHeight + 5000 x slot.
int stripBoxTop(int slot);

/// The calipers of a strip: the three pairs of CursorPositions measured from reference (the
/// strip's first sample as an offset from WriteIndex).
struct StripCaliperPlan
{
    std::array<int, 6> x {}; // from LeftMargin
    std::array<bool, 6> drawn {}; // 0 < x < StripWidth
    std::array<bool, 3> labelled {}; // the pair's second cursor was drawn
    std::array<double, 3> intervalMs {};
};
/// x = trunc((c - reference) x (CaptureSpeed50 + 1) x 25 / 12); labelled pairs store their
/// interval in CursorIntervalMs.
StripCaliperPlan planStripCalipers(int reference);

/// Text 425 "Eletrodo Inoperante" when a status word of the 9016 / (CaptureSpeed50 + 1) + 1
/// ring slots from first has a bit of lead's electrodes set, else empty.
QByteArray stripElectrodeText(int first, int lead);

/// "t=%d" of a caliper interval in ms, rounded.
QByteArray stripIntervalLabel(double ms);

/// x of a caliper label of width beside its second line at lineX (from LeftMargin): left of
/// the line when width + 100 < lineX, else right of it.
int stripIntervalLabelX(int lineX, int width);

/// The line under a strip of lead: the heart rate, the lead's label, the gain, the speed, the
/// filters, the elapsed times of a capture from a recording and the electrode text.
QByteArray stripLineText(int lead, const QByteArray &electrode);

/// "%s  -  %d  -  TALMO:%s  -  V%d.%02d" (IdExame, the capture number, the device serial, the
/// firmware version); empty without a device serial.
QByteArray stripDeviceLine();

/// y of row r of a recording page at zoom: 1500 / zoom + gridTop + r x (gridHeight - 3000 /
/// zoom) / (11 x zoom - 1), integer divisions.
int recordingRowY(int r, int zoom, int gridTop, int gridHeight);

/// Rows of a recording page: 11 x zoom.
inline int recordingRowCount(int zoom)
{
    return 11 * zoom;
}

/// Byte offset of row r from the page's first sample: r x zoom x 9016 samples.
inline int64_t recordingRowByteOffset(int r, int zoom)
{
    return int64_t(r) * zoom * 9016 * 2;
}

/// "12.5" at zoom 2, "6.25" at zoom 4, "  25" otherwise.
QByteArray recordingSpeedText(int zoom);

/// The footer of a recording page at zoom: the lead, the gain (three characters show), the speed,
/// the filters (blanks for those off) and the electrode text.
QByteArray recordingFooterText(int lead, int zoom, const QByteArray &gain,
                               const QByteArray &electrode);

/// "Tbl.:%8.8s  Tex.:%8.8s" with the elapsed times (blank when none).
QByteArray recordingTimesText();

/// The minute mark left of row r: at zoom 4 "5", "10", "15", "20" on rows 10, 20, 30, 40; at
/// zoom 2 "1" to "5" on rows 4 to 20; empty otherwise.
QByteArray recordingMinuteMark(int r, int zoom);

} // namespace reports
