/*
 * Prints phrases down one sheet after another with a running y and a line count, starting again at
 * the top once the count passes its limit. The footer goes on a sheet as soon as it is full or the
 * list ends, and nextPage is called only when a further entry is waiting.
 */
#include "reports/render/phrase_list_page.h"

#include "reports/page_layout.h"
#include "reports/render/page_frame.h"

#include <algorithm>

namespace reports::render {

namespace {

constexpr int FirstLineY = 1500;
constexpr int LineStep = 400;
// Tested only after a whole phrase, so no phrase is split: 57 lines still pass, the empty line
// makes 58, and a full phrase then reaches 62, its last line at y = 1500 + 61 * 400 = 25900.
constexpr int LinesBeforePageEnd = 57;
constexpr int LinesOfAPhrase = 3;

void setListFont(PageCanvas &canvas)
{
    canvas.setFontHeight(360);
    canvas.setBold(false);
    canvas.setFontColour(0);
}

} // namespace

bool drawPhraseList(PageCanvas &firstPage, const std::vector<PhraseListEntry> &entries,
                    const NextPage &nextPage, QString *error)
{
    const int lm = PageLayout[LeftMargin];
    PageCanvas *canvas = &firstPage;
    setListFont(*canvas);
    int lines = 0, y = FirstLineY;
    bool pageEnded = false;
    for (const PhraseListEntry &entry : entries) {
        if (pageEnded) {
            canvas = nextPage(error);
            if (!canvas)
                return false;
            setListFont(*canvas);
            pageEnded = false;
        }
        canvas->textOut(lm, y, entry.identifier + u':');
        y += LineStep;
        ++lines;
        if (entry.lines) {
            const int n = std::min<int>(LinesOfAPhrase, int(entry.lines->size()));
            for (int i = 0; i < n; ++i) {
                canvas->textOut(lm + 1500, y, entry.lines->at(i));
                y += LineStep;
                ++lines;
            }
        }
        // An unreadable phrase keeps only its identifier line, without the empty line; the page
        // still ends once it is full, so a run of them cannot reach the footer.
        if (lines <= LinesBeforePageEnd) {
            if (entry.lines) {
                y += LineStep;
                ++lines;
            }
        } else {
            drawPageFooter(*canvas, QString());
            lines = 0;
            y = FirstLineY;
            pageEnded = true;
        }
    }
    // Zero means that the last entry already closed its sheet or that there were no entries;
    // neither gets a footer here.
    if (lines != 0)
        drawPageFooter(*canvas, QString());
    return true;
}

} // namespace reports::render
