#pragma once

#include <atomic>
#include <cstdint>

// The program-wide sample ring and the capture state that the stretch file reads and writes.
// The acquisition thread writes SampleRing and WriteIndex while the user-interface thread reads
// them; every other variable here belongs to the user-interface thread.

inline constexpr int RingLength = 13440; // 11.2 s at 1200 samples per second
inline constexpr int LeadCount = 12; // I, II, III, aVR, aVL, aVF, V1..V6
inline constexpr int ChannelCount = 13; // the 12 leads and the status channel
inline constexpr int StatusChannel = 12; // bit set = electrode off (RA, LA, C1..C6, RL, LL)
inline constexpr uint32_t StretchMagicCurrent = 0xEC91200A;
inline constexpr uint32_t StretchMagicOld = 0xBEBACAFE;
inline constexpr int16_t CursorUnset = 13555;
inline constexpr int16_t CursorUndone = 15555;

extern int16_t SampleRing[ChannelCount][RingLength];
/// Zeroes the first channels of SampleRing (all, with the status channel, by default).
void ClearSampleRing(int channels = ChannelCount);
extern std::atomic<int16_t> WriteIndex; // next slot the parser fills, 0..13439
extern uint32_t StretchMagic; // kind of the stretch held in the ring
extern int16_t CursorPositions[6]; // sample positions from WriteIndex; >= 13440 = not placed
extern int16_t CursorCount;
extern uint8_t CursorsEnabled;
extern uint8_t CaptureSaved; // the capture on screen is stored (or given up)
extern uint8_t ExamSource; // 0 new exam live, 1 stretch or recording opened, 2 exam with report
extern uint8_t StretchFromFile;
extern uint8_t RecordingState; // 0 none, 1 recording, 2 reviewing a recording
extern uint8_t ExamHasCapture; // a stretch was stored since the live sweep began again
/// A stretch or a recording of the current exam was stored: set by the stretch save and the
/// recording's registration, cleared only by the start of a new exam. The close of the exam
/// reads it to run the exam's end; the review's "Fim" does not clear it, as it does
/// ExamHasCapture.
extern uint8_t ExamStored;
extern uint8_t Sensitivity; // 0 "N/2", 1 " N ", 2 "2N "
