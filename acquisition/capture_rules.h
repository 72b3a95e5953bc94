#pragma once

#include "store/sample_ring.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The capture page's state and the arithmetic of its views that is not drawing: the scroll
// ranges and default offsets of the two views, the speed change, the cursor positions and
// their x on the rows view, the capture titles and the elapsed texts of a capture taken from a
// recording. Positions are sample positions counted from WriteIndex (the position in the
// stored stretch). User-interface thread only.

inline constexpr int CaptureRowsSamples = 8640; // 7.2 s shown by the rows view at 25 mm/s
inline constexpr int CapturePreRoll = 1280; // ring samples before a recording's selection
inline constexpr int CaptureRecordingSamples = RingLength - CapturePreRoll; // 12160
inline constexpr int16_t CursorNotPlacedFrom = RingLength; // 13440 and above: not placed
inline constexpr double CursorMsPerSample = 0.8333333333333; // the program's sampling period
inline constexpr int ReviewSecondsPerPage = 83; // a review page counts as 83 s
inline constexpr int AdjacentPageBytes = 199200; // the page of the adjacent-capture arithmetic

extern int32_t CaptureOffsetSeparate; // first sample of the separate view (window type 0)
extern int32_t CaptureOffsetRows; // first sample of the rows view (window type 1)
extern int32_t CaptureFileOffset; // capture from a recording: byte offset after the pre-roll
extern int32_t CaptureTraceLeft; // x of the first trace column of the rows view
extern double CursorIntervalMs[3]; // pairs 1-2, 3-4, 5-6, set when the pair's second is drawn
extern int32_t CursorLineX; // x of the guide line while the mouse is held; -1 = none
extern uint8_t CursorDragging; // the mouse went down inside the trace area

/// Range of the capture view's scroll bar.
struct CaptureScroll
{
    int max;
    int smallChange;
    int largeChange;
};

/// The scroll bar of a view (separate: window type 0) at 25 or 50 mm/s.
CaptureScroll CaptureScrollFor(bool separateView, bool speed50);

/// The offsets a view starts from.
struct CaptureOffsets
{
    int32_t separate;
    int32_t rows;
};

/// Default offsets: from an event position 1..13439 (the separate view 3200 samples before it,
/// not below 0; the rows view 0); else 6720 and 1280 for an old-kind stretch, 10000 and 4200
/// otherwise. In the separate view the rows offset is then 1.
CaptureOffsets DefaultCaptureOffsets(int16_t eventPosition, uint32_t magic, bool separateView);

/// The offsets after a speed change of the view (toSpeed50: 25 -> 50 mm/s, else back).
CaptureOffsets CaptureOffsetsForSpeed(CaptureOffsets offsets, bool separateView, bool toSpeed50);

/// x of the first trace column of the rows view: 40, 50, 50, 60, 60, 80 by screen class.
int32_t CaptureTraceLeftFor(int32_t screenClass);

/// Columns of the rows view: 8640 / SamplesPerPixel of the class (540 .. 1080).
int CaptureRowsColumns(int32_t screenClass);

/// True when position is a placed cursor inside the rows view shown from offsetRows.
bool CursorOnScreen(int position, int32_t offsetRows, int32_t speed50);

/// x of a cursor on the rows view: (position - offsetRows) x (speed50 + 1) / samplesPerPixel
/// + traceLeft.
int CursorX(int position, int32_t offsetRows, int32_t speed50, int samplesPerPixel,
            int32_t traceLeft);

/// The cursor position of a click at x of the rows view (16-bit, as the table keeps it).
int16_t CursorPositionForX(int x, int32_t offsetRows, int32_t speed50, int samplesPerPixel,
                           int32_t traceLeft);

/// Interval of two cursor positions in ms, and its "t=%5d" text (rounded).
double CursorIntervalFor(int first, int second);
QString CursorIntervalText(double ms);

/// A cursor position read from a file or a header: a position 0..13439 is kept, anything else is
/// not placed (CursorUnset).
int16_t CheckedCursorPosition(int value);

/// The sensitivity text of the header: "N/2", " N ", "2N " for 0, 1, 2 (any other: " N ").
const char *GainTextFor(uint8_t sensitivity);

/// The title of capture number counter: firstTitle (text 596) for the first, else "ECG %d".
QByteArray DefaultCaptureTitle(int32_t counter, const QByteArray &firstTitle);

/// A title that another stretch of the exam bears, made unique with the capture number:
/// "%s %d", a title of 23 or more characters cut to 22 first; the number is always kept whole
/// and the title is shortened further so that the whole fits in 25 characters.
QByteArray NumberedCaptureTitle(const QByteArray &title, int32_t counter);

/// "Bl.%02d:%02d:%02d" or "Ex.%02d:%02d:%02d" of seconds (hours, minutes, seconds), cut to
/// fit a field of 12 bytes with its NUL.
QByteArray ElapsedText(const char *prefix, int64_t seconds);

/// Whole seconds into a recording of a byte offset on the review page: offset / 2400 +
/// (page - 1) x 83.
int64_t ReviewSeconds(int64_t offsetInPage, int page);

/// "%02d:%02d:%02d" of seconds.
QString ClockText(int64_t seconds);

/// True when text can be a capture title: not empty and none of ? * \ / : < > | or ".
bool IsValidCaptureTitle(const QString &text);
