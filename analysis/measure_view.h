#pragma once

#include "store/sample_ring.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The single-lead view of the measurement window as numbers: the rotation of the ring to
// oldest-first, the per-lead baselines, the screen constants of each screen class, the mapping
// between ring indices or counts and image pixels (integer arithmetic, truncating toward zero),
// the scroll-bar limits, the dot rows of the grid and the view's title.

namespace analysis {

/// The measurement window's constants of one screen class.
struct MeasureScreenConstants
{
    int baselineRow; // K: pixels from the top at which the baseline rests
    int rangeLimit; // M: a lead spanning more than VerticalZoom x M / Gain counts gets baseline 0
    int16_t zoom; // samples per pixel at activation
    int top, height, width; // window place after the resize timer
};

/// The constants of screenClass; a class outside 0..5 reads those of class 0.
const MeasureScreenConstants &measureScreenConstants(int32_t screenClass);
/// True when screenClass (0..5) names a window place for the resize timer.
bool hasMeasureWindowPlace(int32_t screenClass);
/// The window's outer place (its frame included) after the resize timer on area (the part of
/// the screen windows may use, in screen coordinates): the top, height and width of
/// screenClass from the area's top left, cut to the area and moved up as far as it takes to
/// end inside it.
QRect measureWindowBand(const QRect &area, int32_t screenClass);

/// Rotates every channel of the ring (the twelve leads and the status channel) left by
/// writeIndex, so that slot 0 holds the oldest sample and 13439 the newest. Nothing for 0;
/// an index outside 1..13439 changes nothing either.
void rotateRingLeft(int16_t (&ring)[ChannelCount][RingLength], int writeIndex);

/// Rotates SampleRing to oldest-first by WriteIndex and sets WriteIndex 0 (a second call
/// changes nothing). Not while the acquisition thread fills the ring.
void rotateSampleRingToOldestFirst();

/// The baseline of one lead: the middle of its extremes, ignoring the 29 samples after every
/// jump of more than 40 counts between neighbours; 0 when the extremes span more than
/// verticalZoom x rangeLimit / gain counts.
int16_t leadBaseline(std::span<const int16_t, RingLength> lead, int verticalZoom, int gain,
                     int rangeLimit);

/// The view's scale and position (members of the measurement window) with the image size.
struct MeasureView
{
    int16_t ViewStart = 0; // ring index at the left edge
    int16_t VerticalScroll = 0; // counts
    int16_t VerticalCentre = 2048;
    int16_t VerticalZoom = 8; // counts per pixel row at gain 1: 1, 2, 4, 8
    int16_t Gain = 0; // 1, 2, 4; 0 until the first activation
    int16_t HorizontalZoom = 8; // samples per pixel column: 8, 4, 2, 1
    int width = 0; // image pixels
    int height = 0;

    int xOfIndex(int index) const { return (index - ViewStart) / HorizontalZoom; }
    int indexOfX(int x) const { return x * HorizontalZoom + ViewStart; }
    int yOfSample(int value, int baseline) const
    {
        return (VerticalCentre - (value - baseline) - VerticalScroll) * Gain / VerticalZoom;
    }
    int amplitudeToY(int amplitude) const
    {
        return (VerticalCentre - amplitude - VerticalScroll) * Gain / VerticalZoom;
    }
    /// A ring index whose column lies inside the image (a placed position 0..13439 at or right
    /// of ViewStart).
    bool indexInside(int index) const
    {
        return index >= ViewStart && index < RingLength && xOfIndex(index) < width;
    }
    /// A placed amplitude whose row lies inside the image.
    bool amplitudeInside(int amplitude) const;
    /// The amplitude of image row y, kept within -2048..2047.
    int16_t amplitudeOfY(int y) const;
    /// Rows an amplitude caliper may be dragged to: the rows of -2048..2048 counts.
    bool rowInAmplitudeBand(int y) const;
};

/// Samples per pixel at activation: 4 above screen class 2, else 8.
int16_t activationZoom(int32_t screenClass);
/// Gain of a sensitivity 0, 1, 2: 1, 2, 4; nullopt for another value (nothing changes).
std::optional<int16_t> gainForSensitivity(uint8_t sensitivity);
/// The vertical scroll that rests the baseline baselineRow pixels below the top: 2048 -
/// verticalZoom x baselineRow / gain, at least 0.
int16_t scrollForBaselineRow(int verticalZoom, int gain, int baselineRow);
/// The view start whose right edge falls on ring index 9920: 9920 - width x zoom, at least 0.
int16_t activationViewStart(int width, int horizontalZoom);

/// The horizontal scroll bar's maximum: 13440 - width x zoom, at least 0.
int horizontalScrollMax(int width, int horizontalZoom);

/// The vertical scroll bar: shown with its maximum when fewer than 4096 counts fit the height.
struct VerticalScrollFit
{
    bool shown;
    int maximum;
};
VerticalScrollFit verticalScrollFit(int height, int verticalZoom, int gain);

/// The scroll-bar update: ViewStart lowered to the horizontal maximum, VerticalScroll lowered
/// to the vertical maximum (0 when the bar is hidden). Returns the two limits.
struct ScrollLimits
{
    int horizontalMaximum;
    VerticalScrollFit vertical;
};
ScrollLimits applyScrollLimits(MeasureView &view);

/// Small and large steps of the horizontal bar.
struct ScrollSteps
{
    int small, large;
};
/// At activation: 200 and 800 up to screen class 2, 400 and 1600 above.
ScrollSteps activationScrollSteps(int32_t screenClass);
/// After choosing the zoom z: 50 z and 200 z.
ScrollSteps zoomScrollSteps(int z);

/// Rows of the grid's dots inside a 1 mV band (from its top) at verticalZoom: every 52 /
/// verticalZoom pixels below 256 / verticalZoom; at 8 the steps alternate 6 and 7 (6, 12, 19,
/// 25).
std::vector<int> measureGridRows(int verticalZoom);

/// The view's title: lead label, gain text and magnification, then the filter words (texts
/// 154 to 156) or blanks of their width.
QString measureTitle(const QByteArray &leadLabel, const QByteArray &gainText, int horizontalZoom,
                     bool mainsFilter, bool muscleFilter, bool highPassFilter);

} // namespace analysis
