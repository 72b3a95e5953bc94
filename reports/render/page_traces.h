#pragma once

#include "reports/render/page_canvas.h"
#include "reports/trace_points.h"

// A trace on the page: the pen (solid, copy mode, width and colour), a move to its first point,
// then its points as connected polyline pieces of its piece size, each continuing from the last
// point of the one before. A path without points draws nothing.
namespace reports::render {

void drawTracePath(PageCanvas &canvas, const TracePath &path, ColourValue colour, int penWidth);

/// A trace of kind from a ring channel (RingLength samples) starting at slot first: its rule at
/// sensitivity and speed50, its points (tracePoints) and its pen width, in colour.
void drawRingTrace(PageCanvas &canvas, TraceKind kind, std::span<const int16_t> channel, int first,
                   int x, int centreY, int topY, int bottomY, ColourValue colour,
                   uint8_t sensitivity, int speed50);

} // namespace reports::render
