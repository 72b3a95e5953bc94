#pragma once

#include "analysis/hrv_workspace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The result of a heart-rate-variability analysis as the result window shows, saves and prints
// it: the interval histogram and its y scale, the power spectrum's top and zoom, the record handed
// to the printout, and the two files of a saved analysis in the exam's folder, "SvAnaliseRR"
// (the interval selection) and "comentRR" (the comment).

inline constexpr int HistogramBins = 205;
/// The top of the power spectrum's y axis never goes below this (its step is a fifth of it).
inline constexpr int32_t PsdTopMinimum = 10;
/// Nor above this (it fits a 32-bit integer once rounded up).
inline constexpr int32_t PsdTopMaximum = 2100000000;
/// Lines and characters a comment keeps (on screen, on file, on paper).
inline constexpr int CommentMaxLines = 7;
inline constexpr int CommentMaxChars = 499;

inline const QString SavedAnalysisFileName = QStringLiteral("SvAnaliseRR");
inline const QString CommentFileName = QStringLiteral("comentRR");

/// The histogram bin of an interval of the given length in samples: bin b holds
/// 360 + 10 b - 5 <= samples < 360 + 10 b + 5; nullopt outside 355 .. 2404.
std::optional<int> HistogramBin(int32_t samples);

/// Included intervals per bin.
std::array<int32_t, HistogramBins> HistogramCountsOf(const HrvWorkspace &ws);

/// x position of bin b in ms: 300.0, then each the previous + 8.333333.
std::array<double, HistogramBins> HistogramPositions();

struct AxisScale
{
    int32_t top = 10;
    int32_t step = 2;
};

/// The histogram's y axis from its largest count: 10 by 2 up to 10, then 20 by 5, 50 by 10,
/// 100 by 20, 200 by 50, 500 by 100, above 500 1000 by 200.
AxisScale HistogramScale(int32_t largestCount);

/// The power of ten of a top's second significant digit: 10^(digits - 2), 1 below 100.
int64_t PsdTopUnit(int64_t top);

/// top kept to two significant digits, rounded up, within PsdTopMinimum .. PsdTopMaximum.
int32_t RoundPsdTop(int64_t top);

/// The automatic top: the largest value (truncated) from the bin after the one of 0.003 Hz on
/// (trunc(ceil(count x 0.006)) + 1), rounded by RoundPsdTop. A spectrum too short for that bin
/// takes its bins from 1 on (bin 0 when it has only one); none gives the minimum.
int32_t AutoPsdTop(const std::vector<double> &psd);

/// "+": one unit of the second significant digit lower (1000 -> 900), never below the minimum.
int32_t ZoomPsdIn(int32_t top);
/// "-": one unit higher (9900 -> 10000), never above the maximum.
int32_t ZoomPsdOut(int32_t top);

/// The record the printout takes: what the result window shows.
struct HrvResult
{
    std::array<int32_t, HistogramBins> HistogramCounts {};
    std::vector<double> PsdValues; // set by the print button
    int32_t PsdTop = PsdTopMinimum; // after zooming; set by the print button
    double SDNN = 0, SDANN = 0, pNN50 = 0, RMSSD = 0; // ms, ms, %, ms
    double VLF = 0, LF = 0, HF = 0; // ms^2
    double LFHFRatio = 0; // LF / HF; 0 when HF is 0
    int32_t BlockNumber = 0; // 1-based; 0 for a saved analysis (no block known)
    int32_t SampleCount = 0; // samples of the analysed stretch
    int32_t SampleRate = HrvRate;
    bool HasMeasures = false; // false: fewer than 15 included intervals, no values
};

/// A value as the window and the printout show it: three decimals, the decimal separator of the
/// default locale, no group separators.
QString HrvValueText(double value);
/// LF / HF as shown: HrvValueText, "-" when HF is 0.
QString LfHfText(const HrvResult &r);
/// "m" and "s" of an analysed length: whole minutes and the seconds left.
struct MinutesSeconds
{
    int minutes = 0, seconds = 0;
};
MinutesSeconds AnalysedTime(int32_t sampleCount, int32_t sampleRate);

// The saved interval selection.

/// "SvAnaliseRR" bytes: n, then RPeaks[i] and IntervalFlags[i] for each interval, then
/// RPeaks[n]; one decimal number a line, each ending CR LF (2n + 2 lines).
QByteArray FormatSavedAnalysis(const HrvWorkspace &ws);

/// Files above this are refused unread (the largest real one is under 440 KB).
inline constexpr qint64 SavedAnalysisMaxBytes = 1 << 20;

struct SavedAnalysis
{
    std::vector<int32_t> peaks; // n + 1 rising positions below HrvSampleCapacity
    std::vector<uint8_t> flags; // n flags, 0 to 2
};

/// Parses "SvAnaliseRR" as written by any station: decimal numbers separated by white space,
/// nothing else; 0 <= n < HrvPeakCapacity, exactly 2n + 2 numbers, flags 0 to 2, positions
/// rising and below HrvSampleCapacity, at most SavedAnalysisMaxBytes. nullopt with the reason
/// in error for anything else.
std::optional<SavedAnalysis> ParseSavedAnalysis(const QByteArray &bytes, QString *error);

/// Puts a saved selection into the workspace: IntervalCount, RPeakCount, RPeaks, IntervalFlags,
/// IntervalSamples and IntervalMs. The samples and HrvSampleCount stay as they were.
void LoadSavedAnalysis(HrvWorkspace &ws, const SavedAnalysis &saved);

// The comment.

/// "comentRR" bytes (Windows-1252): each line followed by CR CR LF, no terminator.
QByteArray FormatComment(const QStringList &lines);

/// Reading more than this is never needed for the 499 characters a comment keeps.
inline constexpr qint64 CommentReadBytes = 65536;

/// The comment of "comentRR" bytes as the memo's text: carriage returns dropped, LF ends a
/// line (the LF of the last line is not kept), cut to CommentMaxChars characters and
/// CommentMaxLines lines.
QString ParseComment(const QByteArray &bytes);

/// The memo's lines as saved and printed: its paragraphs, at most CommentMaxLines, a final
/// empty one left out (an empty memo has none).
QStringList CommentLines(const QString &text);

// The files in the exam's folder.

/// The exam's folder in the exam store: the checked join of the first 20 characters of
/// RecordingFolderName to ConfigRecord.ExamDir; nullopt for a name that cannot be a folder.
std::optional<QString> HrvExamFolder();

/// Reads "comentRR" of folder (its name in any letter case); empty when there is none.
QString ReadCommentFile(const QString &folder);

/// Writes "comentRR" then "SvAnaliseRR" into folder, each as a whole. A missing folder is an
/// error (it is never created). When the second write fails, the first file is put back as it
/// was. false with the file and the reason in error.
[[nodiscard]] bool SaveAnalysisFiles(const QString &folder, const QStringList &commentLines,
                                     const HrvWorkspace &ws, QString *error);

/// The path of "SvAnaliseRR" in folder when it exists (any letter case).
std::optional<QString> FindSavedAnalysis(const QString &folder);

/// Reads and parses the saved selection at path (bounded by SavedAnalysisMaxBytes). nullopt with
/// the failure recorded (platform::fs::lastFailure(): the open's or the read's kind, Damaged or
/// TooLarge for a file that does not parse) and its log text in error.
std::optional<SavedAnalysis> ReadSavedAnalysis(const QString &path, QString *error);
