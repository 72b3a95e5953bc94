#pragma once

// Synthetic leads for the automatic measurement: beats of a known piecewise linear shape at
// given R positions.
#include "store/sample_ring.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace synthetic {

// One beat's shape around its R wave (t = sample - R), piecewise linear in counts: a P triangle
// over -200 .. -140 (peak at -170), a small Q from -40 down to -25, the R at 0 back to the
// baseline at +40, a T triangle over +150 .. +400 (peak at +280).
struct Shape
{
    double p = 40;
    double q = -8;
    double r = 400;
    double t = 100;
    double u = 0; // a late bump at +700 (a slow rate's U wave)
};

inline double triangle(double t, double from, double peak, double to, double height)
{
    if (t <= from || t >= to)
        return 0;
    return t <= peak ? height * (t - from) / (peak - from) : height * (to - t) / (to - peak);
}

inline double shapeAt(const Shape &s, int t)
{
    double v = triangle(t, -200, -170, -140, s.p) + triangle(t, 150, 280, 400, s.t)
        + triangle(t, 640, 700, 760, s.u);
    if (t > -40 && t <= -25)
        v += s.q * (t + 40) / 15.0;
    else if (t > -25 && t <= 0)
        v += s.q + (s.r - s.q) * (t + 25) / 25.0;
    else if (t > 0 && t < 40)
        v += s.r * (40 - t) / 40.0;
    return v;
}

struct Leads
{
    std::vector<int16_t> one = std::vector<int16_t>(RingLength);
    std::vector<int16_t> two = std::vector<int16_t>(RingLength);
    std::vector<int16_t> avl = std::vector<int16_t>(RingLength);
};

// Lead II carries each beat times scaleII, lead I times scaleI; aVL = I - II / 2 (truncated), as
// the device derives it.
inline Leads makeLeads(const std::vector<int> &rs, double scaleI = 0.5, double scaleII = 1,
                       const std::vector<Shape> &shapes = {})
{
    std::vector<double> one(RingLength), two(RingLength);
    for (std::size_t b = 0; b < rs.size(); ++b) {
        const Shape s = b < shapes.size() ? shapes[b] : Shape();
        for (int t = -480; t < 800; ++t) {
            const int i = rs[b] + t;
            if (i < 0 || i >= RingLength)
                continue;
            const double v = shapeAt(s, t);
            one[std::size_t(i)] += scaleI * v;
            two[std::size_t(i)] += scaleII * v;
        }
    }
    Leads l;
    for (int i = 0; i < RingLength; ++i) {
        l.one[std::size_t(i)] = int16_t(std::lround(one[std::size_t(i)]));
        l.two[std::size_t(i)] = int16_t(std::lround(two[std::size_t(i)]));
        l.avl[std::size_t(i)] = int16_t(l.one[std::size_t(i)] - l.two[std::size_t(i)] / 2);
    }
    return l;
}

inline std::vector<int> regularBeats(int first, int rr, int last = RingLength - 720)
{
    std::vector<int> rs;
    for (int r = first; r <= last; r += rr)
        rs.push_back(r);
    return rs;
}

} // namespace synthetic
