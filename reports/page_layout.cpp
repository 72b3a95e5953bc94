/*
 * Holds the page geometry that print jobs may change while they run, and picks pen colours from
 * the ReportColour setting.
 */
#include "reports/page_layout.h"

#include "shell/config_record.h"

#include <algorithm>

// Repeats InitialPageLayout entry for entry; change both together, or resetPageLayout restores
// other values than the program starts with.
int32_t PageLayout[reports::PageLayoutEntries] = {
    1200, 800,  2000,  18000, 23500, 3300,  1200, 1350, 450,
    4000, 6300, 18000, 4000,  2700,  18780, 6300, 9400, 1500,
};

int16_t StripBatchCount = 0;

namespace reports {

int32_t headerTextLeft()
{
    return PageLayout[LeftMargin] + PageLayout[LogoWidth] + 500;
}

ColourValue leadPrintColour(int lead)
{
    if (ConfigRecord.ReportColour != 0 || lead < 0 || lead > 11)
        return 0;
    return LeadPrintColors[lead];
}

ColourValue caliperPrintColour(int caliper)
{
    if (ConfigRecord.ReportColour != 0 || caliper < 0 || caliper > 2)
        return 0;
    // The calipers' colours follow the twelve leads', in entries 12 to 14.
    return LeadPrintColors[12 + caliper];
}

ColourValue navyOrBlack()
{
    return ConfigRecord.ReportColour == 0 ? 0x800000 : 0;
}

void resetPageLayout()
{
    std::copy(std::begin(InitialPageLayout), std::end(InitialPageLayout), PageLayout);
}

} // namespace reports
