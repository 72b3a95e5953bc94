#pragma once

#include "shell/screen_colours.h"

#include <cstdint>

// Geometry and colours of every printed page. Page units are 0.01 mm on an A4 portrait sheet:
// x grows to the right from the paper's left edge, y grows downward from its top edge (the
// paper's corner, not the printable area's). Sizes computed in floating point are truncated
// toward zero when they become page units. User-interface thread.

namespace reports {

inline constexpr int PageWidth = 21000;
inline constexpr int PageHeight = 29700;

/// Entries of PageLayout.
enum PageLayoutEntry : int {
    LeftMargin, // left edge of grids, boxes, headings and text columns
    TopMargin, // top of header texts, clinic logo, version line and maker logo
    HeaderHeight, // the grid area begins at TopMargin + HeaderHeight
    GridWidth,
    GridHeight, // the footer lies 100 below the grid area's bottom
    LogoWidth, // clinic logo box; header texts begin 500 to its right
    LogoHeight, // clinic logo box of the patient card
    MakerLogoWidth,
    MakerLogoHeight,
    LeadBoxHeight, // lead box of the 3 x 4 page and strip box
    LeadBoxWidth,
    RuleWidth, // report headings' rule
    ReportBodyTop,
    EnvelopeBlockTop,
    StripWidth, // lead strip and recording-window frame
    CardHeight,
    CardPanelWidth,
    CardTop,
    PageLayoutEntries
};

/// The values PageLayout holds outside the jobs that change entries 0 and 2.
inline constexpr int32_t InitialPageLayout[PageLayoutEntries] = {
    1200, 800,  2000,  18000, 23500, 3300,  1200, 1350, 450,
    4000, 6300, 18000, 4000,  2700,  18780, 6300, 9400, 1500,
};

/// X0 of the header texts: LeftMargin + LogoWidth + 500.
int32_t headerTextLeft();

/// Pen of lead 0..11 on paper: black in black and white (ConfigRecord.ReportColour not 0),
/// else LeadPrintColors[lead].
ColourValue leadPrintColour(int lead);

/// Pen of caliper 0..2 on paper: black in black and white, else LeadPrintColors[12 + caliper].
ColourValue caliperPrintColour(int caliper);

/// Navy 0x800000 in colour, black in black and white (report headers and headings).
ColourValue navyOrBlack();

/// Puts PageLayout back to InitialPageLayout (tests; the program never needs it).
void resetPageLayout();

} // namespace reports

/// The page positions, in page units; entries by reports::PageLayoutEntry. Print jobs change
/// LeftMargin and HeaderHeight for their length and put them back.
extern int32_t PageLayout[reports::PageLayoutEntries];

/// Lead strips already placed on the strip sheet open on the printer, 0..4; 0 = no sheet open.
extern int16_t StripBatchCount;
