/*
 * Computes the positions and text lines of the strip sheet and the recording pages, and leaves
 * drawing to the caller. Texts combine ExamHeader fields and the current text table with the heart
 * rate, filter words, elapsed times and electrode warning shared with the twelve-lead pages. Strip
 * functions follow the global CaptureSpeed50, while recording functions take a zoom that sets row
 * spacing, speed text and minute marks. Planning the calipers also writes the shared
 * CursorIntervalMs.
 */
#include "reports/strip_pages.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "platform/bytes/c_format.h"
#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/twelve_lead_pages.h"
#include "shell/text_table.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <cmath>

namespace reports {

namespace {

using platform::bytes::cFormat;
using platform::bytes::fieldView;

constexpr int TextFilters = 178; // "Filtros:"
constexpr int TextLeadLabel = 252; // "Derivação:"
constexpr int TextSensitivity = 253; // "Sensibilidade"
constexpr int TextSpeed = 254; // "Velocidade:"

QByteArray stripField(std::string_view view)
{
    return QByteArray(view.data(), qsizetype(view.size()));
}

QByteArray leadLabel(int lead)
{
    if (lead < 0 || lead >= LeadCount)
        return {};
    return stripField(fieldView(ExamHeader.LeadLabels[lead]));
}

} // namespace

uint16_t leadElectrodeMask(int lead)
{
    constexpr uint16_t Limbs = 0x303; // RA, LA, RL, LL
    // Leads 6 to 11 each add one chest bit: lead 6 sets bit 2 and gives 0x307, lead 11 sets bit 7
    // and gives 0x383. An index outside that range gets the limb mask alone.
    if (lead >= 6 && lead < LeadCount)
        return uint16_t(Limbs | (1u << (lead - 4))); // C1 (bit 2) for V1 ...
    return Limbs;
}

int stripBoxTop(int slot)
{
    return PageLayout[TopMargin] + PageLayout[HeaderHeight] + StripSlotPitch * slot;
}

StripCaliperPlan planStripCalipers(int reference)
{
    StripCaliperPlan plan;
    const int s = CaptureSpeed50 + 1;
    for (int c = 0; c < 6; ++c) {
        // A sample is 25/12 page units wide at 25 mm/s and twice that at 50 mm/s, so a cursor 1200
        // samples past the reference lands at 2500 or 5000.
        const double x = double(CursorPositions[c] - reference) * s * 25.0 / 12.0;
        plan.x[size_t(c)] = int(std::trunc(x));
        plan.drawn[size_t(c)] = plan.x[size_t(c)] > 0 && plan.x[size_t(c)] < PageLayout[StripWidth];
    }
    for (int p = 0; p < 3; ++p) {
        // The second cursor alone decides: the first may lie off the strip and the interval still
        // spans both. A skipped pair leaves its old value in CursorIntervalMs.
        if (!plan.drawn[size_t(2 * p + 1)])
            continue;
        plan.labelled[size_t(p)] = true;
        plan.intervalMs[size_t(p)]
            = CursorIntervalFor(CursorPositions[2 * p], CursorPositions[2 * p + 1]);
        CursorIntervalMs[p] = plan.intervalMs[size_t(p)];
    }
    return plan;
}

QByteArray stripElectrodeText(int first, int lead)
{
    // Covers the first sample plus the window of the strip's trace: 9017 slots at 25 mm/s, 4509 at
    // 50 mm/s. Keep it in step with the LeadStrip window in traceRule.
    return electrodeText(first, 9016 / (CaptureSpeed50 + 1) + 1, leadElectrodeMask(lead));
}

QByteArray stripIntervalLabel(double ms)
{
    return intervalLabel(ms);
}

int stripIntervalLabelX(int lineX, int width)
{
    return intervalLabelX(PageLayout[LeftMargin], lineX, width, 100);
}

QByteArray stripLineText(int lead, const QByteArray &electrode)
{
    const ElapsedTimes t = elapsedTimes();
    const FilterWords w = paperFilterWords();
    const QByteArray hr = heartRateText();
    const QByteArray label = leadLabel(lead);
    const QByteArray gain = stripField(fieldView(ExamHeader.GainText));
    const QByteArray speed = speedText();
    if (t.hasTimes)
        return cFormat("%s   %-3.3s - %-3.3s - %-2.2s mm/s - %s %s  %s  %s - Tbl.:%8.8s - "
                       "Tex.:%8.8s   %s",
                       hr.constData(), label.constData(), gain.constData(), speed.constData(),
                       GetText(TextFilters), w.mains.constData(), w.muscle.constData(),
                       w.highPass.constData(), t.block.constData(), t.exam.constData(),
                       electrode.constData());
    return cFormat("%s  %-3.3s    %-3.3s    %-2.2s mm/s   %s %-4.4s  %-4.4s  %11.11s %s",
                   hr.constData(), label.constData(), gain.constData(), speed.constData(),
                   GetText(TextFilters), w.mains.constData(), w.muscle.constData(),
                   w.highPass.constData(), electrode.constData());
}

QByteArray stripDeviceLine()
{
    const QByteArray serial = stripField(fieldView(ExamHeader.DeviceSerial));
    if (serial.isEmpty())
        return {};
    return cFormat("%s  -  %d  -  %s:%s  -  V%d.%02d",
                   stripField(fieldView(ExamHeader.IdExame)).constData(),
                   int(ExamHeader.CaptureNumber), "TALMO", serial.constData(),
                   int(ExamHeader.FirmwareMajor), int(ExamHeader.FirmwareMinor));
}

int recordingRowY(int r, int zoom, int gridTop, int gridHeight)
{
    // A zoom of 0 would divide by zero below.
    if (zoom < 1)
        zoom = 1;
    // At zoom 1 with a grid 23000 high, row 10 lies at 1500 + 10 x 20000 / 10 = 21500, which
    // leaves 1500 free below it. Multiplying before dividing keeps rounding errors from adding up
    // row by row.
    return 1500 / zoom + gridTop + r * (gridHeight - 3000 / zoom) / (11 * zoom - 1);
}

QByteArray recordingSpeedText(int zoom)
{
    if (zoom == 2)
        return QByteArrayLiteral("12.5");
    if (zoom == 4)
        return QByteArrayLiteral("6.25");
    return QByteArrayLiteral("  25");
}

QByteArray recordingFooterText(int lead, int zoom, const QByteArray &gain,
                               const QByteArray &electrode)
{
    const FilterWords w = imageFilterWords();
    return cFormat(" %s%-3.3s     %s:%-3.3s     %s%-4.4s mm/s     %s  %-4.4s  %-4.4s  %11.11s  %s",
                   GetText(TextLeadLabel), leadLabel(lead).constData(), GetText(TextSensitivity),
                   gain.constData(), GetText(TextSpeed), recordingSpeedText(zoom).constData(),
                   GetText(TextFilters), w.mains.constData(), w.muscle.constData(),
                   w.highPass.constData(), electrode.constData());
}

QByteArray recordingTimesText()
{
    const ElapsedTimes t = elapsedTimes();
    // The width of 8 prints blanks for missing times, so the line keeps its length.
    return cFormat("Tbl.:%8.8s  Tex.:%8.8s", t.block.constData(), t.exam.constData());
}

QByteArray recordingMinuteMark(int r, int zoom)
{
    if (r <= 0)
        return {};
    // A row of 4 x 9016 samples lasts about 30 s at 1200 samples a second, so two rows make a
    // minute and row 10 is marked 5.
    if (zoom == 4 && r % 10 == 0 && r <= 40)
        return cFormat("%d", r / 2);
    // Rows last about 15 s here, so four make a minute and row 8 is marked 2.
    if (zoom == 2 && r % 4 == 0 && r <= 20)
        return cFormat("%d", r / 4);
    return {};
}

} // namespace reports
