#pragma once

#include <QString>

#include <cstdint>

// "CFGDERIV1J.DAT" in the CONFIG folder: the lead visibility of the simultaneous view chosen in
// the signal window, carried to the next new exam. Exactly 12 bytes, no header: byte k is 0 when
// lead k is shown and 55 when it is hidden (the image of ExamHeader.LeadHidden).

inline constexpr const char *LeadVisibilityFileName = "CFGDERIV1J.DAT";
inline constexpr int LeadVisibilityFileSize = 12;

/// Sets the 12 bytes of hidden to 0 and reads the file over them (a short file covers only its
/// first bytes). False, with all leads shown, when the file cannot be read.
bool LoadLeadVisibility(uint8_t hidden[12]);

/// Writes the 12 bytes of hidden as the file, atomically; on failure the previous file stays
/// and error names the file and the reason.
[[nodiscard]] bool SaveLeadVisibility(const uint8_t hidden[12], QString *error = nullptr);
