#pragma once

#include "reports/render/page_canvas.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The printed list of the stock phrases: each identifier followed by ":", at most three lines of
// its text indented below it and an empty line; a page ends when it has passed 57 lines, with
// the footer on every page. A new page begins only for a next identifier, so the list never
// ends with a blank sheet. User-interface thread.

namespace reports::render {

struct PhraseListEntry
{
    QString identifier;
    std::optional<QStringList> lines; ///< the phrase's lines; nullopt: its file did not open
};

/// Starts the next page after the current one (its footer drawn) and gives its canvas, or null
/// with error to give the list up.
using NextPage = std::function<PageCanvas *(QString *error)>;

/// Draws the list from the first page's canvas on; the pages it asks for through nextPage.
/// False with error when a new page could not be begun.
[[nodiscard]] bool drawPhraseList(PageCanvas &firstPage,
                                  const std::vector<PhraseListEntry> &entries,
                                  const NextPage &nextPage, QString *error);

} // namespace reports::render
