#include "reports/render/page_traces.h"

#include <algorithm>

namespace reports::render {

void drawTracePath(PageCanvas &canvas, const TracePath &path, ColourValue colour, int penWidth)
{
    canvas.setPen(colour, penWidth);
    if (path.points.empty())
        return;
    canvas.moveTo(path.start.x(), path.start.y());
    const std::size_t piece = std::size_t(std::max(1, path.piece));
    for (std::size_t at = 0; at < path.points.size(); at += piece) {
        const std::size_t count = std::min(piece, path.points.size() - at);
        canvas.polylineTo(std::span<const QPoint>(path.points.data() + at, count));
    }
}

} // namespace reports::render
