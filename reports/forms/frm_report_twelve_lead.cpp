#include "reports/forms/frm_report.h"

#include "acquisition/acquisition_state.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/twelve_lead_pages.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

// The twelve-lead pages of a captured stretch: 3 x 4 lead boxes with the lead II rhythm strip,
// and twelve full-width rows with the calipers. Page units, y downward; the texts come from
// reports/twelve_lead_pages.h in Windows-1252.

namespace {

using platform::bytes::fieldView;
using reports::GridHeight;
using reports::GridWidth;
using reports::HeaderHeight;
using reports::LeadBoxHeight;
using reports::LeadBoxWidth;
using reports::LeftMargin;
using reports::TopMargin;

QString twelveLeadText(const QByteArray &cp1252)
{
    return platform::bytes::fromCp1252(std::string_view(cp1252.constData(), size_t(cp1252.size())));
}

QString twelveLeadLabel(int lead)
{
    return platform::bytes::fromCp1252(fieldView(ExamHeader.LeadLabels[lead]));
}

// "%-3.3s %-3.3s": the lead's label and a gain, each cut or padded to three characters.
QString boxLabel(const QString &lead, const QString &gain)
{
    return lead.left(3).leftJustified(3, u' ') + u' ' + gain.left(3).leftJustified(3, u' ');
}

int gridTop()
{
    return PageLayout[TopMargin] + PageLayout[HeaderHeight];
}

int gridBottom()
{
    return gridTop() + PageLayout[GridHeight];
}

// text with its right edge at right.
void textEndingAt(reports::render::PageCanvas &canvas, int right, int y, const QString &s)
{
    canvas.textOut(right - canvas.textExtent(s).width(), y, s);
}

} // namespace

bool TfrmReport::DrawTwelveLead3x4Page(reports::render::PageCanvas &canvas, QString *)
{
    SetUpPageUnits(canvas);
    DrawEcgPageHeader();
    DrawCustomerLogo();

    // The boxes: all twelve leads from FirstSample, the labels in the header's bold style.
    canvas.setFontHeight(300);
    const int left = PageLayout[LeftMargin];
    const int boxWidth = PageLayout[LeadBoxWidth], boxHeight = PageLayout[LeadBoxHeight];
    const reports::ThreeByFourLayout layout
        = reports::threeByFourLayout(left, gridTop(), boxWidth, boxHeight, 10);
    const QString gain = platform::bytes::fromCp1252(fieldView(ExamHeader.GainText));
    for (int lead = 0; lead < LeadCount; ++lead) {
        const reports::BoxPlace &box = layout.boxes[size_t(lead)];
        DrawLeadBox(box.left, box.right, box.top, box.bottom);
        const QString label = boxLabel(twelveLeadLabel(lead), gain);
        canvas.textOut(box.left + layout.labelInset,
                       box.top - canvas.textExtent(label).height() - layout.labelGap, label);
        DrawShortStrip(box.left, box.top, box.bottom, lead);
    }

    // The rhythm strip of lead II at half gain, from its own first sample.
    const reports::BoxPlace &rhythm = layout.rhythm;
    DrawRhythmBox(rhythm.left, rhythm.right, rhythm.top, rhythm.bottom);
    FirstSample = reports::paperRhythmFirst();
    DrawRhythmStrip(left, rhythm.top, rhythm.bottom, 1);
    const QString rhythmLabel
        = boxLabel(twelveLeadLabel(1), twelveLeadText(reports::halvedGainText()));
    canvas.textOut(rhythm.left + layout.labelInset,
                   rhythm.top - canvas.textExtent(rhythmLabel).height() - layout.labelGap,
                   rhythmLabel);

    const QByteArray electrode
        = reports::electrodeText(FirstSample, reports::rhythmElectrodeWindow(), 0xFFFF);
    DrawPageFooter(twelveLeadText(reports::paperFooter3x4(electrode)));

    canvas.setFontHeight(320);
    canvas.setBold(false);
    textEndingAt(canvas, rhythm.right, gridBottom() + 100,
                 twelveLeadText(reports::paperSpeedLine3x4()));
    return true;
}

bool TfrmReport::DrawTwelveLead12x1Page(reports::render::PageCanvas &canvas, QString *)
{
    SetUpPageUnits(canvas);
    DrawEcgPageHeader();
    DrawCustomerLogo();
    DrawGridArea();

    const int left = PageLayout[LeftMargin], width = PageLayout[GridWidth];
    const int top = gridTop(), bottom = gridBottom();

    // One row a shown lead, its label in the lead's colour right of the grid; every trace may
    // use the whole grid area.
    for (const reports::LeadRow &row : reports::twelveRows(top, PageLayout[GridHeight])) {
        canvas.setFontColour(LeadColor(row.lead));
        canvas.setFontHeight(300);
        const QString label = twelveLeadLabel(row.lead);
        canvas.textOut(left + width + 200, row.y - canvas.textExtent(label).height() / 2, label);
        DrawLongStrip(row.y, top, bottom, row.lead, LeadColor(row.lead));
    }

    // The calipers: three pairs over the grid area, "t=" beside each pair's second line.
    const reports::CaliperPlan plan = reports::planCalipers(25, width);
    for (int c = 0; c < 6; ++c) {
        if (!plan.drawn[size_t(c)])
            continue;
        const ColourValue colour = CaliperColor(c / 2);
        canvas.setPen(colour, colour == 0 ? 10 : 20);
        canvas.moveTo(left + plan.x[size_t(c)], top);
        canvas.lineTo(left + plan.x[size_t(c)], bottom);
    }
    for (int p = 0; p < 3; ++p) {
        if (!plan.labelled[size_t(p)])
            continue;
        canvas.setFontColour(CaliperColor(p));
        canvas.setFontHeight(270);
        const QString label = twelveLeadText(reports::intervalLabel(plan.intervalMs[size_t(p)]));
        const int x = reports::intervalLabelX(left, plan.x[size_t(2 * p + 1)],
                                              canvas.textExtent(label).width(), 100);
        canvas.textOut(x, top + 200 + 300 * p, label);
    }

    // The box of the line under the grid.
    canvas.setPen(0, 20);
    canvas.setBrush(0xFFFFFF);
    canvas.rectangle(left, bottom + 70, left + width, bottom + 670);

    const QByteArray electrode = reports::electrodeText(FirstSample, reports::rowsElectrodeWindow(),
                                                        reports::rowsElectrodeMask());
    DrawPageFooter(twelveLeadText(reports::paperFooter12x1(electrode)));

    canvas.setFontHeight(320);
    canvas.setBold(false);
    textEndingAt(canvas, left + width, bottom + 100, twelveLeadText(reports::paperGainLine12x1()));
    return true;
}
