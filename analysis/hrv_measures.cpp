/*
 * Computes heart-rate-variability measures from the intervals flagged as included. The time-domain
 * part works on the interval lengths directly, overall and per five-minute segment. The
 * frequency-domain part places each length at its R wave's sample position, resamples the uneven
 * series onto an even 0.1-second grid with a cubic spline, transforms it and sums the power in
 * three bands. Both expect peaks in ascending order. The spectrum steps share one static set of
 * buffers, so they must not run concurrently.
 */
#include "analysis/hrv_measures.h"

#include "analysis/hrv_workspace.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t GridStep = 120; // 0.1 s at 1200 samples per second
constexpr double SegmentMs = 300000; // 5 minutes
constexpr double Pi = 3.14159265;

// Working data of the frequency domain, kept between calls (user-interface thread only).
struct SpectrumWork
{
    std::vector<double> y, values, h, diag, rhs, second, cosine, sine, power;
    std::vector<uint32_t> t, grid;
};

SpectrumWork &work()
{
    static SpectrumWork w;
    return w;
}

// Needs a non-empty vector, since an empty one would divide 0 by 0; standardDeviation checks this
// first.
double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / double(v.size());
}

// Population standard deviation (divided by the count).
double standardDeviation(const std::vector<double> &v)
{
    if (v.empty())
        return 0;
    const double m = mean(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return std::sqrt(sum / double(v.size()));
}

bool included(const uint8_t flags[], int i)
{
    return flags[i] == uint8_t(RRIntervalFlag::Included);
}

} // namespace

TimeDomainResult TimeDomainHrv(const double intervalMs[], const int32_t peaks[],
                               const uint8_t flags[], int count)
{
    std::vector<double> x;
    std::vector<double> segmentMeans;
    double segmentSum = 0;
    int segmentCount = 0;
    int64_t segment = -1;
    for (int i = 0; i < count; ++i) {
        if (!included(flags, i))
            continue;
        x.push_back(intervalMs[i]);
        // Segments are counted from sample 0, not from the first interval. At 1200 samples per
        // second one spans 360000 samples, so a peak at 400000 falls in segment 1.
        const auto s = int64_t(std::floor(peaks[i] * HrvMsPerSample / SegmentMs));
        // A change of segment closes the running mean. Segments without included intervals add no
        // mean, and a single segment gives an sdann of 0.
        if (s != segment && segmentCount > 0) {
            segmentMeans.push_back(segmentSum / segmentCount);
            segmentSum = 0;
            segmentCount = 0;
        }
        segment = s;
        segmentSum += intervalMs[i];
        ++segmentCount;
    }
    if (segmentCount > 0)
        segmentMeans.push_back(segmentSum / segmentCount);

    TimeDomainResult r;
    const std::size_t n = x.size();
    r.sdnn = standardDeviation(x);
    r.sdann = standardDeviation(segmentMeans);
    if (n >= 2) {
        double squares = 0;
        int nn50 = 0;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // Neighbours are taken from x, so an excluded interval between two included ones is
            // skipped over. For 800, 860 and 850 ms the differences are -60 and 10, giving an
            // rmssd of about 43 and a pnn50 of 50.
            const double d = x[i] - x[i + 1];
            squares += d * d;
            nn50 += d > 50 || d < -50;
        }
        r.rmssd = std::sqrt(squares / double(n - 1));
        r.pnn50 = nn50 * 100.0 / double(n - 1);
    }
    return r;
}

// Interpolates with a natural cubic spline: the second derivative M is solved for at every knot
// and is zero at both ends. Knots must strictly ascend, or a width in h becomes zero or wraps, and
// grid must ascend too. With two knots all of M stays zero and the curve is a straight line.
void SplineResample(const double y[], const uint32_t t[], int m, double values[],
                    const uint32_t grid[], int gridCount)
{
    if (m < 2) {
        for (int i = 0; i < gridCount; ++i)
            values[i] = m == 1 ? y[0] : 0.0;
        return;
    }
    // The caller passes in y, t, values and grid from this same struct, so only the other vectors
    // may be resized here; resizing those would invalidate its pointers.
    SpectrumWork &w = work();
    w.h.resize(std::size_t(m));
    w.diag.resize(std::size_t(m));
    w.rhs.resize(std::size_t(m));
    w.second.assign(std::size_t(m), 0.0);
    double *h = w.h.data(), *diag = w.diag.data(), *rhs = w.rhs.data(), *M = w.second.data();
    for (int i = 0; i + 1 < m; ++i)
        h[i] = double(t[i + 1] - t[i]);
    // Row i is the equation for inner knot i + 1, which is why the indices of M are shifted by one
    // below.
    for (int i = 0; i + 2 < m; ++i) {
        diag[i] = 2 * (h[i] + h[i + 1]);
        rhs[i] = 6 * ((y[i + 2] - y[i + 1]) / h[i + 1] - (y[i + 1] - y[i]) / h[i]);
    }
    // Forward elimination of the tridiagonal system; h[i] is the coefficient that rows i - 1 and i
    // share.
    for (int i = 1; i + 2 < m; ++i) {
        const double f = h[i] / diag[i - 1];
        diag[i] -= f * h[i];
        rhs[i] -= f * rhs[i - 1];
    }
    if (m >= 3) {
        M[m - 2] = rhs[m - 3] / diag[m - 3];
        for (int i = m - 3; i >= 1; --i)
            M[i] = (rhs[i - 1] - h[i] * M[i + 1]) / diag[i - 1];
    }
    int s = 1;
    double a = 0, b = 0, c = 0, d = 0;
    int built = 0;
    for (int g = 0; g < gridCount; ++g) {
        // s only moves forward, and stops at the last piece, which also serves grid points at or
        // beyond the final knot.
        while (s < m - 1 && grid[g] >= t[s])
            ++s;
        if (built != s) {
            a = y[s - 1];
            b = (y[s] - y[s - 1]) / h[s - 1] - (2 * M[s - 1] + M[s]) * h[s - 1] / 6;
            c = M[s - 1] / 2;
            d = (M[s] - M[s - 1]) / (6 * h[s - 1]);
            built = s;
        }
        // Converted before subtracting, because an unsigned difference would wrap for a grid point
        // ahead of the first knot.
        const double u = double(grid[g]) - double(t[s - 1]);
        values[g] = ((d * u + c) * u + b) * u + a;
    }
}

// A direct Fourier sum costing n * bins steps, scaled to one-sided power: a cosine of amplitude A
// that falls exactly on a bin gives A * A / 2.
void PowerSpectrum(const double x[], double p[], int n, int bins)
{
    if (n <= 0 || bins <= 0)
        return;
    SpectrumWork &w = work();
    w.cosine.resize(std::size_t(n));
    w.sine.resize(std::size_t(n));
    double *C = w.cosine.data(), *S = w.sine.data();
    for (int i = 0; i < n; ++i) {
        C[i] = std::cos(2 * Pi * i / n);
        S[i] = -std::sin(2 * Pi * i / n);
    }
    const double n2 = double(n) * double(n);
    for (int k = 0; k < bins; ++k) {
        const int step = k % n;
        double re = 0, im = 0;
        int index = 0; // (j k) mod n
        for (int j = 0; j < n; ++j) {
            re += x[j] * C[index];
            im += x[j] * S[index];
            index += step;
            // Both index and step are below n, so one subtraction is enough to wrap round the
            // table.
            if (index >= n)
                index -= n;
        }
        p[k] = 2 * (re * re + im * im) / n2;
    }
    // The constant term has no mirrored negative frequency, so its doubling is undone; a constant
    // input of 3 gives 9.
    p[0] /= 2;
}

FrequencyDomainResult FrequencyDomainHrv(const double intervalMs[], const int32_t peaks[],
                                         const uint8_t flags[], int count)
{
    FrequencyDomainResult r;
    SpectrumWork &w = work();
    w.y.clear();
    w.t.clear();
    for (int i = 0; i < count; ++i)
        if (included(flags, i)) {
            w.y.push_back(intervalMs[i]);
            w.t.push_back(uint32_t(peaks[i]));
        }
    const int m = int(w.y.size());
    if (m < 3) // the spline and the transform need three knots
        return r;
    w.grid.clear();
    // The grid stops short of the last knot, so every point lies between two knots.
    for (uint32_t g = w.t[0]; g < w.t[std::size_t(m - 1)]; g += GridStep)
        w.grid.push_back(g);
    const int n = int(w.grid.size());
    r.gridCount = n;
    if (n < 2)
        return r;
    w.values.resize(std::size_t(n));
    SplineResample(w.y.data(), w.t.data(), m, w.values.data(), w.grid.data(), n);

    r.df = 1.0 / ((n - 1) * 0.1);
    // Only frequencies up to 0.5 Hz are kept. A grid of 1000 points gives a df of about 0.01 Hz
    // and 49 bins.
    const int bins = int(std::floor(0.5 / r.df));
    if (bins <= 0)
        return r;
    w.power.resize(std::size_t(bins));
    PowerSpectrum(w.values.data(), w.power.data(), n, bins);
    r.psd.resize(std::size_t(bins));
    for (int k = 0; k < bins; ++k)
        r.psd[std::size_t(k)] = w.power[std::size_t(k)] / r.df;

    auto edge = [&](double f) { return int(std::floor(f / r.df + 0.5)); };
    auto band = [&](double from, double to) {
        double sum = 0;
        const int last = std::min(edge(to), bins - 1);
        // Starting one past the lower edge keeps adjoining bands from sharing a bin and leaves out
        // the constant term. With 1000 grid points lf sums bins 5 to 15 and hf bins 16 to 40. The
        // sums use the power itself, not the density in psd.
        for (int k = edge(from) + 1; k <= last; ++k)
            sum += w.power[std::size_t(k)];
        return sum;
    };
    r.vlf = band(0.003, 0.04);
    r.lf = band(0.04, 0.15);
    r.hf = band(0.15, 0.4);
    return r;
}
