/*
 * Turns runs of ring samples into what the screen shows. For a pixel column, ringColumn takes the
 * extremes from RingMinMax, lets JoinColumn tie them to the sample before, and clamps the result
 * around a baseline; ContinueTrace then damps one-row jitter with per-lead memory.
 * ComputeLeadBaseline supplies the baseline, SweepTarget says how far a sweep may advance, and
 * UpdateHeartRate feeds the interval history that AverageHeartRate averages.
 */
#include "acquisition/trace_rules.h"

#include "acquisition/acquisition_state.h"
#include "store/exam_header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int16_t TraceLastY[LeadCount] = {};
int16_t TraceDirection[LeadCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// start must lie inside the ring and count must not exceed RingLength. Starting 5 samples before
// the end, a count of 16 reads 5 there and 11 from index 0.
void RingMinMax(int count, int lead, int start, int16_t *max, int16_t *min)
{
    const int16_t *ring = SampleRing[lead];
    int16_t hi = ring[start];
    int16_t lo = hi;
    // Two straight runs instead of a modulo per sample.
    const int first = std::min(count, RingLength - start);
    for (int i = 1; i < first; ++i) {
        const int16_t v = ring[start + i];
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    for (int i = std::max(first, 1); i < count; ++i) {
        const int16_t v = ring[start + i - RingLength];
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    *max = hi;
    *min = lo;
}

ColumnSpan JoinColumn(int prev, int max, int min)
{
    // With max 9 and min 7, a previous 5 gives 5 to 9, 12 gives 12 to 7, and 8 gives 7 to 9.
    if (min >= prev)
        return {prev, max};
    if (max <= prev)
        return {prev, min};
    return {min, max};
}

ColumnSpan ringColumn(int lead, int index, int count, int baseline, int limit)
{
    int16_t max = 0;
    int16_t min = 0;
    RingMinMax(count, lead, index, &max, &min);
    const ColumnSpan span = JoinColumn(SampleRing[lead][RingPrevious(index)], max, min);
    return {std::clamp(span.start - baseline, -limit, limit),
            std::clamp(span.end - baseline, -limit, limit)};
}

bool leadVisible(int lead)
{
    return ExamHeader.LeadHidden[lead] != LeadHiddenMark;
}

// Holds back one-row reversals. Moving down with last row 100, an end at 99 still returns 100; an
// end at 97 reverses the direction and returns 98. While moving up, the returned row is one below
// the stored one, so a following 98 returns 98 again. The start is shifted to suit the adjusted
// end.
int ContinueTrace(int lead, int endY, int *startY)
{
    const int last = TraceLastY[lead];
    const int d = endY - last;
    int &s = *startY;
    if (TraceDirection[lead] < 0) {
        if (d > 1) {
            if (s <= last)
                ++s;
            TraceDirection[lead] = 1;
            TraceLastY[lead] = int16_t(endY);
            return endY;
        }
        if (d == 1) {
            if (s == endY)
                s = last + 1;
            else if (s <= last)
                ++s;
            return last + 1;
        }
        if (s == endY)
            s = endY + 1;
        TraceLastY[lead] = int16_t(endY);
        return endY + 1;
    }
    if (d < -1) {
        if (s == endY)
            s = endY + 1;
        TraceDirection[lead] = -1;
        TraceLastY[lead] = int16_t(endY);
        return endY + 1;
    }
    if (d == -1) {
        if (s == endY)
            s = last;
        // TraceLastY is left alone here, so a slow drift adds up until it exceeds one row.
        return last;
    }
    if (s == endY - 1 && last == endY)
        ++s;
    TraceLastY[lead] = int16_t(endY);
    return endY;
}

void ComputeLeadBaseline(int lead, int index, int window)
{
    const int16_t *ring = SampleRing[lead];
    int i = index >= RingLength ? index - RingLength : index;
    int lo = ring[i];
    int hi = lo;
    int j = i - window;
    if (j < 0)
        j += RingLength;
    while (j != i) {
        const int next = j + 1 == RingLength ? 0 : j + 1;
        if (std::abs(ring[j] - ring[next]) > 40) {
            // A pacemaker spike or a step: leave it out with what follows it.
            for (int n = 0; n < 29 && j != i; ++n)
                j = j + 1 == RingLength ? 0 : j + 1;
            if (j == i)
                break;
        }
        lo = std::min(lo, int(ring[j]));
        hi = std::max(hi, int(ring[j]));
        j = j + 1 == RingLength ? 0 : j + 1;
    }
    const int gain = GainFactor > 0 ? GainFactor : 1;
    // With gain 2, a low of 100 and a high of 900 give 500; a spread above 1024 gives 0.
    int baseline = hi - lo <= 2048 / gain ? (hi + lo) / 2 : 0;
    const int limit = gain == 1 ? 1024 : (gain == 2 ? 1536 : 1792);
    baseline = std::clamp(baseline, -limit, limit);
    LeadBaseline[lead] = int16_t(baseline);
}

void StripBaseline(int lead, int index)
{
    ComputeLeadBaseline(lead, index, 800);
}

int SweepTarget(int displayIndex, int writeIndex, int samplesPerPixel, int zoom)
{
    const int unit = samplesPerPixel * zoom;
    // With a ring of 13440, display 13400, write 50 and a unit of 16, 90 samples wait, 10 are left
    // for later and the result is 13480, past the ring's end.
    if (displayIndex > writeIndex)
        return writeIndex + RingLength - ((writeIndex + RingLength - displayIndex) % unit);
    if (writeIndex - displayIndex > 16 * samplesPerPixel)
        return displayIndex + 16 * samplesPerPixel;
    return writeIndex - ((writeIndex - displayIndex) % unit);
}

uint16_t AverageHeartRate(const uint16_t *history, int count)
{
    // The sum is 32-bit: up to 32 intervals of up to 65535 samples each.
    int32_t sum = 0;
    int n = 0;
    // The newest interval comes first; a zero ends the run, and the interval that reaches
    // HeartRateWindow still counts.
    for (int i = 0; i < count && history[i] != 0; ++i) {
        sum += history[i];
        ++n;
        if (sum >= HeartRateWindow)
            break;
    }
    if (sum == 0)
        return 0;
    const double rate = double(n) * HeartRateConstant / double(sum);
    return rate > 255.0 ? uint16_t(255) : uint16_t(rate);
}

bool UpdateHeartRate(int consumed)
{
    SamplesSinceInterval = int16_t(SamplesSinceInterval + consumed);
    // The zero interval goes to the front of the history, so the rate becomes 0 and later averages
    // do not reach past it to older beats.
    if (SamplesSinceInterval > NoBeatSamples) {
        IntervalReady = 1;
        DeviceInterval = 0;
    }
    if (!IntervalReady)
        return false;
    IntervalReady = 0;
    SamplesSinceInterval = 0;
    std::memmove(IntervalHistory + 1, IntervalHistory,
                 (IntervalHistoryLength - 1) * sizeof IntervalHistory[0]);
    IntervalHistory[0] = uint16_t(DeviceInterval.load());
    HeartRate = AverageHeartRate(IntervalHistory, IntervalHistoryLength);
    return true;
}
