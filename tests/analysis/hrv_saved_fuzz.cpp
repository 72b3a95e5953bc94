// Fuzz target over the readers of a saved analysis: any bytes are parsed as "SvAnaliseRR" and as
// "comentRR"; a selection that parses is put into the workspace and its histogram counted, as
// the result window does. Built as a libFuzzer program with clang (TALMO_FUZZ); the seed files
// under tests/data/hrv_saved_seeds replay as a test.
#include "analysis/hrv_result.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString comment = ParseComment(bytes);
    if (comment.size() > CommentMaxChars || CommentLines(comment).size() > CommentMaxLines)
        __builtin_trap();
    QString error;
    const std::optional<SavedAnalysis> saved = ParseSavedAnalysis(bytes, &error);
    if (!saved) {
        if (error.isEmpty()) // a refusal always says why
            __builtin_trap();
        return 0;
    }
    HrvWorkspace &ws = hrvWorkspace();
    LoadSavedAnalysis(ws, *saved);
    if (ws.IntervalCount < 0 || ws.IntervalCount >= HrvPeakCapacity)
        __builtin_trap();
    for (int i = 0; i < ws.IntervalCount; ++i)
        if (ws.IntervalSamples[i] <= 0 || ws.IntervalFlags[i] > 2)
            __builtin_trap();
    (void)HistogramCountsOf(ws);
    (void)FormatSavedAnalysis(ws);
    return 0;
}
