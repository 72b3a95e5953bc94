/*
 * Holds the arithmetic of the single-lead view: where the window goes, how samples and counts map
 * to pixels, and how far the view can scroll. The ring is first turned to oldest-first, since the
 * view's indices count from the oldest sample. Baselines, scroll positions and scroll limits are
 * then derived from zoom, gain and image size. Apart from turning the ring and limiting a view's
 * scroll, the functions only compute and return values.
 */
#include "analysis/measure_view.h"

#include "analysis/measure_state.h"
#include "platform/bytes/cp1252.h"
#include "shell/text_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace analysis {

namespace {

// One row per screen class 0 to 5, in the order baselineRow, rangeLimit, zoom, top, height, width.
constexpr MeasureScreenConstants ScreenConstants[6] = {
    {99, 290, 8, 290, 308, 1024},  {130, 360, 8, 358, 360, 1280}, {130, 360, 8, 380, 386, 1024},
    {210, 450, 4, 472, 550, 1280}, {210, 450, 4, 448, 450, 1440}, {260, 600, 4, 575, 620, 1600},
};

constexpr int JumpCounts = 40; // a step between neighbours above this is a spike's edge
constexpr int JumpSkip = 29; // samples after such a step that do not count

} // namespace

const MeasureScreenConstants &measureScreenConstants(int32_t screenClass)
{
    return ScreenConstants[hasMeasureWindowPlace(screenClass) ? screenClass : 0];
}

bool hasMeasureWindowPlace(int32_t screenClass)
{
    return screenClass >= 0 && screenClass <= 5;
}

QRect measureWindowBand(const QRect &area, int32_t screenClass)
{
    const MeasureScreenConstants &k = measureScreenConstants(screenClass);
    const int width = std::min(k.width, area.width());
    const int height = std::min(k.height, area.height());
    // Height is cut first, so this difference cannot be negative. Class 0 on an area 560 high
    // wants top 290 and height 308; it moves up to 252 and ends exactly at the lower edge.
    const int top = std::min(k.top, area.height() - height);
    return QRect(area.left(), area.top() + top, width, height);
}

void rotateRingLeft(int16_t (&ring)[ChannelCount][RingLength], int writeIndex)
{
    if (writeIndex <= 0 || writeIndex >= RingLength)
        return;
    // The status channel turns with the leads: the stretch file writes all thirteen from
    // WriteIndex, which is 0 afterwards.
    for (auto &channel : ring)
        std::rotate(channel, channel + writeIndex, channel + RingLength);
}

void rotateSampleRingToOldestFirst()
{
    const int w = WriteIndex.load();
    if (w == 0)
        return;
    // The samples turn before the index is cleared: the rotation needs the old index, and 0 is
    // what marks the ring as already in order.
    rotateRingLeft(SampleRing, w);
    WriteIndex = 0;
}

int16_t leadBaseline(std::span<const int16_t, RingLength> lead, int verticalZoom, int gain,
                     int rangeLimit)
{
    int lo = lead[0];
    int hi = lead[0];
    for (int j = 1; j < RingLength; ++j) {
        // Spike edges would stretch the extremes. A jump at j drops samples j to j + 28; the scan
        // resumes with j + 29, which is counted without being compared to its predecessor.
        if (std::abs(lead[std::size_t(j)] - lead[std::size_t(j - 1)]) > JumpCounts) {
            j += JumpSkip;
            if (j >= RingLength)
                break;
        }
        lo = std::min(lo, int(lead[std::size_t(j)]));
        hi = std::max(hi, int(lead[std::size_t(j)]));
    }
    // The limit shrinks as the gain grows: at zoom 8 and rangeLimit 290 it is 2320 counts at gain
    // 1 and 1160 at gain 2. Testing gain first also avoids a division by zero before the first
    // activation.
    if (gain <= 0 || hi - lo > verticalZoom * rangeLimit / gain)
        return 0;
    return int16_t((lo + hi) / 2);
}

bool MeasureView::amplitudeInside(int amplitude) const
{
    if (amplitude < int(AmplitudeMin) || amplitude > int(AmplitudeMax))
        return false;
    // Needed besides the row test below: division truncates toward zero, so an amplitude a few
    // counts above the top edge would come out as row 0 and look visible.
    if (VerticalCentre - amplitude < VerticalScroll)
        return false;
    const int y = amplitudeToY(amplitude);
    return y >= 0 && y < height;
}

int16_t MeasureView::amplitudeOfY(int y) const
{
    const int gain = Gain > 0 ? Gain : 1;
    // Inverse of amplitudeToY up to rounding. With centre 2048, no scroll, zoom 8 and gain 2, row
    // 100 gives 2048 - 400 = 1648. A gain of 0 is taken as 1 to keep the division valid.
    const int a = VerticalCentre - VerticalScroll - y * VerticalZoom / gain;
    return int16_t(std::clamp(a, int(AmplitudeMin), int(AmplitudeMax)));
}

bool MeasureView::rowInAmplitudeBand(int y) const
{
    const int zero = amplitudeToY(0);
    // Half the band in pixels: 256 rows at gain 1 and zoom 8, on either side of the zero line.
    const int half = Gain * 2048 / VerticalZoom;
    return y >= zero - half && y <= zero + half;
}

int16_t activationZoom(int32_t screenClass)
{
    return screenClass > 2 ? 4 : 8;
}

std::optional<int16_t> gainForSensitivity(uint8_t sensitivity)
{
    switch (sensitivity) {
    case 0:
        return int16_t(1);
    case 1:
        return int16_t(2);
    case 2:
        return int16_t(4);
    default:
        return std::nullopt;
    }
}

int16_t scrollForBaselineRow(int verticalZoom, int gain, int baselineRow)
{
    if (gain <= 0)
        return 0;
    // Solves amplitudeToY(0) = baselineRow for the scroll. Zoom 8, gain 1 and row 99 give 2048 -
    // 792 = 1256, and (2048 - 1256) / 8 is row 99 again.
    return int16_t(std::max(0, 2048 - verticalZoom * baselineRow / gain));
}

int16_t activationViewStart(int width, int horizontalZoom)
{
    return int16_t(std::max(0, 9920 - width * horizontalZoom));
}

int horizontalScrollMax(int width, int horizontalZoom)
{
    return std::max(0, RingLength - width * horizontalZoom);
}

VerticalScrollFit verticalScrollFit(int height, int verticalZoom, int gain)
{
    // Counts that fit in the image: 300 rows at zoom 8 and gain 1 hold 2400 of 4096, leaving a
    // maximum of 1696. Without a gain everything is taken to fit, which hides the bar.
    const int fits = gain > 0 ? height * verticalZoom / gain : 4096;
    if (fits < 4096)
        return {true, 4096 - fits};
    return {false, 0};
}

ScrollLimits applyScrollLimits(MeasureView &view)
{
    ScrollLimits limits {horizontalScrollMax(view.width, view.HorizontalZoom),
                         verticalScrollFit(view.height, view.VerticalZoom, view.Gain)};
    // Zooming out or enlarging the image lowers the maximum; without this the view would run past
    // the end of the ring. Positions already within the limits stay put.
    if (view.ViewStart > limits.horizontalMaximum)
        view.ViewStart = int16_t(limits.horizontalMaximum);
    if (!limits.vertical.shown)
        view.VerticalScroll = 0;
    else if (view.VerticalScroll > limits.vertical.maximum)
        view.VerticalScroll = int16_t(limits.vertical.maximum);
    return limits;
}

ScrollSteps activationScrollSteps(int32_t screenClass)
{
    return screenClass <= 2 ? ScrollSteps {200, 800} : ScrollSteps {400, 1600};
}

ScrollSteps zoomScrollSteps(int z)
{
    return {50 * z, 200 * z};
}

std::vector<int> measureGridRows(int verticalZoom)
{
    std::vector<int> rows;
    if (verticalZoom <= 0)
        return rows;
    const int band = 256 / verticalZoom;
    const int step = 52 / verticalZoom;
    int next = 6; // the alternating steps of zoom 8 (6.5 pixels)
    // At zoom 8 the band is 32 rows, so the step that would reach 32 ends the loop after 25. At
    // zoom 4 the even step of 13 gives 13, 26, 39 and 52.
    for (int dy = step; dy < band;) {
        rows.push_back(dy);
        if (verticalZoom == 8) {
            dy += next;
            next = next == 6 ? 7 : 6;
        } else {
            dy += step;
        }
    }
    return rows;
}

QString measureTitle(const QByteArray &leadLabel, const QByteArray &gainText, int horizontalZoom,
                     bool mainsFilter, bool muscleFilter, bool highPassFilter)
{
    const char *scale = horizontalZoom == 1 ? "(16:1)"
        : horizontalZoom == 2               ? "(8:1)"
        : horizontalZoom == 4               ? "(4:1)"
                                            : "(2:1)";
    // The title is assembled as Windows-1252 bytes and decoded once at the end, so the label, gain
    // and filter texts must all be in that encoding.
    QByteArray title = leadLabel + ' ' + gainText + ' ' + scale + ' ';
    title += mainsFilter ? QByteArray(GetText(154)) : QByteArray(5, ' ');
    title += muscleFilter ? QByteArray(GetText(155)) : QByteArray(5, ' ');
    title += highPassFilter ? QByteArray(GetText(156)) : QByteArray(6, ' ');
    return platform::bytes::fromCp1252(
        std::string_view(title.constData(), std::size_t(title.size())));
}

} // namespace analysis
