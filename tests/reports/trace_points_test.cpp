// The point function of the page traces and its recording-row variant: centring and its clamp,
// the span limit, spikes kept out of the range, points kept inside the frame, windows that wrap
// around the ring, the pieces at both speeds, the block end marker and the zoomed row.
#include "reports/trace_points.h"

#include "reports/render/page_traces.h"

#include <vector>

#include <gtest/gtest.h>

using reports::TraceKind;

namespace {

constexpr int Ring = 13440;
constexpr int Centre = 10000, Top = 8000, Bottom = 12000;

std::vector<int16_t> flat(int counts, int n = Ring)
{
    return std::vector<int16_t>(std::size_t(n), int16_t(counts));
}

reports::TracePath longStrip(const std::vector<int16_t> &ring, int first = 0, uint8_t sens = 1,
                             int speed50 = 0)
{
    return reports::tracePoints(ring, first,
                                reports::traceRule(TraceKind::LongStrip, sens, speed50), 1200,
                                Centre, 0, 20000);
}

TEST(TracePoints, FlatLeadsAreCentredUpToTheClamp)
{
    struct Case
    {
        int counts;
        int above; // distance above the centre line
    };
    // 1000 counts at " N ": v = 3906 and a middle of 3906, on the line; 2000 counts: v = 7812,
    // the middle clamped to 6000: 18.12 mm above it. Negative counts mirror it.
    for (const Case c : {Case {1000, 0}, Case {2000, 1812}, Case {-2000, -1812}, Case {0, 0}}) {
        const reports::TracePath path = longStrip(flat(c.counts));
        EXPECT_EQ(path.start.y(), Centre - c.above) << c.counts;
        ASSERT_EQ(path.points.size(), 8640U);
        for (const QPoint &p : path.points)
            ASSERT_EQ(p.y(), Centre - c.above) << c.counts;
    }
}

TEST(TracePoints, AWideWindowIsNotCentred)
{
    // A slope of one count a sample from 0 to 2000 and down again spans 7812 > 4000.
    std::vector<int16_t> ring(Ring);
    for (int i = 0; i < Ring; ++i)
        ring[std::size_t(i)] = int16_t(i < 4000 ? i / 2 : 0);
    const reports::TracePath path = longStrip(ring);
    EXPECT_EQ(path.start.y(), Centre); // zero counts stay on the centre line
    EXPECT_EQ(path.points[2999].y(), Centre - reports::traceExcursion(1500, 2));
}

TEST(TracePoints, ShortSpikesStayOutOfTheRange)
{
    // A baseline of 1000 counts is centred unless a spike of 3000 enters the range.
    for (const int spikeLength : {1, 29, 30}) {
        std::vector<int16_t> ring = flat(1000);
        for (int k = 100; k < 100 + spikeLength; ++k)
            ring[std::size_t(k)] = 3000;
        const reports::TracePath path = longStrip(ring);
        const int baseline = spikeLength <= 29 ? Centre : Centre - 3906;
        EXPECT_EQ(path.start.y(), baseline) << spikeLength;
    }
}

TEST(TracePoints, SamplesOutsideTheFrameRunAlongItsEdges)
{
    std::vector<int16_t> ring = flat(0);
    ring[10] = 32000;
    ring[20] = -32000;
    const auto rule = reports::traceRule(TraceKind::ShortStrip, 1, 0);
    const reports::TracePath path = reports::tracePoints(ring, 0, rule, 1200, Centre, Top, Bottom);
    EXPECT_EQ(path.points[9].y(), Top + 1);
    EXPECT_EQ(path.points[19].y(), Bottom - 1);
    EXPECT_EQ(path.points[0].y(), Centre);
}

TEST(TracePoints, AWindowNearTheRingsEndWraps)
{
    std::vector<int16_t> ring = flat(0);
    ring[0] = 100;
    const reports::TracePath path = longStrip(ring, 13000);
    ASSERT_EQ(path.points.size(), 8640U);
    EXPECT_EQ(path.points[439].y(), Centre - reports::traceExcursion(100, 2)); // slot 0
    EXPECT_EQ(path.points[438].y(), Centre);
    // A first slot outside the ring is read modulo the ring as well.
    EXPECT_EQ(longStrip(ring, 13000 + Ring).points[439].y(), path.points[439].y());
}

TEST(TracePoints, RulesOfTheSevenTraces)
{
    struct Case
    {
        TraceKind kind;
        uint8_t sens;
        int speed50;
        int window, divisor, spanLimit, clamp, piece, pen;
    };
    const Case cases[] = {
        {TraceKind::LongStrip, 1, 0, 8640, 2, 4000, 6000, 1080, 10},
        {TraceKind::LongStrip, 0, 1, 4320, 4, 4000, 2000, 1080, 10},
        {TraceKind::ShortStrip, 2, 0, 3024, 1, 4000, 14000, 756, 10},
        {TraceKind::ShortStrip, 2, 1, 1512, 1, 4000, 14000, 756, 10},
        {TraceKind::RhythmStrip, 1, 0, 9168, 4, 2000, 3000, 1146, 10},
        {TraceKind::RhythmStrip, 0, 1, 4584, 8, 2000, 1000, 1146, 10},
        {TraceKind::LeadStrip, 1, 1, 4508, 2, 4000, 6000, 1127, 10},
        {TraceKind::CardShortStrip, 2, 1, 800, 2, 2000, 7000, 800, 15},
        {TraceKind::CardLongStrip, 1, 1, 4224, 4, 2000, 3000, 1056, 15},
    };
    for (const Case &c : cases) {
        const reports::TraceRule r = reports::traceRule(c.kind, c.sens, c.speed50);
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(r.window, c.window);
        EXPECT_EQ(r.divisor, c.divisor);
        EXPECT_EQ(r.spanLimit, c.spanLimit);
        EXPECT_EQ(r.clamp, c.clamp);
        EXPECT_EQ(r.piece, c.piece);
        EXPECT_EQ(r.penWidth, c.pen);
    }
    // 25 mm/s: 1200 samples are 25 mm (the card keeps 25 mm/s at 50).
    EXPECT_DOUBLE_EQ(reports::traceRule(TraceKind::LongStrip, 1, 0).step * 1200, 2500);
    EXPECT_DOUBLE_EQ(reports::traceRule(TraceKind::LongStrip, 1, 1).step * 1200, 5000);
    EXPECT_DOUBLE_EQ(reports::traceRule(TraceKind::CardLongStrip, 1, 1).step * 1200, 2500);
}

TEST(TracePoints, PiecesJoinAtBothSpeeds)
{
    for (const int speed50 : {0, 1}) {
        reports::render::RecordingCanvas canvas;
        const reports::TracePath path = longStrip(flat(0), 0, 1, speed50);
        reports::render::drawTracePath(canvas, path, 0x0000FF, 10);
        const auto pieces = canvas.callsOf(reports::render::CanvasCall::Kind::PolylineTo);
        ASSERT_EQ(pieces.size(), speed50 ? 4U : 8U);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i]->points.size(), 1080U);
            EXPECT_EQ(pieces[i]->state.penWidth, 10);
            EXPECT_EQ(pieces[i]->state.penColour, 0x0000FFU);
            // Each piece starts where the one before ended.
            const QPoint from = i == 0 ? path.start : pieces[i - 1]->points.back();
            EXPECT_EQ(pieces[i]->state.position, from);
        }
        const int end = pieces.back()->points.back().x() - 1200;
        EXPECT_NEAR(end, 18000, 1);
    }
}

TEST(RecordingRow, StopsAtTheBlockEndMarker)
{
    struct Case
    {
        int markerAt;
        int16_t marker;
        std::size_t points;
        bool met;
    };
    const Case cases[] = {
        {500, -32000, 499, true}, {700, 32000, 699, true},
        {1, -32000, 0, true},     {0, -32000, 9016, false}, // sample 0 is never tested
        {-1, 0, 9016, false},
    };
    for (const Case &c : cases) {
        std::vector<int16_t> row(std::size_t(reports::recordingRowBufferSize(1)));
        if (c.markerAt >= 0)
            row[std::size_t(c.markerAt)] = c.marker;
        const reports::TracePath path
            = reports::recordingRowPoints(row, 1, 1, 1500, Centre, Top, Bottom);
        EXPECT_EQ(path.points.size(), c.points) << c.markerAt;
        EXPECT_EQ(path.markerMet, c.met) << c.markerAt;
        reports::render::RecordingCanvas canvas;
        reports::render::drawTracePath(canvas, path, 0, 10);
        EXPECT_EQ(canvas.callsOf(reports::render::CanvasCall::Kind::PolylineTo).empty(),
                  c.points == 0);
    }
}

TEST(RecordingRow, ZoomKeepsTheStripWidth)
{
    std::vector<int16_t> row(std::size_t(reports::recordingRowBufferSize(4)), 1000);
    const reports::TracePath path
        = reports::recordingRowPoints(row, 4, 1, 1500, Centre, Top, Bottom);
    ASSERT_EQ(path.points.size(), 4U * 9016);
    EXPECT_EQ(path.start.y(), Centre - reports::traceExcursion(1000, 8)); // no centring
    reports::render::RecordingCanvas canvas;
    reports::render::drawTracePath(canvas, path, 0, 10);
    const auto pieces = canvas.callsOf(reports::render::CanvasCall::Kind::PolylineTo);
    ASSERT_EQ(pieces.size(), 32U);
    for (const auto *p : pieces)
        EXPECT_EQ(p->points.size(), 1127U);
    EXPECT_NEAR(path.points.back().x() - 1500, 18780, 4);
    // A short buffer ends the row at its end.
    const std::vector<int16_t> shortRow(100, 0);
    EXPECT_EQ(reports::recordingRowPoints(shortRow, 4, 1, 0, Centre, Top, Bottom).points.size(),
              99U);
}

} // namespace
