#include "reports/forms/frm_report.h"

#include "shell/forms/placeholder_windows.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

// The lead strip and the recording-window page: each page says that it is not available yet until
// its drawing is written.

bool TfrmReport::DrawLeadStripPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}

bool TfrmReport::DrawRecordingWindowPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}
