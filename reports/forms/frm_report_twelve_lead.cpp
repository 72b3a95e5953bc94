#include "reports/forms/frm_report.h"

#include "shell/forms/placeholder_windows.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

// The twelve-lead pages (3 x 4 and 12 x 1): each page says that it is not available yet until its
// drawing is written.

bool TfrmReport::DrawTwelveLead3x4Page(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}

bool TfrmReport::DrawTwelveLead12x1Page(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}
