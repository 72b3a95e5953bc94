// live_page_bench: the monitoring window the program shows, live on the simulated device at
// screen class 5 (1920 x 1200), for each window type (0, 1, 2) and on the recording page. For
// each it prints the whole process's share of one core (user + system time of every thread,
// getrusage), its voluntary context switches per second summed over all its threads
// (/proc/self/task/*/status; the involuntary ones follow the machine's load and are left out),
// the paint events of the picture per second and the median delay from a sample's arrival in
// the ring to the paint that shows it. Targets: at most 2.5 % of one core (on a quiet machine),
// at most 500 voluntary context switches a second, at most one paint a frame of the acquisition
// thread (30 a second), median delay under 30 ms. The machine's load average is printed with the
// figures.
//
//   live_page_bench [SECONDS per page, default 20]
//   live_page_bench --on-screen [:N] [SECONDS]   the same on an X screen of 1920 x 1200 with a
//                                                window manager (display :73 unless given)
//
// Headless by default (the offscreen platform with a 1920 x 1200 screen); with
// QT_QPA_PLATFORM set (for example xcb under Xvfb) it runs on that platform instead. With
// --on-screen it starts Xvfb and openbox on the display (or uses the X server already there),
// runs itself on the xcb platform there and stops what it started. The measurement is
// bench/support/live_figures.h (shared with tools/livemon --figures).
#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "acquisition/mon_thread.h"
#include "acquisition/recording_folder.h"
#include "bench/support/live_figures.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Runs this program again on an X screen of 1920 x 1200 with a window manager; its exit code.
int onScreen(int argc, char **argv)
{
    QString display = QStringLiteral(":73");
    QStringList rest;
    for (int i = 2; i < argc; ++i) {
        if (argv[i][0] == ':')
            display = QString::fromLocal8Bit(argv[i]);
        else
            rest << QString::fromLocal8Bit(argv[i]);
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    QProcess xvfb, openbox;
    const bool started = !QFile::exists(socket);
    const auto stop = [&] {
        for (QProcess *p : {&openbox, &xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(5000);
            }
        }
    };
    if (started) {
        xvfb.start(QStringLiteral("/usr/bin/Xvfb"),
                   {display, QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1920x1200x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(socket) && waited.elapsed() < 10000
               && xvfb.state() != QProcess::NotRunning)
            xvfb.waitForFinished(50);
        if (!QFile::exists(socket)) {
            std::fprintf(stderr, "live_page_bench: Xvfb did not start on %s\n",
                         qPrintable(display));
            stop();
            return 1;
        }
        QProcessEnvironment wmEnv = QProcessEnvironment::systemEnvironment();
        wmEnv.insert(QStringLiteral("DISPLAY"), display);
        openbox.setProcessEnvironment(wmEnv);
        openbox.start(QStringLiteral("/usr/bin/openbox"), {});
        if (!openbox.waitForStarted(5000)) {
            std::fprintf(stderr, "live_page_bench: openbox did not start\n");
            stop();
            return 1;
        }
        openbox.waitForFinished(1000); // it takes the screen before the window comes
    }
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    self.setProcessEnvironment(env);
    self.setProcessChannelMode(QProcess::ForwardedChannels);
    self.start(QCoreApplication::applicationFilePath(), rest);
    const bool ran = self.waitForFinished(-1) && self.exitStatus() == QProcess::NormalExit;
    stop();
    return ran ? self.exitCode() : 1;
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--on-screen") == 0) {
        QCoreApplication app(argc, argv);
        return onScreen(argc, argv);
    }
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
    // The sweep steps at most once a frame of the acquisition thread.
    const double framesPerSecond
        = 1.0 / std::chrono::duration<double>(TMonThread::FramePeriod).count();
    bool met = true;
    for (const auto &p : pages) {
        const Figures f = measure(p.page, seconds);
        const bool ok = f.cpuShare <= 2.5 && f.switchesPerSecond <= 500.0
            && f.paintsPerSecond <= framesPerSecond + 0.5 && f.medianDelayMs >= 0
            && f.medianDelayMs < 30.0;
        met = met && ok;
        std::printf("%-26s cpu %5.2f %% of a core  voluntary switches %5.0f /s  paints %5.1f /s  "
                    "median delay %5.1f ms  %s\n",
                    p.name, f.cpuShare, f.switchesPerSecond, f.paintsPerSecond, f.medianDelayMs,
                    ok ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("targets (under 2.5 %% of a core for the whole process on a quiet machine, 500 "
                "switches/s, %.0f paints/s, 30 ms): %s; load average now %s\n",
                framesPerSecond, met ? "met" : "NOT met", loadAverage().c_str());
    return 0;
}
