#include "acquisition/mon_thread.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "platform/d2xx/sim/sim_device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// Runs the event loop (user input excluded) until done() or the time is up.
bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

class MonThreadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SetDeviceLinkSleeper([](int ms) { QThread::msleep(unsigned(std::min(ms, 10))); });
        ASSERT_TRUE(OpenDevice());
    }
    static void TearDownTestSuite()
    {
        CloseDevice();
        SetDeviceLinkSleeper({});
    }

    QObject context; // lives on the user-interface thread
    MonitorFlag running {1};
    MonitorFlag paused {0};
};

} // namespace

TEST_F(MonThreadTest, StepsRunOnTheUserInterfaceThreadWhileTheWorkerWaits)
{
    ASSERT_TRUE(StartAcquisition());
    std::atomic<int> inStep {0};
    std::atomic<int> steps {0};
    std::atomic<int> wrongThread {0};
    std::atomic<int> overlapping {0};
    QPointer<TMonThread> thread = new TMonThread(
        &context,
        [&](TMonThread *t) {
            if (QThread::currentThread() != context.thread())
                ++wrongThread;
            // The worker is blocked in the hand-off: its step count does not move under us.
            const int before = t->stepCount();
            if (inStep.exchange(1))
                ++overlapping;
            QThread::msleep(1);
            if (t->stepCount() != before)
                ++overlapping;
            inStep = 0;
            ++steps;
        },
        &running, &paused);
    thread->start(QThread::HighPriority);
    ASSERT_TRUE(pumpUntil([&] { return steps >= 50; }, 10000));
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(overlapping, 0);

    // Stopping: the flag falls, the wait serves the step the worker may be blocked in, the
    // worker leaves its loop, sends the stop command and frees itself.
    running = 0;
    StopMonitorThread(thread);
    ASSERT_TRUE(thread.isNull() || thread->isFinished());
    pumpUntil([&] { return thread.isNull(); }, 2000);
    EXPECT_TRUE(thread.isNull()); // deleted itself
    auto sim = platform::d2xx::sim::simulatedDevice();
    EXPECT_FALSE(sim->streaming());
    ASSERT_FALSE(sim->commandLog().empty());
    EXPECT_EQ(sim->commandLog().back(), CmdStop);
}

TEST_F(MonThreadTest, PausedIdlesWithoutStepsAndOneCycleAlwaysRuns)
{
    paused = 1;
    std::atomic<int> steps {0};
    QPointer<TMonThread> thread = new TMonThread(
        &context, [&](TMonThread *) { ++steps; }, &running, &paused);
    thread->start();
    ASSERT_TRUE(pumpUntil([&] { return thread->idle(); }, 5000));
    EXPECT_EQ(steps, 0);
    paused = 0;
    ASSERT_TRUE(pumpUntil([&] { return steps >= 3; }, 5000));
    running = 0;
    StopMonitorThread(thread);
    EXPECT_TRUE(thread.isNull() || thread->isFinished());

    // Started with the flag already down: one cycle, one step, then the stop.
    steps = 0;
    QPointer<TMonThread> once = new TMonThread(
        &context, [&](TMonThread *) { ++steps; }, &running, &paused);
    once->start();
    StopMonitorThread(once);
    EXPECT_EQ(steps, 1);
}

TEST_F(MonThreadTest, AStepPostedBeforeAQueuedCallWithItsOwnLoopIsStillServed)
{
    // The live page of a later exam opened from a queued call: the worker posts its first step
    // before the event loop delivers the queued call, and the call then waits in a loop of its
    // own for the signal. The step must run inside that loop.
    ASSERT_TRUE(StartAcquisition());
    std::atomic<int> steps {0};
    bool served = false;
    int stepsInside = 0;
    QPointer<TMonThread> thread = new TMonThread(
        &context, [&](TMonThread *) { ++steps; }, &running, &paused);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            served = pumpUntil([&] { return steps >= 20; }, 5000);
            stepsInside = steps;
        },
        Qt::QueuedConnection);
    thread->start();
    // The first step is posted behind the queued call before any event is delivered.
    while (thread->stepCount() < 1)
        QThread::yieldCurrentThread();
    pumpUntil([&] { return served || steps >= 20; }, 10000);
    EXPECT_TRUE(served) << "steps served inside the queued call: " << stepsInside;
    running = 0;
    StopMonitorThread(thread);
    EXPECT_TRUE(thread.isNull() || thread->isFinished());
}
