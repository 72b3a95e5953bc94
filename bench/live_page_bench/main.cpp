// live_page_bench: the monitoring window the program shows, live on the simulated device at
// screen class 5 (1920 x 1200), for each window type (0, 1, 2) and on the recording page. For
// each it prints the whole process's share of one core (user + system time of every thread,
// getrusage), its voluntary context switches per second summed over all its threads
// (/proc/self/task/*/status; the involuntary ones follow the machine's load and are left out),
// the paint events of the picture per second and the median delay from a sample's arrival in
// the ring to the paint that shows it. Targets: at most 2.5 % of one core (on a quiet machine),
// at most 500 voluntary context switches a second, at most 60 paints a second, median delay
// under 30 ms. The machine's load average is printed with the figures.
//
//   live_page_bench [SECONDS per page, default 20]
//
// Headless by default (the offscreen platform with a 1920 x 1200 screen); with
// QT_QPA_PLATFORM set (for example xcb under Xvfb) it runs on that platform instead. The
// measurement is bench/support/live_figures.h (shared with tools/livemon --figures).
#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "acquisition/recording_folder.h"
#include "bench/support/live_figures.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using benchfig::Figures;
using benchfig::loadAverage;

// Runs the event loop for ms milliseconds (sleeping while there is nothing to do).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

enum class Page { Type0, Type1, Type2, Recording };

Figures measure(Page page, int seconds)
{
    Figures f;
    StartWindowType = page == Page::Type0 ? 0 : 1;
    if (!OpenDevice()) {
        std::fprintf(stderr, "live_page_bench: the simulated device did not open\n");
        return f;
    }
    SetHeartRateLead(1);
    EnableMainsFilter();
    EnableMuscleFilter();
    SetMainsFrequency(uint8_t(MainsHzFromSetting(ConfigRecord.MainsFrequency)));
    DisableHighPassFilter();

    QTimer::singleShot(0, Monitor12, [&] {
        if (page == Page::Type2) {
            ConfigRecord.WindowType = 2; // what "Janela" leaves for one lead in rows
            Monitor12->LayoutDrawing();
            Monitor12->RestartSweep();
        } else if (page == Page::Recording) {
            Monitor12->btGravaClick();
        }
        // One second to settle, then the measured stretch.
        runFor(1000);

        benchfig::LiveFigures figures(Monitor12->imDraw);
        figures.start();
        runFor(seconds * 1000);
        f = figures.finish();

        if (page == Page::Recording) {
            Monitor12->btFimGravClick(); // to the review of the recording
            Monitor12->btFimAnaGravClick(); // back to the live sweep
        }
        Monitor12->btClose->click();
    });
    Monitor12->ShowLive();
    StopAcquisition();
    CloseDevice();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir screenDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString config = screenDir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920,
                        "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("TALMO_DEVICE"))
        qputenv("TALMO_DEVICE", "sim");
    QTemporaryDir root;
    qputenv("TALMO_ROOT", QFile::encodeName(root.path()));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    platform::ui::setMessageBoxHook([](const QString &, const QString &, platform::ui::MsgIcon,
                                       platform::ui::MsgButtons) { return platform::ui::mrOk; });
    (void)platform::fs::createDataRootFolders(nullptr);

    LoadConfigRecord(root.path(), CopyLeadLabelsToHeader);
    Monitor12 = new TMonitor12(nullptr);
    frmJanela = new TfrmJanela(Monitor12);
    CopyLeadLabelsToHeader();
    LoadLeadVisibility(ExamHeader.LeadHidden);
    platform::bytes::setField(ExamHeader.PatientName, "PACIENTE DE TESTE");
    platform::bytes::setField(ExamHeader.IdExame, "240102101530LOCAL001");

    std::printf("live page on %s, %d s per page, screen class %d, load average %s\n",
                qgetenv("QT_QPA_PLATFORM").constData(), seconds, int(ScreenClass),
                loadAverage().c_str());
    const struct
    {
        Page page;
        const char *name;
    } pages[] = {{Page::Type0, "window type 0 (12 cells)"},
                 {Page::Type1, "window type 1 (rows)"},
                 {Page::Type2, "window type 2 (one lead)"},
                 {Page::Recording, "recording page"}};
    bool met = true;
    for (const auto &p : pages) {
        const Figures f = measure(p.page, seconds);
        const bool ok = f.cpuShare <= 2.5 && f.switchesPerSecond <= 500.0
            && f.paintsPerSecond <= 60.5 && f.medianDelayMs >= 0 && f.medianDelayMs < 30.0;
        met = met && ok;
        std::printf("%-26s cpu %5.2f %% of a core  voluntary switches %5.0f /s  paints %5.1f /s  "
                    "median delay %5.1f ms  %s\n",
                    p.name, f.cpuShare, f.switchesPerSecond, f.paintsPerSecond, f.medianDelayMs,
                    ok ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("targets (2.5 %% on a quiet machine, 500 switches/s, 60 paints/s, 30 ms): %s; "
                "load average now %s\n",
                met ? "met" : "NOT met", loadAverage().c_str());
    return 0;
}
