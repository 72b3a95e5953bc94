// recdump DIR: prints a recording folder: the header's main fields, the blocks (pages, where
// they start, start time, clock, samples), the sample files' sizes in pages, the marks with
// their texts, the twelve mark texts, and per lead the samples recorded and their range (for
// the status channel the words with an electrode off and the bits seen).
#include "acquisition/recording_folder.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "store/exam_header.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Dumps one recording folder to stdout in a fixed order and goes on when a file is missing or
// short. readSized() fetches the fixed-size header and tables, and main() copies them into
// structs. The block table then drives the rest: block starts and page counts decide where the
// sample files are read. Those files are opened once and shared by the block, file and lead
// sections. The names here are indexed by channel, entry 12 being the status channel.
const char *const ChannelNames[13]
    = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6", "status"};

// Turns a fixed-width Windows-1252 field into quoted UTF-8. Control characters and inner quotes
// become '?', so a damaged field cannot break the one-line layout or end its quotes early.
std::string text(const char *field, std::size_t n)
{
    const QByteArray utf8
        = platform::bytes::fromCp1252(platform::bytes::fieldView(field, n)).toUtf8();
    std::string out = "\"";
    // The cast matters where char is signed: É is 0xC3 0x89 in UTF-8, and both bytes would be
    // negative, thus below 32, and turn into '?'.
    for (const char c : utf8)
        out += (static_cast<unsigned char>(c) < 32 || c == '"') ? '?' : c;
    return out + '"';
}

QString fileIn(const QString &dir, const QString &name)
{
    // With no match the plain joined path is returned, and the failure shows up when the caller
    // opens it.
    return platform::fs::findExisting(dir, name).value_or(platform::fs::joinPath(dir, name));
}

std::optional<QByteArray> readSized(const QString &dir, const char *name, int size)
{
    QFile f(fileIn(dir, QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Callers memcpy exactly size bytes out of the result, so a shorter read must count as
    // missing; bytes past size are ignored.
    QByteArray bytes = f.read(size);
    if (bytes.size() < size)
        return std::nullopt;
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: recdump DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QFileInfo(dir).isDir()) {
        std::fprintf(stderr, "recdump: %s is not a folder\n", argv[1]);
        return 1;
    }
    std::printf("recording %s\n", qPrintable(QFileInfo(dir).fileName()));

    if (const auto header = readSized(dir, store::RecordingHeaderFile, int(ExamHeaderSize))) {
        TExamHeader h;
        std::memcpy(&h, header->constData(), ExamHeaderSize);
        std::printf("header: id %s patient %s date %s time %s heart rate %s gain %s firmware "
                    "%d.%02d filters mains %d muscle %d high-pass %d\n",
                    text(h.IdExame, sizeof h.IdExame).c_str(),
                    text(h.PatientName, sizeof h.PatientName).c_str(),
                    text(h.ExamDate, sizeof h.ExamDate).c_str(),
                    text(h.ExamTime, sizeof h.ExamTime).c_str(),
                    text(h.HeartRate, sizeof h.HeartRate).c_str(),
                    text(h.GainText, sizeof h.GainText).c_str(), h.FirmwareMajor, h.FirmwareMinor,
                    h.MainsFilterOn, h.MuscleFilterOn, h.HighPassFilterOn);
    } else {
        std::printf("header: %s missing or short\n", store::RecordingHeaderFile);
    }

    RecordingSampleFile files[ChannelCount];
    for (int c = 0; c < ChannelCount; ++c)
        (void)files[c].openForReading(fileIn(dir, store::recordingSampleFileName(c)), c);

    TRecordingBlock blocks[RecordingBlockCapacity] = {};
    TRecordingMark marks[RecordingMarkCapacity] = {};
    const auto blockBytes = readSized(dir, RecordingBlocksFileName, RecordingBlocksBytes);
    const auto markBytes = readSized(dir, RecordingMarksFileName, RecordingMarksBytes);
    if (blockBytes)
        std::memcpy(blocks, blockBytes->constData(), RecordingBlocksBytes);
    if (markBytes)
        std::memcpy(marks, markBytes->constData(), RecordingMarksBytes);
    // Runs on zero-filled tables too, and has to come after both copies and before a count or key
    // is taken from them.
    CheckRecordingTables(blocks, marks);
    if (!blockBytes) {
        // Without a block table one block covers the first lead's file, rounded up to whole pages:
        // 2.5 pages of bytes count as 3. The clamp gives an empty file one page and bounds the
        // value before it is narrowed to int16_t.
        const int64_t pages = (files[0].length() + RecordingPageBytes - 1) / RecordingPageBytes;
        blocks[0].Pages = int16_t(std::clamp<int64_t>(pages, 1, MaxRecordingPages));
        std::printf("blocks: %s missing or short: the files taken as one block\n",
                    RecordingBlocksFileName);
    }
    const int blockCount = RecordingBlockCount(blocks);
    int64_t totalPages = 0;
    for (int b = 0; b < blockCount; ++b)
        totalPages += blocks[b].Pages;
    std::printf("blocks: %d, %lld pages of %d bytes\n", blockCount, (long long)totalPages,
                RecordingPageBytes);
    int64_t blockSamples[RecordingBlockCapacity] = {};
    for (int b = 0; b < blockCount; ++b) {
        const int64_t start = RecordingBlockStart(b, blocks);
        blockSamples[b] = RecordingBlockSampleCount(files[0], start, blocks[b].Pages);
        // Clock is in milliseconds and shown relative to block 0: 12500 against 10000 prints
        // +2.500 s. Samples are divided by 1200 per second, so 6000 print as 5.00 s.
        std::printf("  block %2d: pages %4d from page %4lld, start %s, clock %d ms (+%.3f s), "
                    "samples %lld (%.2f s)\n",
                    b, int(blocks[b].Pages), (long long)(start / RecordingPageBytes),
                    text(blocks[b].StartTime, sizeof blocks[b].StartTime).c_str(),
                    int(blocks[b].Clock),
                    (int32_t(blocks[b].Clock) - int32_t(blocks[0].Clock)) / 1000.0,
                    (long long)blockSamples[b], blockSamples[b] / 1200.0);
    }

    std::printf("files:\n");
    for (int c = 0; c < ChannelCount; ++c) {
        const int64_t length = files[c].length();
        std::printf(
            "  %s %-6s %s\n", qPrintable(store::recordingSampleFileName(c)), ChannelNames[c],
            !files[c].isOpen() ? "missing"
                : length % RecordingPageBytes == 0
                ? qPrintable(QStringLiteral("%1 bytes, %2 pages")
                                 .arg(length)
                                 .arg(length / RecordingPageBytes))
                : qPrintable(QStringLiteral("%1 bytes, not a whole number of pages").arg(length)));
    }

    char markTexts[RecordingMarkKeys][MarkTextBytes] = {};
    const auto texts = readSized(dir, RecordingTextsFileName, MarkTextsBytes);
    if (texts)
        std::memcpy(markTexts, texts->constData(), MarkTextsBytes);
    const int markCount = RecordingMarkCount(marks);
    std::printf("marks: %d%s\n", markCount, markBytes ? "" : " (MARCAGC.INT missing or short)");
    for (int i = 0; i < markCount; ++i) {
        const TRecordingMark &m = marks[i];
        // Key counts from 1, so F3 reads markTexts[2], and Key has to lie within 1 to
        // RecordingMarkKeys. Offset is in bytes, 2 per sample at 1200 samples a second: 6000 gives
        // 2.50 s.
        std::printf("  mark %2d: F%-2d block %2d page %4d offset %9d (%.2f s) %s\n", i, m.Key,
                    m.Block, int(m.Page), int(m.Offset), int32_t(m.Offset) / 2400.0,
                    text(markTexts[m.Key - 1], MarkTextBytes).c_str());
    }
    std::printf("mark texts:%s\n", texts ? "" : " (TEXTOGC.ASC missing or short)");
    for (int k = 0; k < RecordingMarkKeys; ++k)
        std::printf("  F%-2d %s\n", k + 1, text(markTexts[k], MarkTextBytes).c_str());

    std::printf("leads:\n");
    std::vector<int16_t> buffer(RecordingPageSamples);
    for (int c = 0; c < ChannelCount; ++c) {
        int64_t count = 0, offWords = 0;
        int minimum = 0, maximum = 0;
        uint16_t bits = 0;
        // Until the first sample arrives, minimum and maximum are placeholders; the first value
        // replaces both, so a lead lying wholly above zero does not report 0 as its minimum.
        bool any = false;
        for (int b = 0; b < blockCount; ++b) {
            const int64_t start = RecordingBlockStart(b, blocks);
            const int64_t n = c == StatusChannel
                ? blockSamples[b]
                : RecordingBlockSampleCount(files[c], start, blocks[b].Pages);
            for (int64_t done = 0; done < n;) {
                const int k = int(std::min<int64_t>(n - done, RecordingPageSamples));
                // The offset is in bytes while done counts samples, hence the factor 2. The buffer
                // holds one page, so a block is read in page-sized pieces, the last one possibly
                // shorter.
                files[c].readSamples(start + 2 * done, buffer.data(), k);
                for (int i = 0; i < k; ++i) {
                    const int v = buffer[std::size_t(i)];
                    minimum = any ? std::min(minimum, v) : v;
                    maximum = any ? std::max(maximum, v) : v;
                    any = true;
                    // A status word other than 0 counts once however many bits it has, and the OR
                    // gathers the bits seen over all blocks. Going through uint16_t keeps the
                    // 16-bit pattern: -32768 adds 0x8000.
                    if (c == StatusChannel && v != 0) {
                        ++offWords;
                        bits |= uint16_t(v);
                    }
                }
                done += k;
            }
            count += n;
        }
        if (c == StatusChannel)
            std::printf("  %-6s samples %lld, electrode off in %lld (bits 0x%04x)\n",
                        ChannelNames[c], (long long)count, (long long)offWords, bits);
        else
            std::printf("  %-6s samples %lld, min %d, max %d\n", ChannelNames[c], (long long)count,
                        minimum, maximum);
    }
    return 0;
}
