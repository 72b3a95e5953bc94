#include "acquisition/mon_thread.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <thread>

TMonThread::TMonThread(QObject *stepContext, Step step, const MonitorFlag *running,
                       const MonitorFlag *paused)
    : m_context(stepContext)
    , m_step(std::move(step))
    , m_running(running)
    , m_paused(paused)
    , m_contextThread(stepContext->thread())
{
    // The object frees itself once its body has returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TMonThread::run()
{
    using Clock = std::chrono::steady_clock;
    AcquisitionWorkerScope worker;
    DeviceLink.NoData = 0;
    // A stall count left by the thread of an earlier showing would slow this one's first polls.
    DeviceLink.EmptyReadCount = 0;
    std::fill(std::begin(LeadBaseline), std::end(LeadBaseline), int16_t(0));
    std::fill(std::begin(IntervalHistory), std::end(IntervalHistory), uint16_t(0));
    m_nextFrame = Clock::now();
    do {
        if (m_paused->load()) {
            // Asleep until the resume or the close writes a flag (no polling, no steps).
            const uint32_t seen = MonitorFlag::changes();
            if (m_paused->load() && m_running->load() == 1 && !isInterruptionRequested()) {
                m_idle = true;
                MonitorFlag::waitForChange(seen);
                m_idle = false;
            }
        } else {
            const Clock::time_point cycle = Clock::now();
            PollDevice();
            NotePollInterval();
            const Clock::time_point now = Clock::now();
            bool stepped = false;
            if (now >= m_nextFrame && StepWanted()) {
                stepped = true;
                // Frames keep their grid, so a late step does not lower the rate; after a
                // pause without steps the grid starts again from now.
                m_nextFrame += FramePeriod;
                if (m_nextFrame <= now)
                    m_nextFrame = now + FramePeriod;
                // Nothing is drawn before the next frame: the worker sleeps until then, and
                // what the device sends meanwhile waits in its queue for the next poll, which
                // takes it at once (one wake-up a frame, not one for the step and one for
                // each transfer of the device).
                RunSyncStep(std::max(cycle + MinimumCycle, m_nextFrame));
                m_stepWriteIndex = WriteIndex.load();
                m_stepStatus = uint16_t(GetElectrodeStatus());
            }
            // A read that cannot wait (or found a backlog queued) must not spin the processor.
            if (!stepped && Clock::now() < cycle + MinimumCycle)
                std::this_thread::sleep_until(cycle + MinimumCycle);
        }
    } while (!isInterruptionRequested() && m_running->load() == 1);
    StopAcquisition();
}

void TMonThread::NotePollInterval()
{
    // The parser raises IntervalReady for each interval packet and keeps the last value: what
    // one poll brought enters the average once, as the step after each poll used to take it.
    if (IntervalReady.load() == 0)
        return;
    const int16_t interval = DeviceInterval.load();
    IntervalReady = 0;
    if (m_intervals.count == MaxPendingIntervals) {
        std::copy(m_intervals.value + 1, m_intervals.value + MaxPendingIntervals,
                  m_intervals.value);
        --m_intervals.count;
    }
    m_intervals.value[m_intervals.count++] = interval;
}

bool TMonThread::StepWanted() const
{
    return m_steps.load() == 0 || DeviceLink.NoData.load() != 0 || m_backlog
        || m_intervals.count > 0 || WriteIndex.load() != m_stepWriteIndex
        || uint16_t(GetElectrodeStatus()) != m_stepStatus;
}

TMonThread::PendingIntervals TMonThread::TakeIntervals()
{
    PendingIntervals taken = m_intervals;
    m_intervals.count = 0;
    return taken;
}

void TMonThread::RunSyncStep(std::chrono::steady_clock::time_point until)
{
    ++m_steps;
    // The step goes over as a posted call that releases the worker once it has run, or once
    // it is dropped unrun (its receiver gone): the guard's destructor runs either way.
    class Release
    {
    public:
        explicit Release(QSemaphore *done)
            : m_done(done)
        { }
        Release(const Release &) = delete;
        Release &operator=(const Release &) = delete;
        ~Release() { m_done->release(); }

    private:
        QSemaphore *m_done;
    };
    QSemaphore done;
    auto release = std::make_shared<Release>(&done);
    QMetaObject::invokeMethod(
        m_context, [this, release] { m_step(this); }, Qt::QueuedConnection);
    release.reset();
    // The step runs meanwhile; it is looked for once the worker wakes.
    std::this_thread::sleep_until(until);
    // A posted call is only delivered once the user-interface thread's event dispatcher looks
    // at its posted events again. When the call was posted while that thread was already
    // delivering earlier posted events, and one of those runs an event loop of its own (a
    // modal window opened from a queued call, a wait that keeps the window painted), the glib
    // dispatcher does not look again until something else is posted, and the worker would
    // wait for ever with no signal on the screen. Waking the dispatcher while waiting makes
    // every nested loop deliver the step.
    while (!done.tryAcquire(1, HandOffWakeMs)) {
        if (QAbstractEventDispatcher *dispatcher = m_contextThread->eventDispatcher())
            dispatcher->wakeUp();
    }
}

void StopMonitorThread(TMonThread *thread, int timeoutMs)
{
    QPointer<TMonThread> guard(thread);
    if (!guard || QThread::currentThread() == guard.data())
        return;
    QEventLoop loop;
    QObject::connect(guard.data(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The worker may be waiting for its step: the loop serves it (it returns at once).
    if (guard && !guard->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string ElectrodeWarningList(uint16_t status)
{
    if ((status & 0x3FF) == 0)
        return {};
    if (status & 0x100)
        return "RL ";
    if (status & 0x200)
        return "LL ";
    static const char *const names[8] = {"RA ", "LA ", "C1 ", "C2 ", "C3 ", "C4 ", "C5 ", "C6 "};
    std::string list;
    int listed = 0;
    for (int bit = 0; bit < 8 && listed < 3; ++bit) {
        if (status & (1u << bit)) {
            list += names[bit];
            ++listed;
        }
    }
    if (listed == 3)
        list += "...";
    return list;
}
