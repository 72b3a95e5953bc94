#pragma once

#include <QPoint>

#include <cstdint>
#include <span>
#include <vector>

// The points of an ECG trace on a printed page, in page units (0.01 mm, y downward), as pure
// functions of the samples: one rule per kind of trace (window, gain, step, centring limits,
// polyline pieces, pen) and one point function for all the ring's traces; a recording row has
// its own variant over a row buffer. 256 counts are 1 mV; a sample of c counts lies
// trunc(c x 7.8125 / divisor) above the trace's centre line.

namespace reports {

enum class TraceKind {
    LongStrip, // 12 x 1 page, one row per lead
    ShortStrip, // 3 x 4 page, one lead box
    RhythmStrip, // 3 x 4 page, the rhythm strip (half gain)
    LeadStrip, // the strip sheet
    CardShortStrip, // patient card, the small boxes (half gain)
    CardLongStrip, // patient card, the lead II strip (half gain)
};

/// What a kind of trace takes from the samples and gives the page.
struct TraceRule
{
    int window = 0; // samples drawn after the first
    int divisor = 1; // gain divisor
    double step = 0; // page units per sample
    int spanLimit = 0; // a window whose excursion spans more is not centred
    int clamp = 0; // the centring moves the trace at most this far
    int piece = 1; // points per polyline piece
    int penWidth = 10; // page units
    double perCount = 7.8125; // excursion of one count at divisor 1 (0.01 mm a count / 256 mV)
};

/// The rule of kind at sensitivity (0 "N/2", 1 " N ", 2 "2N "; other values as 1) and capture
/// speed (speed50 1 = 50 mm/s; the card traces are always at 25 mm/s).
TraceRule traceRule(TraceKind kind, uint8_t sensitivity, int speed50);

/// The same trace on a page image of one pixel for 0.1 mm (the long, short and rhythm strips):
/// the windows, divisors and pieces of traceRule, with 0.78125 pixels a count, 250 / 1200
/// pixels a sample at 25 mm/s, span limits of 400 and 200 and clamps of 200 / 600 / 1400 and
/// 100 / 300 / 700 (full and half gain); the pen is one pixel.
TraceRule imageTraceRule(TraceKind kind, uint8_t sensitivity, int speed50);

/// A trace ready to draw: move to start, then the points in pieces of piece points.
struct TracePath
{
    QPoint start;
    std::vector<QPoint> points;
    int piece = 1;
    bool markerMet = false; // a recording row stopped at a block end marker
};

/// The vertical excursion of a sample, truncated toward zero (perCount units a count at divisor
/// 1).
int traceExcursion(int counts, int divisor, double perCount = 7.8125);

/// The trace of one lead from channel (a ring of samples, read modulo its length) starting at
/// slot first, with the first point at x0, in the frame topY..bottomY around centreY
/// (excursions by rule.divisor and rule.perCount):
///  - the range of the window (a jump of more than 40 counts skips that sample and the 28
///    after it) centres the trace when it spans at most rule.spanLimit: the middle, clamped to
///    +-rule.clamp, moves the centre line;
///  - points on or beyond the frame lie one unit inside it;
///  - x advances by rule.step per sample, accumulated and truncated for each point.
TracePath tracePoints(std::span<const int16_t> channel, int first, const TraceRule &rule, int x0,
                      int centreY, int topY, int bottomY);

/// Samples of a full recording row at zoom (1, 2 or 4): zoom x 9016 after the first.
inline int recordingRowSamples(int zoom)
{
    return zoom * 9016;
}
/// Size of the row buffer a recording page reads each row into: zoom x 9920.
inline int recordingRowBufferSize(int zoom)
{
    return zoom * 9920;
}

/// The block end marker's two halves in a recording file.
inline constexpr int16_t RecordingMarkerLow = -32000;
inline constexpr int16_t RecordingMarkerHigh = 32000;

/// A recording row from row (its buffer, sample 0 first) at zoom and sensitivity: the first
/// point at x0 from sample 0, then samples 1 to zoom x 9016 (as far as row reaches) until one
/// is a marker half, which ends the row before it and sets markerMet. Divisor zoom x {4, 2, 1},
/// step 2500 / (zoom x 1200), no centring, points clamped into the frame; pieces of 1127.
TracePath recordingRowPoints(std::span<const int16_t> row, int zoom, uint8_t sensitivity, int x0,
                             int centreY, int topY, int bottomY);

} // namespace reports
