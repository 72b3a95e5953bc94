#include "reports/forms/frm_report.h"

#include "reports/forms/frm_cartao.h"
#include "reports/forms/frm_frases.h"
#include "reports/phrases.h"
#include "reports/render/card_strips.h"
#include "reports/render/memo_lines.h"
#include "reports/render/phrase_list_page.h"
#include "reports/render/report_page.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QListWidget>
#include <QPlainTextEdit>

// The report page, the phrase-list page and the patient card.

namespace {

/// The width in pixels the phrase memo breaks its lines at.
constexpr qreal PhraseMemoWidth = 566;

} // namespace

bool TfrmReport::DrawReportPage(reports::render::PageCanvas &canvas, QString *)
{
    SetUpPageUnits(canvas);
    reports::render::drawReportPage(canvas);
    return true;
}

bool TfrmReport::DrawPhraseListPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    // The identifiers in the order of the phrase window's sorted list; each text read from its
    // file and broken into lines as the memo would break it (its font, 566 pixels), without
    // touching the memo, which keeps what the user is editing.
    std::vector<reports::render::PhraseListEntry> entries;
    if (frmFrases) {
        const QFont font = frmFrases->mmFrase->font();
        for (int i = 0; i < frmFrases->lbFrases->count(); ++i) {
            reports::render::PhraseListEntry entry;
            entry.identifier = frmFrases->lbFrases->item(i)->text();
            QString text;
            if (reports::readPhrase(entry.identifier, &text))
                entry.lines = reports::render::memoLines(text, font, PhraseMemoWidth);
            entries.push_back(std::move(entry));
        }
    }
    return reports::render::drawPhraseList(
        canvas, entries,
        [this](QString *e) -> reports::render::PageCanvas * {
            if (!NewPage(e))
                return nullptr;
            SetUpPageUnits(*PageCanvas);
            return PageCanvas;
        },
        error);
}

bool TfrmReport::DrawPatientCardPage(reports::render::PageCanvas &canvas, QString *error)
{
    SetUpPageUnits(canvas);
    if (!frmCartao) {
        if (error)
            *error = ownText(OwnTextId::CardWindowMissing);
        return false;
    }
    // The texts are the card window's fields, as the user left them.
    reports::render::drawPatientCardPage(canvas, frmCartao->Fields(), FirstSample, CardLowerStart);
    FirstSample = CardLowerStart; // the long strip was the last drawn
    return true;
}
