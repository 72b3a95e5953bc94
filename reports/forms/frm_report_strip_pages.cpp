/*
 * Passes the state held in the form's members to the two single-lead renderers; both routines
 * return true and leave error untouched, so neither gives a job up.
 */
#include "reports/forms/frm_report.h"

#include "acquisition/acquisition_state.h"
#include "platform/bytes/cp1252.h"
#include "reports/page_layout.h"
#include "reports/render/single_lead_pages.h"

// The lead strip of the strip sheet and the recording-window page
// (reports/render/single_lead_pages.h draws both).

bool TfrmReport::DrawLeadStripPage(reports::render::PageCanvas &canvas, QString *)
{
    SetUpPageUnits(canvas);
    reports::render::drawLeadStripPage(canvas, StripBatchCount, StripLead, FirstSample);
    return true;
}

bool TfrmReport::DrawRecordingWindowPage(reports::render::PageCanvas &canvas, QString *)
{
    SetUpPageUnits(canvas);
    // The files, offset, lead and gain text must be set before this runs, while Zoom and
    // Sensitivity are taken as they stand at drawing time.
    reports::render::RecordingPageSource source;
    source.leadFile = RecordingFile;
    source.statusFile = RecordingStatusFile;
    source.byteOffset = RecordingOffset;
    source.lead = RecordingLead;
    source.zoom = Zoom;
    source.sensitivity = Sensitivity;
    source.gain = platform::bytes::toCp1252(RecordingGainText);
    reports::render::drawRecordingWindowPage(canvas, source, RecordingRow);
    return true;
}
