#pragma once

#include "store/sample_ring.h"

#include <cstdint>
#include <vector>

// The automatic measurement of a capture from its average beat: the beats found on lead II (or
// lead I when lead II gives too few), those resembling their average kept, leads I, II and aVL
// averaged over them into 1200-sample beats with the R wave at index 480, the P wave, the QRS
// limits and the T end found on the averaged beat, and from them the P, PR, QRS and QT durations
// and the frontal P and QRS axes. Pure logic over the program-wide working state below, which the
// automatic measurement window reads after a run. Units: 1200 samples per second, amplitudes in
// sample counts.

inline constexpr int AverageBeatLength = 1200; // samples of an averaged beat
inline constexpr int AverageBeatR = 480; // index of the R wave in an averaged beat
inline constexpr int AverageBeatAfterR = AverageBeatLength - AverageBeatR; // 720
inline constexpr int BeatTableCapacity = 30;
inline constexpr int DetectionStart = 168; // trunc(0.14 x 1200): the detector's first sample
inline constexpr int MinimumBeats = 6;
/// Milliseconds per sample of the durations (the nearest double to 5/6).
inline constexpr double AutoMsPerSample = 0.8333333333333334;
/// Microvolts per count of the amplitude thresholds.
inline constexpr double AutoMicrovoltsPerCount = 3.9;
/// A beat correlating less with the template is left out of the average.
inline constexpr double BeatCorrelationLimit = 0.82;
/// 25 microvolts at 3.9 microvolts per count: the Q and S steps that count.
inline constexpr double QrsStepCounts = 6.410256410256411;
/// Chord slopes (counts per sample) at and above which a chord does not count at the QRS onset
/// and end.
inline constexpr double QrsOnsetChordSlopeLimit = 0.391;
inline constexpr double QrsEndChordSlopeLimit = 0.783;
inline constexpr double DegreesPerRadian = 57.29578;

/// Indices into an averaged beat, strictly increasing when valid; RPeak is always 480.
struct FiducialPoints
{
    int32_t POnset = 0;
    int32_t PPeak = 0;
    int32_t PEnd = 0;
    int32_t PRPoint = 0; // the reference between the P wave and the QRS
    int32_t QRSOnset = 0;
    int32_t RPeak = AverageBeatR;
    int32_t QRSEnd = 0;
    int32_t TEnd = 0;
};
inline constexpr int FiducialCount = 8;

/// Point k (0 .. 7 in the order of the fields) of points.
int32_t &fiducialPoint(FiducialPoints &points, int k);
int32_t fiducialPoint(const FiducialPoints &points, int k);

/// AxisStatus: which axes are defined.
inline constexpr int32_t AxesDefined = 0;
inline constexpr int32_t AxisPUndefined = 1;
inline constexpr int32_t AxisQrsUndefined = 2;
inline constexpr int32_t AxesUndefined = 3;

/// The outputs of MeasureAverageBeat.
struct TAutoMeasureResult
{
    int16_t AverageBeat[AverageBeatLength] = {}; // the detection lead's averaged beat, floored
    FiducialPoints Fiducials;
    double PDuration = -1.0; // milliseconds; -1.0 undefined
    double PRInterval = -1.0;
    double QRSDuration = -1.0;
    double QTInterval = -1.0;
    int32_t AxisP = 0; // degrees, multiples of 5 in -175 .. 180; 0 when undefined
    int32_t AxisQRS = 0;
    int32_t AxisStatus = AxesUndefined;
    int32_t ResultCode = 1; // kept by the caller
};

/// The result of the last automatic measurement of the measurement window.
extern TAutoMeasureResult AutoMeasureResult;

// Working state of the last run; lives as long as the program.
extern double AveragedBeatI[AverageBeatLength];
extern double AveragedBeatII[AverageBeatLength];
extern double AveragedBeatAVL[AverageBeatLength];
/// The averaged beat (AveragedBeatI or AveragedBeatII) that FindPWave, FindQrsLimits and
/// FindTEnd read.
extern const double *ActiveAveragedBeat;
extern int32_t DetectedOnLeadI; // 1 when the beats were detected on lead I
extern int32_t BeatTable[BeatTableCapacity]; // R positions (lead samples), ascending
extern int32_t BeatTableCount;

/// Result codes of MeasureAverageBeat.
inline constexpr int AutoMeasureOk = 0;
inline constexpr int AutoMeasureTooFewBeats = 1;
inline constexpr int AutoMeasureOutOfOrder = 2;

/// The steps of a run behind its outputs, for the developer tool and the tests.
struct AutoMeasureDetail
{
    int found = 0; // beats the detector stored
    std::vector<int32_t> beats; // R positions after the refinement and the trimming
    std::vector<int32_t> intervals; // between neighbouring beats, samples
    std::vector<uint8_t> excluded; // per interval: beside a beat unlike the template
    double meanRR = 0; // samples, over the intervals not excluded
    bool pFound = false;
    bool tFound = false;
};

/// Measures the three leads of a capture (RingLength samples each, oldest first) into out: 0
/// success, 1 fewer than 6 usable beats (out untouched), 2 the points are not strictly increasing
/// (every output written). The caller keeps the code in out->ResultCode. Every interval
/// excluded (no mean RR) counts as too few beats.
int MeasureAverageBeat(const int16_t leadI[RingLength], const int16_t leadII[RingLength],
                       const int16_t leadAVL[RingLength], TAutoMeasureResult *out,
                       AutoMeasureDetail *detail = nullptr);

/// ElectricalAxes of AveragedBeatII and AveragedBeatAVL with points' PRPoint as reference, R at
/// 480 and points' PPeak; after the user moved the marks.
void RecomputeAxes(const FiducialPoints *points, int32_t *axisP, int32_t *axisQRS,
                   int32_t *axisStatus);

/// The P wave of ActiveAveragedBeat before the R wave at r (r - 264 .. r - 121 for its peak);
/// true when it stands more than 50 microvolts above the reference point.
bool FindPWave(int r, int32_t *onset, int32_t *peak, int32_t *end, int32_t *prPoint);

/// The QRS onset and end of ActiveAveragedBeat around the R wave at 480; pEnd is the P end.
void FindQrsLimits(int32_t *onset, int32_t *end, int pEnd);

/// The T end of ActiveAveragedBeat after the R wave at r, within two thirds of meanRR samples;
/// true when the T peak stands more than 60 microvolts above the end.
bool FindTEnd(int r, int meanRR, int32_t *end);

/// The summed deviation of a[start .. start + n - 1] from the chord from start to start + n,
/// normalised by (rise squared + n squared).
double ChordDeviation(const double a[], int start, int n);
/// As ChordDeviation, but 0.0 when the chord's slope is limit or steeper.
double ChordDeviationLimited(const double a[], int start, int n, double limit);

/// Pearson correlation of beat (n samples) with a template of the given mean and population
/// standard deviation.
double BeatCorrelation(const double templ[], const double beat[], int n, double templateMean,
                       double templateSD);

/// The frontal P and QRS axes from the net amplitudes of leads II and aVL against the sample
/// reference (windows of 144 samples around pPeak and 96 around r, within the beat); returns the
/// AxisStatus. An undefined axis is written as 0.
int32_t ElectricalAxes(const double leadII[], const double leadAVL[], int reference, int r,
                       int pPeak, int32_t *axisP, int32_t *axisQRS);

/// The axis in degrees of a net amplitude pair (y on lead II, x on lead aVL), nearest multiple
/// of 5 in -175 .. 180; false when both are 0.
bool AxisFromAmplitudes(double y, double x, int32_t *axis);
