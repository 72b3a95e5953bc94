#pragma once

#include "reports/render/page_canvas.h"
#include "reports/trace_points.h"

// A trace on the page: the pen (solid, copy mode, width and colour), a move to its first point,
// then its points as connected polyline pieces of its piece size, each continuing from the last
// point of the one before. A path without points draws nothing.
namespace reports::render {

void drawTracePath(PageCanvas &canvas, const TracePath &path, ColourValue colour, int penWidth);

} // namespace reports::render
