#include "acquisition/mon_thread.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "platform/d2xx/scripted_device.h"
#include "platform/d2xx/sim/sim_device.h"
#include "tests/acquisition/device_packets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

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
    ASSERT_TRUE(StartAcquisition()); // steps come when there is something to draw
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

TEST_F(MonThreadTest, StepsComeAtMostOncePerDisplayFrame)
{
    // The device delivers about every 7 ms; the steps keep to the frame grid: n steps span
    // more than n - 2 frames, however the polls fall.
    ASSERT_TRUE(StartAcquisition());
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    QPointer<TMonThread> thread = new TMonThread(
        &context,
        [&](TMonThread *) {
            std::lock_guard lock(mutex);
            starts.push_back(Clock::now());
        },
        &running, &paused);
    thread->start(QThread::HighPriority);
    constexpr int Steps = 40;
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::lock_guard lock(mutex);
            return starts.size() >= std::size_t(Steps);
        },
        20000));
    running = 0;
    StopMonitorThread(thread);
    std::lock_guard lock(mutex);
    EXPECT_GT(starts[Steps - 1] - starts[0], (Steps - 2) * TMonThread::FramePeriod);
}

namespace {

// The acquisition thread over a scripted device whose bytes the test feeds.
class MonThreadScriptedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = std::make_shared<platform::d2xx::ScriptedBackend>();
        device = fake->addDevice();
        platform::d2xx::setBackend(fake);
        SetDeviceLinkSleeper([](int ms) { QThread::msleep(unsigned(std::min(ms, 10))); });
        ASSERT_TRUE(OpenDevice());
        ASSERT_TRUE(StartAcquisition());
        // No interval of an earlier test: each wait for one starts from none.
        DeviceInterval = 0;
        IntervalReady = 0;
    }
    void TearDown() override
    {
        CloseDevice();
        SetDeviceLinkSleeper({});
        platform::d2xx::setBackend(nullptr);
    }

    // Feeds bytes and waits until the worker has read them all.
    bool feedAndWait(const devicetest::Bytes &bytes)
    {
        fake->feed(device, bytes);
        return pumpUntil([&] { return fake->pending(device) == 0; }, 5000);
    }

    // Feeds bytes that end in an interval packet and waits until the poll that read them has
    // handed the interval on. A read gathers what arrives until its count or its timeout, so
    // bytes fed as soon as the queue is empty can still join the same poll.
    bool feedAndWaitForInterval(const devicetest::Bytes &bytes, int interval)
    {
        fake->feed(device, bytes);
        return pumpUntil(
            [&] { return DeviceInterval.load() == interval && IntervalReady.load() == 0; }, 5000);
    }

    std::shared_ptr<platform::d2xx::ScriptedBackend> fake;
    int device = 0;
    QObject context;
    MonitorFlag running {1};
    MonitorFlag paused {0};
};

} // namespace

TEST_F(MonThreadScriptedTest, EveryPollsIntervalReachesAStepInOrder)
{
    // Polls come several times a frame: the interval of each poll is kept for the next step,
    // in order, and of two intervals within one poll only the later is kept.
    std::mutex mutex;
    std::vector<int> taken;
    int steps = 0;
    QPointer<TMonThread> thread = new TMonThread(
        &context,
        [&](TMonThread *t) {
            const TMonThread::PendingIntervals intervals = t->TakeIntervals();
            std::lock_guard lock(mutex);
            ++steps;
            taken.insert(taken.end(), intervals.value, intervals.value + intervals.count);
            // As a reconnection would: the test feeds nothing between its packets.
            DeviceLink.NoData = 0;
            DeviceLink.EmptyReadCount = 0;
        },
        &running, &paused);
    thread->start();
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::lock_guard lock(mutex);
            return steps >= 1;
        },
        5000));
    using devicetest::intervalPacket;
    using devicetest::samplePacket;
    ASSERT_TRUE(feedAndWaitForInterval(intervalPacket(1000), 1000));
    ASSERT_TRUE(feedAndWaitForInterval(intervalPacket(1010), 1010));
    devicetest::Bytes two = intervalPacket(990);
    const devicetest::Bytes later = intervalPacket(1020);
    two.insert(two.end(), later.begin(), later.end());
    ASSERT_TRUE(feedAndWaitForInterval(two, 1020));
    ASSERT_TRUE(feedAndWait(samplePacket(0)));
    ASSERT_TRUE(feedAndWaitForInterval(intervalPacket(1030), 1030));
    const std::vector<int> expected {1000, 1010, 1020, 1030};
    EXPECT_TRUE(pumpUntil(
        [&] {
            std::lock_guard lock(mutex);
            return taken.size() >= expected.size();
        },
        5000));
    running = 0;
    StopMonitorThread(thread);
    std::lock_guard lock(mutex);
    EXPECT_EQ(taken, expected);
}

TEST_F(MonThreadScriptedTest, EndsSoonAfterTheRunningFlagFallsWhileItsReadWaits)
{
    // The device sends nothing: every poll waits in its read for the read timeout.
    fake->setReadsWait(true);
    QPointer<TMonThread> thread = new TMonThread(
        &context,
        [](TMonThread *) {
            DeviceLink.NoData = 0; // as a reconnection would
        },
        &running, &paused);
    thread->start();
    ASSERT_TRUE(pumpUntil([&] { return fake->readsWaiting() > 0; }, 5000));
    QElapsedTimer sinceCleared;
    sinceCleared.start();
    running = 0;
    ASSERT_TRUE(pumpUntil([&] { return thread.isNull() || thread->isFinished(); }, 5000));
    EXPECT_LT(sinceCleared.elapsed(), 100);
    StopMonitorThread(thread);
    const auto writes = fake->writes(device);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back()[3], CmdStop) << "the stop command is its last act";
}
