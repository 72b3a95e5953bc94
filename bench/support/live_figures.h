// What the live page costs, measured from inside the process that shows it (the live page
// benchmark and tools/livemon): the whole process's share of one core, the part of it spent in
// the simulated device's calls (its samples are made inside the acquisition worker's reads), its
// voluntary context switches per second summed over all its threads (/proc/self/task/*/status),
// the paints of the picture per second, and the delay from each sample's due time at the
// simulated device (when its clock owed it) to the paint that shows it: median and 95th
// percentile. Without the simulated device the delay is counted from the sample's arrival in the
// ring instead. A small thread notes when each sample arrives (every 250 us) and how many the
// device had handed over by then; its own processor time and context switches are left out.
#pragma once

#include "acquisition/acquisition_state.h"
#include "platform/d2xx/sim/sim_device.h"
#include "platform/ui/trace_view.h"

#include <QDir>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace benchfig {

using Clock = std::chrono::steady_clock;

inline double processSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Voluntary context switches of every thread of the process so far.
inline long long voluntarySwitches()
{
    long long total = 0;
    const QStringList tasks
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        std::ifstream status(("/proc/self/task/" + task + "/status").toStdString());
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::atoll(line.c_str() + line.find(':') + 1);
                break;
            }
        }
    }
    return total;
}

inline long long threadVoluntarySwitches()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline double threadSeconds()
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
    // Counts samples from the ring slot base on; with device, also how many instants the device
    // had handed over past the samples in the ring (the least such count is the offset between
    // the two counts: the samples in the ring are the instants read, once parsed).
    void start(int base, const platform::d2xx::sim::SimDevice *device)
    {
        m_run = true;
        m_thread = std::thread([this, base, device] {
            const double cpu0 = threadSeconds();
            const long long switches0 = threadVoluntarySwitches();
            Unwrap count(base);
            long long last = 0;
            while (m_run) {
                const long long now = count.next(WriteIndex.load());
                if (device) {
                    const long long ahead = device->instantsRead() - now;
                    if (!m_haveOffset || ahead < m_offset)
                        m_offset = ahead;
                    m_haveOffset = true;
                }
                if (now != last) {
                    std::lock_guard lock(m_mutex);
                    m_arrivals.push_back({Clock::now(), now});
                    last = now;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
            m_cpu = threadSeconds() - cpu0;
            m_switches = threadVoluntarySwitches() - switches0;
        });
    }
    // Its own processor seconds and voluntary switches.
    double stop(long long *switches)
    {
        m_run = false;
        m_thread.join();
        *switches = m_switches;
        return m_cpu;
    }
    // The device's instant (1-based, from its pacing origin) of sample (0-based, from the
    // start); false when no device was followed.
    bool instantOf(long long sample, long long *instant) const
    {
        if (!m_haveOffset)
            return false;
        *instant = sample + 1 + m_offset;
        return true;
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
    long long m_switches = 0;
    // Read after the thread has ended.
    long long m_offset = 0;
    bool m_haveOffset = false;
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
        if (event->type() == QEvent::Paint) {
            long long area = 0;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += (long long)(r.width()) * r.height();
            m_paints.push_back({Clock::now(), m_count.next(DisplayIndex) + m_offset, area});
        }
        return false;
    }
    struct Paint
    {
        Clock::time_point at;
        long long shown; // samples drawn by then, counted from the start
        long long area; // pixels of the paint's region
    };
    std::vector<Paint> m_paints;

private:
    Unwrap m_count;
    long long m_offset;
};

struct Figures
{
    double cpuShare = 0; // per cent of one core, the whole process
    double deviceShare = 0; // per cent of one core spent in the simulated device's calls
    double switchesPerSecond = 0; // voluntary, all threads
    double paintsPerSecond = 0;
    double medianDelayMs = -1;
    double p95DelayMs = -1;
    bool delayFromDue = false; // counted from the device's due time (else from the arrival)
    long long medianPaintArea = 0; // pixels a paint of the picture
};

/// Measures picture (the live sweep's surface) from start() to finish(); the sweep must be
/// running. With device (the simulated device the program reads), the delays are counted from
/// the samples' due times and the device's own processor time is told apart.
/// User-interface thread.
class LiveFigures
{
public:
    explicit LiveFigures(platform::ui::TraceView *picture,
                         const platform::d2xx::sim::SimDevice *device = nullptr)
        : m_picture(picture)
        , m_device(device)
        , m_base(WriteIndex.load())
        , m_paints(m_base)
    { }

    void start()
    {
        m_arrivals.start(m_base, m_device);
        m_picture->installEventFilter(&m_paints);
        m_device0 = m_device ? m_device->callCpuNs() : 0;
        m_cpu0 = processSeconds();
        m_switches0 = voluntarySwitches();
        m_paints0 = m_picture->paintCount();
        m_t0 = Clock::now();
    }

    Figures finish()
    {
        Figures f;
        const double wall = std::chrono::duration<double>(Clock::now() - m_t0).count();
        const double cpu = processSeconds() - m_cpu0;
        const long long switches = voluntarySwitches() - m_switches0;
        const int painted = m_picture->paintCount() - m_paints0;
        m_picture->removeEventFilter(&m_paints);
        long long samplerSwitches = 0;
        const double samplerCpu = m_arrivals.stop(&samplerSwitches);
        f.cpuShare = 100.0 * (cpu - samplerCpu) / wall;
        if (m_device)
            f.deviceShare = 100.0 * double(m_device->callCpuNs() - m_device0) * 1e-9 / wall;
        f.switchesPerSecond = double(switches - samplerSwitches) / wall;
        f.paintsPerSecond = painted / wall;

        std::vector<double> delays;
        std::vector<long long> areas;
        const std::vector<PaintLog::Paint> &paints = m_paints.m_paints;
        long long shownBefore = paints.empty() ? 0 : paints.front().shown;
        long long instant = 0;
        f.delayFromDue = m_device && m_arrivals.instantOf(0, &instant);
        for (const PaintLog::Paint &p : paints) {
            areas.push_back(p.area);
            for (long long s = std::max(shownBefore, 0LL); s < p.shown; ++s) {
                Clock::time_point since;
                if (f.delayFromDue && m_arrivals.instantOf(s, &instant)) {
                    since = Clock::time_point(
                        std::chrono::nanoseconds(m_device->instantDueNs(instant)));
                } else if (f.delayFromDue || !m_arrivals.arrival(s, &since)) {
                    continue;
                }
                // The sampler notes an arrival up to its period after it happened: a paint
                // right after the arrival can read as before it, which counts as no delay.
                delays.push_back(
                    std::max(0.0, std::chrono::duration<double, std::milli>(p.at - since).count()));
            }
            shownBefore = std::max(shownBefore, p.shown);
        }
        if (!delays.empty()) {
            std::sort(delays.begin(), delays.end());
            f.medianDelayMs = delays[delays.size() / 2];
            f.p95DelayMs = delays[std::min(delays.size() - 1, delays.size() * 95 / 100)];
        }
        if (!areas.empty()) {
            std::nth_element(areas.begin(), areas.begin() + areas.size() / 2, areas.end());
            f.medianPaintArea = areas[areas.size() / 2];
        }
        return f;
    }

private:
    platform::ui::TraceView *m_picture;
    const platform::d2xx::sim::SimDevice *m_device;
    int m_base;
    ArrivalLog m_arrivals;
    PaintLog m_paints;
    double m_cpu0 = 0;
    int64_t m_device0 = 0;
    long long m_switches0 = 0;
    int m_paints0 = 0;
    Clock::time_point m_t0;
};

} // namespace benchfig
