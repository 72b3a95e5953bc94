/*
 * Turns the analysis workspace into histogram counts, axis tops and display texts, and moves a
 * saved analysis between the workspace and its two files. Saving formats the selection as text and
 * writes the comment first, undoing it if the selection can't be written. Loading runs from
 * ReadSavedAnalysis through ParseSavedAnalysis, which does the checking, to LoadSavedAnalysis,
 * which copies without checks of its own. The automatic spectrum top and both zoom steps take
 * their step size from PsdTopUnit, which keeps them on the same kind of round values.
 */
#include "analysis/hrv_result.h"

#include "acquisition/recording_folder.h"
#include "platform/bytes/cp1252.h"
#include "platform/fs/failure.h"
#include "platform/fs/fs.h"
#include "store/folder_copies.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// A fixed ASCII set that doesn't depend on the C locale and, unlike std::isspace, accepts negative
// char values.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::optional<int> HistogramBin(int32_t samples)
{
    // The lower bound is needed because integer division truncates toward zero: 350 would
    // otherwise fall into bin 0. Within the limits, 355 to 364 give bin 0, 365 gives 1 and 2404
    // gives 204.
    if (samples < 355 || samples >= 2405)
        return std::nullopt;
    return (samples - 355) / 10;
}

std::array<int32_t, HistogramBins> HistogramCountsOf(const HrvWorkspace &ws)
{
    std::array<int32_t, HistogramBins> counts {};
    for (int i = 0; i < ws.IntervalCount; ++i) {
        if (ws.flag(i) != RRIntervalFlag::Included)
            continue;
        // Included intervals outside the histogram's range are skipped, so the counts can add up
        // to less than the number of included intervals.
        if (const std::optional<int> bin = HistogramBin(ws.IntervalSamples[i]))
            ++counts[std::size_t(*bin)];
    }
    return counts;
}

std::array<double, HistogramBins> HistogramPositions()
{
    std::array<double, HistogramBins> x {};
    x[0] = 300.0;
    // A bin is 10 samples wide, about 8.333 ms at 120 samples per 0.1 s. The last position comes
    // out just under 2000.
    for (std::size_t b = 1; b < x.size(); ++b)
        x[b] = x[b - 1] + 8.333333;
    return x;
}

AxisScale HistogramScale(int32_t m)
{
    // A largest count of 10 or less: the top 10 with a label every 2.
    struct Row
    {
        int32_t upTo, top, step;
    };
    // The first row that fits wins, so the rows must stay in ascending order: 10 takes the first,
    // 11 the second.
    static constexpr Row Rows[]
        = {{10, 10, 2}, {20, 20, 5}, {50, 50, 10}, {100, 100, 20}, {200, 200, 50}, {500, 500, 100}};
    for (const Row &r : Rows)
        if (m <= r.upTo)
            return {r.top, r.step};
    return {1000, 200};
}

int64_t PsdTopUnit(int64_t top)
{
    int64_t unit = 1;
    // Stops with top / unit between 10 and 99 for any top from 10 up: 99 gives 1, 100 gives 10 and
    // 9900 gives 100. The product needs 64 bits, since near PsdTopMaximum it reaches 10^10.
    while (top >= unit * 100)
        unit *= 10;
    return unit;
}

int32_t RoundPsdTop(int64_t top)
{
    top = std::clamp<int64_t>(top, 0, PsdTopMaximum);
    const int64_t unit = PsdTopUnit(top);
    // Rounds up to a multiple of the unit: 1234 has unit 100 and becomes 1300, 991 has unit 10 and
    // becomes 1000. The clamp above keeps the addition from overflowing.
    const int64_t rounded = (top + unit - 1) / unit * unit;
    return int32_t(std::clamp<int64_t>(rounded, PsdTopMinimum, PsdTopMaximum));
}

int32_t AutoPsdTop(const std::vector<double> &psd)
{
    const int count = int(psd.size());
    // Without this, first would become -1 below and index before the start of the vector.
    if (count == 0)
        return PsdTopMinimum;
    // For 300 bins, 1.8 is raised to 2 and first is 3, so bins 0 to 2 don't count. The series
    // isn't detrended, so its mean sits in the lowest bins and could dwarf the rest.
    int first = int(std::trunc(std::ceil(count * 2 * 0.003))) + 1;
    if (first >= count) // too short for the bin after 0.003 Hz: what exists
        first = std::min(1, count - 1);
    double top = 0;
    // std::max keeps top unless the new value compares greater, so NaN and negative entries change
    // nothing.
    for (int i = first; i < count; ++i)
        top = std::max(top, psd[std::size_t(i)]);
    if (!(top >= 0)) // NaN
        top = 0;
    // Limited while still a double, because an infinite or huge value can't be converted to
    // int64_t.
    return RoundPsdTop(int64_t(std::min(std::trunc(top), double(PsdTopMaximum))));
}

int32_t ZoomPsdIn(int32_t top)
{
    // The unit is worked out afresh for each step, so steps shrink on the way down: 1000 goes to
    // 900 by 100, then 900 to 890 by 10.
    const int64_t unit = PsdTopUnit(top);
    return int32_t(std::max<int64_t>((top / unit - 1) * unit, PsdTopMinimum));
}

int32_t ZoomPsdOut(int32_t top)
{
    // 9900 has unit 100 and goes to 10000, whose unit is 1000, so the next step is 11000. In 64
    // bits a step from the maximum can't overflow before it is capped.
    const int64_t unit = PsdTopUnit(top);
    return int32_t(std::min<int64_t>((top / unit + 1) * unit, PsdTopMaximum));
}

QString HrvValueText(double value)
{
    QLocale locale;
    // Adds to the locale's own options instead of replacing them, and affects only this local
    // copy.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 3);
}

QString LfHfText(const HrvResult &r)
{
    // Tests HF and not the ratio, because a ratio of 0 is also a real result when LF is 0.
    return r.HF == 0 ? QStringLiteral("-") : HrvValueText(r.LFHFRatio);
}

MinutesSeconds AnalysedTime(int32_t sampleCount, int32_t sampleRate)
{
    if (sampleRate <= 0 || sampleCount <= 0)
        return {};
    // Part seconds are dropped: 90000 samples at 1200 per second are 75 s, given as 1 and 15.
    const int seconds = sampleCount / sampleRate;
    return {seconds / 60, seconds % 60};
}

QByteArray FormatSavedAnalysis(const HrvWorkspace &ws)
{
    // The cap is the largest count ParseSavedAnalysis accepts; intervals beyond it are not
    // written.
    const int n = std::clamp(ws.IntervalCount, 0, HrvPeakCapacity - 1);
    QByteArray out;
    out.reserve(9 * (2 * n + 2));
    auto line = [&out](int64_t v) {
        out += QByteArray::number(v);
        out += "\r\n";
    };
    line(n);
    for (int i = 0; i < n; ++i) {
        line(ws.RPeaks[i]);
        line(ws.IntervalFlags[i]);
    }
    // Interval i runs from peak i to peak i + 1, so n intervals need one more peak to close the
    // last one.
    line(ws.RPeaks[n]);
    return out;
}

std::optional<SavedAnalysis> ParseSavedAnalysis(const QByteArray &bytes, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<SavedAnalysis> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.size() > SavedAnalysisMaxBytes)
        return fail(QStringLiteral("arquivo grande demais (%1 bytes)").arg(bytes.size()));

    // The numbers, digits only; a sign or any other character ends the reading.
    std::vector<int64_t> numbers;
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    while (p < end) {
        if (isSpace(*p)) {
            ++p;
            continue;
        }
        if (*p == '-')
            return fail(QStringLiteral("n\u00famero negativo"));
        if (*p < '0' || *p > '9')
            return fail(QStringLiteral("caractere inv\u00e1lido na posi\u00e7\u00e3o %1")
                            .arg(p - bytes.constData()));
        int64_t v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            // Checked after every digit, so a digit run of any length is stopped before v can
            // overflow. The exact limits for counts, peaks and flags follow later.
            if (v > HrvSampleCapacity * int64_t(10))
                return fail(QStringLiteral("n\u00famero grande demais"));
            ++p;
        }
        if (p < end && !isSpace(*p))
            return fail(QStringLiteral("caractere inv\u00e1lido na posi\u00e7\u00e3o %1")
                            .arg(p - bytes.constData()));
        numbers.push_back(v);
    }
    if (numbers.empty())
        return fail(QStringLiteral("arquivo vazio"));
    // Can't be negative, since only digits were read. Its upper bound is checked before it sizes
    // any vector.
    const int64_t n = numbers[0];
    if (n >= HrvPeakCapacity)
        return fail(
            QStringLiteral("%1 intervalos (no m\u00e1ximo %2)").arg(n).arg(HrvPeakCapacity - 1));
    // This equality makes every index into numbers below valid. An n of 0 passes with two numbers:
    // the count and a single peak.
    if (int64_t(numbers.size()) != 2 * n + 2)
        return fail(QStringLiteral("%1 n\u00fameros para %2 intervalos (esperados %3)")
                        .arg(numbers.size())
                        .arg(n)
                        .arg(2 * n + 2));
    SavedAnalysis saved;
    saved.peaks.resize(std::size_t(n + 1));
    saved.flags.resize(std::size_t(n));
    for (int64_t i = 0; i <= n; ++i) {
        // For n = 2 the peaks are numbers 1, 3 and 5 and the flags numbers 2 and 4.
        const int64_t peak = numbers[std::size_t(i == n ? 2 * n + 1 : 1 + 2 * i)];
        if (peak >= HrvSampleCapacity)
            return fail(QStringLiteral("posi\u00e7\u00e3o %1 al\u00e9m de 30 minutos").arg(peak));
        // Strictly rising peaks guarantee that every interval LoadSavedAnalysis derives is at
        // least one sample long.
        if (i > 0 && peak <= saved.peaks[std::size_t(i - 1)])
            return fail(QStringLiteral("posi\u00e7\u00f5es fora de ordem no intervalo %1").arg(i));
        saved.peaks[std::size_t(i)] = int32_t(peak);
        if (i < n) {
            const int64_t flag = numbers[std::size_t(2 + 2 * i)];
            if (flag > 2)
                return fail(QStringLiteral("marca %1 do intervalo %2 (0 a 2)").arg(flag).arg(i));
            saved.flags[std::size_t(i)] = uint8_t(flag);
        }
    }
    return saved;
}

void LoadSavedAnalysis(HrvWorkspace &ws, const SavedAnalysis &saved)
{
    // Relies on what ParseSavedAnalysis guarantees: one more peak than flags, and n below
    // HrvPeakCapacity.
    const int n = int(saved.flags.size());
    ws.IntervalCount = n;
    ws.RPeakCount = n + 1;
    for (int i = 0; i <= n; ++i)
        ws.RPeaks[i] = saved.peaks[std::size_t(i)];
    for (int i = 0; i < n; ++i) {
        ws.IntervalFlags[i] = saved.flags[std::size_t(i)];
        // The lengths aren't in the file. They need peak i + 1, so all peaks must be copied before
        // this loop, and the conversion to ms must come after it.
        ws.IntervalSamples[i] = ws.RPeaks[i + 1] - ws.RPeaks[i];
    }
    ConvertIntervalsToMs(ws.IntervalSamples.get(), ws.IntervalMs.get(), n);
}

QByteArray FormatComment(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += platform::bytes::toCp1252(line);
        // ParseComment drops every CR, so both of these vanish on reading and only the LF splits
        // lines.
        out += "\r\r\n";
    }
    return out;
}

QString ParseComment(const QByteArray &bytes)
{
    QByteArray kept;
    kept.reserve(std::min<qsizetype>(bytes.size(), CommentMaxChars));
    for (const char c : bytes) {
        if (c == '\r')
            continue;
        // Counts bytes before decoding, which equals characters because Windows-1252 uses one byte
        // each. Line feeds count toward the limit, dropped carriage returns don't.
        if (kept.size() == CommentMaxChars)
            break;
        kept += c;
    }
    QStringList lines
        = platform::bytes::fromCp1252(std::string_view(kept.constData(), std::size_t(kept.size())))
              .split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line end of the last line
    if (lines.size() > CommentMaxLines)
        lines.resize(CommentMaxLines);
    return lines.join(u'\n');
}

QStringList CommentLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    // Just one empty line goes: "a", LF, LF leaves "a" and an empty line. Splitting an empty text
    // gives one empty string, so this also makes an empty memo yield no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() > CommentMaxLines)
        lines.resize(CommentMaxLines);
    return lines;
}

std::optional<QString> HrvExamFolder()
{
    const QByteArray name = RecordingFolderNameText();
    return platform::fs::checkedJoin(
        store::examStorePlace(),
        platform::bytes::fromCp1252(std::string_view(name.constData(), std::size_t(name.size()))));
}

QString ReadCommentFile(const QString &folder)
{
    const std::optional<QString> path = platform::fs::findExisting(folder, CommentFileName);
    if (!path)
        return {};
    QFile f(*path);
    // A file that can't be opened gives the same empty text as a missing one, so the caller can't
    // tell them apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseComment(f.read(CommentReadBytes));
}

std::optional<QString> FindSavedAnalysis(const QString &folder)
{
    const std::optional<QString> path = platform::fs::findExisting(folder, SavedAnalysisFileName);
    // A folder of that name counts as no saved analysis.
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return path;
}

std::optional<SavedAnalysis> ReadSavedAnalysis(const QString &path, QString *error)
{
    using platform::FailureKind;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Taken right after the failed open, before another call can overwrite errno.
        const int why = errno;
        platform::fs::recordFailure(
            {why ? platform::failureKindOfErrno(why) : FailureKind::Other, path, f.errorString()},
            error);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that is too large without reading it whole.
    const QByteArray bytes = f.read(SavedAnalysisMaxBytes + 1);
    // A failed read can still return part of the data, which would then be parsed and reported as
    // Damaged instead of as a read error.
    if (f.error() != QFileDevice::NoError) {
        platform::fs::recordFailure({FailureKind::IoError, path, f.errorString()}, error);
        return std::nullopt;
    }
    QString why;
    std::optional<SavedAnalysis> saved = ParseSavedAnalysis(bytes, &why);
    if (!saved) {
        const FailureKind kind
            = bytes.size() > SavedAnalysisMaxBytes ? FailureKind::TooLarge : FailureKind::Damaged;
        platform::fs::recordFailure({kind, path, why}, error);
    }
    return saved;
}

bool SaveAnalysisFiles(const QString &folder, const QStringList &commentLines,
                       const HrvWorkspace &ws, QString *error)
{
    if (!QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("a pasta do exame %1 n\u00e3o existe").arg(folder);
        return false;
    }
    // The names as they are on disk when the files exist (a Windows station may differ in case).
    const QString commentPath = platform::fs::findExisting(folder, CommentFileName)
                                    .value_or(platform::fs::joinPath(folder, CommentFileName));
    const QString savedPath = platform::fs::findExisting(folder, SavedAnalysisFileName)
                                  .value_or(platform::fs::joinPath(folder, SavedAnalysisFileName));
    const bool hadComment = QFileInfo(commentPath).isFile();
    // Must be read before the overwrite, as the undo below has no other copy. An existing comment
    // that can't be read leaves this empty while hadComment stays true, so the undo reports it as
    // not restored and doesn't delete it.
    const std::optional<QByteArray> oldComment
        = hadComment ? platform::fs::readWholeFile(commentPath) : std::nullopt;

    QString why;
    // A failure here needs no undo, since the selection file hasn't been touched yet.
    if (!platform::fs::atomicWriteFile(commentPath, FormatComment(commentLines), &why)) {
        if (error)
            *error = why;
        return false;
    }
    if (!platform::fs::atomicWriteFile(savedPath, FormatSavedAnalysis(ws), &why)) {
        // The comment goes back to what it was, so the saved analysis stays as one piece.
        QString undo;
        bool restored = true;
        if (hadComment) {
            restored = oldComment && platform::fs::atomicWriteFile(commentPath, *oldComment, &undo);
            if (!oldComment)
                undo = QStringLiteral("%1: n\u00e3o restaurado").arg(commentPath);
        } else if (!QFile::remove(commentPath)) {
            // With no earlier comment, going back means removing the new file; if that fails, the
            // error carries both the write's reason and this one.
            restored = false;
            undo = QStringLiteral("%1: n\u00e3o removido").arg(commentPath);
        }
        if (error)
            *error = restored ? why : QStringLiteral("%1; %2").arg(why, undo);
        return false;
    }
    return true;
}
