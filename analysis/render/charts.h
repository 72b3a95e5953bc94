#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>

// The two line charts of the analysis windows: a framed x/y plot with tick marks and numeric
// labels, drawn into three images the window owns and shows: the plot area, the strip of x
// labels below it and the strip of y labels left of it. CGrafic serves the heart-rate-
// variability result (the interval histogram, the power spectral density), Grafico the
// automatic measurement (the average beat and its marks). The constructor sizes the three
// images and gives their rectangles in the window's client coordinates (PlotRect, XAxisRect,
// YAxisRect), where the window places them. Their frame (areas, images, colours) is one
// base, ChartFrame; nothing virtual; the images are not owned. Values map to pixels as X(v) =
// floor((v - xMin) x XScale) and Y(v) = (Height - 1) - floor((v - yMin) x YScale); what falls
// outside is clipped.

class ChartFrame
{
public:
    QRect PlotRect() const;
    QRect XAxisRect() const;
    QRect YAxisRect() const;

    int32_t Left, Top, Height, Width; // the plot area in the window's client coordinates
    QImage *PlotImage, *XAxisImage, *YAxisImage;
    double XScale = 0, YScale = 0; // pixels per unit, set by Plot
    QRgb BackColour, LineColour, FrameColour, StripColour;
    int32_t TickLength = 8;
    int32_t FontSize; // points; the labels are FontSize x 96 / 72 pixels high

protected:
    /// Stores the arguments, sets the default colours and makes the three images the sizes of
    /// their rectangles; the y strip is yStripUnits x FontSize pixels wide.
    ChartFrame(QImage *plot, QImage *xAxis, QImage *yAxis, int32_t left, int32_t top, int32_t width,
               int32_t height, int32_t fontSize, int32_t yStripUnits);

private:
    int32_t m_yStripUnits;
};

class CGrafic : public ChartFrame
{
public:
    /// TickLength 8, FontSize 7, a y strip of 8 x FontSize pixels.
    CGrafic(QImage *plot, QImage *xAxis, QImage *yAxis, int32_t left, int32_t top, int32_t width,
            int32_t height);

    /// Clears and frames the plot, fills the strips, draws the polyline through the n points
    /// and labels both axes (x first). Callers pass max > min and step > 0 on both axes.
    void Plot(double xMin, double xMax, double yMin, double yMax, double xStep, double yStep,
              const double x[], const double y[], int n);
    /// Ticks and "%.8g" labels at min, min + step, ... (summed in doubles) while <= max.
    void DrawXAxisLabels(double step, double min, double max);
    void DrawYAxisLabels(double step, double min, double max);
};

class Grafico : public ChartFrame
{
public:
    /// As CGrafic's, with FontSize 10 and a y strip half as wide.
    Grafico(QImage *plot, QImage *xAxis, QImage *yAxis, int32_t left, int32_t top, int32_t width,
            int32_t height);

    /// As CGrafic::Plot ("%.4g" labels), then remembers the ranges and steps.
    void Plot(double xMin, double xMax, double yMin, double yMax, double xStep, double yStep,
              const double x[], const double y[], int n);
    void DrawXAxisLabels(double step, double min, double max);
    void DrawYAxisLabels(double step, double min, double max);
    /// One more polyline in LineColour over the last plot, in its ranges, without clearing (two
    /// points with the same x: a vertical mark line).
    void DrawVerticalLines(const double x[], const double y[], int n);

    double XMin = 0, XMax = 0, YMin = 0, YMax = 0, XStep = 0, YStep = 0; // of the last Plot
};
