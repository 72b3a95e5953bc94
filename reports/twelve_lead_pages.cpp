/*
 * Prepares the texts, boxes, row positions, calipers and sample windows for the twelve-lead pages,
 * both on paper and as images. Each call reads the current globals afresh, so a page is consistent
 * only if ExamHeader, the speed and the ring stay unchanged while it is being composed. Small
 * functions supply the heart rate, filter words and elapsed times, and the footer functions join
 * them in a fixed layout for each page. Electrode warnings scan the status channel over a window
 * that has to match the trace drawn. The caliper plan is the one step that writes shared state, in
 * CursorIntervalMs.
 */
#include "reports/twelve_lead_pages.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "platform/bytes/fixed_text.h"
#include "shell/text_table.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace reports {

namespace {

using platform::bytes::fieldView;

constexpr int TwelveLeadTextFilters = 178; // "Filtros:"
constexpr int TextExamNumberLabel = 229; // "EXAME No:"
constexpr int TextPatientLabel = 230; // "PACIENTE:"
constexpr int TextRateLabel = 244; // "FC"
constexpr int TextMainsFilter = 249; // "Rede"
constexpr int TextMuscleFilter = 250; // "MUSC"
constexpr int TextHighPassFilter = 251; // "Passa-altas"
constexpr int TextElectrodeOff = 425; // "Eletrodo Inoperante"
constexpr int TextRateIsAverage = 597; // "(média dos últimos 8s)"

constexpr int RingOldRhythmStart = 240; // samples after the oldest: old-kind stretches, images
// Together with the 9168 samples of the rhythm strip this ends at 13368, still inside the ring of
// 13440 slots.
constexpr int RingRhythmStart = 4200;
constexpr int RhythmWindow25 = 9168; // samples of the rhythm strip at 25 mm/s
constexpr int LongWindow25 = 8640; // samples of a 12 x 1 row at 25 mm/s

__attribute__((format(printf, 1, 2))) QByteArray cformat(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return {};
    // vsnprintf returns the length the whole text would have had, so a longer text must be limited
    // to the 511 characters actually stored; a result of 600 yields 511.
    return QByteArray(text, std::min<int>(n, int(sizeof text) - 1));
}

QByteArray twelveLeadField(std::string_view view)
{
    // The copy ends in a null byte, which a string_view does not promise and the %s formats below
    // rely on.
    return QByteArray(view.data(), qsizetype(view.size()));
}

int speedFactor()
{
    // Gives 1 at 25 mm/s and 2 at 50 mm/s. Windows are divided by it and distances multiplied by
    // it.
    return CaptureSpeed50 + 1;
}

int ringSlot(int first, int k)
{
    // Wraps at the end of the ring, so slot 13439 is followed by slot 0. Both arguments must be
    // non-negative, because % keeps the sign of a negative sum.
    return (first + k) % RingLength;
}

} // namespace

QByteArray heartRateText()
{
    const QByteArray rate = twelveLeadField(fieldView(ExamHeader.HeartRate));
    if (rate.isEmpty())
        return {};
    // Only the exact flag value adds the note about the average; another non-zero value does not.
    if (ExamHeader.HeartRateIsAverage == HeartRateAverageFlag)
        return cformat("%s: %3.3s bpm %s", GetText(TextRateLabel), rate.constData(),
                       GetText(TextRateIsAverage));
    return cformat("%s: %3.3s bpm", GetText(TextRateLabel), rate.constData());
}

FilterWords filterWords(const char *offMains, const char *offMuscle, const char *offHighPass)
{
    return {ExamHeader.MainsFilterOn ? QByteArray(GetText(TextMainsFilter)) : QByteArray(offMains),
            ExamHeader.MuscleFilterOn ? QByteArray(GetText(TextMuscleFilter))
                                      : QByteArray(offMuscle),
            ExamHeader.HighPassFilterOn ? QByteArray(GetText(TextHighPassFilter))
                                        : QByteArray(offHighPass)};
}

FilterWords paperFilterWords()
{
    return filterWords(" ", " ", " ");
}

FilterWords imageFilterWords()
{
    // The blanks match the %-4.4s and %11.11s columns of the image footers, so a filter that is
    // off leaves its column empty without shifting the text after it.
    return filterWords("    ", "    ", "           ");
}

QByteArray speedText()
{
    return CaptureSpeed50 == 0 ? QByteArrayLiteral("25") : QByteArrayLiteral("50");
}

QByteArray halvedGainText()
{
    const QByteArray gain = twelveLeadField(fieldView(ExamHeader.GainText));
    // Mirrors the doubled divisor that traceRule gives the rhythm strip, so the printed gain
    // agrees with the trace. A text that is neither \"N/2\" nor begins with \"2N\" counts as
    // normal gain and becomes \"N/2\".
    if (gain == "N/2")
        return QByteArrayLiteral("N/4");
    if (gain.startsWith("2N"))
        return QByteArrayLiteral(" N ");
    return QByteArrayLiteral("N/2");
}

uint16_t rowsElectrodeMask()
{
    uint16_t mask = 0x3FF;
    for (int v = 0; v < 6; ++v)
        if (ExamHeader.LeadHidden[6 + v] == LeadHiddenValue)
            mask = uint16_t(mask & ~(1u << (2 + v)));
    return mask;
}

bool electrodeOff(int first, int count, uint16_t mask)
{
    // Stops at the first slot with a matching bit. A count of 0 gives false.
    for (int k = 0; k < count; ++k)
        if (uint16_t(SampleRing[StatusChannel][ringSlot(first, k)]) & mask)
            return true;
    return false;
}

QByteArray electrodeText(int first, int count, uint16_t mask)
{
    return electrodeOff(first, count, mask) ? QByteArray(GetText(TextElectrodeOff)) : QByteArray();
}

ElapsedTimes elapsedTimes()
{
    ElapsedTimes t;
    const QByteArray block = twelveLeadField(fieldView(ExamHeader.BlockElapsedText));
    // The block text alone tells a recording from a live capture. When it is empty the exam text
    // is not read, and both strings stay empty.
    if (block.isEmpty())
        return t;
    t.hasTimes = true;
    // The texts read "Bl.hh:mm:ss" and "Ex.hh:mm:ss"; the pages print what follows the prefix.
    t.block = block.mid(3);
    t.exam = twelveLeadField(fieldView(ExamHeader.ExamElapsedText)).mid(3);
    return t;
}

int visibleLeadCount()
{
    int n = 0;
    for (int k = 0; k < LeadCount; ++k)
        if (ExamHeader.LeadHidden[k] != LeadHiddenValue)
            ++n;
    return n;
}

std::vector<LeadRow> twelveRows(int gridTop, int gridHeight)
{
    const int shown = visibleLeadCount();
    std::vector<LeadRow> rows;
    int n = 0;
    for (int k = 0; k < LeadCount; ++k) {
        if (ExamHeader.LeadHidden[k] == LeadHiddenValue)
            continue;
        // Position follows n, the count of rows placed so far, and not the lead number, so hidden
        // leads leave no gap. With a grid 13000 high, 12 shown leads lie 1000 apart and 9 shown
        // leads 1300 apart. The extra share in shown + 1 keeps the last row off the bottom edge.
        rows.push_back({k, gridTop + (n + 1) * gridHeight / (shown + 1)});
        ++n;
    }
    return rows;
}

ThreeByFourLayout threeByFourLayout(int leftMargin, int gridTop, int leadBoxWidth,
                                    int leadBoxHeight, int unit)
{
    ThreeByFourLayout layout;
    const int firstTop = gridTop + 110 * unit;
    const int rowStep = 510 * unit;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            // Columns are one box width plus a gap apart. With a width of 600 and unit 1 they
            // start 0, 610 and 1220 from the margin.
            const int left = leftMargin + j * (leadBoxWidth + 10 * unit);
            const int top = firstTop + i * rowStep;
            layout.boxes[size_t(3 * i + j)] = {left, top, left + leadBoxWidth, top + leadBoxHeight};
        }
    const int top = firstTop + 4 * rowStep;
    // The width is that of three boxes and the two gaps between them, so the right edge lines up
    // with the third column: 3 x 600 + 20 = 1820 = 1220 + 600.
    layout.rhythm
        = {leftMargin, top, leftMargin + 3 * leadBoxWidth + 20 * unit, top + leadBoxHeight / 2};
    layout.labelInset = 20 * unit;
    layout.labelGap = 10 * unit;
    return layout;
}

int intervalLabelX(int leftMargin, int lineX, int textWidth, int gap)
{
    // lineX is relative to the margin but the result is absolute. With margin 0, width 300 and gap
    // 100, a line at 500 puts the label at 100, ending 100 before the line. A line at 350 leaves
    // too little room, so the label starts at 450; an exact fit also goes right.
    return textWidth + gap < lineX ? leftMargin + lineX - textWidth - gap
                                   : leftMargin + lineX + gap;
}

CaliperPlan planCalipers(double unitsPer12Samples, int gridWidth)
{
    CaliperPlan plan;
    const int s = speedFactor();
    for (int c = 0; c < 6; ++c) {
        // With 2.5 units per 12 samples, a cursor 480 samples past CaptureOffsetRows lies at 100
        // pixels at 25 mm/s and at 200 at 50 mm/s.
        const double x
            = double(CursorPositions[c] - CaptureOffsetRows) * s * unitsPer12Samples / 12.0;
        plan.x[size_t(c)] = int(std::trunc(x));
        // The test uses the truncated value, so a cursor less than one unit from the left edge
        // becomes 0 and is not drawn.
        plan.drawn[size_t(c)] = plan.x[size_t(c)] > 0 && plan.x[size_t(c)] < gridWidth;
    }
    for (int p = 0; p < 3; ++p) {
        if (!plan.drawn[size_t(2 * p + 1)])
            continue;
        plan.labelled[size_t(p)] = true;
        plan.intervalMs[size_t(p)]
            = CursorIntervalFor(CursorPositions[2 * p], CursorPositions[2 * p + 1]);
        // planStripCalipers fills the same array, so it holds the result of whichever plan last
        // labelled the pair.
        CursorIntervalMs[p] = plan.intervalMs[size_t(p)];
    }
    return plan;
}

QByteArray intervalLabel(double ms)
{
    // Adding a half before truncating rounds a non-negative interval to the nearest whole number:
    // 812.4 prints 812 and 812.5 prints 813.
    return cformat("t=%d", int(std::trunc(ms + 0.5)));
}

int paperRhythmFirst()
{
    // WriteIndex is the slot of the oldest sample. It is loaded once, so the offset and the wrap
    // below work from the same value.
    const int oldest = WriteIndex.load();
    if (StretchMagic == StretchMagicOld)
        return (oldest + RingOldRhythmStart) % RingLength;
    const int p = ExamHeader.EventPosition;
    // Positions outside 1 to 13439 count as no event, which also keeps the sum below from being
    // used with a value beyond the ring.
    if (p < 1 || p >= RingLength)
        return (oldest + RingRhythmStart) % RingLength;
    // The last start that still leaves room for the whole window is 4271 at 25 mm/s and 8855 at 50
    // mm/s. At 25 mm/s an event at 50 starts at 4250, while one at 3000 is held at 4271; at 50
    // mm/s it starts at 7200.
    const int latest = RingLength - 1 - RhythmWindow25 / speedFactor();
    return (oldest + std::min(p + RingRhythmStart, latest)) % RingLength;
}

int imageRhythmFirst()
{
    // Neither the kind of stretch nor the event position matters here, so the image can show a
    // different part of the ring from the printed page.
    return (WriteIndex.load() + RingOldRhythmStart) % RingLength;
}

int rhythmElectrodeWindow()
{
    // The extra one counts the starting sample, which the trace draws before its window: 9169
    // slots at 25 mm/s, 4585 at 50 mm/s. A changed window here needs the same change in traceRule.
    return RhythmWindow25 / speedFactor() + 1;
}

int rowsElectrodeWindow()
{
    return LongWindow25 / speedFactor() + 1;
}

QByteArray paperFooter3x4(const QByteArray &electrode)
{
    const ElapsedTimes t = elapsedTimes();
    const QByteArray hr = heartRateText();
    if (t.hasTimes)
        return cformat("  %s      Tbl.:%8.8s    Tex.:%8.8s    %s", hr.constData(),
                       t.block.constData(), t.exam.constData(), electrode.constData());
    return cformat("  %s       %s", hr.constData(), electrode.constData());
}

QByteArray paperFooter12x1(const QByteArray &electrode)
{
    const ElapsedTimes t = elapsedTimes();
    const QByteArray hr = heartRateText();
    if (t.hasTimes)
        return cformat("%s      Tbl.:%8.8s    Tex.:%8.8s    %s", hr.constData(),
                       t.block.constData(), t.exam.constData(), electrode.constData());
    return cformat("%s       %s", hr.constData(), electrode.constData());
}

QByteArray paperSpeedLine3x4()
{
    const FilterWords w = paperFilterWords();
    // The array speedText() returns is a temporary that lives until the whole call has finished,
    // so its pointer is valid while the text is formatted.
    return cformat("  %-2.2s mm/s   %s %s  %s  %s", speedText().constData(),
                   GetText(TwelveLeadTextFilters), w.mains.constData(), w.muscle.constData(),
                   w.highPass.constData());
}

QByteArray paperGainLine12x1()
{
    const FilterWords w = paperFilterWords();
    return cformat("%-3.3s    %-2.2s mm/s    %s %s  %s  %s",
                   twelveLeadField(fieldView(ExamHeader.GainText)).constData(),
                   speedText().constData(), GetText(TwelveLeadTextFilters), w.mains.constData(),
                   w.muscle.constData(), w.highPass.constData());
}

QByteArray imageFooter3x4(const QByteArray &electrode)
{
    const ElapsedTimes t = elapsedTimes();
    const FilterWords w = imageFilterWords();
    const QByteArray hr = heartRateText();
    // Fixed column widths hold the filters and times in place, but the heart rate is printed at
    // its own length, so an empty rate moves what follows it to the left.
    if (t.hasTimes)
        return cformat("   %-2.2s mm/s    %s    %s %-4.4s  %-4.4s  %11.11s    Tbl.:%8.8s    "
                       "Tex.:%8.8s    %s",
                       speedText().constData(), hr.constData(), GetText(TwelveLeadTextFilters),
                       w.mains.constData(), w.muscle.constData(), w.highPass.constData(),
                       t.block.constData(), t.exam.constData(), electrode.constData());
    return cformat("    %-2.2s mm/s    %s    %s %-4.4s  %-4.4s  %11.11s    %s",
                   speedText().constData(), hr.constData(), GetText(TwelveLeadTextFilters),
                   w.mains.constData(), w.muscle.constData(), w.highPass.constData(),
                   electrode.constData());
}

QByteArray imageFooter12x1()
{
    const ElapsedTimes t = elapsedTimes();
    const FilterWords w = imageFilterWords();
    const QByteArray hr = heartRateText();
    const QByteArray gain = twelveLeadField(fieldView(ExamHeader.GainText));
    // Takes no electrode text, unlike the 3 x 4 footer, so a caller that needs the warning has to
    // place it separately.
    if (t.hasTimes)
        return cformat("%-3.3s    %-2.2s mm/s    %s    %s %-4.4s  %-4.4s  %11.11s    "
                       "Tbl.:%8.8s    Tex.:%8.8s",
                       gain.constData(), speedText().constData(), hr.constData(),
                       GetText(TwelveLeadTextFilters), w.mains.constData(), w.muscle.constData(),
                       w.highPass.constData(), t.block.constData(), t.exam.constData());
    return cformat("%-3.3s    %-2.2s mm/s    %s    %s %-4.4s  %-4.4s  %11.11s", gain.constData(),
                   speedText().constData(), hr.constData(), GetText(TwelveLeadTextFilters),
                   w.mains.constData(), w.muscle.constData(), w.highPass.constData());
}

QByteArray examLineText()
{
    // Both fields are padded or cut, the number to 10 bytes and the name to 42. One byte is one
    // character in Windows-1252, so a cut cannot split a letter.
    return cformat("%s %-10.10s  %s %-42.42s", GetText(TextExamNumberLabel),
                   twelveLeadField(fieldView(ExamHeader.ExamNumber)).constData(),
                   GetText(TextPatientLabel),
                   twelveLeadField(fieldView(ExamHeader.PatientName)).constData());
}

QByteArray examDateText()
{
    const QByteArray date = twelveLeadField(fieldView(ExamHeader.ExamDate));
    // Each %.2s prints two characters from offsets 0, 2 and 4, so \"050324\" becomes 05/03/24. A
    // shorter date leaves the missing pairs empty but keeps the slashes.
    return cformat("%.2s/%.2s/%.2s %s", date.constData(), date.mid(2).constData(),
                   date.mid(4).constData(),
                   twelveLeadField(fieldView(ExamHeader.ExamTime)).constData());
}

QByteArray imageDeviceLine()
{
    const QByteArray serial = twelveLeadField(fieldView(ExamHeader.DeviceSerial));
    // Without a serial the whole line is dropped, including the exam id and the capture number.
    if (serial.isEmpty())
        return {};
    return cformat("  %s  -  %d  -  %s  -  V%d.%02d",
                   twelveLeadField(fieldView(ExamHeader.IdExame)).constData(),
                   int(ExamHeader.CaptureNumber), serial.constData(), int(ExamHeader.FirmwareMajor),
                   int(ExamHeader.FirmwareMinor));
}

} // namespace reports
