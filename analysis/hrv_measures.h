#pragma once

#include <cstdint>
#include <vector>

// The measures of a heart-rate-variability analysis over the included intervals (flag 0) of
// the workspace: SDNN, RMSSD, SDANN and pNN50 in the time domain; the interval series
// resampled every 0.1 s by a natural cubic spline, its power spectrum by a direct transform
// and the VLF, LF and HF band powers in the frequency domain. Units: ms, %, ms^2, ms^2/Hz.

struct TimeDomainResult
{
    double sdnn = 0; // population standard deviation of the intervals, ms
    double rmssd = 0; // root mean square of successive differences, ms
    double sdann = 0; // standard deviation of the 5-minute segment means, ms
    double pnn50 = 0; // successive differences beyond 50 ms, % of the differences
};

/// The time-domain measures of the included intervals (intervalMs[i] starting at peaks[i]).
/// Differences are taken between consecutive included intervals, across excluded ones. A
/// segment is the 5-minute span of the stretch that holds an interval's first beat; SDANN is
/// taken over the segments that hold included intervals. Fewer than two intervals give 0 for
/// what needs two.
TimeDomainResult TimeDomainHrv(const double intervalMs[], const int32_t peaks[],
                               const uint8_t flags[], int count);

struct FrequencyDomainResult
{
    double vlf = 0, lf = 0, hf = 0; // band powers, ms^2
    std::vector<double> psd; // power spectral density of bins 0 .. psd.size() - 1, ms^2/Hz
    double df = 0; // Hz between bins
    int gridCount = 0; // points of the 0.1 s grid used
};

/// The frequency-domain measures: a grid from the first included beat in steps of 120 samples
/// up to (not including) the first point at or after the last included beat; the spline's
/// values there, neither detrended nor windowed; df = 1 / ((N - 1) x 0.1) Hz; bins below
/// 0.5 Hz; VLF, LF and HF the power summed over the bins after the nearest bin of the band's
/// lower edge up to the nearest bin of its upper edge (0.003, 0.04, 0.15, 0.4 Hz), at most up
/// to the last bin computed. Fewer than three included intervals or a grid of fewer than two
/// points give zeros.
FrequencyDomainResult FrequencyDomainHrv(const double intervalMs[], const int32_t peaks[],
                                         const uint8_t flags[], int count);

/// The natural cubic spline through the m knots (t[i], y[i]), t ascending (samples), evaluated
/// at grid[0 .. gridCount - 1], which lie in [t[0], t[m - 1]). Two knots give the straight line.
void SplineResample(const double y[], const uint32_t t[], int m, double values[],
                    const uint32_t grid[], int gridCount);

/// One-sided power of the first bins frequencies of the n-point series x: p[k] = 2 (re^2 +
/// im^2) / n^2 with the tables cos and -sin of 2 pi i / n (pi as 3.14159265), p[0] halved.
void PowerSpectrum(const double x[], double p[], int n, int bins);
