#pragma once

#include "analysis/hrv_result.h"

#include <QLine>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The geometry of the analysis printout: one A4 portrait page in page units (0.01 mm, x to the
// right from the paper's left edge, y downward from its top edge). Everything here is a plain
// function of the result; the drawing on the page canvas walks it (the analysis forms).

namespace hrvprint {

inline constexpr int TitleX = 10500, TitleY = 3500; // centred on x, top at y
inline constexpr int HeadingX = 1200, HeadingRuleEnd = 19200, HeadingRuleGap = 200;
inline constexpr int HeadingTimeY = 6000, HeadingFrequencyY = 14500, HeadingCommentY = 23000;
inline constexpr int TextX = 2700;
inline constexpr int LineHeight = 400;
inline constexpr int PatientY = 4500;
inline constexpr int TimeValueX = 4700, TimeValuesY = 9000;
inline constexpr int FrequencyValueX = 3850, FrequencyValuesY = 17500;
inline constexpr int CommentY = 24000;

// Font heights.
inline constexpr int TitleFont = 560, ChartTitleFont = 450, ValueFont = 400, AxisFont = 300;
inline constexpr int PenWidth = 20;

struct Box
{
    int left, top, width, height;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};
inline constexpr Box HistogramBox {9200, 6800, 10000, 7000};
inline constexpr Box SpectrumBox {9200, 15300, 10000, 7000};
inline constexpr int TickLength = 100;
inline constexpr int LabelGap = 100; // between the box and its axis labels
inline constexpr int ChartTitleRise = 470; // the chart title's top above the box
inline constexpr int XUnitGap = 300; // the x axis unit's left edge right of the box
inline constexpr int SpectrumYUnitLeft = 1000; // "ms2/Hz": left of the box by this
inline constexpr int SpectrumYUnitDrop = 300; // and its top below the box's top by this

/// The red line of the histogram: bin i at x = L + floor(W / 204 x i), y = T + H -
/// floor(count x H / M), M the largest count (it touches the top). Empty when every count is 0.
std::vector<QPoint> HistogramLine(const std::array<int32_t, HistogramBins> &counts);

/// The largest count (the label at the histogram's top).
int32_t HistogramTop(const std::array<int32_t, HistogramBins> &counts);

/// The x ticks of the histogram: every 100 ms over 300 .. 2000 ms (18).
std::vector<int> HistogramTickXs();
/// x labels "300", "500", .. "1900" centred on their x.
struct Label
{
    int x; // the centre
    QString text;
};
std::vector<Label> HistogramXLabels();

/// The y ticks of either box: T + floor(H x 0.1 x k), k = 0 .. 10.
std::vector<int> TickYs(const Box &box);

/// W div (n - 1): the page units between two spectrum bins; 0 for fewer than 2 bins.
int SpectrumStep(int bins);

/// The red segments of the power spectrum, cut at the box's top at the crossing x; a segment with
/// both ends above is left out. Empty for a top of 0 or less or fewer than 2 bins.
std::vector<QLine> SpectrumLines(const std::vector<double> &psd, int32_t top);

/// The x ticks of the power spectrum: every 0.05 Hz (11).
std::vector<int> SpectrumTickXs();
/// x labels 0,0 .. 0,5 ("0.0" with the default locale's separator) centred on their x.
std::vector<Label> SpectrumXLabels();

/// One line of the values block: the label at TextX, the value (if any) at valueX, a
/// superscript "2" after it for ms^2.
struct ValueLine
{
    int y;
    QString label;
    int valueX = 0;
    QString value;
    bool squared = false;
};
/// The recording data and both value blocks. A saved analysis (BlockNumber 0) prints its block
/// as "-"; without measures the values are left blank.
std::vector<ValueLine> ValueLines(const HrvResult &r);

/// The comment lines that are printed: the first seven, each at CommentY + LineHeight x line.
QStringList PrintedCommentLines(const QString &memoText);

/// The section headings in order, with their y.
struct Heading
{
    int y;
    QString text;
};
std::vector<Heading> Headings();

inline const QString Title = QStringLiteral("Relat\u00f3rio de Variabilidade RR");
inline const QString HistogramTitle = QStringLiteral("Histograma de intervalos");
inline const QString SpectrumTitle = QStringLiteral("Densidade Espectral de Pot\u00eancia");

} // namespace hrvprint
