#include "store/sample_ring.h"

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
uint8_t Sensitivity = 1;
