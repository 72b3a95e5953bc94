#pragma once

#include "analysis/measure_view.h"
#include "shell/screen_colours.h"

#include <QImage>
#include <QString>

#include <span>

// Drawing of the measurement window's view on its RGB32 image: the dot grid, the trace of one
// lead, the title and readout texts, and the exclusive-or overlays (calipers, segment marks, the
// ST level's Y line, the drag ghost). An overlay drawn twice gives the image back byte for byte:
// the same routine draws and erases. User-interface thread.

namespace analysis {

inline constexpr ColourValue MeasureBackColour = 0x000000; // clBlack
inline constexpr ColourValue MeasureTraceColour = 0x00FF00; // clLime
inline constexpr ColourValue MeasureGridColour = 0xFFFFFF; // clWhite
inline constexpr ColourValue CaliperColour = 0xFFFFFF; // clWhite
inline constexpr ColourValue StYLineColour = 0xC0C0C0; // clSilver
/// Colours of the segment marks P onset .. T end: silver, aqua, yellow, red, fuchsia.
inline constexpr ColourValue SegmentMarkColours[5]
    = {0xC0C0C0, 0xFFFF00, 0x00FFFF, 0x0000FF, 0xFF00FF};
inline constexpr int SegmentMarkBottomGap = 30; // marks end this many pixels above the bottom

/// The dot grid in white: a dot row every 52 counts and a heavy row every 256 counts, dots every
/// 48 samples and a heavy column every 240 samples, at the view's zooms.
void DrawMeasureGrid(QImage &image, int horizontalZoom, int verticalZoom);

/// The trace of one lead in lime from the view's first sample: every sample a line piece (the
/// line primitive's rule, its end left to the next piece), up to the image's right edge or the
/// ring's end.
void DrawMeasureTrace(QImage &image, std::span<const int16_t, RingLength> lead,
                      const MeasureView &view, int baseline);

/// A text in white bold on black at x, with its bottom 10 pixels above bandTop (the title and
/// the ST readout).
void DrawMeasureText(QImage &image, int x, int bandTop, const QString &text);

/// The two time calipers (ring indices) as white lines over the image's height, each only when
/// inside the image; both on one column draw one line.
void XorTimeCaliperPair(QImage &image, const MeasureView &view, int t1, int t2);
/// The two amplitude calipers (counts) as white rows over the image's width, each only when
/// inside the image; both on one row draw one line.
void XorAmplitudeCaliperPair(QImage &image, const MeasureView &view, int a1, int a2);
/// Segment mark (0..4) at a ring index: a line in its colour from the top to 30 pixels above
/// the bottom, when inside the image.
void XorSegmentMark(QImage &image, const MeasureView &view, int mark, int index);
/// The ST level's Y line in silver over the image's height, when inside the image.
void XorStYLine(QImage &image, const MeasureView &view, int index);
/// The ghost of a drag: a white column or row (nothing outside the image).
void XorGhostColumn(QImage &image, int x);
void XorGhostRow(QImage &image, int y);

} // namespace analysis
