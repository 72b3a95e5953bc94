/*
 * Provides the storage and start values of the acquisition and display globals, and the lookups
 * that turn a screen height or a sensitivity into drawing values. A height goes through
 * ScreenClassForHeight to a class, and ScreenGeometryFor turns that class into a row of the size
 * table. The two heart-rate hand-over variables are atomic because one thread writes them and
 * another reads and clears them. The rest are plain and rely on being used from the thread that
 * owns them.
 */
#include "acquisition/acquisition_state.h"

int16_t DisplayIndex = 0;
int16_t SweepColumn = 0;
int16_t RecordingRow = 0;
int16_t FlushIndex[ChannelCount] = {};
int16_t FlushChannel = 0;

// Zoom and GainFactor start at the values every live start and every drawing give them, so that
// a view drawn before either (a stretch opened from the exam list) never divides by zero.
int16_t GainFactor = 2;
int16_t SweepSpeed = 0;
int16_t Zoom = 1;
uint8_t DisplayedLead = 0;
uint8_t HeartRateLead = 1;
uint8_t MuscleFilterOn = 1;
uint8_t MainsFilterOn = 1;
uint8_t HighPassOn = 0;

std::atomic<int16_t> DeviceInterval {0};
std::atomic<int16_t> IntervalReady {0};
uint16_t IntervalHistory[IntervalHistoryLength] = {};
int16_t SamplesSinceInterval = 0;
uint16_t HeartRate = 0;

int32_t ScreenClass = 0;
int16_t SamplesPerPixel = 0;
int16_t VerticalDivisor = 0;
int32_t CellHeight = 0;
int32_t CellWidth = 0;
int32_t CellOriginX[LeadCount] = {};
int32_t CellOriginY[LeadCount] = {};
int32_t RowBaselineY[LeadCount] = {};
int32_t VisibleLeadCount = 0;
int16_t LeadBaseline[LeadCount] = {};

int32_t CaptureSpeed50 = 0;
int32_t CaptureCounter = 0;
uint8_t RecordingRunning = 0;
int16_t CurrentBlock = 0;
int16_t PageLimit = 0;
int16_t PagesWritten = 0;
int32_t RecordingWriteError = 0;
char RecordingFolderName[21] = {};
int16_t ReviewPage = 0;
int16_t MarkCount = 0;
int32_t ReviewPageOffset = 0;
int32_t SelectionOffset = 0;

namespace {

// Indexed by screen class, so the row order must follow ScreenClassForHeight. Each samplesPerPixel
// divides the 8640 samples of the capture rows view without remainder, for example 8640 / 16 = 540
// columns.
constexpr ScreenGeometry Geometry[6] = {
    {16, 128, 202, 560, 610, 10, 16, 10}, //
    {12, 160, 266, 680, 790, 10, 16, 12}, //
    {12, 170, 266, 720, 790, 10, 16, 12}, //
    {10, 205, 320, 960, 960, 20, 20, 12}, //
    {10, 190, 320, 850, 960, 16, 20, 12}, //
    {8, 256, 400, 1120, 1200, 20, 20, 12}, //
};

} // namespace

// The tests run from the tallest limit down and the first match wins: 1080 gives 3, while 1000
// falls through to 4.
int32_t ScreenClassForHeight(int heightPixels)
{
    if (heightPixels >= 1200)
        return 5;
    if (heightPixels >= 1001)
        return 3;
    if (heightPixels >= 900)
        return 4;
    if (heightPixels >= 761)
        return 2;
    if (heightPixels > 719)
        return 1;
    return 0;
}

const ScreenGeometry &ScreenGeometryFor(int32_t screenClass)
{
    return Geometry[screenClass >= 0 && screenClass < 6 ? screenClass : 0];
}

int16_t GainFactorFor(uint8_t sensitivity)
{
    return sensitivity == 0 ? 1 : (sensitivity == 2 ? 4 : 2);
}
