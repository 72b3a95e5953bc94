#pragma once

#include "store/sample_ring.h"

#include <cstdint>

// The column rule of every screen trace and the logic of the live sweep that is not drawing:
// column extremes, the join between neighbouring columns, the display baseline of a lead, the
// sweep's target index and the heart-rate average. User-interface thread only.

/// Per lead, the y at which its last column ended, and 1 when the trace last moved down the
/// screen, -1 when up. Shared by every view that joins columns; never reset.
extern int16_t TraceLastY[LeadCount];
extern int16_t TraceDirection[LeadCount];

inline constexpr int HeartRateWindow = 9600; // samples (8 s) the average spans at most
inline constexpr int NoBeatSamples = 3600; // 3 s without an interval: the rate falls to 0
inline constexpr int LeadHiddenMark = 55; // ExamHeader.LeadHidden byte that hides a lead

/// The ring slot before index (13439 before 0).
inline int RingPrevious(int index)
{
    return index == 0 ? RingLength - 1 : index - 1;
}

/// Extremes of count samples of lead from ring slot start, wrapping at RingLength; a count
/// below 2 gives the start sample alone.
void RingMinMax(int count, int lead, int start, int16_t *max, int16_t *min);

/// The values one pixel column is drawn between, as the trace runs from start to end.
struct ColumnSpan
{
    int start;
    int end;
};

/// The joined segment of a column: from prev (the sample before it) to the extreme that lies
/// away from it, or from min to max when prev lies strictly between them.
ColumnSpan JoinColumn(int prev, int max, int min);

/// The joined column of count ring samples of lead from slot index (JoinColumn with the sample
/// before index), both ends relative to baseline and clamped to -limit..limit.
ColumnSpan ringColumn(int lead, int index, int count, int baseline, int limit);

/// False when ExamHeader.LeadHidden hides lead (the simultaneous view leaves it out).
bool leadVisible(int lead);

/// Joins lead's column (start y in *startY, end y endY) to the previous column of the lead;
/// may move *startY; returns the end y to draw.
int ContinueTrace(int lead, int endY, int *startY);

/// Samples the display baseline of the live and still views spans.
inline constexpr int LeadBaselineWindow = 3200;

/// Sets LeadBaseline[lead] from the window samples before ring slot index (steps of more than
/// 40 counts are left out with the 29 samples after them); 0 when the span exceeds 2048 /
/// GainFactor; clamped by GainFactor.
void ComputeLeadBaseline(int lead, int index, int window = LeadBaselineWindow);

/// The baseline of a patient card's short strip: ComputeLeadBaseline over the 800 samples
/// before index.
void StripBaseline(int lead, int index);

/// The ring slot a sweep step draws up to: whole columns of samplesPerPixel x zoom samples,
/// at most 16 x samplesPerPixel samples ahead unless the writer has wrapped.
int SweepTarget(int displayIndex, int writeIndex, int samplesPerPixel, int zoom);

/// The heart-rate part of a step over consumed samples: forces a zero interval after 3 s
/// without a beat, and when an interval waits averages the history into HeartRate. True when
/// HeartRate was recomputed (it is to be shown).
bool UpdateHeartRate(int consumed);

/// The average rate of an interval history (newest first): the intervals up to the first 0,
/// the 32nd, or until their sum reaches 9600 samples; 0..255 beats per minute.
uint16_t AverageHeartRate(const uint16_t *history, int count);
