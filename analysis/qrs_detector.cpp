/*
 * Finds heartbeats in two steps: a recursive filter brings out the QRS complexes, then a threshold
 * scan over its output records one position per beat. The filter's rate has to be in the
 * coefficient table, while the scan derives its window and timeout from whatever rate it is given.
 * The start thresholds apply to the filter's output, not to raw samples.
 */
#include "analysis/qrs_detector.h"

#include "shell/own_text.h"

#include <cmath>

namespace {

struct Resonator
{
    int rate;
    double k, a1, a2;
};

// k = (1 - a2) / 2 to the digits given.
constexpr Resonator Resonators[] = {
    {1200, 0.02964606, 1.933468, 0.9407079},
    {600, 0.05763426, 1.856634, 0.8847315},
    {300, 0.1093516, 1.675471, 0.7812969},
};

const Resonator *resonatorFor(int rate)
{
    for (const Resonator &r : Resonators)
        if (r.rate == rate)
            return &r;
    return nullptr;
}

constexpr double StartThreshold = 32.051;
constexpr double QuietThreshold = 38.461; // after 3 s without a beat

} // namespace

bool BandPassQrsRateKnown(int rate)
{
    return resonatorFor(rate) != nullptr;
}

bool BandPassQrs(const double in[], double out[], int count, int rate, QString *error)
{
    const Resonator *r = resonatorFor(rate);
    if (!r) {
        if (error)
            *error = ownText(OwnTextId::QrsFilterNoCoefficients).arg(rate);
        return false;
    }
    double w1 = 0, w2 = 0;
    // The two delayed values start at zero for each call, so blocks filtered separately do not
    // continue one another. Subtracting w2 from w places the zeros at 0 Hz and half the rate.
    for (int i = 0; i < count; ++i) {
        const double w = r->k * in[i] + r->a1 * w1 - r->a2 * w2;
        out[i] = w - w2;
        w2 = w1;
        w1 = w;
    }
    return true;
}

int DetectRPeaks(const double filtered[], int count, int first, int32_t peaks[], int capacity,
                 int rate)
{
    const int window = int(std::floor(0.22 * rate));
    // Keeps filtered[j + k] inside the array for the whole window; at 300 samples per second the
    // window is 66 samples and the scan ends 68 before count.
    const int end = count - int(0.22 * rate) - 2;
    double threshold = StartThreshold;
    int quiet = 0;
    int found = 0;
    int j = first < 0 ? 0 : first;
    while (j < end && found < capacity) {
        if (std::fabs(filtered[j]) > threshold) {
            double peak = std::fabs(filtered[j]);
            peaks[found] = j;
            for (int k = 1; k < window; ++k) {
                const double v = std::fabs(filtered[j + k]);
                // With a first peak of 40, a later 70 changes nothing but 90 moves the beat there
                // and sets the threshold to 45. That threshold stays in force for the following
                // beats.
                if (0.5 * v > peak) {
                    peak = v;
                    threshold = 0.5 * v;
                    peaks[found] = j + k;
                }
            }
            ++found;
            j += window;
            quiet = 0;
        } else {
            ++j;
            ++quiet;
        }
        if (quiet == 3 * rate) {
            quiet = 0;
            threshold = QuietThreshold;
        }
    }
    return found;
}
