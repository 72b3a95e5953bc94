/*
 * Computes the coordinates and texts of the printed analysis page and draws nothing itself. Counts
 * and spectral values are scaled to the box height in double precision, floored to page units and
 * subtracted from the box's bottom, because y grows downward. The histogram is scaled by its own
 * largest count, while the spectrum gets its top from the caller and may exceed it, so its curve
 * is cut there. The functions share only constants and can be called in any order.
 */
#include "analysis/hrv_printout.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace hrvprint {

namespace {

// Page units from a computed size: truncated toward zero, kept far inside 32 bits.
int units(double v)
{
    // The clamp has to precede the cast, since converting a double outside the range of int is
    // undefined; 1e9 also leaves room for adding a box offset.
    return int(std::clamp(std::trunc(v), -1e9, 1e9));
}

} // namespace

int32_t HistogramTop(const std::array<int32_t, HistogramBins> &counts)
{
    // The array has a fixed, non-zero size, so max_element always has an element to point to.
    return *std::max_element(counts.begin(), counts.end());
}

std::vector<QPoint> HistogramLine(const std::array<int32_t, HistogramBins> &counts)
{
    const Box &b = HistogramBox;
    const int32_t m = HistogramTop(counts);
    // Also keeps the division below from dividing by zero.
    if (m <= 0)
        return {};
    // With a largest count of 40 this is 175 units per interval: a count of 10 rises 1750 above
    // the bottom at 13800, to y = 12050.
    const double s = double(b.height) / m;
    std::vector<QPoint> points;
    points.reserve(counts.size());
    // The product is floored, not the spacing, so rounding doesn't add up: a spacing cut to 49
    // would put bin 204 at 9996 instead of about 10000.
    for (int i = 0; i < HistogramBins; ++i)
        points.emplace_back(b.left + units(std::floor(double(b.width) / 204 * i)),
                            b.bottom() - units(std::floor(counts[std::size_t(i)] * s)));
    return points;
}

std::vector<int> HistogramTickXs()
{
    std::vector<int> xs;
    for (int k = 0; k <= 17; ++k)
        xs.push_back(HistogramBox.left
                     + units(std::floor(double(HistogramBox.width) / 1700 * 100 * k)));
    return xs;
}

std::vector<Label> HistogramXLabels()
{
    std::vector<Label> labels;
    // Two ticks per label: k = 1 lands on 10376, the same x as the third tick. The last label is
    // 1900; the end at 2000 has a tick only.
    for (int k = 0; k <= 8; ++k)
        labels.push_back(
            {HistogramBox.left + units(std::floor(double(HistogramBox.width) / 1700 * 200 * k)),
             QString::number(300 + 200 * k)});
    return labels;
}

std::vector<int> TickYs(const Box &box)
{
    std::vector<int> ys;
    for (int k = 0; k <= 10; ++k)
        ys.push_back(box.top + units(std::floor(box.height * 0.1 * k)));
    return ys;
}

int SpectrumStep(int bins)
{
    // The remainder is dropped: 301 bins give 10000 / 300 = 33, so the last bin stands 9900 units
    // from the left edge.
    return bins >= 2 ? SpectrumBox.width / (bins - 1) : 0;
}

std::vector<QLine> SpectrumLines(const std::vector<double> &psd, int32_t top)
{
    const Box &b = SpectrumBox;
    const int n = int(psd.size());
    if (top <= 0 || n < 2)
        return {};
    const double s = double(b.height) / top;
    const int step = SpectrumStep(n);
    // The undivided gap serves only for the crossing points; the bins themselves stand at
    // multiples of the whole step.
    const double spacing = double(b.width) / (n - 1);
    auto height = [&](int i) { return s * psd[std::size_t(i)]; };
    auto point = [&](int i) {
        return QPoint(b.left + step * i, b.bottom() - units(std::floor(height(i))));
    };
    std::vector<QLine> lines;
    for (int i = 0; i + 1 < n; ++i) {
        const double h0 = height(i), h1 = height(i + 1);
        // Compares the floored heights, as drawn: 7000.6 still counts as inside. When just one end
        // is inside, the two heights therefore differ and the divisions below can't be by zero.
        const bool in0 = std::floor(h0) <= b.height, in1 = std::floor(h1) <= b.height;
        if (in0 && in1) {
            lines.emplace_back(point(i), point(i + 1));
        } else if (in1) { // from where the segment comes down through the top
            // Heights 10500 and 3500 give 3500 / 7000, so the line enters half a gap right of bin
            // i.
            const double x = b.left + step * i + (h0 - b.height) / (h0 - h1) * spacing;
            lines.emplace_back(QPoint(units(x), b.top), point(i + 1));
        } else if (in0) { // up to where it leaves through the top
            // Measured back from bin i + 1: heights 3500 and 10500 put the exit half a gap to its
            // left.
            const double x = b.left + step * (i + 1) - (h1 - b.height) / (h1 - h0) * spacing;
            lines.emplace_back(point(i), QPoint(units(x), b.top));
        }
    }
    return lines;
}

std::vector<int> SpectrumTickXs()
{
    std::vector<int> xs;
    // The spacing of 1000 is a tenth of the box's width of 10000; a different width needs a
    // different number here and in SpectrumXLabels.
    for (int k = 0; k <= 10; ++k)
        xs.push_back(SpectrumBox.left + 1000 * k);
    return xs;
}

std::vector<Label> SpectrumXLabels()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    std::vector<Label> labels;
    for (int k = 0; k <= 5; ++k)
        labels.push_back({SpectrumBox.left + 2000 * k, locale.toString(k * 0.1, 'f', 1)});
    return labels;
}

std::vector<ValueLine> ValueLines(const HrvResult &r)
{
    const MinutesSeconds t = AnalysedTime(r.SampleCount, r.SampleRate);
    auto value = [&r](double v, const char *unit) {
        return r.HasMeasures ? HrvValueText(v) + QString::fromLatin1(unit) : QString();
    };
    const int tv = TimeValueX, fv = FrequencyValueX;
    const int ty = TimeValuesY, fy = FrequencyValuesY;
    // Tied to HasMeasures so that no lone superscript is printed beside a blank value.
    const bool squared = r.HasMeasures;
    return {
        {PatientY, QStringLiteral("Tempo de exame: %1min %2seg").arg(t.minutes).arg(t.seconds), 0,
         QString()},
        {PatientY + LineHeight,
         QStringLiteral("Bloco: ")
             + (r.BlockNumber > 0 ? QString::number(r.BlockNumber) : QStringLiteral("-")),
         0, QString()},
        {ty, QStringLiteral("SDNN:"), tv, value(r.SDNN, " ms"), false},
        {ty + LineHeight, QStringLiteral("SDANN:"), tv, value(r.SDANN, " ms"), false},
        {ty + 2 * LineHeight, QStringLiteral("pNN50:"), tv, value(r.pNN50, " %"), false},
        {ty + 3 * LineHeight, QStringLiteral("RMSSD:"), tv, value(r.RMSSD, " ms"), false},
        {fy, QStringLiteral("VLF:"), fv, value(r.VLF, " ms"), squared},
        {fy + LineHeight, QStringLiteral("LF:"), fv, value(r.LF, " ms"), squared},
        {fy + 2 * LineHeight, QStringLiteral("HF:"), fv, value(r.HF, " ms"), squared},
        {fy + 3 * LineHeight, QStringLiteral("LF/HF:"), fv, r.HasMeasures ? LfHfText(r) : QString(),
         false},
    };
}

QStringList PrintedCommentLines(const QString &memoText)
{
    // The limit and the dropped final line come from CommentLines, so a change there also changes
    // the print.
    return CommentLines(memoText);
}

std::vector<Heading> Headings()
{
    return {{HeadingTimeY, QStringLiteral("An\u00e1lise no Dom\u00ednio do Tempo")},
            {HeadingFrequencyY, QStringLiteral("An\u00e1lise no Dom\u00ednio da Frequ\u00eancia")},
            {HeadingCommentY, QStringLiteral("Coment\u00e1rios")}};
}

} // namespace hrvprint
