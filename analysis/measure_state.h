#pragma once

#include <cstdint>

// Program-wide state of the measurement window and its hand measurements: the lead shown, the
// per-lead baselines, the calipers, the segment marks, the ST points and the modes. Every
// activation of the window resets what it names; the positions are ring indices of SampleRing
// after the window's rotation (0 the oldest sample). User-interface thread only.

inline constexpr int16_t TimeCaliperUnplaced = 15555; // a time caliper not placed
inline constexpr int16_t AmplitudeCaliperUnplaced = 5555; // an amplitude caliper not placed
inline constexpr int16_t AmplitudeMin = -2048; // placed amplitude calipers lie in -2048..2047
inline constexpr int16_t AmplitudeMax = 2047;
inline constexpr int SegmentMarkCount = 5; // P onset, P end, QRS onset, QRS end, T end
inline constexpr uint8_t StOffsetSamples = 96; // 80 ms: base, J and Y points
inline constexpr int16_t MeasureVerticalCentre = 2048;
/// The sampling period the measurement readouts use (ms, as the program has always held it).
inline constexpr double MeasureMsPerSample = 0.8333333333333;

extern int32_t MeasureLead; // lead shown, 0..11
extern int16_t MeasureBaseline[12]; // per-lead baseline subtracted before drawing

extern int16_t TimeCalipers[2]; // ring indices; TimeCaliperUnplaced = not placed
extern int16_t AmplitudeCalipers[2]; // counts; AmplitudeCaliperUnplaced = not placed
extern int16_t SegmentMarks[SegmentMarkCount]; // ring indices of the five marks
extern int16_t SegmentStep; // 0 off; 1..5 waiting for mark 1..5; 6 all placed
extern int16_t StMode; // 0 off; 1 waiting for the R apex; 2 points placed, readout shown
extern uint8_t RrMode; // the heart rate over two RR intervals is measured
extern uint8_t StOffsets[3]; // R to base, R to J, J to Y (samples)
extern int16_t StRPoint; // ring index of the R apex
extern int16_t StYPoint; // ring index of the Y point
extern char StReadout[64]; // "D=%5.1f  I=%5.1f  R=%4.1f"
extern int32_t DragGhostColumn; // ghost column of a time caliper or mark drag; -1 none
extern int32_t DragGhostRow; // ghost row of an amplitude caliper drag; -1 none
extern int16_t IntervalLabelLeft; // position of the interval label; 0 = none while drawing
extern int16_t AmplitudeLabelTop; // position of the amplitude label; 0 = none while drawing
extern double CaliperIntervalMs; // last interval shown (ms)
extern double CaliperAmplitudeMv; // last amplitude difference shown (mV)
extern uint8_t HeartRateEdited; // the rate field changed since the window was shown

namespace analysis {

/// Resets the hand-measurement state as every activation does: no calipers, marks, ST points
/// or modes, the ST offsets 96, no ghost, no drag labels.
void resetHandMeasurements();

} // namespace analysis
