#pragma once

#include "store/sample_ring.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <string_view>

// What the hand measurements read out: the caliper interval and amplitude, the heart rate over
// two RR intervals, the segment durations, the ST level and the QTc. Distances are in samples of
// the ring; msPerSample is the window's sampling period (MeasureMsPerSample). Texts are formatted
// as the window shows them; decimals always with a point.

namespace analysis {

/// The value of a decimal text as the C library's atol reads it in the C locale: leading
/// blanks, an optional sign, digits; 0 when none.
long decimalValue(std::string_view text);
/// The value of a text as strtod reads it in the C locale ("0.500" under any locale); 0 when
/// it holds no number.
double decimalReal(std::string_view text);

/// |t2 - t1| x msPerSample.
double caliperIntervalMs(int t1, int t2, double msPerSample);
/// The interval label: "%4d" of ms + 0.5 truncated.
QString caliperIntervalText(double ms);
/// |a2 - a1| x MvPerCount.
double caliperAmplitudeMv(int a1, int a2);
/// The amplitude label: "%6.3f".
QString caliperAmplitudeText(double mv);

/// The rate over two RR intervals spanned by the time calipers: 120000 / (|t2 - t1| x
/// msPerSample) truncated; nullopt when both stand on one sample.
std::optional<int> heartRateOverTwoIntervals(int t1, int t2, double msPerSample);
/// "%3d" (a rate of four digits or more keeps them all).
QString heartRateText(int rate);

/// The fields the segment marks fill.
enum class SegmentField { P, PR, QRS, QT };
/// The two marks (0..4) a field spans: P = P onset..P end, PR = P onset..QRS onset, QRS = QRS
/// onset..QRS end, QT = QRS onset..T end.
struct SegmentSpan
{
    int from, to;
};
SegmentSpan segmentSpan(SegmentField field);
/// The field that placing mark (0..4) fills; none for the P onset.
std::optional<SegmentField> fieldFilledByMark(int mark);
/// True when the field's value uses mark (0..4).
bool fieldUsesMark(SegmentField field, int mark);
/// A field's text from its two ring indices: "%4.0f" of |to - from| x msPerSample.
QString segmentText(int from, int to, double msPerSample);

/// The ST points of a click on the R apex: base R - 96, J R + 96, Y J + 96 (the offsets);
/// nullopt when base is below 0 or Y beyond the ring's end ("QRS incompleto.").
struct StPoints
{
    int base, j, y;
};
std::optional<StPoints> stPointsForApex(int r, const uint8_t (&offsets)[3]);
/// The Y point of a J point: J + offset, at most 13439; limited tells that it was cut.
struct StYPointFor
{
    int y;
    bool limited;
};
StYPointFor stYPointFor(int j, uint8_t offset);

/// The ST level of one lead: D = 10 x MvPerCount x (s(Y) - s(base)); I = 1000 x MvPerCount x
/// (s(Y) - s(J)) / ((Y - J) x msPerSample) in mV/s, none when Y equals J; R = |s(R) -
/// s(base)| x MvPerCount. nullopt when a point lies outside 0..13439.
struct StLevel
{
    double d;
    std::optional<double> i;
    double r;
};
std::optional<StLevel> stLevel(std::span<const int16_t, RingLength> lead, int base, int j, int y,
                               int r, double msPerSample);
/// "D=%5.1f  I=%5.1f  R=%4.1f"; an I that cannot be computed shows five blanks.
QString stReadoutText(const StLevel &level);

/// The QTc label from the rate and QT texts (Bazett: QT / sqrt(60 / FC)), "%4.0f"; "0" when
/// the rate's value is 0 or less, empty or no number.
QString qtcText(std::string_view heartRate, std::string_view qt);

} // namespace analysis
