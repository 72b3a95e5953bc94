#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A recorded 12-lead ECG for the simulated device to replay, read from a WFDB record (a ".hea"
// header and its signal file, format 16). Only I, II and V1 to V6 are kept: the device derives
// the other four limb leads itself.
namespace platform::d2xx::sim {

struct EcgRecord
{
    /// I, II, V1..V6 at 1200 samples per second in device counts (256 per mV); equal lengths.
    std::vector<int16_t> leads[8];
    /// Beats as the device's detector reports them: the sample at which each report falls
    /// (0 to length - 1, ascending) and the R-R interval it carries, counting the loop.
    struct Report
    {
        int64_t at;
        int interval;
    };
    std::vector<Report> reports;
    std::string name;

    std::size_t length() const { return leads[0].size(); }
};

/// Reads the record whose header is path (".hea" may be left off), resampled to 1200 Hz and
/// scaled to counts with each signal's gain and baseline; detects its beats. Needs the signals
/// I, II and V1 to V6 (names case-insensitive) in one format-16 file. nullopt with the reason in
/// *error when the header or the signal file is missing, short or of another kind.
std::optional<EcgRecord> readWfdbRecord(const std::string &path, std::string *error);

/// Report delay of the beat detector: a beat is reported 100 ms after its R peak.
inline constexpr int BeatReportDelay = 120;

/// R peaks of the 8 leads (1200 Hz, counts): a slope-energy detector with a 300 ms refractory
/// period and an adaptive threshold.
std::vector<int64_t> detectRPeaks(const std::vector<int16_t> (&leads)[8]);

} // namespace platform::d2xx::sim
