/*
 * Draws pages that show a single lead: a strip from the sample ring in one slot of a sheet, or a
 * window of a recording read row by row from sample files. Both turn samples into points, hand
 * them to the shared trace drawing and then add the electrode status and other texts. On a strip
 * sheet slot 0 brings the header and logos, so a sheet without it has none. The recording page
 * reports back whether it met the end of the block.
 */
#include "reports/render/single_lead_pages.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_print.h"
#include "acquisition/capture_rules.h"
#include "acquisition/recording_folder.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/render/page_frame.h"
#include "reports/render/page_traces.h"
#include "reports/strip_pages.h"
#include "reports/trace_points.h"
#include "shell/config_record.h"
#include "shell/text_table.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <algorithm>
#include <span>

namespace reports::render {

namespace {

constexpr int TextElectrodeOff = 425; // "Eletrodo Inoperante"

QString singleLeadText(const QByteArray &bytes)
{
    return platform::bytes::fromCp1252(std::string_view(bytes.constData(), size_t(bytes.size())));
}

int singleLeadLayout(PageLayoutEntry entry)
{
    return PageLayout[entry];
}

void singleLeadSetFont(PageCanvas &canvas, int height, bool bold, ColourValue colour)
{
    canvas.setFontHeight(height);
    canvas.setBold(bold);
    canvas.setFontColour(colour);
}

// Six caliper lines form three pairs: c / 2 gives the pair of a line and so its colour, and 2 * p
// + 1 is the second line of pair p, from which its label is placed. Lines and labels have separate
// flags in the plan, so either can be missing without the other.
void drawStripCalipers(PageCanvas &canvas, int top, int bottom)
{
    const int left = singleLeadLayout(LeftMargin);
    const StripCaliperPlan plan = planStripCalipers(
        LeadStripOffset(CaptureOffsetRows, CaptureSpeed50, ConfigRecord.WindowType));
    for (int c = 0; c < 6; ++c) {
        if (!plan.drawn[size_t(c)])
            continue;
        const ColourValue colour = caliperPrintColour(c / 2);
        canvas.setPen(colour, colour == 0 ? 10 : 20);
        canvas.moveTo(left + plan.x[size_t(c)], top);
        canvas.lineTo(left + plan.x[size_t(c)], bottom);
    }
    // The labels keep the style the header or the title left (bold on the first strip).
    canvas.setFontHeight(270);
    for (int p = 0; p < 3; ++p) {
        if (!plan.labelled[size_t(p)])
            continue;
        canvas.setFontColour(caliperPrintColour(p));
        const QString label = singleLeadText(stripIntervalLabel(plan.intervalMs[size_t(p)]));
        // Measured after the font height is set, because the label's x depends on its printed
        // width. The labels stand 200, 500 and 800 below the top; the step of 300 at a font height
        // of 270 keeps them apart when calipers lie close together.
        const int width = canvas.textExtent(label).width();
        canvas.textOut(stripIntervalLabelX(plan.x[size_t(2 * p + 1)], width), top + 200 + 300 * p,
                       label);
    }
}

} // namespace

void drawLeadStripPage(PageCanvas &canvas, int slot, int lead, int first)
{
    // Values out of range are drawn as the nearest slot and lead, which also keeps the index into
    // SampleRing within its channels.
    slot = std::clamp(slot, 0, StripsPerSheet - 1);
    lead = std::clamp(lead, 0, LeadCount - 1);
    const int left = singleLeadLayout(LeftMargin);
    const int width = singleLeadLayout(StripWidth);
    const int top = stripBoxTop(slot);
    const int bottom = top + singleLeadLayout(LeadBoxHeight);

    if (slot == 0) {
        drawEcgPageHeader(canvas);
        drawCustomerLogo(canvas);
        // The product line in the style the header leaves (bold), its right edge on the
        // header's.
        canvas.setFontColour(0);
        canvas.setFontHeight(300);
        const QString version = QStringLiteral("TALMO %1")
                                    .arg(platform::bytes::fieldToQString(ConfigRecord.VersionText));
        // The right edge is fixed, so the width of the text decides where it begins, and the
        // maker's logo ends at that point.
        const int versionLeft
            = left + 3 * singleLeadLayout(LeadBoxWidth) + 200 - canvas.textExtent(version).width();
        canvas.textOut(versionLeft, singleLeadLayout(TopMargin) + 200, version);
        drawMakerLogo(canvas, versionLeft - singleLeadLayout(MakerLogoWidth),
                      singleLeadLayout(TopMargin));
    } else {
        // The first strip's title stands in the header; each later strip brings its own.
        singleLeadSetFont(canvas, 400, true, 0);
        const QString title = platform::bytes::fieldToQString(ExamHeader.StretchTitle);
        canvas.textOut(left + width / 2 - canvas.textExtent(title).width() / 2, top - 500, title);
        canvas.setBold(false);
    }

    drawStripBox(canvas, left, left + width, top, bottom);
    drawRingTrace(
        canvas, TraceKind::LeadStrip, std::span<const int16_t>(SampleRing[lead], RingLength), first,
        left, (top + bottom) / 2, top, bottom, leadPrintColour(lead), Sensitivity, CaptureSpeed50);
    drawStripCalipers(canvas, top, bottom);

    const QByteArray electrode = stripElectrodeText(first, lead);
    const int lineY = top + 4100;
    singleLeadSetFont(canvas, 300, false, 0);
    canvas.textOut(left, lineY, singleLeadText(stripLineText(lead, electrode)));
    const QByteArray device = stripDeviceLine();
    // An empty device line is left out. Otherwise it shares the line of the lead text, set against
    // the right edge in smaller type.
    if (!device.isEmpty()) {
        canvas.setFontHeight(240);
        const QString line = singleLeadText(device);
        canvas.textOut(left + width - canvas.textExtent(line).width(), lineY, line);
    }
}

// The row buffer belongs to the caller and can serve page after page. It holds a row's samples
// first and then its status words, so its earlier content is lost.
bool drawRecordingWindowPage(PageCanvas &canvas, const RecordingPageSource &source,
                             std::vector<int16_t> &row)
{
    // Any zoom other than 2 or 4 is drawn as 1. The row helpers below must all get this value, or
    // positions and file offsets would not match.
    const int zoom = source.zoom == 2 || source.zoom == 4 ? source.zoom : 1;
    const int lead = std::clamp(source.lead, 0, LeadCount - 1);
    const int left = singleLeadLayout(LeftMargin);
    const int gridTop = singleLeadLayout(TopMargin) + singleLeadLayout(HeaderHeight);
    const int gridBottom = gridTop + singleLeadLayout(GridHeight);

    drawEcgPageHeader(canvas);
    drawCustomerLogo(canvas);
    drawRecordingFrame(canvas);

    const uint16_t mask = leadElectrodeMask(lead);
    const int samples = recordingRowSamples(zoom);
    row.assign(size_t(recordingRowBufferSize(zoom)), 0);
    bool electrodeOff = false;
    bool markerMet = false;
    for (int r = 0; r < recordingRowCount(zoom); ++r) {
        const int64_t offset = source.byteOffset + recordingRowByteOffset(r, zoom);
        // Cleared before each read, so that without a file the row is drawn from zeros and not
        // from the words of the row before.
        std::fill(row.begin(), row.end(), int16_t(0));
        if (source.leadFile)
            source.leadFile->readSamples(offset, row.data(), samples);
        const int y = recordingRowY(r, zoom, gridTop, singleLeadLayout(GridHeight));
        // The path must be built before the status is read, because the same buffer then takes the
        // status words.
        const TracePath path
            = recordingRowPoints(row, zoom, source.sensitivity, left, y, gridTop, gridBottom);
        drawTracePath(canvas, path, leadPrintColour(lead), 10);
        // The status of the row drawn counts, also of the row the block ends in (the status
        // file holds zeros past the block's samples).
        std::fill(row.begin(), row.end(), int16_t(0));
        if (source.statusFile)
            source.statusFile->readSamples(offset, row.data(), samples);
        // One word with a bit of this lead's mask is enough for the whole page; once set, the flag
        // stays set and later rows are not searched.
        electrodeOff = electrodeOff
            || std::any_of(row.begin(), row.begin() + samples,
                           [mask](int16_t word) { return (uint16_t(word) & mask) != 0; });
        if (path.markerMet) {
            markerMet = true;
            break; // the block ends here: no later row is drawn or examined
        }
    }

    // The traces left the pen in the lead's colour, so it goes back to black for the footer's
    // frame.
    canvas.setPen(0, 20);
    canvas.rectangle(left, gridBottom + 70, left + singleLeadLayout(StripWidth), gridBottom + 670);
    const QByteArray electrode
        = electrodeOff ? QByteArray(GetText(TextElectrodeOff)) : QByteArray();
    // The footer has to wait for the rows, since only then is it known whether an electrode was
    // off.
    drawPageFooter(canvas, singleLeadText(recordingFooterText(lead, zoom, source.gain, electrode)));

    singleLeadSetFont(canvas, 360, false, 0);
    canvas.textOut(left, gridTop - 500, singleLeadText(recordingTimesText()));
    // Runs over all rows of the page again, also those after the end of the block, so the time
    // scale stays complete.
    for (int r = 0; r < recordingRowCount(zoom); ++r) {
        const QByteArray mark = recordingMinuteMark(r, zoom);
        if (!mark.isEmpty())
            canvas.textOut(left - 400,
                           recordingRowY(r, zoom, gridTop, singleLeadLayout(GridHeight)) - 100,
                           singleLeadText(mark));
    }
    return markerMet;
}

} // namespace reports::render
