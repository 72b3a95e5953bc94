// live_page_bench: the monitoring window the program shows, live on the simulated device at
// screen class 5 (1920 x 1200).
//
// First, for each window type (0, 1, 2) and the recording page: the whole process's share of one
// core (user + system time of every thread, getrusage), its voluntary context switches per second
// summed over all its threads (/proc/self/task/*/status; the involuntary ones follow the
// machine's load and are left out), the paint events of the picture per second, and the delay
// from each sample's due time at the device (when the device's clock owed it) to the paint that
// shows it, median and 95th percentile. Targets: at most 500 voluntary context switches a second,
// at most one paint a frame of the acquisition thread (30 a second), median delay at most 25 ms.
//
// Then the live page's cost against a floor, in paired rounds: the bare Qt program live_floor
// (bench/live_floor) shows a window of the monitoring window's size and repaints as many pixels
// of a picture of the same size from a worker's posted call at the same rate; each round runs the
// floor and the live page (window type 0) in turn (the order alternating), and splits the live
// page's share into the floor, the simulated device (the processor time of its calls, timed
// inside the acquisition worker's reads) and the rest, the program's own. The figures are the
// medians of the rounds. Target: the rest at most 0.5 % of a core (on screen at 1920 x 1200). The
// machine's load average is printed with the figures.
//
//   live_page_bench [SECONDS per page, default 10] [ROUNDS, default 8] [SECONDS a round, 5]
//   live_page_bench --on-screen [:N] [SECONDS] [ROUNDS] [ROUND SECONDS]   the same on an X
//                         screen of 1920 x 1200 with a window manager (display :73 unless given)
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
#include "platform/d2xx/sim/sim_device.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/trace_view.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QApplication>
#include <QDir>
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
#include <memory>
#include <vector>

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

// The simulated device the program reads, when it reads that one.
std::shared_ptr<platform::d2xx::sim::SimDevice> simDevice()
{
    if (qgetenv("TALMO_DEVICE") != "sim")
        return nullptr;
    return platform::d2xx::sim::simulatedDevice();
}

// Where the monitoring window and its picture were, for the floor.
struct Geometry
{
    QSize window;
    QRect picture;
};

Figures measure(Page page, int seconds, Geometry *geometry = nullptr)
{
    Figures f;
    const std::shared_ptr<platform::d2xx::sim::SimDevice> device = simDevice();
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

        benchfig::LiveFigures figures(Monitor12->imDraw, device.get());
        figures.start();
        runFor(seconds * 1000);
        f = figures.finish();
        if (geometry) {
            geometry->window = Monitor12->size();
            geometry->picture = QRect(Monitor12->imDraw->mapTo(Monitor12, QPoint(0, 0)),
                                      Monitor12->imDraw->size());
        }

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
        if (!QFile::exists(QStringLiteral("/usr/bin/openbox"))) {
            std::printf("live_page_bench: no openbox; the screen has no window manager\n");
        } else {
            openbox.start(QStringLiteral("/usr/bin/openbox"), {});
            if (!openbox.waitForStarted(5000)) {
                std::fprintf(stderr, "live_page_bench: openbox did not start\n");
                stop();
                return 1;
            }
            openbox.waitForFinished(1000); // it takes the screen before the window comes
        }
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
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const int roundSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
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
    if (!simDevice())
        std::printf("not on the simulated device: no device time, delays from the ring\n");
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
        const bool ok = f.switchesPerSecond <= 500.0 && f.paintsPerSecond <= framesPerSecond + 0.5
            && f.medianDelayMs >= 0 && f.medianDelayMs <= 25.0 && f.delayFromDue;
        met = met && ok;
        std::printf("%-26s cpu %5.2f %% of a core (device %4.2f)  voluntary switches %5.0f /s  "
                    "paints %5.1f /s  delay from the device's due time: median %5.1f ms, p95 "
                    "%5.1f ms%s  %s\n",
                    p.name, f.cpuShare, f.deviceShare, f.switchesPerSecond, f.paintsPerSecond,
                    f.medianDelayMs, f.p95DelayMs, f.delayFromDue ? "" : " (not from the device)",
                    ok ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("targets (500 switches/s, %.0f paints/s, median delay from the due time at most "
                "25 ms): %s; load average now %s\n",
                framesPerSecond, met ? "met" : "NOT met", loadAverage().c_str());

    // The live page against the floor, in paired rounds.
    Geometry geometry;
    const Figures warm = measure(Page::Type0, 2, &geometry);
    const int band
        = std::max<long long>(1, warm.medianPaintArea / std::max(1, geometry.picture.height()));
    const QString floorProgram = QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("../live_floor/live_floor"));
    const auto floorShare = [&]() -> double {
        QProcess floor;
        floor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        floor.start(floorProgram,
                    {QString::number(geometry.window.width()),
                     QString::number(geometry.window.height()),
                     QString::number(geometry.picture.x()), QString::number(geometry.picture.y()),
                     QString::number(geometry.picture.width()),
                     QString::number(geometry.picture.height()), QString::number(band),
                     QString::number(qRound(framesPerSecond)), QString::number(roundSeconds)});
        if (!floor.waitForFinished(60000 + roundSeconds * 1000) || floor.exitCode() != 0)
            return -1;
        const QByteArray out = floor.readAllStandardOutput();
        const int at = out.indexOf("floor cpu ");
        return at < 0 ? -1 : out.mid(at + 10).trimmed().toDouble();
    };
    std::printf("\nthe live page (window type 0) against the floor (a bare Qt window of %dx%d "
                "repainting %d-pixel bands of a %dx%d picture %.0f times a second), %d rounds of "
                "%d s each, the order alternating; load average %s\n",
                geometry.window.width(), geometry.window.height(), band, geometry.picture.width(),
                geometry.picture.height(), framesPerSecond, rounds, roundSeconds,
                loadAverage().c_str());
    std::vector<double> wholes, floors, devices, rests;
    for (int round = 0; round < rounds; ++round) {
        double floorCpu = -1;
        Figures live;
        if (round % 2 == 0) {
            floorCpu = floorShare();
            live = measure(Page::Type0, roundSeconds);
        } else {
            live = measure(Page::Type0, roundSeconds);
            floorCpu = floorShare();
        }
        if (floorCpu < 0) {
            std::fprintf(stderr, "live_page_bench: %s did not run\n", qPrintable(floorProgram));
            return 1;
        }
        const double rest = live.cpuShare - floorCpu - live.deviceShare;
        wholes.push_back(live.cpuShare);
        floors.push_back(floorCpu);
        devices.push_back(live.deviceShare);
        rests.push_back(rest);
        std::printf("  round %d: live page %5.2f %%, floor %5.2f %%, device %5.2f %%, rest %5.2f "
                    "%% (load %s)\n",
                    round + 1, live.cpuShare, floorCpu, live.deviceShare, rest,
                    loadAverage().c_str());
        std::fflush(stdout);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double rest = median(rests);
    std::printf("medians of %d rounds: live page %.2f %% of a core = floor %.2f + simulated "
                "device %.2f + rest %.2f (the rest's own median); target: the rest at most 0.5 "
                "%% of a core on screen at 1920x1200: %s; on %s, load average now %s\n",
                rounds, median(wholes), median(floors), median(devices), rest,
                rest <= 0.5 ? "met" : "NOT met", qgetenv("QT_QPA_PLATFORM").constData(),
                loadAverage().c_str());
    return 0;
}
