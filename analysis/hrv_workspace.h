#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// The working data of the heart-rate-variability analysis: one lead of one recording block,
// its QRS-filtered copy, the R waves found in it and the RR intervals between them with the
// user's decisions. One instance for the program's life (hrvWorkspace()), allocated at its
// first use and overwritten by every analysis; the interval review, the result window, its
// printout and its save read it. User-interface thread only.

inline constexpr int HrvSampleCapacity = 2160000; // 30 minutes at 1200 samples per second
inline constexpr int HrvPeakCapacity = 24000;
inline constexpr int HrvRate = 1200;
/// Milliseconds of one sample at 1200 samples per second, whatever rate the lead has.
inline constexpr double HrvMsPerSample = 0.8333333333333334;
/// Included intervals an analysis needs.
inline constexpr int HrvMinimumIncluded = 15;

/// What the user (or the suspect test) decided for an RR interval; only Included intervals
/// take part in the measures.
enum class RRIntervalFlag : uint8_t { Included = 0, Excluded = 1, Suspect = 2 };

struct HrvWorkspace
{
    HrvWorkspace();

    int32_t HrvSampleRate = HrvRate; // samples per second of the analysed lead
    /// The block read from the sample file (counts); after the stretch dialog only the chosen
    /// stretch, moved to the front. HrvSampleCapacity entries.
    std::unique_ptr<double[]> HrvSamples;
    int32_t HrvSampleCount = 0; // valid entries of HrvSamples
    std::unique_ptr<double[]> HrvFiltered; // HrvSamples after BandPassQrs
    /// R waves as sample indices from the start of the analysed stretch, ascending;
    /// HrvPeakCapacity entries.
    std::unique_ptr<int32_t[]> RPeaks;
    int32_t RPeakCount = 0;
    /// RPeakCount - 1 (0 with fewer than two beats); interval i runs from RPeaks[i] to
    /// RPeaks[i + 1].
    int32_t IntervalCount = 0;
    std::unique_ptr<int32_t[]> IntervalSamples; // length of interval i in samples
    std::unique_ptr<double[]> IntervalMs; // length of interval i in ms (HrvMsPerSample)
    std::unique_ptr<uint8_t[]> IntervalFlags; // RRIntervalFlag of interval i

    std::span<double> samples() { return {HrvSamples.get(), std::size_t(HrvSampleCapacity)}; }
    RRIntervalFlag flag(int i) const { return RRIntervalFlag(IntervalFlags[i]); }
};

/// The analysis data of the program, allocated at the first call.
HrvWorkspace &hrvWorkspace();

/// One block of a recording sample file read into out.
struct RecordingBlockRead
{
    int count = 0; // samples stored in out
    bool capped = false; // out is full: the block held out.size() samples or more
    bool scanned = false; // "BLOCOGC.INT" was missing or did not fit: the file was scanned
};

/// Reads block (1 for the first) of the lead file at path into out, at most out.size()
/// samples. The blocks come from "BLOCOGC.INT" beside the file, range-checked, when it
/// describes the file's length exactly; otherwise the file is scanned forwards, counting the
/// block-end markers (a block that ended on a page boundary then runs on into the next). A
/// block after the first loses its leading zero samples (they cannot be told from the padding
/// before its marker on a scan); the first keeps them. A block beyond the last yields 0
/// samples. nullopt with the reason in error when the file cannot be opened.
std::optional<RecordingBlockRead> ReadRecordingBlock(const QString &path, std::span<double> out,
                                                     int block, QString *error = nullptr);

/// ms[i] := samples[i] x HrvMsPerSample for i < count.
void ConvertIntervalsToMs(const int32_t samples[], double ms[], int count);

/// Marks each interval Suspect when it is at most 0.7 or at least 1.3 times its reference, else
/// Included. The reference of the first ten is the mean of ms[0..9] (of those present when
/// fewer than ten), of every later one the mean of the ten intervals before it, whatever their
/// flags.
void FlagSuspectIntervals(const double ms[], uint8_t flags[], int count);

/// The analysis of a stretch once the block is in ws.HrvSamples: the samples of
/// [startSecond, endSecond) x rate moved to the front (the stretch ends on a whole second),
/// QRS-filtered, the R waves found, the intervals counted, converted and flagged. false with
/// the reason when the rate has no filter (nothing found then).
[[nodiscard]] bool AnalyseHrvStretch(HrvWorkspace &ws, int startSecond, int endSecond,
                                     QString *error = nullptr);

/// Included intervals (flag 0).
int IncludedIntervalCount(const HrvWorkspace &ws);

/// The interval that holds sample (peaks[i] <= sample < peaks[i + 1]), searched outwards from
/// hint: hint, hint - 1, hint + 1, ... Returns 0 when none holds it (before the first R wave or
/// from the last on).
int FindIntervalAt(int64_t sample, int hint, const int32_t peaks[], int peakCount);

/// A "min:seg" entry of the stretch dialog in seconds: minutes before a ":" among the first
/// four characters (their leading decimal value, none giving 0), seconds after it below 60;
/// nullopt for an entry without that colon, seconds of 60 or more, or a negative part. The
/// entry is taken to its first 11 characters.
std::optional<int> ParseStretchTime(const QString &text);

/// "m:ss" of whole seconds (minutes without leading zeros).
QString StretchTimeText(int seconds);
