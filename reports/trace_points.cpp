/*
 * Turns ECG samples into page or pixel coordinates in two stages. A rule is first chosen from the
 * kind of trace, the sensitivity and the speed; tracePoints then applies it to a ring of samples,
 * measuring the range to centre the trace before it places the points. Recording rows bypass the
 * rules and the centring, and read a linear buffer that a marker can cut short. No state is kept
 * between calls.
 */
#include "reports/trace_points.h"

#include <algorithm>
#include <cstdlib>

namespace reports {

namespace {

int fullDivisor(uint8_t sensitivity)
{
    // A larger divisor draws a smaller trace: 256 counts give 500, 1000 or 2000 page units for
    // sensitivity 0, 1 and 2.
    return sensitivity == 0 ? 4 : (sensitivity == 2 ? 1 : 2);
}

int clampFor(int spanLimit, uint8_t sensitivity)
{
    // 2000 / 6000 / 14000 at full gain, half that at half gain.
    const int full = sensitivity == 0 ? 2000 : (sensitivity == 2 ? 14000 : 6000);
    // The limit of 4000 serves as the sign of full gain, so this must run on page units, before
    // imageTraceRule divides the limits by 10.
    return spanLimit == 4000 ? full : full / 2;
}

int insideFrame(int y, int topY, int bottomY)
{
    if (y <= topY)
        y = topY + 1;
    if (y >= bottomY)
        y = bottomY - 1;
    return y;
}

} // namespace

TraceRule traceRule(TraceKind kind, uint8_t sensitivity, int speed50)
{
    const int s = speed50 != 0 ? 2 : 1;
    struct Row
    {
        int window; // at 25 mm/s
        bool half;
        int piece; // at 25 mm/s
        bool card;
    };
    Row row {};
    switch (kind) {
    case TraceKind::LongStrip:
        row = {8640, false, 1080, false};
        break;
    case TraceKind::ShortStrip:
        row = {3024, false, 756, false};
        break;
    case TraceKind::RhythmStrip:
        row = {9168, true, 1146, false};
        break;
    case TraceKind::LeadStrip:
        row = {9016, false, 1127, false};
        break;
    case TraceKind::CardShortStrip:
        row = {800, true, 800, true};
        break;
    case TraceKind::CardLongStrip:
        row = {4224, true, 1056, true};
        break;
    }
    const int speed = row.card ? 1 : s;
    TraceRule rule;
    // Speed halves the window and doubles the step, so the trace keeps its width: 8640 samples at
    // 25 mm/s and 4320 at 50 mm/s both span 18000 units. The piece length stays the same, which
    // gives half as many pieces.
    rule.window = row.window / speed;
    rule.divisor = fullDivisor(sensitivity) * (row.half ? 2 : 1);
    rule.step = speed * 2500.0 / 1200.0;
    rule.spanLimit = row.half ? 2000 : 4000;
    rule.clamp = clampFor(rule.spanLimit, sensitivity);
    rule.piece = row.piece;
    rule.penWidth = row.card ? 15 : 10;
    return rule;
}

TraceRule imageTraceRule(TraceKind kind, uint8_t sensitivity, int speed50)
{
    TraceRule rule = traceRule(kind, sensitivity, speed50);
    const int s = speed50 != 0 ? 2 : 1;
    rule.perCount = 0.78125;
    rule.step = s * (250.0 / 1200.0);
    rule.spanLimit /= 10;
    rule.clamp /= 10;
    rule.penWidth = 1;
    return rule;
}

int traceExcursion(int counts, int divisor, double perCount)
{
    return int(counts * perCount / divisor);
}

TracePath tracePoints(std::span<const int16_t> channel, int first, const TraceRule &rule, int x0,
                      int centreY, int topY, int bottomY)
{
    TracePath path;
    path.piece = std::max(1, rule.piece);
    const int n = int(channel.size());
    if (n == 0)
        return path;
    // Every slot is read modulo the ring, the first too (a first outside the ring would read
    // outside it).
    const int base = ((first % n) + n) % n;
    const auto sample = [&](int k) { return int(channel[std::size_t((base + k) % n)]); };
    const auto v = [&](int k) { return traceExcursion(sample(k), rule.divisor, rule.perCount); };

    int low = v(0), high = low;
    for (int k = 1; k <= rule.window; ++k) {
        // The jump is measured in raw counts, so gain does not affect it. A jump at k = 10 moves
        // on to 39, leaving out 10 to 38. Near the end k can pass the window, but sample() still
        // wraps it into the ring.
        if (std::abs(sample(k) - sample(k - 1)) > 40)
            k += 29; // a spike: the sample and the 28 after it stay out of the range
        const int value = v(k);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    int centre = centreY;
    // Points are drawn at centre - v, so adding the middle of the range brings it onto centreY.
    // With a range of -100 to 500 the centre moves down by 200, and an excursion of 200 lands on
    // centreY.
    if (high - low <= rule.spanLimit)
        centre += std::clamp((high + low) / 2, -rule.clamp, rule.clamp);

    path.start = QPoint(x0, insideFrame(centre - v(0), topY, bottomY));
    path.points.reserve(std::size_t(std::max(0, rule.window)));
    double x = x0;
    for (int k = 1; k <= rule.window; ++k) {
        // The fraction must be carried along: a step of 2.0833 cut to 2 would leave a row of 8640
        // samples 720 units short.
        x += rule.step;
        path.points.emplace_back(int(x), insideFrame(centre - v(k), topY, bottomY));
    }
    return path;
}

TracePath recordingRowPoints(std::span<const int16_t> row, int zoom, uint8_t sensitivity, int x0,
                             int centreY, int topY, int bottomY)
{
    TracePath path;
    path.piece = 1127;
    zoom = std::max(1, zoom);
    if (row.empty())
        return path;
    // Zoom shrinks height and width alike: at zoom 4 and sensitivity 1 the divisor is 8, and 256
    // counts rise 250 units.
    const int divisor = zoom * fullDivisor(sensitivity);
    const double step = 2500.0 / (zoom * 1200.0);
    path.start = QPoint(x0, insideFrame(centreY - traceExcursion(row[0], divisor), topY, bottomY));
    const int last = std::min(recordingRowSamples(zoom), int(row.size()) - 1);
    path.points.reserve(std::size_t(std::max(0, last)));
    double x = x0;
    for (int k = 1; k <= last; ++k) {
        const int16_t s = row[std::size_t(k)];
        // Either half ends the row, and the test comes before x advances, so the marker itself
        // adds no point.
        if (s == RecordingMarkerLow || s == RecordingMarkerHigh) {
            path.markerMet = true;
            break;
        }
        x += step;
        path.points.emplace_back(int(x),
                                 insideFrame(centreY - traceExcursion(s, divisor), topY, bottomY));
    }
    return path;
}

} // namespace reports
