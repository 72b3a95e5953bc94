/*
 * Holds the single instance of the sample ring and capture state, starting with zero samples, no
 * cursor placed and normal sensitivity.
 */
#include "store/sample_ring.h"

#include <algorithm>

int16_t SampleRing[ChannelCount][RingLength] = {};
std::atomic<int16_t> WriteIndex {0};
uint32_t StretchMagic = StretchMagicCurrent;
int16_t CursorPositions[6]
    = {CursorUnset, CursorUnset, CursorUnset, CursorUnset, CursorUnset, CursorUnset};
int16_t CursorCount = 0;
uint8_t CursorsEnabled = 0;
uint8_t CaptureSaved = 0;
uint8_t ExamSource = 0;
uint8_t StretchFromFile = 0;
uint8_t RecordingState = 0;
uint8_t ExamHasCapture = 0;
uint8_t ExamStored = 0;
uint8_t Sensitivity = 1;

void ClearSampleRing(int channels)
{
    // The clamp keeps a count outside 0..13 from running past the ring.
    for (int c = 0; c < std::clamp(channels, 0, ChannelCount); ++c)
        std::fill(std::begin(SampleRing[c]), std::end(SampleRing[c]), int16_t(0));
}
