#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A recorded 12-lead ECG for the simulated device to replay, read from a WFDB record (a ".hea"
// header and its signal file, format 16). Only I, II and V1 to V6 are kept: the device derives
// the other four limb leads itself.
namespace platform::d2xx::sim {

/// An R peak of the replayed stream as the device's beat detector finds it on one lead.
struct RecordBeat
{
    int64_t r; // record sample of the R peak
    int interval; // samples since the previous R peak of the stream on that lead, 0 for none
};

struct EcgRecord
{
    /// I, II, V1..V6 at 1200 samples per second in device counts (256 per mV); equal lengths.
    std::vector<int16_t> leads[8];
    /// The replay plays samples 0 to loopEnd - 1 once, then loops over loopStart to
    /// loopEnd - 1. Both ends lie the same distance before an R peak, between the T wave and
    /// the next P wave, so the beats run on at their own rhythm across the seam.
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    /// Per lead in ring order (I, II, III, aVR, aVL, aVF, V1..V6), the beats of the replayed
    /// stream in ascending order: those of the first pass (r below loopEnd) and those of every
    /// later pass (r from loopStart to loopEnd - 1, intervals counted across the seam). A lead
    /// without signal has none.
    std::vector<RecordBeat> firstPass[12];
    std::vector<RecordBeat> loopPass[12];
    std::string name;

    std::size_t length() const { return leads[0].size(); }
    int64_t loopLength() const { return loopEnd - loopStart; }
    /// The record sample replayed at stream instant n (n >= 0).
    int64_t position(int64_t n) const
    {
        return n < loopEnd ? n : loopStart + (n - loopEnd) % loopLength();
    }
    /// The beat of lead (ring order) whose R peak is replayed at stream instant n, or nullptr.
    const RecordBeat *beatAt(int lead, int64_t n) const;
};

/// Reads the record whose header is path (".hea" may be left off), resampled to 1200 Hz and
/// scaled to counts with each signal's gain and baseline; places the loop and detects the beats
/// of every lead. Needs the signals I, II and V1 to V6 (names case-insensitive) in one format-16
/// file. nullopt with the reason in *error when the header or the signal file is missing, short
/// or of another kind.
std::optional<EcgRecord> readWfdbRecord(const std::string &path, std::string *error);

/// Report delay of the beat detector: a beat is reported 100 ms after its R peak.
inline constexpr int BeatReportDelay = 120;

/// R peaks of one lead (1200 Hz, counts): a slope-energy detector with a 300 ms refractory
/// period and an adaptive threshold. A lead without beats standing out of its background
/// (flat, or noise only) has none.
std::vector<int64_t> detectRPeaks(const std::vector<int16_t> &lead);

/// Lead (ring order 0..11) of the record as the device computes it: I, II and V1..V6 as
/// recorded, III, aVR, aVL and aVF derived from I and II.
std::vector<int16_t> recordLead(const EcgRecord &record, int lead);

} // namespace platform::d2xx::sim
