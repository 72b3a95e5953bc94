#include "reports/forms/frm_report.h"

#include "shell/forms/placeholder_windows.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

// The report page, the phrase-list page and the patient card: each page says that it is not
// available yet until its drawing is written.

bool TfrmReport::DrawReportPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}

bool TfrmReport::DrawPhraseListPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}

bool TfrmReport::DrawPatientCardPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (error)
        *error = NotAvailableText(CommandName(uiText(TextPrint)));
    return false;
}
