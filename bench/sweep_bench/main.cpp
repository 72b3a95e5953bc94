// sweep_bench: the processor time the live sweep takes to draw one second of 12-lead signal, as
// a fraction of one second of one core, for each window type at the largest screen class
// (target: under 2 %). The ring is filled from the simulated patient and swept in steps of the
// size the acquisition thread hands over (about 4 samples, one step per 3.3 ms), with the grid
// on. A second figure adds copying each step's dirty rectangles to a window-sized image, as a
// repaint does.
#include "acquisition/acquisition_state.h"
#include "acquisition/render/live_sweep.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/trace_rules.h"
#include "platform/d2xx/sim/ecg_synth.h"
#include "shell/config_record.h"
#include "shell/screen_colours.h"
#include "store/exam_header.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Figures
{
    double sweepShare; // of one core
    double withBlitShare;
    int columns;
};

Figures run(int windowType, int seconds)
{
    ScreenClass = 5;
    ConfigRecord.WindowType = uint8_t(windowType);
    ConfigRecord.ScreenGrid = 1;
    Sensitivity = 1;
    SweepSpeed = 0;
    Zoom = 1;
    DisplayedLead = 1;
    std::memset(ExamHeader.LeadHidden, 0, sizeof ExamHeader.LeadHidden);
    const QSize size = MinimumSweepSurfaceSize(5);
    QImage surface
        = acquisition::makeTraceSurface(size.width(), size.height(), ScreenBackgroundColour);
    QImage window(size, QImage::Format_RGB32);
    LayoutSweepSurface(surface);
    WriteIndex = 0;
    DisplayIndex = 0;
    SweepColumn = 0;
    RecordingRow = 0;

    platform::d2xx::sim::EcgSynth synth(7);
    const int total = seconds * SampleRate;
    double sweep = 0;
    double blit = 0;
    int columns = 0;
    int16_t leads[12];
    for (int done = 0, step = 0; done < total; ++step) {
        const int n = 3 + (step % 3 == 0); // 4, 3, 3, ...: 1200 samples in 300 steps a second
        for (int i = 0; i < n; ++i) {
            const int interval = synth.next(leads);
            const int slot = WriteIndex;
            for (int k = 0; k < LeadCount; ++k)
                SampleRing[k][slot] = leads[k];
            if (interval > 0) {
                DeviceInterval = int16_t(interval);
                IntervalReady = 1;
            }
            WriteIndex = int16_t(slot + 1 == RingLength ? 0 : slot + 1);
        }
        done += n;
        const double t0 = threadSeconds();
        const SweepOutcome out = SweepStep(surface);
        const double t1 = threadSeconds();
        if (!out.dirty.isEmpty()) {
            QPainter p(&window);
            for (const QRect &r : out.dirty)
                p.drawImage(r, surface, r);
        }
        const double t2 = threadSeconds();
        sweep += t1 - t0;
        blit += t2 - t1;
        columns += out.columns;
    }
    return {sweep / seconds, (sweep + blit) / seconds, columns / seconds};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the row labels
    ConfigRecord.Background = 1;
    ApplyScreenColours();
    const char *labels[12]
        = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int k = 0; k < LeadCount; ++k)
        std::strcpy(ExamHeader.LeadLabels[k], labels[k]);
    const int seconds = 60;
    const char *names[3]
        = {"0 separate cells (12 x 256 x 400)", "1 simultaneous rows (1120 x 1200)",
           "2 one lead in rows (1120 x 1200)"};
    std::printf("live sweep, screen class 5, grid on, %d s of 12-lead signal per window type\n",
                seconds);
    std::printf("%-36s %8s %14s %14s\n", "window type", "columns", "sweep", "sweep+blit");
    for (int type = 0; type < 3; ++type) {
        run(type, 2); // warm up
        const Figures f = run(type, seconds);
        std::printf("%-36s %6d/s %12.3f %% %12.3f %%\n", names[type], f.columns, 100 * f.sweepShare,
                    100 * f.withBlitShare);
    }
    // The pixel code alone, drawn into an image on one thread: no window is painted, so this is
    // not what the program pays. bench/live_page_bench measures that.
    std::printf("the drawing alone (no window painted; the program's cost: live_page_bench)\n");
    return 0;
}
