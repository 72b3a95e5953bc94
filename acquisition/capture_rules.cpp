/*
 * Keeps the capture page's scroll, cursor and title rules apart from its drawing. The default
 * offsets start a view, CaptureOffsetsForSpeed moves them when the speed changes, and the cursor
 * functions convert between sample positions and screen columns relative to the rows offset. The
 * globals hold the page's current state, but the functions work on their arguments, so the caller
 * has to store what they return. Lengths are in samples unless a name says bytes, milliseconds or
 * seconds.
 */
#include "acquisition/capture_rules.h"

#include "acquisition/acquisition_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int32_t CaptureOffsetSeparate = 10000;
int32_t CaptureOffsetRows = 4200;
int32_t CaptureFileOffset = 0;
int32_t CaptureTraceLeft = 40;
double CursorIntervalMs[3] = {};
int32_t CursorLineX = -1;
uint8_t CursorDragging = 0;

CaptureScroll CaptureScrollFor(bool separateView, bool speed50)
{
    if (separateView)
        return speed50 ? CaptureScroll {11840, 400, 1600} : CaptureScroll {10240, 800, 3200};
    return speed50 ? CaptureScroll {9120, 500, 4320} : CaptureScroll {4800, 480, 4800};
}

CaptureOffsets DefaultCaptureOffsets(int16_t eventPosition, uint32_t magic, bool separateView)
{
    CaptureOffsets o {};
    // Position 0 counts as no event and takes the defaults below. Position 5000 starts the
    // separate view at 1800, and position 2000 starts it at 0, because 2000 - 3200 would be
    // negative.
    if (eventPosition >= 1 && eventPosition < RingLength)
        o = {std::max(0, eventPosition - 3200), 0};
    else if (magic == StretchMagicOld)
        o = {6720, 1280};
    else
        o = {10000, 4200};
    if (separateView)
        o.rows = 1;
    return o;
}

CaptureOffsets CaptureOffsetsForSpeed(CaptureOffsets o, bool separateView, bool toSpeed50)
{
    // Going back to 25 mm/s undoes the shift made for 50 mm/s, but never below 1: a separate
    // offset of 500 becomes 1, and a later change to 50 mm/s gives 801, not 500.
    if (!toSpeed50) {
        if (separateView) {
            o.rows = 1;
            o.separate = std::clamp(o.separate - 800, 1, 10240);
        } else {
            o.rows = std::clamp(o.rows - 4320, 1, 4800);
        }
        return o;
    }
    if (separateView) {
        o.separate = std::min(o.separate + 800, 11840);
        // Uses the separate offset already moved on the line before: 10000 becomes 10800, and rows
        // is 9200 limited to 8640.
        o.rows = std::clamp(o.separate - 1600, 1, 8640);
    } else {
        // At 50 mm/s the rows view holds 4320 samples, half of what it holds at 25 mm/s, so this
        // shift shows the second half of the former view. The largest offset, 4800, lands exactly
        // on 9120.
        o.rows = std::min(o.rows + 4320, 9120);
    }
    return o;
}

int32_t CaptureTraceLeftFor(int32_t screenClass)
{
    constexpr int32_t Left[6] = {40, 50, 50, 60, 60, 80};
    return screenClass >= 0 && screenClass < 6 ? Left[screenClass] : Left[0];
}

int CaptureRowsColumns(int32_t screenClass)
{
    return CaptureRowsSamples / ScreenGeometryFor(screenClass).samplesPerPixel;
}

bool CursorOnScreen(int position, int32_t offsetRows, int32_t speed50)
{
    if (position >= CursorNotPlacedFrom || position < 0)
        return false;
    // speed50 must be 0 or 1, as it also serves as a number: the view is 8640 / 1 or 8640 / 2
    // samples wide. The end is exclusive, so a cursor at offsetRows + 4320 is already off the view
    // at 50 mm/s.
    return offsetRows <= position && position - offsetRows < CaptureRowsSamples / (speed50 + 1);
}

int CursorX(int position, int32_t offsetRows, int32_t speed50, int samplesPerPixel,
            int32_t traceLeft)
{
    // SamplesPerPixel is 0 until the window layout sets it, and a division by zero must not happen
    // before then.
    const int spp = samplesPerPixel > 0 ? samplesPerPixel : 1;
    return (position - offsetRows) * (speed50 + 1) / spp + traceLeft;
}

int16_t CursorPositionForX(int x, int32_t offsetRows, int32_t speed50, int samplesPerPixel,
                           int32_t traceLeft)
{
    // Gives the sample at the start of the clicked column, so a trip through CursorX can lose a
    // few samples: with 16 samples per pixel, offset 1000 and left edge 40, position 1100 is drawn
    // at x 46, and x 46 gives 1096.
    return int16_t((x - traceLeft) * samplesPerPixel / (1 + speed50) + offsetRows);
}

double CursorIntervalFor(int first, int second)
{
    return std::abs(second - first) * CursorMsPerSample;
}

QString CursorIntervalText(double ms)
{
    // Adding 0.5 before truncating rounds an interval that is not negative: 500 samples are 416.67
    // ms and show as 417, padded to five places.
    return QString::asprintf("t=%5d", int(std::trunc(ms + 0.5)));
}

int16_t CheckedCursorPosition(int value)
{
    return value >= 0 && value < RingLength ? int16_t(value) : CursorUnset;
}

const char *GainTextFor(uint8_t sensitivity)
{
    switch (sensitivity) {
    case 0:
        return "N/2";
    case 2:
        return "2N ";
    default:
        return " N ";
    }
}

QByteArray DefaultCaptureTitle(int32_t counter, const QByteArray &firstTitle)
{
    if (counter <= 1)
        return firstTitle.left(25);
    return QByteArray("ECG ") + QByteArray::number(counter);
}

QByteArray NumberedCaptureTitle(const QByteArray &title, int32_t counter)
{
    const QByteArray number = QByteArray::number(counter);
    QByteArray base = title.size() < 23 ? title : title.left(22).leftJustified(22, ' ');
    // One character is the blank and the rest goes to the number. Number 12 leaves 22 characters
    // for the title, number 100 leaves 21, and both results are 25 long.
    const qsizetype room = std::max<qsizetype>(0, 25 - 1 - number.size());
    if (base.size() > room)
        base.truncate(room);
    return (base + ' ' + number).left(25);
}

QByteArray ElapsedText(const char *prefix, int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const QByteArray text = QByteArray(prefix)
        + QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                            static_cast<long long>(seconds / 60 % 60),
                            static_cast<long long>(seconds % 60))
              .toLatin1();
    return text.left(11); // the field holds 11 characters and its NUL
}

int64_t ReviewSeconds(int64_t offsetInPage, int page)
{
    // 2400 bytes are one second of one channel, 1200 samples of two bytes. Byte 12000 on page 2 is
    // 5 + 83 = 88 s. Pages count from 1.
    return offsetInPage / 2400 + int64_t(page - 1) * ReviewSecondsPerPage;
}

QString ClockText(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    // Hours are not wrapped at 24 and widen the text when they need a third digit: 3725 s gives
    // "01:02:05", 360000 s gives "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool IsValidCaptureTitle(const QString &text)
{
    if (text.isEmpty())
        return false;
    // These are the characters that Windows does not allow in file names.
    for (const QChar c : text)
        if (QStringLiteral("?*\\/:<>|\"").contains(c))
            return false;
    return true;
}
