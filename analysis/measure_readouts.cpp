/*
 * Turns caliper, mark and ST positions into intervals, amplitudes, rates and ST values, and
 * formats them for display. The functions keep no state; positions are sample indices, and
 * amplitudes are raw counts scaled by MvPerCount. Computing and formatting are separate steps for
 * the calipers, the rate and the ST level, whereas segmentText and qtcText do both, the latter
 * starting from the text of the fields.
 */
#include "analysis/measure_readouts.h"

#include "acquisition/acquisition_state.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace analysis {

namespace {

bool isBlank(char c)
{
    // The range covers tab, line feed, vertical tab, form feed and carriage return, independent of
    // the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view skipBlanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

} // namespace

long decimalValue(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Further digits are dropped once nine are in: 1234567890 gives 123456789. The largest
        // result, 999999999, fits a 32-bit long.
        if (value < 100000000L) // far beyond any field; keeps the sum inside long
            value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

double decimalReal(std::string_view text)
{
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first.
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                        std::chars_format::general);
    if (result.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

double caliperIntervalMs(int t1, int t2, double msPerSample)
{
    return std::abs(t2 - t1) * msPerSample;
}

QString caliperIntervalText(double ms)
{
    return QString::asprintf("%4d", int(ms + 0.5));
}

double caliperAmplitudeMv(int a1, int a2)
{
    return std::abs(a2 - a1) * MvPerCount;
}

QString caliperAmplitudeText(double mv)
{
    return QString::asprintf("%6.3f", mv);
}

std::optional<int> heartRateOverTwoIntervals(int t1, int t2, double msPerSample)
{
    const double span = std::abs(t2 - t1) * msPerSample;
    if (span <= 0.0)
        return std::nullopt;
    // Two beats fall into the span: 1700 ms gives 70.6, returned as 70.
    return int(120000.0 / span);
}

QString heartRateText(int rate)
{
    return QString::asprintf("%3d", rate);
}

SegmentSpan segmentSpan(SegmentField field)
{
    switch (field) {
    case SegmentField::P:
        return {0, 1};
    case SegmentField::PR:
        return {0, 2};
    case SegmentField::QRS:
        return {2, 3};
    case SegmentField::QT:
        break;
    }
    return {2, 4};
}

// A field is filled by the mark that ends it, so these cases have to agree with the to values of
// segmentSpan.
std::optional<SegmentField> fieldFilledByMark(int mark)
{
    switch (mark) {
    case 1:
        return SegmentField::P;
    case 2:
        return SegmentField::PR;
    case 3:
        return SegmentField::QRS;
    case 4:
        return SegmentField::QT;
    default:
        return std::nullopt;
    }
}

bool fieldUsesMark(SegmentField field, int mark)
{
    const SegmentSpan s = segmentSpan(field);
    return s.from == mark || s.to == mark;
}

QString segmentText(int from, int to, double msPerSample)
{
    return QString::asprintf("%4.0f", std::abs(to - from) * msPerSample);
}

std::optional<StPoints> stPointsForApex(int r, const uint8_t (&offsets)[3])
{
    const StPoints p {r - offsets[0], r + offsets[1], r + offsets[1] + offsets[2]};
    // The offsets are unsigned, so base, r, j and y never decrease in that order and testing the
    // two ends covers all the points.
    if (p.y >= RingLength || p.base < 0)
        return std::nullopt;
    return p;
}

StYPointFor stYPointFor(int j, uint8_t offset)
{
    const int y = j + offset;
    // J at 13400 with an offset of 96 would give 13496 and is cut to 13439.
    if (y > RingLength - 1)
        return {RingLength - 1, true};
    return {y, false};
}

std::optional<StLevel> stLevel(std::span<const int16_t, RingLength> lead, int base, int j, int y,
                               int r, double msPerSample)
{
    for (int index : {base, j, y, r})
        if (index < 0 || index >= RingLength)
            return std::nullopt;
    const auto s = [&](int index) { return double(lead[std::size_t(index)]); };
    StLevel level {};
    level.d = 10.0 * MvPerCount * (s(y) - s(base));
    // Signed, so a Y before J still gives the slope its proper sign; the 1000 below turns mV per
    // ms into mV per s.
    const double run = (y - j) * msPerSample;
    if (run != 0.0)
        level.i = 1000.0 * MvPerCount * (s(y) - s(j)) / run;
    level.r = std::abs(s(r) - s(base)) * MvPerCount;
    return level;
}

QString stReadoutText(const StLevel &level)
{
    const QString slope
        = level.i ? QString::asprintf("%5.1f", *level.i) : QString(5, QLatin1Char(' '));
    return QString::asprintf("D=%5.1f  I=", level.d) + slope
        + QString::asprintf("  R=%4.1f", level.r);
}

QString qtcText(std::string_view heartRate, std::string_view qt)
{
    const double rate = decimalReal(heartRate);
    // Written as a negation so that NaN is refused as well.
    if (!(rate > 0.0))
        return QStringLiteral("0");
    // QT stays in ms: 360 at a rate of 75 is 360 / sqrt(0.8), shown as 402.
    return QString::asprintf("%4.0f", decimalReal(qt) / std::sqrt(60.0 / rate));
}

} // namespace analysis
