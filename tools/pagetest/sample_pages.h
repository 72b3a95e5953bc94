#pragma once

#include "reports/render/page_canvas.h"

#include <QString>

// Sample pages of the page renderer for the page test tool and the page benchmark: the settings,
// exam and report of a sample exam, a synthesised 12-lead stretch in SampleRing (or a stretch
// file), a clinic logo and a signature made in a folder; then a 12 x 1 frame page and a page of
// boxes with one trace of each kind.
namespace pagetest {

/// Prepares the sample exam; the logo and the signature are written into folder. With stretch
/// not empty the ring and header come from that stretch file. False with error on failure.
[[nodiscard]] bool prepareSample(const QString &folder, const QString &stretch, QString *error);

/// The 12 x 1 frame: ECG header, clinic logo, the grid area by ConfigRecord.PrintGrid, twelve
/// long strips, the footer.
void drawTwelveByOneFrame(reports::render::PageCanvas &canvas);

/// The boxes page: letterhead header and logo, three lead boxes with short strips, the rhythm
/// box, a strip box with a lead strip, one with a recording row, the card's traces, a section
/// heading, the signature and the footer.
void drawBoxesPage(reports::render::PageCanvas &canvas);

} // namespace pagetest
