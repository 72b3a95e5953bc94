/*
 * Draws the card's strips as pixels taken from the sample ring. DrawCardStrips first sets the
 * shared scale globals, then writes the labels, then draws the twelve short strips and last the
 * long one, column by column through cardColumn. cardColumn reads GainFactor, SamplesPerPixel,
 * VerticalDivisor and LeadBaseline afresh for each column, so all of them must be set before its
 * loop starts. They keep their new values after the call.
 */
#include "reports/render/card_strips.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QFont>
#include <QPainter>

int32_t CardUpperStart = 9120;
int32_t CardLowerStart = 5696;

namespace reports::render {

namespace {

constexpr int ShortColumns = CardShortSamples / 8; // 100
// This is CardLongSamples / 8 written out (4224 / 8), so the two must change together.
constexpr int LongColumns = 528;
// Leads fill the grid downward: k / 3 picks the column and k % 3 the row, so k = 7 starts at x
// 305, y 95.
constexpr int ShortOriginX[4] = {45, 170, 305, 440};
constexpr int ShortOriginY[3] = {5, 95, 185};
constexpr int LabelX[4] = {10, 145, 280, 415};
constexpr int LabelY[3] = {10, 100, 190};
constexpr int LongOriginX = 12, LongOriginY = 270;

int wrap(int index)
{
    // In C++ the remainder of a negative index is negative; the added RingLength turns -1 into
    // RingLength - 1.
    return ((index % RingLength) + RingLength) % RingLength;
}

// One pixel column of lead from ring slot index at x, y origin oy: a single pixel when both
// ends meet, else a vertical line that takes in its far end (one pixel further than the line
// primitive reaches).
void cardColumn(QImage &image, int lead, int index, int x, int oy)
{
    const int gain = GainFactor;
    // GainFactor must not be zero here. The limit shrinks as the gain grows, so limit * gain never
    // exceeds 1020.
    const int limit = 1020 / gain;
    const ColumnSpan v = ringColumn(lead, index, SamplesPerPixel, LeadBaseline[lead], limit);
    // Value 0 lies 45 pixels below oy and positive values go up: 32 at gain 8 and divisor 16 gives
    // 45 - 16 = 29.
    const int y1 = 45 - v.start * gain / VerticalDivisor;
    int y2 = 45 - v.end * gain / VerticalDivisor;
    const QRgb black = qRgb(0, 0, 0);
    if (y1 == y2) {
        acquisition::setTracePixel(image, x, oy + y1, black);
        return;
    }
    y2 += y2 > y1 ? 1 : -1;
    acquisition::drawLineExclusive(image, x, oy + y1, x, oy + y2, black);
}

QString cardLeadLabel(int lead)
{
    return platform::bytes::fieldToQString(ExamHeader.LeadLabels[lead],
                                           sizeof ExamHeader.LeadLabels[lead]);
}

} // namespace

void DrawCardStrips(QImage &image)
{
    SamplesPerPixel = 8;
    VerticalDivisor = 16;
    GainFactor = GainFactorFor(Sensitivity);

    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText takes the baseline, so the font's 11 pixels are added to make LabelY the
        // approximate top of the text.
        for (int k = 0; k < LeadCount; ++k)
            painter.drawText(QPoint(LabelX[k / 3], LabelY[k % 3] + 11), cardLeadLabel(k));
        painter.drawText(QPoint(10, 280 + 11), cardLeadLabel(1));
    }

    const int upper = wrap(CardUpperStart);
    for (int k = 0; k < LeadCount; ++k)
        StripBaseline(k, upper + CardShortSamples);
    int index = upper;
    for (int j = 0; j < ShortColumns; ++j) {
        for (int k = 0; k < LeadCount; ++k)
            cardColumn(image, k, index, ShortOriginX[k / 3] + j, ShortOriginY[k % 3]);
        index += SamplesPerPixel;
        if (index >= RingLength)
            index -= RingLength;
    }

    // Lead 1 gets a new baseline for the long strip, so this must stay after the short strips,
    // which use the old one.
    const int lower = wrap(CardLowerStart);
    ComputeLeadBaseline(1, (lower + LeadBaselineWindow) % RingLength);
    index = lower;
    for (int j = 0; j < LongColumns; ++j) {
        cardColumn(image, 1, index, LongOriginX + j, LongOriginY);
        index += SamplesPerPixel;
        if (index >= RingLength)
            index -= RingLength;
    }
}

} // namespace reports::render
