/*
 * Loads one block of a recorded lead and turns a chosen stretch of it into flagged beat-to-beat
 * intervals held in one shared workspace. ReadRecordingBlock fills a buffer through the block
 * table when that matches the file, and by a marker scan otherwise. AnalyseHrvStretch needs the
 * samples, HrvSampleCount and HrvSampleRate set beforehand; it then trims, filters, finds peaks,
 * converts and flags in that order, each step reading what the one before it wrote. The other
 * functions look up and count intervals and translate stretch times between text and seconds.
 */
#include "analysis/hrv_workspace.h"

#include "acquisition/recording_folder.h"
#include "analysis/qrs_detector.h"
#include "platform/fs/fs.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int ReadPiece = 16384; // samples per read

// The block table beside the sample file, when it describes the file exactly.
bool blockTableFor(const QString &samplePath, const RecordingSampleFile &file,
                   TRecordingBlock (&blocks)[RecordingBlockCapacity])
{
    const QString folder = QFileInfo(samplePath).absolutePath();
    const std::optional<QString> tablePath
        = platform::fs::findExisting(folder, QString::fromLatin1(RecordingBlocksFileName));
    if (!tablePath)
        return false;
    const std::optional<QByteArray> bytes = platform::fs::readWholeFile(*tablePath);
    if (!bytes || bytes->size() != RecordingBlocksBytes)
        return false;
    std::memcpy(blocks, bytes->constData(), sizeof blocks);
    CheckRecordingTables(blocks, {});
    const int used = RecordingBlockCount(blocks);
    // The start of the block after the last one is the end of the data, so a table that ends short
    // of the file, or beyond it, is refused and the caller scans instead.
    return used > 0 && RecordingBlockStart(used, blocks) == file.length();
}

// Block k (0-based) through the table.
int readFromTable(const RecordingSampleFile &file,
                  const TRecordingBlock (&blocks)[RecordingBlockCapacity], int k,
                  std::span<double> out, bool *capped)
{
    if (k < 0 || k >= RecordingBlockCount(blocks))
        return 0;
    const int64_t start = RecordingBlockStart(k, blocks);
    const int64_t samples = RecordingBlockSampleCount(file, start, blocks[k].Pages);
    // Only the leading run is dropped: in a later block 0, 0, 5, 0, 7 is stored as 5, 0, 7, while
    // the first block keeps all five.
    bool leading = k > 0; // zeros at the start of a later block are skipped
    int count = 0;
    std::vector<int16_t> piece(ReadPiece);
    for (int64_t at = 0; at < samples; at += ReadPiece) {
        const int n = int(std::min<int64_t>(ReadPiece, samples - at));
        file.readSamples(start + 2 * at, piece.data(), n);
        for (int i = 0; i < n; ++i) {
            if (leading && piece[i] == 0)
                continue;
            leading = false;
            if (std::size_t(count) == out.size()) {
                *capped = true;
                return count;
            }
            out[std::size_t(count++)] = piece[i];
        }
    }
    return count;
}

// The forward scan: block numbers counted by the end markers, zeros after a marker skipped. A
// marker in the last slot of a page is the single -32000: the next page's first word is a
// sample of the next block, not the marker's second word.
int scanForward(const RecordingSampleFile &file, int block, std::span<double> out, bool *capped)
{
    const int64_t words = file.length() / 2;
    int b = 1;
    // Survives from piece to piece, since the zeros after a marker may run across a read boundary;
    // it starts false, so the first block keeps its leading zeros.
    bool afterMarker = false;
    bool skipNext = false;
    int count = 0;
    std::vector<int16_t> piece(ReadPiece);
    for (int64_t at = 0; at < words; at += ReadPiece) {
        const int n = int(std::min<int64_t>(ReadPiece, words - at));
        file.readSamples(2 * at, piece.data(), n);
        for (int i = 0; i < n; ++i) {
            if (skipNext) {
                skipNext = false;
                continue;
            }
            const int16_t w = piece[i];
            if (w == BlockEndMarkerFirst) {
                ++b;
                afterMarker = true;
                // at + i is the word's index in the file. With N samples to a page, a marker at
                // index N - 1 skips nothing, while one at N - 2 still has its second word behind
                // it.
                skipNext = (at + i) % RecordingPageSamples != RecordingPageSamples - 1;
                continue;
            }
            if (b == block && (!afterMarker || w != 0)) {
                if (std::size_t(count) == out.size()) {
                    *capped = true;
                    return count;
                }
                out[std::size_t(count++)] = w;
                afterMarker = false;
            }
        }
        // Block numbers only rise, so the rest of the file cannot add to the block; the words left
        // in the current piece were passed without being stored.
        if (b > block)
            break; // the wanted block is behind
    }
    return count;
}

} // namespace

HrvWorkspace::HrvWorkspace()
    : HrvSamples(std::make_unique<double[]>(HrvSampleCapacity))
    , HrvFiltered(std::make_unique<double[]>(HrvSampleCapacity))
    , RPeaks(std::make_unique<int32_t[]>(HrvPeakCapacity))
    , IntervalSamples(std::make_unique<int32_t[]>(HrvPeakCapacity))
    , IntervalMs(std::make_unique<double[]>(HrvPeakCapacity))
    , IntervalFlags(std::make_unique<uint8_t[]>(HrvPeakCapacity))
{ }

HrvWorkspace &hrvWorkspace()
{
    static HrvWorkspace workspace;
    return workspace;
}

std::optional<RecordingBlockRead> ReadRecordingBlock(const QString &path, std::span<double> out,
                                                     int block, QString *error)
{
    RecordingSampleFile file;
    if (!file.openForReading(path, 0)) {
        if (error)
            *error = QStringLiteral("%1: the recording's sample file cannot be opened").arg(path);
        return std::nullopt;
    }
    RecordingBlockRead read;
    TRecordingBlock blocks[RecordingBlockCapacity] = {};
    if (blockTableFor(path, file, blocks)) {
        read.count = readFromTable(file, blocks, block - 1, out, &read.capped);
    } else {
        read.scanned = true;
        read.count = block >= 1 ? scanForward(file, block, out, &read.capped) : 0;
    }
    // Replaces what the helpers reported: they set the flag only when one more sample turns up,
    // whereas here a block that fills out exactly counts as capped too. An empty out leaves it
    // false.
    read.capped = !out.empty() && std::size_t(read.count) == out.size();
    return read;
}

void ConvertIntervalsToMs(const int32_t samples[], double ms[], int count)
{
    for (int i = 0; i < count; ++i)
        ms[i] = samples[i] * HrvMsPerSample;
}

// After ten intervals of 800 ms the limits lie at 560 and 1040: 550 becomes Suspect, 1000
// Included. Flags already in the array are overwritten, the user's decisions among them.
void FlagSuspectIntervals(const double ms[], uint8_t flags[], int count)
{
    auto flagAgainst = [&](int i, double m) {
        flags[i] = uint8_t(ms[i] <= 0.7 * m || ms[i] >= 1.3 * m ? RRIntervalFlag::Suspect
                                                                : RRIntervalFlag::Included);
    };
    const int head = std::min(count, 10);
    if (head > 0) {
        double sum = 0;
        for (int i = 0; i < head; ++i)
            sum += ms[i];
        // The first ten share one mean that includes the interval under test; with four present it
        // is their sum over four.
        const double m = head == 10 ? 0.1 * sum : sum / head;
        for (int i = 0; i < head; ++i)
            flagAgainst(i, m);
    }
    for (int i = 10; i < count; ++i) {
        double sum = 0;
        for (int j = i - 10; j < i; ++j)
            sum += ms[j];
        flagAgainst(i, sum / 10);
    }
}

bool AnalyseHrvStretch(HrvWorkspace &ws, int startSecond, int endSecond, QString *error)
{
    const int64_t rate = ws.HrvSampleRate;
    int j = 0;
    const int64_t end = std::min<int64_t>(int64_t(endSecond) * rate, ws.HrvSampleCount);
    // Copying in place works because j never passes s, so no sample is overwritten before it is
    // read. At 1200 samples per second, seconds 2 to 5 move entries 2400..5999 to 0..3599. Another
    // stretch of the block needs the block read again.
    for (int64_t s = std::max<int64_t>(0, int64_t(startSecond) * rate); s < end; ++s)
        ws.HrvSamples[j++] = ws.HrvSamples[s];
    ws.HrvSampleCount = j;
    // Zeroed ahead of the filter so that its failure leaves no peaks or intervals from an earlier
    // run.
    ws.RPeakCount = 0;
    ws.IntervalCount = 0;
    if (!BandPassQrs(ws.HrvSamples.get(), ws.HrvFiltered.get(), ws.HrvSampleCount, ws.HrvSampleRate,
                     error))
        return false;
    ws.RPeakCount = DetectRPeaks(ws.HrvFiltered.get(), ws.HrvSampleCount, 0, ws.RPeaks.get(),
                                 HrvPeakCapacity, ws.HrvSampleRate);
    ws.IntervalCount = std::max(0, ws.RPeakCount - 1);
    for (int i = 0; i < ws.IntervalCount; ++i)
        ws.IntervalSamples[i] = ws.RPeaks[i + 1] - ws.RPeaks[i];
    ConvertIntervalsToMs(ws.IntervalSamples.get(), ws.IntervalMs.get(), ws.IntervalCount);
    FlagSuspectIntervals(ws.IntervalMs.get(), ws.IntervalFlags.get(), ws.IntervalCount);
    return true;
}

int IncludedIntervalCount(const HrvWorkspace &ws)
{
    int n = 0;
    for (int i = 0; i < ws.IntervalCount; ++i)
        n += ws.IntervalFlags[i] == uint8_t(RRIntervalFlag::Included);
    return n;
}

int FindIntervalAt(int64_t sample, int hint, const int32_t peaks[], int peakCount)
{
    const int intervals = peakCount - 1;
    if (intervals <= 0)
        return 0;
    // A hint left from a longer list is pulled into range; the early return above keeps the upper
    // bound from being negative.
    hint = std::clamp(hint, 0, intervals - 1);
    auto holds = [&](int i) { return peaks[i] <= sample && sample < peaks[i + 1]; };
    // Hint 5 tries 5, 4, 6, 3, 7 and so on. This many rounds reach both ends from any hint, and
    // with ascending peaks at most one interval can hold the sample.
    for (int k = 0; k < intervals; ++k) {
        if (hint + k < intervals && holds(hint + k))
            return hint + k;
        if (hint - k - 1 >= 0 && holds(hint - k - 1))
            return hint - k - 1;
    }
    return 0;
}

namespace {

// The C library's atoi over the characters: blanks, a sign, digits.
long long leadingValue(QStringView text)
{
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long v = 0;
    // Capped at each digit, so a long run of digits cannot overflow v.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        v = std::min<long long>(v * 10 + (text[i].unicode() - u'0'), 1'000'000'000LL);
    return negative ? -v : v;
}

} // namespace

std::optional<int> ParseStretchTime(const QString &text)
{
    const QStringView entry = QStringView(text).left(11);
    const qsizetype colon = entry.indexOf(u':');
    // At most three characters of minutes, so the result is at most 999 * 60 + 59 and fits an int.
    if (colon < 0 || colon > 3)
        return std::nullopt;
    const long long minutes = leadingValue(entry.left(colon));
    // 2:5 means five seconds and gives 125; 2: with nothing after it gives 120.
    const long long seconds = leadingValue(entry.mid(colon + 1));
    if (minutes < 0 || seconds < 0 || seconds >= 60)
        return std::nullopt;
    return int(minutes * 60 + seconds);
}

QString StretchTimeText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
