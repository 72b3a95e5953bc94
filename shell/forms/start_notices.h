#pragma once

// The boxes the program shows at start, before its main window.
namespace shell {

/// At start, once the settings are loaded: the notice of the places this account cannot write
/// (readOnlyNotice), in a warning box captioned "TALMO", in the language of the settings. False
/// when every place is writable (nothing is shown).
bool warnOfReadOnlyData();

/// At start, once the settings are loaded: in network operation or with telemedicine on, a
/// station still at the acronym every installation starts with is told that each station needs
/// its own (sharedAcronymNotice), in a warning box captioned "TALMO", in the language of the
/// settings. Nothing is refused. False when nothing is shown.
bool warnOfSharedAcronym();

} // namespace shell
