#pragma once

#include <QImage>
#include <QRegion>

// The live sweep of the monitoring window: the layout of its drawing surface for the three
// window types (0 separate cells, 1 simultaneous rows, 2 one lead in rows) and the step that
// sweeps the samples that arrived since the last step across it, a pen column followed a few
// pixels ahead by an erase bar, with the dotted grid under the pen, each lead kept on its
// baseline, the heart-rate average and, while a recording runs, the recording append
// (recording_append.h). The surface is a QImage (pixel_canvas.h); a step reports the
// rectangles it changed so that only they are repainted. User-interface thread only.

/// What a step changed.
struct SweepOutcome
{
    QRegion dirty; // surface pixels drawn or erased
    int columns = 0; // pixel columns swept
    int consumed = 0; // samples the step took from the ring
    bool heartRateChanged = false; // HeartRate was recomputed: show it
};

/// The size of the drawing surface the geometry of ScreenClass needs at the least (the cells
/// with their titles and dividers, or the rows area with the labels right of it).
QSize MinimumSweepSurfaceSize(int screenClass);

/// The drawing part of the layout for ConfigRecord.WindowType: sets CellHeight and CellWidth
/// (and the cell origins) from ScreenClass; types 1 and 2 clear the surface, count
/// VisibleLeadCount and (type 1) place RowBaselineY and write the lead labels
/// (ExamHeader.LeadLabels) right of the rows; type 0 fills every cell. Does not move the sweep.
void LayoutSweepSurface(QImage &surface);

/// The grid dots of pixel column x of lead's cell (lead -1: of the whole area). The caller
/// tests ConfigRecord.ScreenGrid.
void DrawGridColumn(QImage &surface, int lead, int x);

/// Draws the samples between DisplayIndex and WriteIndex for ConfigRecord.WindowType, appends
/// to the recording while RecordingState is not 0, and updates the heart-rate average.
SweepOutcome SweepStep(QImage &surface);

/// Sets the cell origins of window type 0 from CellWidth, CellHeight and the geometry of
/// ScreenClass.
void PlaceSweepCells();
