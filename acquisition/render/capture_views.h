#pragma once

#include "acquisition/render/pixel_canvas.h"
#include "shell/screen_colours.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The still views of the monitoring window's drawing surface: the 11.2-second capture held in
// SampleRing in twelve cells (window type 0) or in the rows of the visible leads (type 1) at 25
// or 50 mm/s with up to six measurement cursors, and the page of a recording under review
// (type 2) with the box that selects the 7.2 s a capture takes. Traces follow the column rule
// of the live sweep. Overlays (cursors, the selection box, the guide line) are exclusive-or
// pixels on the image, so drawing one twice gives back the image byte for byte. The panels
// that show texts over the picture are the window's: these routines say what they show.
// User-interface thread only.

inline constexpr ColourValue SelectionBoxColour = 2130175;
inline constexpr ColourValue CursorColours[3] = {0xC0C0C0, 0x008080, 41215}; // silver, olive
inline constexpr ColourValue GuideLineColour = 0xFFFFFF;
inline constexpr int ReviewRowSamples = 9920; // samples of one row at Zoom 1 (8.27 s)
inline constexpr int ReviewRowBytes = 2 * ReviewRowSamples; // 19840
inline constexpr int SelectionSamples = 8640; // the 7.2 s a capture from a recording takes

/// Extremes of count samples of a buffer from first, without wrapping (count below 2: the
/// first sample alone).
void RunMinMax(std::span<const int16_t> buffer, int count, int first, int16_t *max, int16_t *min);

/// Sets SamplesPerPixel and VerticalDivisor from ScreenClass and GainFactor from Sensitivity.
void PrepareStillView();

/// The capture in twelve cells from ring slot first: every cell cleared, baselines from the
/// first 3200 samples of the view, the grid under the traces when ConfigRecord.ScreenGrid is set,
/// every lead (hidden leads too) at SamplesPerPixel samples a column (half at 50 mm/s).
void DrawCaptureSeparate(QImage &surface, bool speed50, int first);

/// What an interval panel (pnMedms1..3) shows after the second cursor of its pair is drawn.
struct CursorIntervalLabel
{
    int pair; // 0, 1, 2 for the cursors 1-2, 3-4, 5-6
    int cursorX; // x of the cursor's line; the panel stands left of it when it fits, else right
    QString text; // "t=%5d"
};

/// The capture in the rows of the visible leads from ring slot first (x 0 .. CellWidth and
/// y 0 .. CellHeight + 50 cleared; the lead labels right of the rows stay), then every placed
/// cursor on screen (1 to 6 in order). Sets CaptureTraceLeft. Returns the interval panels to show
/// (the caller hides all three first).
std::vector<CursorIntervalLabel> DrawCaptureSimultaneous(QImage &surface, bool speed50, int first);

/// Draws cursor k (1..6) of CursorPositions when it is on the rows view: its exclusive-or line
/// over the picture's height; for an even k the line only when it stands apart from its
/// partner, and the interval of the pair into CursorIntervalMs with its label.
std::optional<CursorIntervalLabel> DrawMeasureCursor(QImage &surface, int k);

/// Removes the last cursor placed (CursorCount = k, nothing when 0): its line erased when on
/// screen (for an even k only when it stands apart from its partner), position k :=
/// CursorUndone, CursorCount k - 1, CursorsEnabled again after the sixth. Returns the pair whose
/// panel is to be hidden (for an even k), else -1.
int UndoLastCursor(QImage &surface);

/// The guide line of the mouse at x (exclusive-or, white, the picture's height).
void DrawGuideLine(QImage &surface, int x);

/// The review page state the drawing reads (the recording's navigation owns it).
struct ReviewView
{
    int zoom; // 1, 2, 4: zoom x 10 rows of zoom x 9920 samples
    int block; // CurrentBlock
    int page; // ReviewPage, 1-based within the block
    int blockPages; // Pages of the block (for the "%d-%d" page label)
    int32_t pageOffset; // ReviewPageOffset (bytes)
    int32_t selectionOffset; // SelectionOffset (bytes)
    int lead; // DisplayedLead
};

/// Where the selection time panel pnTSelec goes and what it shows.
struct SelectionLabel
{
    bool visible = false; // the box lies on the page
    QPoint topLeft; // top h x r + 3, left x0 + 2
    QString text; // "%02d:%02d:%02d"
};

/// Reads count samples of the displayed lead from a byte offset of its sample file (zeros
/// outside the file).
using ReviewReader = std::vector<int16_t> (*)(int channel, int64_t byteOffset, int count);

/// The review page: the surface cleared, the labels "Blc." and "Pag." right of the traces, the
/// displayed lead in zoom x 10 rows read row by row from pageOffset into a buffer of its own, the
/// traces stopping at the first column that holds the block-end marker, the selection box.
SelectionLabel DrawRecordingPage(QImage &surface, const ReviewView &view, ReviewReader read);

/// The selection box of view.selectionOffset (exclusive-or; drawing it again erases it), and
/// the panel it gets. Nothing is drawn when the selection lies outside the page group.
SelectionLabel DrawSelectionBox(QImage &surface, const ReviewView &view);

/// The selection offset of a click at (x, y) on the review page: the box centred on the click
/// (4320 samples before it), not before the page; x at most CellWidth - 1, the row at most the
/// last row.
int32_t SelectionOffsetForClick(const ReviewView &view, int x, int y);

/// The page label of the review: "%3d" at zoom 1, else "%d-%d" of the page and the last page
/// of the screen (page + zoom^2 - 1, at most the block's pages).
QString ReviewPageLabel(const ReviewView &view);

/// Row height of the review page (CellHeight / (zoom x 10)).
int ReviewRowHeight(int zoom);
