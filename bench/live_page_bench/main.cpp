// live_page_bench: the monitoring window the program shows, live on the simulated device at
// screen class 5 (1920 x 1200), for each window type (0, 1, 2) and on the recording page. For
// each it prints the whole process's share of one core (user + system time of every thread,
// getrusage), the paint events of the picture per second and the median delay from a sample's
// arrival in the ring to the paint that shows it. Targets: at most 5 % of one core, at most 60
// paints a second, median delay under 30 ms.
//
//   live_page_bench [SECONDS per page, default 20]
//
// Headless by default (the offscreen platform with a 1920 x 1200 screen); with
// QT_QPA_PLATFORM set (for example xcb under Xvfb) it runs on that platform instead. A small
// thread notes when each sample arrives (every 250 us); its own processor time is left out.
#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "platform/ui/trace_view.h"
#include "acquisition/lead_visibility.h"
#include "acquisition/recording_folder.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QApplication>
#include <QEventLoop>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double processSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Ring slots as a running count (the ring index wraps at RingLength).
class Unwrap
{
public:
    explicit Unwrap(int start)
        : m_last(start)
    { }
    long long next(int index)
    {
        int d = index - m_last;
        if (d < 0)
            d += RingLength;
        m_last = index;
        m_total += d;
        return m_total;
    }

private:
    int m_last;
    long long m_total = 0;
};

// Notes the time each sample arrived in the ring.
class ArrivalLog
{
public:
    // Counts samples from the ring slot base on.
    void start(int base)
    {
        m_run = true;
        m_thread = std::thread([this, base] {
            const double cpu0 = threadSeconds();
            Unwrap count(base);
            long long last = 0;
            while (m_run) {
                const long long now = count.next(WriteIndex.load());
                if (now != last) {
                    std::lock_guard lock(m_mutex);
                    m_arrivals.push_back({Clock::now(), now});
                    last = now;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
            m_cpu = threadSeconds() - cpu0;
        });
    }
    double stop()
    {
        m_run = false;
        m_thread.join();
        return m_cpu;
    }
    // When the ring first held more than sample samples (counted from the start).
    bool arrival(long long sample, Clock::time_point *at) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::lower_bound(m_arrivals.begin(), m_arrivals.end(), sample + 1,
                                         [](const Arrival &a, long long s) { return a.count < s; });
        if (it == m_arrivals.end())
            return false;
        *at = it->at;
        return true;
    }

private:
    struct Arrival
    {
        Clock::time_point at;
        long long count;
    };
    std::atomic<bool> m_run {false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
    double m_cpu = 0;
};

// Notes each paint of the picture with how far the sweep had drawn.
class PaintLog : public QObject
{
public:
    // Counts drawn samples from the ring slot base on (the sweep stands a little behind it).
    explicit PaintLog(int base)
        : m_count(DisplayIndex)
        , m_offset(-((base - DisplayIndex + RingLength) % RingLength))
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_paints.push_back({Clock::now(), m_count.next(DisplayIndex) + m_offset});
        return false;
    }
    struct Paint
    {
        Clock::time_point at;
        long long shown; // samples drawn by then, counted from the start
    };
    std::vector<Paint> m_paints;

private:
    Unwrap m_count;
    long long m_offset;
};

// Runs the event loop for ms milliseconds (sleeping while there is nothing to do).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures
{
    double cpuShare = 0; // per cent of one core
    double paintsPerSecond = 0;
    double medianDelayMs = -1;
};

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

        const int base = WriteIndex.load();
        ArrivalLog arrivals;
        PaintLog paints(base);
        arrivals.start(base);
        Monitor12->imDraw->installEventFilter(&paints);
        const double cpu0 = processSeconds();
        const int paints0 = Monitor12->imDraw->paintCount();
        const auto t0 = Clock::now();
        runFor(seconds * 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processSeconds() - cpu0;
        const int painted = Monitor12->imDraw->paintCount() - paints0;
        Monitor12->imDraw->removeEventFilter(&paints);
        const double samplerCpu = arrivals.stop();
        f.cpuShare = 100.0 * (cpu - samplerCpu) / wall;
        f.paintsPerSecond = painted / wall;

        std::vector<double> delays;
        long long shownBefore = paints.m_paints.empty() ? 0 : paints.m_paints.front().shown;
        for (const PaintLog::Paint &p : paints.m_paints) {
            for (long long s = std::max(shownBefore, 0LL); s < p.shown; ++s) {
                Clock::time_point arrived;
                if (arrivals.arrival(s, &arrived))
                    delays.push_back(
                        std::chrono::duration<double, std::milli>(p.at - arrived).count());
            }
            shownBefore = std::max(shownBefore, p.shown);
        }
        if (!delays.empty()) {
            std::nth_element(delays.begin(), delays.begin() + delays.size() / 2, delays.end());
            f.medianDelayMs = delays[delays.size() / 2];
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

    std::printf("live page on %s, %d s per page, screen class %d\n",
                qgetenv("QT_QPA_PLATFORM").constData(), seconds, int(ScreenClass));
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
        const bool ok = f.cpuShare <= 5.0 && f.paintsPerSecond <= 60.5 && f.medianDelayMs >= 0
            && f.medianDelayMs < 30.0;
        met = met && ok;
        std::printf("%-26s cpu %5.1f %% of a core  paints %5.1f /s  median delay %5.1f ms  %s\n",
                    p.name, f.cpuShare, f.paintsPerSecond, f.medianDelayMs, ok ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("targets (5 %%, 60 paints/s, 30 ms): %s\n", met ? "met" : "NOT met");
    return 0;
}
