/*
 * Holds the trace colours and refills them from the configured background. ApplyScreenColours must
 * run again after Background changes, as the tables do not follow it by themselves.
 */
#include "shell/screen_colours.h"

#include "shell/config_record.h"

#include <algorithm>

namespace {

// Blue comes first in these values: 0x2F5FFF is an orange red, not a blue.
constexpr ColourValue DarkScheme[6] = {0x00FF00, 0x2F5FFF, 0x00FFFF, 0xFFFFFF, 0xFF00FF, 0xFFFF00};

} // namespace

const ColourValue LeadPrintColors[15] = {
    0x00FF00, 0x0000FF, 0x008000, 0x800000, 0x800080, 0xFFFF00, // leads 0..5
    0x00FF00, 0x0000FF, 0x008000, 0x800000, 0x800080, 0xFFFF00, // leads 6..11
    0xFF00FF, 0x008080, 0x004080, // calipers
};

ColourValue ScreenBackgroundColour = 0x000000;

ColourValue LeadColourTable[12] = {0x00FF00, 0x2F5FFF, 0x00FFFF, 0xFFFFFF, 0xFF00FF, 0xFFFF00,
                                   0x00FF00, 0x2F5FFF, 0x00FFFF, 0xFFFFFF, 0xFF00FF, 0xFFFF00};

void ApplyScreenColours()
{
    if (ConfigRecord.Background == 2) {
        ScreenBackgroundColour = 0xFFFFFF;
        // Copies the twelve leads only; the caliper pens have no place in the table.
        std::copy(LeadPrintColors, LeadPrintColors + 12, LeadColourTable);
        // Lime and aqua are too pale on white.
        LeadColourTable[0] = LeadColourTable[6] = 0x00C000;
        LeadColourTable[5] = LeadColourTable[11] = 0x808000;
        return;
    }
    ScreenBackgroundColour = ConfigRecord.Background == 0 ? 0x800000 : 0x000000;
    // Six colours serve twelve leads: lead 7 takes entry 1, the same as lead 1.
    for (int lead = 0; lead < 12; ++lead)
        LeadColourTable[lead] = DarkScheme[lead % 6];
}
