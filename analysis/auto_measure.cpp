#include "analysis/auto_measure.h"

#include "analysis/qrs_detector.h"

#include <algorithm>
#include <cmath>
#include <vector>

TAutoMeasureResult AutoMeasureResult;
double AveragedBeatI[AverageBeatLength];
double AveragedBeatII[AverageBeatLength];
double AveragedBeatAVL[AverageBeatLength];
const double *ActiveAveragedBeat = AveragedBeatII;
int32_t DetectedOnLeadI = 0;
int32_t BeatTable[BeatTableCapacity];
int32_t BeatTableCount = 0;

namespace {

constexpr int DetectionRate = 1200;
constexpr int RefineBefore = 50; // the R position moves to the largest sample of R - 50 .. R + 49
constexpr int RefineAfter = 49;
// The first chord of the T end would read past the beat from a peak after this index.
constexpr int LastTChordStart = AverageBeatLength - 61;

// First index of the largest (or smallest) value in a[from .. to] (both included, within the
// beat); from when the range is empty.
int firstMax(const double a[], int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, AverageBeatLength - 1);
    int best = from;
    for (int i = from + 1; i <= to; ++i)
        if (a[i] > a[best])
            best = i;
    return best;
}

int firstMin(const double a[], int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, AverageBeatLength - 1);
    int best = from;
    for (int i = from + 1; i <= to; ++i)
        if (a[i] < a[best])
            best = i;
    return best;
}

// out[j] := the mean of lead[R(i) - 480 + j] over the beats, each term divided by the count and
// summed (the order of the sums as the measurement has always made them).
void averageBeats(const std::vector<double> &lead, const std::vector<int32_t> &beats, double out[])
{
    std::fill(out, out + AverageBeatLength, 0.0);
    const double count = double(beats.size());
    for (const int32_t r : beats)
        for (int j = 0; j < AverageBeatLength; ++j)
            out[j] += lead[std::size_t(r - AverageBeatR + j)] / count;
}

std::vector<double> toDoubles(const int16_t lead[RingLength])
{
    return std::vector<double>(lead, lead + RingLength);
}

bool strictlyIncreasing(const FiducialPoints &p)
{
    return p.POnset < p.PPeak && p.PPeak < p.PEnd && p.PEnd < p.PRPoint && p.PRPoint < p.QRSOnset
        && p.QRSOnset < AverageBeatR && AverageBeatR < p.QRSEnd && p.QRSEnd < p.TEnd;
}

// The net amplitude of a lead in a window against its baseline b: the value at the given index
// (II) or the window's largest value (aVL), plus the window's most negative deflection when it
// dips below the baseline.
double netAmplitude(const double a[], int at, int minIndex, double b)
{
    return a[minIndex] < b ? a[at] + a[minIndex] - 2 * b : a[at] - b;
}

} // namespace

int32_t &fiducialPoint(FiducialPoints &points, int k)
{
    switch (k) {
    case 0:
        return points.POnset;
    case 1:
        return points.PPeak;
    case 2:
        return points.PEnd;
    case 3:
        return points.PRPoint;
    case 4:
        return points.QRSOnset;
    case 5:
        return points.RPeak;
    case 6:
        return points.QRSEnd;
    default:
        return points.TEnd;
    }
}

int32_t fiducialPoint(const FiducialPoints &points, int k)
{
    return fiducialPoint(const_cast<FiducialPoints &>(points), k);
}

double ChordDeviation(const double a[], int start, int n)
{
    const double rise = a[start + n] - a[start];
    const double b = rise / n;
    double sum = 0;
    for (int i = start; i < start + n; ++i)
        sum += a[i] - (a[start] + (i - start) * b);
    return sum / (rise * rise + double(n) * n);
}

double ChordDeviationLimited(const double a[], int start, int n, double limit)
{
    const double b = (a[start + n] - a[start]) / n;
    if (std::fabs(b) >= limit)
        return 0.0;
    return ChordDeviation(a, start, n);
}

double BeatCorrelation(const double templ[], const double beat[], int n, double templateMean,
                       double templateSD)
{
    double mean = 0;
    for (int i = 0; i < n; ++i)
        mean += beat[i];
    mean /= n;
    double squares = 0;
    for (int i = 0; i < n; ++i)
        squares += (beat[i] - mean) * (beat[i] - mean);
    const double sd = std::sqrt(squares / n);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += (templ[i] - templateMean) * (beat[i] - mean);
    return sum / n / (templateSD * sd);
}

bool FindPWave(int r, int32_t *onset, int32_t *peak, int32_t *end, int32_t *prPoint)
{
    const double *a = ActiveAveragedBeat;
    const int p = firstMax(a, r - 264, r - 121);
    const int m = firstMin(a, p - 96, p - 1);
    int on = m;
    for (int i = p; i > m; --i)
        if (a[i] - a[m] <= 0.1 * (a[p] - a[m])) {
            on = i;
            break;
        }
    const int e = r - p < 168 ? (r + p) / 2 : p + 84;
    int off = e;
    for (int j = p; j < e; ++j)
        if (a[j] - a[e] <= 0.1 * (a[p] - a[e])) {
            off = j;
            break;
        }
    const int pr = (r + off - 60) / 2;
    *onset = on;
    *peak = p;
    *end = off;
    *prPoint = pr;
    return (a[p] - a[pr]) * AutoMicrovoltsPerCount > 50;
}

void FindQrsLimits(int32_t *onset, int32_t *end, int pEnd)
{
    const double *a = ActiveAveragedBeat;
    constexpr int r = AverageBeatR;
    // Onset.
    const int q = firstMin(a, r - 60, r - 25);
    double s = ChordDeviationLimited(a, r - 75, 30, QrsOnsetChordSlopeLimit);
    int on;
    if (a[r - 60] - a[q] > QrsStepCounts && r - 72 >= pEnd) {
        on = r - 60;
        for (int i = r - 60; i <= r - 25; ++i) {
            const double v = ChordDeviationLimited(a, i - 15, 30, QrsOnsetChordSlopeLimit);
            if (v > s) {
                s = v;
                on = i;
            }
        }
    } else {
        on = r - 24;
        for (int i = r - 60; i <= r - 25; ++i) {
            const double v = ChordDeviationLimited(a, i - 15, 30, QrsOnsetChordSlopeLimit);
            if (v < s) {
                s = v;
                on = i;
            }
        }
    }
    // End.
    const int m = firstMin(a, r + 24, r + 119);
    int off = m;
    if (a[r + 120] - a[m] > QrsStepCounts && std::fabs(ChordDeviation(a, m - 15, 30)) > 0.08) {
        double peak = 0;
        for (int i = m; i < m + 144; ++i)
            peak = std::max(peak, std::fabs(ChordDeviation(a, i - 15, 30)));
        int sign = 1, crossings = 0;
        for (int i = m; i < m + 144; ++i)
            if (ChordDeviation(a, i - 15, 30) * sign > 0.5 * peak) {
                ++crossings;
                if (crossings == 2 && sign == -1)
                    off = i;
                sign = -sign;
            }
        const double d = ChordDeviation(a, m - 15, 30);
        for (int i = off; i < m + 144; ++i)
            if (ChordDeviation(a, i - 15, 30) > 0.05 * d) {
                off = i;
                break;
            }
        double best = 0;
        for (int i = off; i < m + 144; ++i) {
            const double v = ChordDeviation(a, i - 15, 30);
            if (v > best) {
                best = v;
                off = i;
            }
        }
    } else {
        double best = 0;
        for (int i = r + 20; i < m; ++i) {
            const double v = ChordDeviationLimited(a, i - 15, 30, QrsEndChordSlopeLimit);
            if (v < best) {
                best = v;
                off = i;
            }
        }
    }
    *onset = on;
    *end = off;
}

bool FindTEnd(int r, int meanRR, int32_t *end)
{
    const double *a = ActiveAveragedBeat;
    int w = 2 * meanRR / 3;
    if (r + w >= AverageBeatLength - 1)
        w = AverageBeatLength - 2 - r;
    const int limit = r + w;
    const int t = firstMax(a, r + 240, limit - 1); // r + 240 when the range is empty
    int off = limit;
    // The first chord starts at the peak, but never so late that it would leave the beat (a
    // late T peak: a slow rate, an inverted T).
    double dmin = std::fabs(ChordDeviation(a, std::min(t, LastTChordStart), 60));
    for (int i = t; i < limit - 60; ++i) {
        const double v = ChordDeviation(a, i, 60);
        if (v < dmin) {
            dmin = v;
            off = i + 30;
        }
    }
    for (int i = off - 30; i < limit - 60; ++i)
        if (ChordDeviation(a, i, 60) > 0.5 * dmin) {
            off = i + 30;
            break;
        }
    *end = off;
    return (a[t] - a[off]) * AutoMicrovoltsPerCount > 60;
}

bool AxisFromAmplitudes(double y, double x, int32_t *axis)
{
    double angle;
    if (x > 0)
        angle = std::atan(y / x) * DegreesPerRadian;
    else if (x < 0 && y > 0)
        angle = std::atan(y / x) * DegreesPerRadian + 180;
    else if (x < 0 && y < 0)
        angle = std::atan(y / x) * DegreesPerRadian - 180;
    else if (x < 0)
        angle = 180;
    else if (y > 0)
        angle = 90;
    else if (y < 0)
        angle = -90;
    else
        return false;
    double a = angle - 30;
    if (a <= -180)
        a += 360;
    int32_t degrees = int32_t(std::floor(a * 0.2 + 0.5)) * 5;
    // Just above -180 the rounding reaches -180 itself: the same direction as 180, which is the
    // end of the range.
    if (degrees <= -180)
        degrees += 360;
    *axis = degrees;
    return true;
}

int32_t ElectricalAxes(const double leadII[], const double leadAVL[], int reference, int r,
                       int pPeak, int32_t *axisP, int32_t *axisQRS)
{
    // Windows within the beat: marks moved by hand can bring the P peak near its start.
    const auto axis = [&](int at, int from, int to, int32_t *out) {
        const int minII = firstMin(leadII, from, to);
        const int maxAVL = firstMax(leadAVL, from, to);
        const int minAVL = firstMin(leadAVL, from, to);
        const double y = netAmplitude(leadII, at, minII, leadII[reference]);
        const double x = netAmplitude(leadAVL, maxAVL, minAVL, leadAVL[reference]);
        if (AxisFromAmplitudes(y, x, out))
            return true;
        *out = 0;
        return false;
    };
    const bool p = axis(pPeak, pPeak - 72, pPeak + 71, axisP);
    const bool qrs = axis(r, r - 48, r + 47, axisQRS);
    return (p ? 0 : AxisPUndefined) | (qrs ? 0 : AxisQrsUndefined);
}

void RecomputeAxes(const FiducialPoints *points, int32_t *axisP, int32_t *axisQRS,
                   int32_t *axisStatus)
{
    *axisStatus = ElectricalAxes(AveragedBeatII, AveragedBeatAVL, points->PRPoint, AverageBeatR,
                                 points->PPeak, axisP, axisQRS);
}

int MeasureAverageBeat(const int16_t leadI[RingLength], const int16_t leadII[RingLength],
                       const int16_t leadAVL[RingLength], TAutoMeasureResult *out,
                       AutoMeasureDetail *detail)
{
    AutoMeasureDetail scratch;
    AutoMeasureDetail &d = detail ? *detail : scratch;
    d = {};
    // 1, 2. Detection on lead II, else on lead I.
    const std::vector<double> one = toDoubles(leadI);
    const std::vector<double> two = toDoubles(leadII);
    std::vector<double> filtered(RingLength);
    const auto detect = [&](const std::vector<double> &lead) {
        if (!BandPassQrs(lead.data(), filtered.data(), RingLength, DetectionRate))
            return 0; // the 1200 coefficients are always known
        return DetectRPeaks(filtered.data(), RingLength, DetectionStart, BeatTable,
                            BeatTableCapacity, DetectionRate);
    };
    BeatTableCount = detect(two);
    DetectedOnLeadI = 0;
    if (BeatTableCount < MinimumBeats) {
        BeatTableCount = detect(one);
        DetectedOnLeadI = 1;
    }
    d.found = BeatTableCount;
    if (BeatTableCount < MinimumBeats)
        return AutoMeasureTooFewBeats;
    const std::vector<double> &lead = DetectedOnLeadI ? one : two;
    double *detectionBeat = DetectedOnLeadI ? AveragedBeatI : AveragedBeatII;
    double *otherBeat = DetectedOnLeadI ? AveragedBeatII : AveragedBeatI;

    // 3. Each R on the largest sample near it; on equal values it stays.
    for (int i = 0; i < BeatTableCount; ++i) {
        const int r = BeatTable[i];
        int best = r;
        for (int j = std::max(r - RefineBefore, 0); j <= std::min(r + RefineAfter, RingLength - 1);
             ++j)
            if (lead[std::size_t(j)] > lead[std::size_t(best)])
                best = j;
        BeatTable[i] = best;
    }

    // 4. Every beat whose window leaves the lead goes: all at the end whose window passes the
    // last sample (a fast rate has several there), and the first beats before 480 (the
    // detector's first sample and its window allow two).
    std::vector<int32_t> beats(BeatTable, BeatTable + BeatTableCount);
    while (!beats.empty() && beats.back() + AverageBeatAfterR > RingLength)
        beats.pop_back();
    while (!beats.empty() && beats.front() < AverageBeatR)
        beats.erase(beats.begin());
    BeatTableCount = int32_t(beats.size());
    std::copy(beats.begin(), beats.end(), BeatTable);
    d.beats = beats;
    if (int(beats.size()) < MinimumBeats)
        return AutoMeasureTooFewBeats;

    // 5. Intervals between neighbours.
    struct Interval
    {
        int32_t length;
        int32_t excluded;
    };
    std::vector<Interval> intervals;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i)
        intervals.push_back({beats[i + 1] - beats[i], 0});

    // 6. The template: the detection lead's mean beat over all beats, with its mean and SD.
    ActiveAveragedBeat = detectionBeat;
    averageBeats(lead, beats, detectionBeat);
    double mean = 0;
    for (int j = 0; j < AverageBeatLength; ++j)
        mean += detectionBeat[j];
    mean /= AverageBeatLength;
    double squares = 0;
    for (int j = 0; j < AverageBeatLength; ++j)
        squares += (detectionBeat[j] - mean) * (detectionBeat[j] - mean);
    const double sd = std::sqrt(squares / AverageBeatLength);

    // 7. Beats unlike the template go, with the intervals on both sides of them.
    std::vector<int32_t> kept;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const double *window = lead.data() + (beats[i] - AverageBeatR);
        if (BeatCorrelation(detectionBeat, window, AverageBeatLength, mean, sd)
            < BeatCorrelationLimit) {
            if (i > 0)
                intervals[i - 1].excluded = 1;
            if (i < intervals.size())
                intervals[i].excluded = 1;
        } else {
            kept.push_back(beats[i]);
        }
    }
    BeatTableCount = int32_t(kept.size());
    std::copy(kept.begin(), kept.end(), BeatTable);
    std::fill(BeatTable + BeatTableCount, BeatTable + BeatTableCapacity, 0);
    for (const Interval &iv : intervals) {
        d.intervals.push_back(iv.length);
        d.excluded.push_back(uint8_t(iv.excluded));
    }
    if (int(kept.size()) < MinimumBeats)
        return AutoMeasureTooFewBeats;

    // 8. The mean RR over the intervals left; none left counts as too few beats.
    double rrSum = 0;
    int rrCount = 0;
    for (const Interval &iv : intervals)
        if (!iv.excluded) {
            rrSum += iv.length;
            ++rrCount;
        }
    if (rrCount == 0)
        return AutoMeasureTooFewBeats;
    const double meanRR = rrSum / rrCount;
    d.meanRR = meanRR;

    // 9. Leads I and II averaged over the kept beats.
    averageBeats(one, kept, AveragedBeatI);
    averageBeats(two, kept, AveragedBeatII);

    // 10. The P wave, on the other lead when the detection lead shows none.
    FiducialPoints points;
    bool pFound
        = FindPWave(AverageBeatR, &points.POnset, &points.PPeak, &points.PEnd, &points.PRPoint);
    if (!pFound) {
        ActiveAveragedBeat = otherBeat;
        pFound
            = FindPWave(AverageBeatR, &points.POnset, &points.PPeak, &points.PEnd, &points.PRPoint);
        ActiveAveragedBeat = detectionBeat;
    }
    // 11. The QRS.
    FindQrsLimits(&points.QRSOnset, &points.QRSEnd, points.PEnd);
    // 12. The T wave, likewise.
    bool tFound = FindTEnd(AverageBeatR, int(meanRR), &points.TEnd);
    if (!tFound) {
        ActiveAveragedBeat = otherBeat;
        tFound = FindTEnd(AverageBeatR, int(meanRR), &points.TEnd);
        ActiveAveragedBeat = detectionBeat;
    }
    points.RPeak = AverageBeatR;
    d.pFound = pFound;
    d.tFound = tFound;

    // 13. Outputs.
    for (int j = 0; j < AverageBeatLength; ++j)
        out->AverageBeat[j] = int16_t(std::floor(ActiveAveragedBeat[j]));
    out->Fiducials = points;
    out->PDuration = (points.PEnd - points.POnset) * AutoMsPerSample;
    out->PRInterval = (points.QRSOnset - points.POnset) * AutoMsPerSample;
    out->QRSDuration = (points.QRSEnd - points.QRSOnset) * AutoMsPerSample;
    out->QTInterval = (points.TEnd - points.QRSOnset) * AutoMsPerSample;

    // 14. The axes from lead II and aVL, whichever lead the beats were found on.
    averageBeats(toDoubles(leadAVL), kept, AveragedBeatAVL);
    out->AxisStatus = ElectricalAxes(AveragedBeatII, AveragedBeatAVL, points.PRPoint, AverageBeatR,
                                     points.PPeak, &out->AxisP, &out->AxisQRS);

    // 15. A missing P or T wave.
    if (!pFound) {
        out->PDuration = -1.0;
        out->PRInterval = -1.0;
        out->AxisStatus |= AxisPUndefined;
        out->AxisP = 0; // undefined; readers go by AxisStatus
    }
    if (!tFound)
        out->QTInterval = -1.0;

    // 16.
    return strictlyIncreasing(points) ? AutoMeasureOk : AutoMeasureOutOfOrder;
}
