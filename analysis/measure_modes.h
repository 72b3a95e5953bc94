#pragma once

#include "analysis/measure_view.h"

#include <cstdint>

// The modes of the hand measurements and how the window's commands move between them: the
// plain calipers (time and amplitude), the heart rate over two RR intervals, the segment marks
// and the ST level exclude each other; each command ends the others first. A command's change
// is a set of steps the window applies in a fixed order, so the rules can be checked without
// a window. Also which overlay a drag grabs.

namespace analysis {

/// The commands that start or end a mode.
enum class MeasureCommand {
    Times, // "Tempos"
    Amplitudes, // "Amplitudes"
    HeartRate, // "Marca Interv." and its popup entry, entering the rate field
    SegmentMarks, // "Marca Pontos" and its popup entry, entering the P field
    StLevel, // "Desniv. ST"
    ResultEntry, // entering the rhythm, pressure or axis fields
};

/// The mode state the commands read and write.
struct MeasureModes
{
    int16_t segmentStep = 0; // SegmentStep
    int16_t stMode = 0; // StMode
    bool rrMode = false; // RrMode
    bool timesChecked = false; // the check mark of "Tempos"
    bool amplitudesChecked = false; // the check mark of "Amplitudes"

    bool operator==(const MeasureModes &) const = default;
};

enum class PointerShape { Unchanged, Default, Cross };

/// The steps of one command, applied by the window in this order: forget the time calipers
/// (unplaced, nothing erased), hide the time calipers, hide the amplitude calipers, the full
/// redraw, show the time calipers, show the amplitude calipers, the prompt, the pointer. The
/// mode state is the one after the command.
struct ModeChange
{
    MeasureModes after;
    bool forgetTimeCalipers = false;
    bool hideTimeCalipers = false;
    bool hideAmplitudeCalipers = false;
    bool redraw = false;
    bool showTimeCalipers = false;
    bool showAmplitudeCalipers = false;
    bool setPrompt = false; // prompt below: a text number, 0 clears the band
    int prompt = 0;
    PointerShape pointer = PointerShape::Unchanged;
};

/// Text numbers of the prompts.
inline constexpr int PromptCalipers = 531;
inline constexpr int PromptHeartRate = 168;
inline constexpr int PromptStApex = 172;
inline constexpr int PromptStAdjust = 164;
inline constexpr int PromptSegmentsDone = 161;
/// The prompt while waiting for mark (0..4): 165, 157, 158, 159, 160.
int segmentMarkPrompt(int mark);

/// The change of a command (the rights of the guarded ones already checked) from modes.
ModeChange commandModeChange(MeasureCommand command, const MeasureModes &modes);

/// Drag targets: the time calipers, the amplitude calipers, the segment marks.
inline constexpr int DragTimeCaliper1Target = 1;
inline constexpr int DragTimeCaliper2Target = 2;
inline constexpr int DragAmplitudeCaliper1Target = 3;
inline constexpr int DragAmplitudeCaliper2Target = 4;
inline constexpr int DragFirstMarkTarget = 11; // 11..15 the marks P onset .. T end

/// The overlay a drag starting at (x, y) grabs, or 0: with ctrl and at least one mark placed
/// (placedMarks 1..5) only the marks, first to last, whose column lies inside the image within
/// 2 pixels of x; otherwise time caliper 1, 2 (by column), then amplitude caliper 1, 2 (row
/// inside the image within 2 pixels of y).
int grabTarget(const MeasureView &view, const int16_t (&timeCalipers)[2],
               const int16_t (&amplitudeCalipers)[2], const int16_t (&marks)[5], int placedMarks,
               bool ctrl, int x, int y);

/// Marks placed at a SegmentStep: step - 1 for 1..6, none for 0.
int placedSegmentMarks(int16_t segmentStep);

} // namespace analysis
