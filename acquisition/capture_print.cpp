/*
 * Computes the ring positions and the short texts for printing single-lead strips and recording
 * pages, from passed values alone.
 */
#include "acquisition/capture_print.h"

#include "acquisition/capture_rules.h"
#include "store/sample_ring.h"

#include <algorithm>

int32_t LeadStripOffset(int32_t offsetRows, int speed50, int windowType)
{
    if (speed50 == 1)
        return windowType == 0 ? offsetRows + 200 : std::min(offsetRows, 8932);
    return windowType == 0 ? offsetRows + 400 : std::min(offsetRows, 4424);
}

int32_t LeadStripFirstSample(int32_t writeIndex, int32_t offsetRows, int speed50, int windowType)
{
    // The sum is made in 64 bits and then wrapped: writeIndex 13000 plus offset 4424 is 17424,
    // which becomes slot 3984. The second modulo keeps a negative sum inside the ring too.
    const int64_t slot = int64_t(writeIndex) + LeadStripOffset(offsetRows, speed50, windowType);
    return int32_t(((slot % RingLength) + RingLength) % RingLength);
}

QByteArray RecordingWindowGainText(int sensitivity, int zoom)
{
    // Stated gain as a power of two of N: "N/8" -3 ... "2N " +1.
    static const char *const Texts[] = {"N/8", "N/4", "N/2", " N ", "2N "};
    const int base = sensitivity == 0 ? -1 : (sensitivity == 2 ? 1 : 0);
    const int halvings = zoom == 4 ? 2 : (zoom == 2 ? 1 : 0);
    // base - halvings lies between -3 and 1, so index is 0..4. Sensitivity 2 with Zoom 4 gives 1 -
    // 2 = -1, index 2, "N/2".
    const int index = std::max(base - halvings, -3) + 3;
    return QByteArray(Texts[index]);
}

RecordingWindowTimes RecordingWindowElapsed(int page, int64_t blockStartSeconds)
{
    const int64_t t = int64_t(page - 1) * ReviewSecondsPerPage;
    return {ElapsedText("Bl.", t), ElapsedText("Ex.", t + blockStartSeconds)};
}
