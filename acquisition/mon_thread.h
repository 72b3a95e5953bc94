#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The acquisition thread of live monitoring. Each cycle it polls the device into SampleRing
// (PollDevice, whose read waits for the device's next bytes, about 7 ms of the stream, so the
// poll paces the loop; a cycle lasts at least 3 ms even where the read cannot wait, and after a
// step the worker sleeps until the next frame, whose poll takes what was queued meanwhile),
// notes the beat interval that poll brought, and then, at most once per frame (FramePeriod,
// every second display frame) and only when there is something to draw or show (new samples, a
// backlog the sweep left, a beat interval, a changed electrode state, a stalled stream to
// reconnect; the first cycle always), hands one step to the user-interface thread and waits until
// the step has run or was dropped (a posted call; while waiting it wakes the user-interface
// thread's event dispatcher every few milliseconds, so that an event loop nested in an earlier
// posted event still delivers the step). While the step runs the worker does not poll: WriteIndex,
// the parser's outputs and the device handle stand still under it. While paused it waits without
// polling until a flag changes (the resume or the close). It leaves its loop once the running flag
// is 0 (tested after each cycle, so one cycle always runs), sends the stop command and deletes
// itself.
//
// The user-interface thread must never wait for it without processing events (the step it
// waits to run would never come): stop it with StopMonitorThread, never with QThread::wait.
// The step itself must return at once unless monitoring runs and is not paused, so a step that
// was queued before a pause or a close never draws.

/// A monitoring flag (running, paused): written by the user-interface thread, read by the
/// acquisition thread. Every write wakes a worker waiting for a change of any flag.
class MonitorFlag
{
public:
    constexpr MonitorFlag(uint8_t value = 0)
        : m_value(value)
    { }
    MonitorFlag(const MonitorFlag &) = delete;
    MonitorFlag &operator=(const MonitorFlag &) = delete;

    MonitorFlag &operator=(uint8_t value)
    {
        m_value.store(value);
        s_changes.fetch_add(1);
        s_changes.notify_all();
        return *this;
    }
    operator uint8_t() const { return m_value.load(); }
    uint8_t load() const { return m_value.load(); }

    /// Writes to any flag so far; pass it to waitForChange after looking at the flags.
    static uint32_t changes() { return s_changes.load(); }
    /// Blocks until some flag is written after changes() gave seen.
    static void waitForChange(uint32_t seen) { s_changes.wait(seen); }

private:
    std::atomic<uint8_t> m_value;
    static inline std::atomic<uint32_t> s_changes {0};
};

class TMonThread : public QThread
{
    Q_OBJECT
public:
    using Step = std::function<void(TMonThread *thread)>;

    /// A thread that runs step on the thread of stepContext (the user-interface thread) and
    /// reads the two flags once per cycle. Start it with start(QThread::HighPriority).
    /// stepContext must outlive the loop: clear the running flag before destroying it (a
    /// hand-off pending on it then returns unrun).
    TMonThread(QObject *stepContext, Step step, const MonitorFlag *running,
               const MonitorFlag *paused);

    /// Set by the first step of this thread object (which raises the user-interface thread's
    /// priority); 0 at construction.
    std::atomic<uint8_t> GuiPriorityRaised {0};

    /// Steps handed over so far.
    int stepCount() const { return m_steps.load(); }
    /// True while the worker waits, paused, for the resume or the close.
    bool idle() const { return m_idle.load(); }

    /// Steps start at most this often on average: 30 a second, every second frame of a 60 Hz
    /// screen. Each step costs the window a repaint and the display server a flush, and on a
    /// slow machine a window that repaints only a few pixels 60 times a second already takes
    /// 2 to 2.5 % of a core; at 30 the sweep still moves in steps of a few pixels.
    static constexpr std::chrono::microseconds FramePeriod {33333};
    static constexpr int MaxPendingIntervals = 8;

    /// Beat intervals (DeviceInterval) noted after each poll since the last step, oldest first:
    /// one per poll, the later one when two arrived within a poll.
    struct PendingIntervals
    {
        int16_t value[MaxPendingIntervals] = {};
        int count = 0;
    };
    /// Inside the step only (the worker waits): the intervals noted so far; they are cleared.
    PendingIntervals TakeIntervals();
    /// Inside the step only: whether the sweep still has columns to draw from the samples it
    /// has (the per-step cap, a wrap of the ring), so the next frame steps without new samples.
    void SetBacklog(bool more) { m_backlog = more; }

protected:
    /// The thread body.
    void run() override;

private:
    /// Hands one step over and returns once it has run (or was dropped) and until has come.
    void RunSyncStep(std::chrono::steady_clock::time_point until);
    void NotePollInterval();
    bool StepWanted() const;

    QObject *m_context;
    Step m_step;
    const MonitorFlag *m_running;
    const MonitorFlag *m_paused;
    QThread *m_contextThread; // the thread stepContext lives in
    std::atomic<int> m_steps {0};
    std::atomic<bool> m_idle {false};
    // Worker-owned, read and written by the step only while the worker waits for it.
    PendingIntervals m_intervals;
    bool m_backlog = false;
    int16_t m_stepWriteIndex = -1; // WriteIndex after the last step
    uint16_t m_stepStatus = 0; // electrode status the last step showed
    std::chrono::steady_clock::time_point m_nextFrame; // earliest start of the next step
    static constexpr int HandOffWakeMs = 10; // the dispatcher is woken this often during a wait
    static constexpr std::chrono::milliseconds MinimumCycle {3};
};

/// Waits until thread (may be null or already finished) has finished, running the
/// user-interface thread's event loop without user input meanwhile; the caller has cleared the
/// running flag. Gives up after timeoutMs (a stuck device read): the thread still ends and frees
/// itself later, and a handle closed meanwhile only makes its calls fail.
void StopMonitorThread(TMonThread *thread, int timeoutMs = 5000);

/// The electrode list of the warning for a status word (bit set = off: 0 RA, 1 LA, 2..7 C1..C6,
/// 8 RL, 9 LL): "RL " alone, else "LL " alone, else up to three of RA, LA, C1..C6 in that order,
/// followed by "..." when three are listed. Empty when none of bits 0 to 9 is set.
std::string ElectrodeWarningList(uint16_t status);
