/*
 * Works out, without touching the window, what a measurement command does to the modes, and which
 * overlay a drag takes hold of. commandModeChange copies the current state into a ModeChange,
 * unwinds the mode that is active, switches on the new one and records the display steps for the
 * window to apply. Within one change a later prompt or pointer replaces an earlier one, so a case
 * sets its own after the unwinding.
 */
#include "analysis/measure_modes.h"

#include <cstdlib>

namespace analysis {

namespace {

// The mode ending of the caliper commands: an ST measurement waiting for its click stops; ST
// points placed are forgotten (the time calipers were the base and J points); segment marking
// stops. Each but the first redraws.
void endForCalipers(ModeChange &c)
{
    // stMode is tested before segmentStep and at most one branch runs, which is enough as long as
    // no two of these modes are on together.
    MeasureModes &m = c.after;
    if (m.stMode == 1) {
        m.stMode = 0;
        c.pointer = PointerShape::Default;
        c.setPrompt = true;
        c.prompt = 0;
    } else if (m.stMode == 2) {
        m.stMode = 0;
        c.forgetTimeCalipers = true;
        c.setPrompt = true;
        c.prompt = 0;
        c.redraw = true;
    } else if (m.segmentStep != 0) {
        m.segmentStep = 0;
        c.pointer = PointerShape::Default;
        c.setPrompt = true;
        c.prompt = 0;
        c.redraw = true;
    }
}

void prompt(ModeChange &c, int text)
{
    c.setPrompt = true;
    c.prompt = text;
}

} // namespace

int segmentMarkPrompt(int mark)
{
    static constexpr int Prompts[5] = {165, 157, 158, 159, 160};
    return mark >= 0 && mark < 5 ? Prompts[mark] : PromptSegmentsDone;
}

ModeChange commandModeChange(MeasureCommand command, const MeasureModes &modes)
{
    ModeChange c;
    c.after = modes;
    MeasureModes &m = c.after;
    switch (command) {
    case MeasureCommand::Times:
    case MeasureCommand::Amplitudes: {
        const bool times = command == MeasureCommand::Times;
        if (m.rrMode) {
            prompt(c, 0);
            m.rrMode = false;
        }
        bool &checked = times ? m.timesChecked : m.amplitudesChecked;
        // A second Times or Amplitudes command switches its calipers off again. The reference
        // picks which check mark is flipped, so both kinds may be on together.
        checked = !checked;
        if (checked) {
            // Writes prompt 0 when it ends a mode, so it has to run before the calipers prompt is
            // set.
            endForCalipers(c);
            (times ? c.showTimeCalipers : c.showAmplitudeCalipers) = true;
            prompt(c, PromptCalipers);
        } else {
            (times ? c.hideTimeCalipers : c.hideAmplitudeCalipers) = true;
            prompt(c, 0);
        }
        break;
    }
    case MeasureCommand::HeartRate:
        m.rrMode = true;
        endForCalipers(c);
        c.showTimeCalipers = true;
        prompt(c, PromptHeartRate);
        c.pointer = PointerShape::Default;
        break;
    case MeasureCommand::SegmentMarks:
        if (m.rrMode) {
            c.hideTimeCalipers = c.hideAmplitudeCalipers = true;
            m.rrMode = false;
        } else if (m.stMode == 1) {
            m.stMode = 0;
        } else if (m.stMode == 2) {
            m.stMode = 0;
            c.forgetTimeCalipers = true;
            c.redraw = true;
        } else if (m.segmentStep != 0) {
            m.segmentStep = 0;
            c.redraw = true;
        } else {
            c.hideTimeCalipers = c.hideAmplitudeCalipers = true;
            m.timesChecked = m.amplitudesChecked = false;
        }
        c.pointer = PointerShape::Cross;
        // Step 1 waits for mark 0, so running the command while marks are being placed starts over
        // from the first mark.
        m.segmentStep = 1;
        prompt(c, segmentMarkPrompt(0));
        break;
    case MeasureCommand::StLevel:
        if (m.stMode == 1)
            return c; // already waiting for the click
        if (m.stMode == 2) {
            m.stMode = 0;
            c.hideTimeCalipers = true;
            c.redraw = true;
        } else if (m.rrMode) {
            c.hideTimeCalipers = c.hideAmplitudeCalipers = true;
            m.rrMode = false;
        } else if (m.segmentStep != 0) {
            m.segmentStep = 0;
            c.redraw = true;
        } else {
            c.hideTimeCalipers = c.hideAmplitudeCalipers = true;
            m.timesChecked = m.amplitudesChecked = false;
        }
        c.pointer = PointerShape::Cross;
        m.stMode = 1;
        prompt(c, PromptStApex);
        break;
    case MeasureCommand::ResultEntry:
        if (m.rrMode || m.segmentStep != 0) {
            c.hideTimeCalipers = true;
            m.segmentStep = 0;
            c.pointer = PointerShape::Default;
            prompt(c, 0);
            c.redraw = true;
        }
        break;
    }
    return c;
}

int grabTarget(const MeasureView &view, const int16_t (&timeCalipers)[2],
               const int16_t (&amplitudeCalipers)[2], const int16_t (&marks)[5], int placedMarks,
               bool ctrl, int x, int y)
{
    const auto nearColumn = [&](int index) {
        // Both sides count: column 100 is grabbed from x 98 to 102. indexInside comes first, so
        // xOfIndex is not asked about an index outside the image.
        return view.indexInside(index) && std::abs(view.xOfIndex(index) - x) <= 2;
    };
    if (ctrl && placedMarks > 0) {
        for (int k = 0; k < placedMarks && k < 5; ++k)
            if (nearColumn(marks[k]))
                return DragFirstMarkTarget + k;
        // With ctrl a miss ends here and does not fall back to the calipers.
        return 0;
    }
    // The first hit wins: caliper 1 where both time calipers overlap, and a time caliper where it
    // crosses an amplitude caliper.
    for (int k = 0; k < 2; ++k)
        if (nearColumn(timeCalipers[k]))
            return DragTimeCaliper1Target + k;
    for (int k = 0; k < 2; ++k) {
        const int a = amplitudeCalipers[k];
        if (view.amplitudeInside(a) && std::abs(view.amplitudeToY(a) - y) <= 2)
            return DragAmplitudeCaliper1Target + k;
    }
    return 0;
}

int placedSegmentMarks(int16_t segmentStep)
{
    // Step 3 means two marks are placed and the third is awaited; step 6 means all five are. A
    // value outside 1..6 counts as none.
    return segmentStep >= 1 && segmentStep <= 6 ? segmentStep - 1 : 0;
}

} // namespace analysis
