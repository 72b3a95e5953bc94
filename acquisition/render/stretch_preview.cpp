/*
 * Paints a still picture of twelve leads out of the sample ring in one of two layouts. Both
 * drawing functions clear the image, write the texts, call prepare and then walk the columns,
 * passing one ring index to drawColumn for every lead so that the leads stay aligned in time.
 * prepare has to run before the first drawColumn, which reads the gain, sample count and baselines
 * it stores in shared state.
 */
#include "acquisition/render/stretch_preview.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "shell/screen_colours.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace acquisition {

namespace {

constexpr ColourValue SeparatorColour = 0xC0C0C0;
// Each line lies 2 above a cell top in PreviewCellY: 28 is painted as rows 27..29 and the cell
// begins at 30.
constexpr int SeparatorLineY[4] = {28, 159, 290, 421};
// Painted as columns 190..192 and 383..385, which fill the gaps between the 190-column cells at 0,
// 193 and 386.
constexpr int SeparatorColumnX[2] = {191, 384};
constexpr int GridLabelX[3] = {10, 202, 395};
constexpr int GridLabelBottom[4] = {156, 287, 418, 549};
constexpr int RowLabelX = 545;
// From the second row on, a label's top is 10 pixels above its trace baseline, such as 90 for the
// baseline at 100.
constexpr int RowLabelTop[LeadCount] = {60, 90, 130, 170, 210, 250, 290, 330, 370, 410, 450, 490};
constexpr int ClampCounts = 1020;

QFont previewFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias); // exact pixels of one colour
    return font;
}

QColor textColour()
{
    return ScreenBackgroundColour == 0xFFFFFF ? QColor(Qt::black) : QColor(Qt::white);
}

QString previewLeadLabel(int lead)
{
    return platform::bytes::fieldToQString(ExamHeader.LeadLabels[lead]);
}

// Drawing state of the preview, then the baselines before the range's index.
PreviewRange prepare(bool grid)
{
    SamplesPerPixel = 16;
    VerticalDivisor = 16;
    // The gain comes before the baselines because ComputeLeadBaseline scales its limits by it.
    GainFactor = GainFactorFor(Sensitivity);
    const PreviewRange range
        = previewRange(grid, ExamHeader.EventPosition, StretchMagic == StretchMagicOld);
    for (int lead = 0; lead < LeadCount; ++lead)
        ComputeLeadBaseline(lead, range.baselineIndex);
    return range;
}

// One column of one lead: a pixel when both ends meet, else a line from the near end to one
// pixel past the far end, that last pixel left out.
void drawColumn(QImage &image, int lead, int index, int x, int baselineY)
{
    // Clamping before scaling bounds the deflection: with gain 2 the limit is 510 counts, and 510
    // * 2 / 16 is 63 pixels, which fits the 64 above a grid cell's baseline.
    const int limit = ClampCounts / GainFactor;
    const ColumnSpan span = ringColumn(lead, index, SamplesPerPixel, LeadBaseline[lead], limit);
    const int nearY = baselineY - span.start * GainFactor / VerticalDivisor;
    int farY = baselineY - span.end * GainFactor / VerticalDivisor;
    const QRgb rgb = rgbFromColour(LeadColourTable[lead]);
    if (nearY == farY) {
        setTracePixel(image, x, nearY, rgb);
        return;
    }
    farY += farY > nearY ? 1 : -1;
    drawLineExclusive(image, x, nearY, x, farY, rgb);
}

int nextIndex(int index)
{
    index += SamplesPerPixel;
    return index >= RingLength ? index - RingLength : index;
}

} // namespace

PreviewRange previewRange(bool grid, int eventPosition, bool oldKind)
{
    // An event position inside the ring wins over the file kind; 0 and RingLength fall through to
    // the choice by kind.
    if (eventPosition >= 1 && eventPosition < RingLength)
        return {0, 3200};
    if (oldKind)
        return grid ? PreviewRange {6720, 9919} : PreviewRange {1280, 4480};
    return grid ? PreviewRange {10000, 13199} : PreviewRange {4200, 7400};
}

void DrawPreview12(QImage &image, const QString &pathText)
{
    image.fill(rgbFromColour(ScreenBackgroundColour));
    // Separators 3 pixels wide, centred on their lines.
    for (int y : SeparatorLineY)
        fillRect(image, 0, y - 1, image.width(), 3, SeparatorColour);
    for (int x : SeparatorColumnX)
        fillRect(image, x - 1, 30, 3, image.height() - 30, SeparatorColour);
    {
        // The enclosing block ends the painter before the traces write the image's rows directly.
        QPainter painter(&image);
        const QFont font = previewFont();
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(textColour());
        // drawText places the text baseline, so a top needs the ascent added and a bottom the
        // descent taken off.
        painter.drawText(10, 8 + metrics.ascent(), pathText);
        for (int lead = 0; lead < LeadCount; ++lead)
            painter.drawText(GridLabelX[lead % 3], GridLabelBottom[lead / 3] - metrics.descent(),
                             previewLeadLabel(lead));
    }
    const PreviewRange range = prepare(true);
    int index = range.first;
    for (int j = 0; j < PreviewGridColumns; ++j) {
        for (int lead = 0; lead < LeadCount; ++lead)
            drawColumn(image, lead, index, PreviewCellX[lead % 3] + j,
                       PreviewCellY[lead / 3] + PreviewCellBaseline);
        index = nextIndex(index);
    }
}

void DrawPreviewAlt(QImage &image, const QString &pathText)
{
    image.fill(rgbFromColour(ScreenBackgroundColour));
    {
        QPainter painter(&image);
        const QFont font = previewFont();
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(textColour());
        painter.drawText(10, 5 + metrics.ascent(), pathText);
        for (int lead = 0; lead < LeadCount; ++lead)
            painter.drawText(RowLabelX, RowLabelTop[lead] + metrics.ascent(),
                             previewLeadLabel(lead));
    }
    const PreviewRange range = prepare(false);
    int index = range.first;
    for (int j = 0; j < PreviewRowColumns; ++j) {
        // A deflection of up to 63 pixels can cross rows 40 apart; where traces meet in a column,
        // the later lead covers the earlier one.
        for (int lead = 0; lead < LeadCount; ++lead)
            drawColumn(image, lead, index, j, PreviewRowBaseline + PreviewRowSpacing * lead);
        index = nextIndex(index);
    }
}

} // namespace acquisition
