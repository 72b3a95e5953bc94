#pragma once

#include "store/sample_ring.h"

#include <atomic>
#include <cstdint>

// Program-wide acquisition and display state (the ring itself, WriteIndex, Sensitivity and the
// capture flags are in store/sample_ring.h). Plain globals, no lock: the acquisition thread
// writes only DeviceInterval and IntervalReady (besides the ring and the link's own state);
// the user-interface thread writes everything else.

inline constexpr int SampleRate = 1200; // samples per second per channel
inline constexpr double MvPerCount = 0.00390625; // 256 counts are 1 mV
inline constexpr int HeartRateConstant = 72000; // 60 s x 1200: bpm = 72000 / interval
inline constexpr int IntervalHistoryLength = 32;

// Ring indices (slots of SampleRing, 0..RingLength - 1).
extern int16_t DisplayIndex; // next slot the live sweep draws
extern int16_t SweepColumn; // x of the sweep pen in a cell or row, 0..CellWidth - 1
extern int16_t RecordingRow; // row of the single-lead sweep, 0..Zoom x 10 - 1
extern int16_t FlushIndex[ChannelCount]; // per channel, first slot not yet in the recording
extern int16_t FlushChannel; // channel whose recording append is examined next, 0..12

// Acquisition and display settings.
extern int16_t GainFactor; // 1, 2, 4 for Sensitivity 0, 1, 2; set before every drawing
extern int16_t SweepSpeed; // 0 = 25 mm/s, 1 = 50 mm/s
extern int16_t Zoom; // 1, 2 or 4
extern uint8_t DisplayedLead; // lead 0..11 of the single-lead views
extern uint8_t HeartRateLead; // lead 0..11 of the device's beat detector
extern uint8_t MuscleFilterOn; // device filters: the state last commanded
extern uint8_t MainsFilterOn;
extern uint8_t HighPassOn;

// Heart rate. The parser (acquisition thread) writes DeviceInterval and sets IntervalReady; the
// synchronised step reads them, clears the flag and forces a zero interval after 3 s without a
// beat, only while the worker waits for it.
extern std::atomic<int16_t> DeviceInterval; // last R-R interval in samples; 0 = no beat for 3 s
extern std::atomic<int16_t> IntervalReady; // 1 = DeviceInterval waits to enter the average
extern uint16_t IntervalHistory[IntervalHistoryLength]; // newest first
extern int16_t SamplesSinceInterval;
extern uint16_t HeartRate; // beats per minute, 0..255

// Screen geometry, set when the window layout is made.
extern int32_t ScreenClass; // 0..5 (ScreenClassForHeight)
extern int16_t SamplesPerPixel;
extern int16_t VerticalDivisor;
extern int32_t CellHeight;
extern int32_t CellWidth;
extern int32_t CellOriginX[LeadCount];
extern int32_t CellOriginY[LeadCount];
extern int32_t RowBaselineY[LeadCount];
extern int32_t VisibleLeadCount;
extern int16_t LeadBaseline[LeadCount]; // display offset per lead, window types 0 and 1

// Capture and recording state.
extern int32_t CaptureSpeed50; // 1 = the capture view is drawn at 50 mm/s
extern int32_t CaptureCounter; // captures taken since the live start
extern uint8_t RecordingRunning; // 1 while a recording block is written
extern int16_t CurrentBlock; // 0..49
extern int16_t PageLimit;
extern int16_t PagesWritten;
extern int32_t RecordingWriteError; // an append wrote fewer samples than asked
extern char RecordingFolderName[21]; // ExamFolderName of the recording
extern int16_t ReviewPage;
extern int16_t MarkCount;
extern int32_t ReviewPageOffset; // review: byte offset in the sample files of the first page shown
extern int32_t SelectionOffset; // review: byte offset of the capture selection

/// The sizes of one screen class.
struct ScreenGeometry
{
    int16_t samplesPerPixel;
    int32_t cellHeight, cellWidth; // one lead cell, window type 0
    int32_t areaHeight, areaWidth; // the whole drawing area, window types 1 and 2
    int32_t titleHeight; // lead title panel under each cell
    int32_t dividerWidth; // each of the two vertical dividers
    int32_t eraseGap; // pixels the erase bar runs ahead of the pen
};

/// The screen class of a screen height in pixels: >= 1200 gives 5, >= 1001 gives 3, >= 900
/// gives 4, >= 761 gives 2, > 719 gives 1, else 0 (3 is the taller of 3 and 4).
int32_t ScreenClassForHeight(int heightPixels);

/// The geometry of screenClass (0..5; other values give class 0).
const ScreenGeometry &ScreenGeometryFor(int32_t screenClass);

/// GainFactor for a Sensitivity value: 0 gives 1, 2 gives 4, any other 2.
int16_t GainFactorFor(uint8_t sensitivity);
