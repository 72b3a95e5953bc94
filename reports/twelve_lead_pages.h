#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

// What the twelve-lead pages compute before they draw, shared by the printed pages and the page
// images: the texts under the grid, the electrode warning, the rows of the 12 x 1 page, the
// calipers and the rhythm strip's window (the traces' points: reports/trace_points.h). Texts are
// Windows-1252 bytes from the current text table and ExamHeader; positions are in the page's own
// units with y downward. Reads SampleRing, WriteIndex, StretchMagic, Sensitivity, CaptureSpeed50,
// CaptureOffsetRows, CursorPositions and ExamHeader. User-interface thread.

namespace reports {

/// "FC: %3.3s bpm" (text 244 and ExamHeader.HeartRate), with text 597 after it when the rate is
/// the device's average (HeartRateIsAverage 0xAA); empty without a heart rate.
QByteArray heartRateText();

/// The mains, muscle and high-pass words: texts 249, 250, 251 for the filters of the exam that
/// were on; off: off[0], off[1], off[2].
struct FilterWords
{
    QByteArray mains, muscle, highPass;
};
FilterWords filterWords(const char *offMains, const char *offMuscle, const char *offHighPass);

/// The printed pages' words: " " for each filter that was off.
FilterWords paperFilterWords();
/// The page images' words: four, four and eleven blanks for the filters that were off.
FilterWords imageFilterWords();

/// "25" at 25 mm/s (CaptureSpeed50 0), else "50".
QByteArray speedText();

/// The rhythm strip's gain, half of ExamHeader.GainText: "N/4" for "N/2", " N " for a text
/// beginning "2N", else "N/2".
QByteArray halvedGainText();

/// The electrode mask of the 12 x 1 page: 0x3FF (RA, LA, C1..C6, RL, LL) less the bit of C1..C6
/// of each of V1..V6 that ExamHeader.LeadHidden hides.
uint16_t rowsElectrodeMask();

/// True when a status word of the count ring slots from first (wrapping) has a bit of mask.
bool electrodeOff(int first, int count, uint16_t mask);

/// Text 425 "Eletrodo Inoperante" when electrodeOff, else empty.
QByteArray electrodeText(int first, int count, uint16_t mask);

/// The elapsed times of a capture from a recording: the characters after "Bl." and "Ex." of
/// ExamHeader.BlockElapsedText and ExamElapsedText; hasTimes is false for a live capture (an
/// empty block text).
struct ElapsedTimes
{
    bool hasTimes = false;
    QByteArray block, exam;
};
ElapsedTimes elapsedTimes();

/// The number of leads ExamHeader.LeadHidden leaves shown.
int visibleLeadCount();

/// One row of the 12 x 1 page: the lead and the y of its centre line.
struct LeadRow
{
    int lead;
    int y;
};
/// The shown leads in lead order at gridTop + (n + 1) x gridHeight / (shown + 1) (integer
/// division).
std::vector<LeadRow> twelveRows(int gridTop, int gridHeight);

/// A box of a page, in the page's units.
struct BoxPlace
{
    int left, top, right, bottom;
};

/// The 3 x 4 page's boxes. unit is 10 on paper (0.01 mm) and 1 on the image (pixels): the
/// rows at gridTop + 110 unit + i x 510 unit, the columns every leadBoxWidth + 10 unit from
/// leftMargin, the rhythm box 4 rows down, 3 x leadBoxWidth + 20 unit wide and half a box high;
/// each label at the box's left + 20 unit, its cell ending 10 unit above the box.
struct ThreeByFourLayout
{
    std::array<BoxPlace, 12> boxes {}; // lead order: row i, column j holds lead 3i + j
    BoxPlace rhythm {};
    int labelInset = 0;
    int labelGap = 0;
};
ThreeByFourLayout threeByFourLayout(int leftMargin, int gridTop, int leadBoxWidth,
                                    int leadBoxHeight, int unit);

/// x of a caliper's "t=" label of width textWidth beside its second line at lineX (from the
/// grid's left edge): left of the line when textWidth + gap < lineX, else right of it.
int intervalLabelX(int leftMargin, int lineX, int textWidth, int gap);

/// The calipers of the 12 x 1 page: the three pairs of CursorPositions.
struct CaliperPlan
{
    std::array<int, 6> x {}; // from the grid's left edge
    std::array<bool, 6> drawn {}; // 0 < x < gridWidth
    std::array<bool, 3> labelled {}; // the pair's second cursor was drawn
    std::array<double, 3> intervalMs {}; // |c2 - c1| x ms per sample, of the labelled pairs
};
/// x = trunc((c - CaptureOffsetRows) x (CaptureSpeed50 + 1) x unitsPer12Samples / 12): 25 on
/// paper, 2.5 on the image. Labelled pairs store their interval in CursorIntervalMs.
CaliperPlan planCalipers(double unitsPer12Samples, int gridWidth);

/// "t=%d" of an interval, rounded (trunc(ms + 0.5)).
QByteArray intervalLabel(double ms);

/// First ring slot of the printed 3 x 4 page's rhythm strip: WriteIndex + 240 for an old-kind
/// stretch; WriteIndex + 4200 without an event position; with a position p in 1..13439,
/// WriteIndex + min(p + 4200, 13439 - 9168 / s), so the window never passes the newest sample.
int paperRhythmFirst();

/// First ring slot of the page image's rhythm strip: WriteIndex + 240 for every stretch.
int imageRhythmFirst();

/// Samples the rhythm strip's electrode warning examines: 9168 / s + 1.
int rhythmElectrodeWindow();
/// Samples the 12 x 1 page's electrode warning examines: 8640 / s + 1.
int rowsElectrodeWindow();

/// The footer texts and the lines under the grid (Windows-1252).
QByteArray paperFooter3x4(const QByteArray &electrode);
QByteArray paperFooter12x1(const QByteArray &electrode);
QByteArray paperSpeedLine3x4(); // "  25 mm/s   Filtros: ..."
QByteArray paperGainLine12x1(); // " N     25 mm/s    Filtros: ..."
QByteArray imageFooter3x4(const QByteArray &electrode);
QByteArray imageFooter12x1();

/// The header's exam line "%s %-10.10s  %s %-42.42s" (texts 229, 230, the exam number and the
/// patient's name) and its date "%.2s/%.2s/%.2s %s" (the exam date's day, month and year, the
/// exam time).
QByteArray examLineText();
QByteArray examDateText();

/// The page image's device line "  %s  -  %d  -  %s  -  V%d.%02d" (IdExame, the capture
/// number, the device serial, the firmware version); empty without a device serial.
QByteArray imageDeviceLine();

} // namespace reports
