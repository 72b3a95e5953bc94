/*
 * Turns a record on disk into test data in three steps: the text header gives rate, length and
 * scaling, the sample file the first signal, and the annotation file the beat times. The later
 * steps need the header's numbers, so it is read and checked first. Signal and beats end up on the
 * same scale of 1200 per second.
 */
#include "tests/support/mit_record.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace testsupport {
namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Annotation codes that mark a beat (the WFDB beat classes).
bool isBeat(int code)
{
    return (code >= 1 && code <= 13) || code == 25 || code == 30 || code == 31 || code == 34
        || code == 35 || code == 38 || code == 41;
}

} // namespace

std::optional<MitRecord> readMitRecord(const QString &record, QString *error)
{
    QFile header(record + QStringLiteral(".hea"));
    if (!header.open(QIODevice::ReadOnly)) {
        fail(error, header.fileName() + QStringLiteral(": cannot open"));
        return std::nullopt;
    }
    QStringList lines;
    for (const QByteArray &line : header.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        if (!text.isEmpty() && !text.startsWith(u'#'))
            lines << text;
    }
    if (lines.size() < 3) {
        fail(error, header.fileName() + QStringLiteral(": short header"));
        return std::nullopt;
    }
    const QStringList recordLine = lines[0].split(u' ', Qt::SkipEmptyParts);
    const QStringList signal = lines[1].split(u' ', Qt::SkipEmptyParts);
    if (recordLine.size() < 4 || signal.size() < 5 || recordLine[1] != QStringLiteral("2")
        || signal[1] != QStringLiteral("212")) {
        fail(error, header.fileName() + QStringLiteral(": not a two-signal format-212 record"));
        return std::nullopt;
    }
    MitRecord out;
    out.inputRate = recordLine[2].toInt();
    const qint64 frames = recordLine[3].toLongLong();
    const double gain = signal[2].toDouble();
    const int baseline = signal[4].toInt();
    QFile data(record + QStringLiteral(".dat"));
    // Text that is not a plain number converts to 0, so a bad rate or gain stops here, before it
    // is used as a divisor.
    if (out.inputRate <= 0 || gain <= 0 || !data.open(QIODevice::ReadOnly)) {
        fail(error, data.fileName() + QStringLiteral(": cannot open"));
        return std::nullopt;
    }
    const QByteArray bytes = data.readAll();
    if (bytes.size() < frames * 3) {
        fail(error, data.fileName() + QStringLiteral(": short"));
        return std::nullopt;
    }
    std::vector<double> first(static_cast<std::size_t>(frames));
    for (qint64 f = 0; f < frames; ++f) {
        const auto b0 = uint8_t(bytes[f * 3]), b1 = uint8_t(bytes[f * 3 + 1]);
        // The second byte's low four bits are the top of the first sample; the rest belongs to the
        // second signal. Bytes C8 04 give 1224, which with baseline 1024 and gain 200 becomes 256
        // counts.
        int v = b0 | ((b1 & 0x0F) << 8);
        // Twelve-bit two's complement: 4095 means -1.
        if (v >= 2048)
            v -= 4096;
        first[std::size_t(f)] = (double(v) - baseline) * 256.0 / gain;
    }
    const double rate = out.inputRate;
    // The last output sample may not lie past the last input one: 361 frames at 360 per second
    // give 1201 samples.
    const auto outLength = std::size_t(double(frames - 1) * 1200 / rate) + 1;
    out.lead.resize(outLength);
    for (std::size_t n = 0; n < outLength; ++n) {
        const double position = double(n) * rate / 1200;
        const auto i = std::size_t(position);
        const double frac = position - double(i);
        // At 360 per second n = 4 lies at 1.2, a fifth of the way from sample 1 to sample 2. The
        // min keeps the last sample from reading past the end.
        const double v = first[i] + (first[std::min(i + 1, first.size() - 1)] - first[i]) * frac;
        out.lead[n] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }

    QFile atr(record + QStringLiteral(".atr"));
    if (!atr.open(QIODevice::ReadOnly)) {
        fail(error, atr.fileName() + QStringLiteral(": cannot open"));
        return std::nullopt;
    }
    const QByteArray a = atr.readAll();
    int64_t time = 0;
    for (qsizetype at = 0; at + 1 < a.size();) {
        const int word = uint8_t(a[at]) | (uint8_t(a[at + 1]) << 8);
        at += 2;
        // Six bits of code above ten of value: bytes 12 04 give code 1, value 18.
        const int code = word >> 10, value = word & 0x3FF;
        if (code == 0 && value == 0)
            break;
        if (code == 59) { // SKIP: a 32-bit interval, high half first
            if (at + 3 >= a.size())
                break;
            const int64_t high = uint8_t(a[at]) | (uint8_t(a[at + 1]) << 8);
            const int64_t low = uint8_t(a[at + 2]) | (uint8_t(a[at + 3]) << 8);
            // The interval is signed, so time can also go back; the annotation that follows still
            // adds its own value.
            time += int32_t(uint32_t((high << 16) | low));
            at += 4;
        } else if (code == 63) { // AUX: value bytes, padded to an even count
            // The text must be stepped over or it would be read as annotations; 5 bytes take up 6.
            at += (value + 1) / 2 * 2;
        } else if (code >= 60) { // NUM, SUB, CHN: no time
        } else {
            // Times are relative to the annotation before, so those that are not beats count too.
            // Each beat is converted from the running total, which keeps rounding errors from
            // adding up: 18 at 360 per second becomes 60.
            time += value;
            if (isBeat(code))
                out.beats.push_back(std::llround(double(time) * 1200 / rate));
        }
    }
    return out;
}

} // namespace testsupport
