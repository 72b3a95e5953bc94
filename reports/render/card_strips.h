#pragma once

#include <QImage>

#include <cstdint>

// The patient card's strips: where they start in SampleRing and the card window's screen
// preview of them. User-interface thread; SampleRing holds a still capture.

/// First ring sample of the twelve short strips (800 samples each) and of the long lead II
/// strip (4224 samples); the positions of the card window's two scroll bars.
extern int32_t CardUpperStart;
extern int32_t CardLowerStart;

namespace reports::render {

inline constexpr int CardPreviewWidth = 560;
inline constexpr int CardPreviewHeight = 360;
inline constexpr int CardShortSamples = 800;
inline constexpr int CardLongSamples = 4224;

/// The card window's preview of the strips into image (CardPreviewWidth x CardPreviewHeight,
/// RGB32): white, the lead labels, then the twelve short strips from CardUpperStart and the
/// lead II strip from CardLowerStart at 8 samples a pixel and value x GainFactor / 16 pixels,
/// black. Sets SamplesPerPixel 8, VerticalDivisor 16, GainFactor by Sensitivity and
/// LeadBaseline (StripBaseline over the short strips' own samples; ComputeLeadBaseline for
/// lead II).
void DrawCardStrips(QImage &image);

} // namespace reports::render
