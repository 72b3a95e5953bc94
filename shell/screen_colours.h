#pragma once

#include <cstdint>

// Colours of the screen traces, derived from ConfigRecord.Background. Colour values are Windows
// colour values 0x00BBGGRR (six hexadecimal digits blue, green, red); convert at the Qt edge.

using ColourValue = uint32_t;

/// Pens of the printed leads (entries 0 to 11) and of the three calipers (12 to 14).
extern const ColourValue LeadPrintColors[15];

/// Background of every screen trace drawing.
extern ColourValue ScreenBackgroundColour;

/// One colour per lead, in ring order; starts with the dark-scheme values.
extern ColourValue LeadColourTable[12];

/// Recomputes ScreenBackgroundColour and LeadColourTable from ConfigRecord.Background: 2 white
/// with the print colours (leads 1 and 7 00C000, leads 6 and 12 808000); 0 navy and any other
/// value black, both with the dark-scheme colours.
void ApplyScreenColours();
