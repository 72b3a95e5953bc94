#pragma once

#include <QImage>
#include <QString>

// The small 12-lead picture of a stored stretch in the previous-exams window: the grid layout
// (three columns of four rows, 190 columns of 16 samples a lead) and the row layout (one row a
// lead, 540 columns), drawn from SampleRing with the column rule of the screen traces. They
// read ExamHeader (event position, lead labels), StretchMagic and Sensitivity, and set
// SamplesPerPixel (16), VerticalDivisor (16), GainFactor and LeadBaseline for themselves.
// User-interface thread.
namespace acquisition {

inline constexpr int PreviewWidth = 578;
inline constexpr int PreviewHeight = 553;
inline constexpr int PreviewGridColumns = 190;
inline constexpr int PreviewRowColumns = 540;

/// Cell origins of the grid layout: lead i in column i mod 3 and row i div 3.
inline constexpr int PreviewCellX[3] = {0, 193, 386};
inline constexpr int PreviewCellY[4] = {30, 161, 292, 423};
/// A lead's baseline within its grid cell, and the first row's baseline of the row layout
/// (each further lead 40 pixels lower).
inline constexpr int PreviewCellBaseline = 64;
inline constexpr int PreviewRowBaseline = 60;
inline constexpr int PreviewRowSpacing = 40;

/// The first sample drawn and the index the baselines are taken before.
struct PreviewRange
{
    int first;
    int baselineIndex;
};

/// By the stretch at hand: an event position from 1 to 13439 draws from sample 0; else an old
/// kind file, else the newest samples (the grid shows 3040 samples, the rows 8640).
PreviewRange previewRange(bool grid, int eventPosition, bool oldKind);

/// The grid layout over the whole image: background, silver separators, pathText at the top
/// and the lead labels under their cells, then the traces.
void DrawPreview12(QImage &image, const QString &pathText);

/// The row layout over the whole image: background, pathText, the lead labels right of the
/// rows, then the traces.
void DrawPreviewAlt(QImage &image, const QString &pathText);

} // namespace acquisition
