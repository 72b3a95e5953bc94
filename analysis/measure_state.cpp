/*
 * Defines the shared variables of the measurement window with their start values, and puts the
 * hand measurements back to those values. The lead shown, the baselines and the edited-rate flag
 * are not part of that reset.
 */
#include "analysis/measure_state.h"

#include <algorithm>
#include <iterator>

int32_t MeasureLead = 1;
int16_t MeasureBaseline[12] = {};
int16_t TimeCalipers[2] = {TimeCaliperUnplaced, TimeCaliperUnplaced};
int16_t AmplitudeCalipers[2] = {AmplitudeCaliperUnplaced, AmplitudeCaliperUnplaced};
int16_t SegmentMarks[SegmentMarkCount] = {};
int16_t SegmentStep = 0;
int16_t StMode = 0;
uint8_t RrMode = 0;
uint8_t StOffsets[3] = {StOffsetSamples, StOffsetSamples, StOffsetSamples};
int16_t StRPoint = 0;
int16_t StYPoint = 0;
char StReadout[64] = {};
int32_t DragGhostColumn = -1;
int32_t DragGhostRow = -1;
int16_t IntervalLabelLeft = 0;
int16_t AmplitudeLabelTop = 0;
double CaliperIntervalMs = 0.0;
double CaliperAmplitudeMv = 0.0;
uint8_t HeartRateEdited = 0;

namespace analysis {

void resetHandMeasurements()
{
    // With StMode and SegmentStep at 0 the old ST points and segment marks no longer apply, so
    // their positions are left in place.
    StMode = 0;
    SegmentStep = 0;
    RrMode = 0;
    std::fill(std::begin(StOffsets), std::end(StOffsets), StOffsetSamples);
    DragGhostColumn = -1;
    DragGhostRow = -1;
    TimeCalipers[0] = TimeCalipers[1] = TimeCaliperUnplaced;
    AmplitudeCalipers[0] = AmplitudeCalipers[1] = AmplitudeCaliperUnplaced;
    StReadout[0] = '\0';
}

} // namespace analysis
