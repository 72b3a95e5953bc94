/*
 * Draws a channel of the sample ring as pen strokes: the rule for the trace kind gives the points
 * and the pen width, and the path becomes one move followed by polyline pieces.
 */
#include "reports/render/page_traces.h"

#include <algorithm>

namespace reports::render {

void drawTracePath(PageCanvas &canvas, const TracePath &path, ColourValue colour, int penWidth)
{
    canvas.setPen(colour, penWidth);
    if (path.points.empty())
        return;
    canvas.moveTo(path.start.x(), path.start.y());
    // A piece size of 0 would keep the loop from advancing. 250 points in pieces of 100 go out as
    // 100, 100 and 50.
    const std::size_t piece = std::size_t(std::max(1, path.piece));
    for (std::size_t at = 0; at < path.points.size(); at += piece) {
        const std::size_t count = std::min(piece, path.points.size() - at);
        canvas.polylineTo(std::span<const QPoint>(path.points.data() + at, count));
    }
}

void drawRingTrace(PageCanvas &canvas, TraceKind kind, std::span<const int16_t> channel, int first,
                   int x, int centreY, int topY, int bottomY, ColourValue colour,
                   uint8_t sensitivity, int speed50)
{
    const TraceRule rule = traceRule(kind, sensitivity, speed50);
    drawTracePath(canvas, tracePoints(channel, first, rule, x, centreY, topY, bottomY), colour,
                  rule.penWidth);
}

} // namespace reports::render
