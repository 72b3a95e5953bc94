#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A MIT-BIH record for the tests (format 212: two 12-bit samples in three bytes) with its
// reference beats (the ".atr" annotations), which the simulator's record reader does not take.
// The first signal is resampled to 1200 samples per second and scaled to device counts (256 per
// mV) as that reader does it: linear interpolation, (adc - baseline) x 256 / gain, rounded.
namespace testsupport {

struct MitRecord
{
    std::vector<int16_t> lead; // the first signal at 1200 samples per second, counts
    std::vector<int64_t> beats; // reference beats, as samples at 1200 per second
    int inputRate = 0;
};

/// Reads record (the path without extension: "<dir>/100") and its "<record>.atr"; nullopt with
/// the reason in error.
std::optional<MitRecord> readMitRecord(const QString &record, QString *error);

} // namespace testsupport
