#pragma once

#include <QImage>

#include <cstdint>

// The twelve-lead pages as page images of 1920 x 2700 pixels, one pixel for 0.1 mm, y downward:
// the pixel twins of the printed 3 x 4 and 12 x 1 pages. Everything but the two logos is black
// on white; lines are exact pixels without antialiasing, text is drawn without antialiasing, so
// the monochrome bitmap keeps what the colour page shows. Reads the ring, the capture state,
// ExamHeader and ConfigRecord like the printed pages. User-interface thread.

/// The page positions of the images in pixels, indexed like PageLayout's first 11 entries:
/// LeftMargin, TopMargin, HeaderHeight, GridWidth, GridHeight, LogoWidth, LogoHeight,
/// MakerLogoWidth, MakerLogoHeight, LeadBoxHeight, LeadBoxWidth.
inline constexpr int32_t PixelLayout[11] = {0, 30, 200, 1800, 2350, 330, 120, 135, 45, 400, 630};

namespace reports::render {

inline constexpr int PageImageWidth = 1920;
inline constexpr int PageImageHeight = 2700;

/// A white page image (RGB32) of the page image's size.
QImage makePageImage();

/// The maker's logo of the images, a colour picture of width x height.
QImage pageImageMakerLogo(int width, int height);

/// The 3 x 4 page from ring slot first (the lead boxes; the rhythm strip starts 240 samples after
/// the oldest sample) on page, which is filled white first. makerLogo is drawn as it is.
void RenderGrid3x4(QImage &page, int first, const QImage &makerLogo);

/// The 12 x 1 page from ring slot first on page (filled white first). Stores the calipers'
/// intervals in CursorIntervalMs.
void Render12x1(QImage &page, int first, const QImage &makerLogo);

} // namespace reports::render
