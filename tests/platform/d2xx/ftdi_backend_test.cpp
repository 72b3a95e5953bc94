// The libftdi backend (its reader thread, FIFO, waiting read, close and reopen) over a stand-in
// libftdi: an FTDI chip in front of the simulated device, streaming in real time.
#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "acquisition/device_parser.h"
#include "acquisition/mon_thread.h"
#include "ftdi_standin.h"
#include "platform/d2xx/d2xx.h"
#include "platform/d2xx/d2xx_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::d2xx;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Waits (without user input) until done() or the time is up; the event loop runs meanwhile.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(milliseconds(1));
    }
    return done();
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

const uint8_t StartFrame[6] = {0x00, 0x55, 0xAA, CmdStart, 0x90, 0x00};

class FtdiBackendTest : public ::testing::Test
{
protected:
    void SetUp() override { useBus({}, 0); }

    void useBus(const sim::SimSettings &settings, int otherAdapters)
    {
        CloseDevice();
        setBackend(nullptr);
        ftdistandin::reset(settings, otherAdapters);
        setBackend(makeUsbBackend());
        SetDeviceLinkSleeper(
            [](int ms) { std::this_thread::sleep_for(milliseconds(std::min(ms, 10))); });
        DeviceLink.NoData = 0;
        DeviceLink.EmptyReadCount = 0;
        ResetDeviceParser();
        WriteIndex = 0;
        MainsFilterOn = MuscleFilterOn = 1;
        HighPassOn = 0;
        HeartRateLead = 1;
    }

    void TearDown() override
    {
        CloseDevice();
        setBackend(nullptr); // closes what a test left open
        SetDeviceLinkSleeper(nullptr);
        // Every context freed, every device reference given back.
        EXPECT_EQ(ftdistandin::liveContexts(), 0);
        EXPECT_EQ(ftdistandin::deviceReferencesHeld(), 0);
        EXPECT_FALSE(ftdistandin::deviceClaimed());
    }

    // Opens index 0 through the FT_* calls, sets it up as the link does and starts the stream.
    FT_HANDLE openStreaming()
    {
        FT_HANDLE h = 0;
        EXPECT_EQ(FT_Open(0, &h), FT_OK);
        EXPECT_EQ(FT_SetUSBParameters(h, 256, 0), FT_OK);
        EXPECT_EQ(FT_SetLatencyTimer(h, 3), FT_OK);
        uint32_t written = 0;
        EXPECT_EQ(FT_Write(h, StartFrame, sizeof StartFrame, &written), FT_OK);
        EXPECT_EQ(written, sizeof StartFrame);
        return h;
    }
};

// Samples the parser has stored since `from` (WriteIndex wraps at RingLength).
int samplesSince(int from)
{
    return (WriteIndex.load() - from + RingLength) % RingLength;
}

// The acquisition thread with a step as the live page's: reconnects a stalled link and counts
// the samples it was handed.
class LiveExam
{
public:
    LiveExam()
    {
        m_thread = new TMonThread(
            &m_context,
            [this](TMonThread *) {
                SyncStepScope step;
                if (DeviceLink.NoData) {
                    ++noDataSteps;
                    ReconnectDevice(60);
                }
                samples += samplesSince(m_lastIndex);
                m_lastIndex = WriteIndex.load();
            },
            &m_running, &m_paused);
        m_thread->start(QThread::HighPriority);
    }
    ~LiveExam() { stop(); }

    // Clears the running flag; the time until the thread has ended, in ms.
    long long stop()
    {
        if (!m_thread)
            return 0;
        const Clock::time_point cleared = Clock::now();
        m_running = 0;
        waitFor([&] { return m_thread.isNull() || m_thread->isFinished(); }, 10000);
        const long long ms = msSince(cleared);
        StopMonitorThread(m_thread);
        waitFor([&] { return m_thread.isNull(); }, 2000);
        return ms;
    }

    std::atomic<int> samples {0};
    std::atomic<int> noDataSteps {0};

private:
    QObject m_context;
    MonitorFlag m_running {1};
    MonitorFlag m_paused {0};
    int m_lastIndex = WriteIndex.load();
    QPointer<TMonThread> m_thread;
};

// The device link polled on a thread of its own, as the acquisition thread does, for as long
// as the object lives.
class Poller
{
public:
    Poller() = default;
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;
    ~Poller()
    {
        m_stop = true;
        m_worker.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_worker {[this] {
        while (!m_stop)
            PollDevice();
    }};
};

} // namespace

TEST_F(FtdiBackendTest, FindsTheDeviceWithoutClaimingOtherAdaptersAndGivesEverythingBack)
{
    useBus({}, 2);
    ASSERT_TRUE(OpenDevice());
    EXPECT_EQ(DeviceSerialNumber(), sim::SimSerial);
    EXPECT_EQ(ftdistandin::otherAdaptersClaimed(), 0) << "identity read only, never claimed";
    EXPECT_EQ(ftdistandin::latencyMs(), 3);
    // The in-transfer size reaches the chip from the reader thread, between two transfers.
    EXPECT_TRUE(waitFor([] { return ftdistandin::readChunkSize() == 256; }, 5000));
    FT_HANDLE second = 0;
    EXPECT_EQ(FT_Open(2, &second), FT_DEVICE_NOT_OPENED) << "one device, one handle";
    EXPECT_EQ(FT_Open(3, &second), FT_DEVICE_NOT_FOUND);
    uint8_t major = 0, minor = 0;
    ASSERT_TRUE(ReadFirmwareVersion(&major, &minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    CloseDevice();
    EXPECT_FALSE(ftdistandin::deviceClaimed());
    ASSERT_TRUE(OpenDevice()) << "opens again after the close";
}

TEST_F(FtdiBackendTest, ReadWaitsForTheBytesItAsksFor)
{
    const FT_HANDLE h = openStreaming();
    // 3600 bytes are 0.1 s of the stream: the read waits for them inside its timeout.
    ASSERT_EQ(FT_SetTimeouts(h, 3000, 0), FT_OK);
    std::vector<uint8_t> buffer(3600);
    uint32_t got = 0;
    ASSERT_EQ(FT_Read(h, buffer.data(), uint32_t(buffer.size()), &got), FT_OK);
    EXPECT_EQ(got, buffer.size());
    // What came is the device's stream: single-sample packets from the sync bytes on.
    int syncs = 0;
    for (std::size_t i = 0; i + 1 < got; ++i)
        syncs += buffer[i] == 0x55 && buffer[i + 1] == 0xAA;
    EXPECT_GE(syncs, 100);
    EXPECT_EQ(FT_Close(h), FT_OK);
}

TEST_F(FtdiBackendTest, ReadTimesOutWhenNothingComes)
{
    FT_HANDLE h = 0;
    ASSERT_EQ(FT_Open(0, &h), FT_OK); // not started: the device sends nothing
    for (const uint32_t timeout : {0u, 40u, 150u}) {
        ASSERT_EQ(FT_SetTimeouts(h, timeout, 0), FT_OK);
        uint8_t buffer[100];
        uint32_t got = 99;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(FT_Read(h, buffer, sizeof buffer, &got), FT_OK);
        const long long ms = msSince(start);
        EXPECT_EQ(got, 0u);
        EXPECT_GE(ms, timeout) << "returned before its timeout";
        EXPECT_LT(ms, timeout + 2000) << "waited far beyond its timeout";
    }
    EXPECT_EQ(FT_Close(h), FT_OK);
}

TEST_F(FtdiBackendTest, WritePurgeAndCloseFromAnotherThreadWhileAReadWaits)
{
    FT_HANDLE h = 0;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(h, 20000, 0), FT_OK);
    std::atomic<bool> entered {false}, returned {false};
    std::atomic<Clock::rep> returnedAt {0};
    FT_STATUS readStatus = FT_OTHER_ERROR;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(1 << 20); // about 29 s of the stream: never there in time
        uint32_t got = 0;
        entered = true;
        readStatus = FT_Read(h, buffer.data(), uint32_t(buffer.size()), &got);
        returnedAt = Clock::now().time_since_epoch().count();
        returned = true;
    });
    ASSERT_TRUE(waitFor([&] { return entered.load(); }, 5000));
    const long before = ftdistandin::transfers();
    ASSERT_TRUE(waitFor([&] { return ftdistandin::transfers() >= before + 5; }, 5000));

    // The other calls on the handle go on while the read waits.
    uint32_t written = 0;
    EXPECT_EQ(FT_Write(h, StartFrame, sizeof StartFrame, &written), FT_OK);
    EXPECT_EQ(written, sizeof StartFrame);
    EXPECT_TRUE(waitFor([] { return ftdistandin::device()->streaming(); }, 5000));
    EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    uint32_t queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &queued), FT_OK);
    EXPECT_EQ(FT_SetLatencyTimer(h, 3), FT_OK);
    EXPECT_FALSE(returned.load()) << "the read returned early";

    // The stream stopped and what it sent taken in, so that no byte but the close can wake the
    // read.
    const uint8_t stopFrame[6] = {0x00, 0x55, 0xAA, CmdStop, 0x90, 0x00};
    EXPECT_EQ(FT_Write(h, stopFrame, sizeof stopFrame, &written), FT_OK);
    EXPECT_TRUE(waitFor([] { return !ftdistandin::device()->streaming(); }, 5000));
    const long stopped = ftdistandin::transfers();
    EXPECT_TRUE(waitFor([&] { return ftdistandin::transfers() >= stopped + 5; }, 5000));

    // The close wakes the waiting read, which returns what it had.
    const Clock::time_point closing = Clock::now();
    EXPECT_EQ(FT_Close(h), FT_OK);
    reader.join();
    EXPECT_TRUE(readStatus == FT_OK || readStatus == FT_INVALID_HANDLE) << readStatus;
    const auto wakeMs = std::chrono::duration_cast<milliseconds>(
                            Clock::time_point(Clock::duration(returnedAt.load())) - closing)
                            .count();
    EXPECT_LT(wakeMs, 1000) << "the close did not wake the read";
    uint32_t n = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_INVALID_HANDLE);
}

TEST_F(FtdiBackendTest, AStalledStreamSetsNoDataWithinAboutAFifthOfASecond)
{
    ASSERT_TRUE(OpenDevice());
    ASSERT_TRUE(StartAcquisition());
    const Poller poller;
    EXPECT_TRUE(waitFor([] { return samplesSince(0) >= 600; }, 10000));
    EXPECT_EQ(DeviceLink.NoData.load(), 0) << "a flowing stream is never taken for a stall";
    ftdistandin::setStalled(true);
    const Clock::time_point stalled = Clock::now();
    EXPECT_TRUE(waitFor([] { return DeviceLink.NoData.load() != 0; }, 5000));
    const long long ms = msSince(stalled);
    // Ten empty polls: 50 ms + 9 x 10 ms once the last bytes are read (0.5 s were too slow).
    EXPECT_GE(ms, 130);
    EXPECT_LT(ms, 400);
}

TEST_F(FtdiBackendTest, ShortReadsAndGarbageResynchroniseTheParser)
{
    ASSERT_TRUE(OpenDevice());
    ASSERT_TRUE(StartAcquisition());
    const Poller poller;
    // Packets of 1 to 62 bytes: every sample still arrives, the status stays clean.
    ftdistandin::setShortReads(true);
    int from = WriteIndex.load();
    EXPECT_TRUE(waitFor([&] { return samplesSince(from) >= 1200; }, 10000));
    EXPECT_EQ(GetElectrodeStatus(), 0);

    ftdistandin::setShortReads(false);
    ftdistandin::setGarbage(true);
    const long garbageFrom = ftdistandin::transfers();
    EXPECT_TRUE(waitFor([&] { return ftdistandin::transfers() >= garbageFrom + 100; }, 10000));
    ftdistandin::setGarbage(false);
    from = WriteIndex.load();
    EXPECT_TRUE(waitFor([&] { return samplesSince(from) >= 1200; }, 10000));
    EXPECT_EQ(GetElectrodeStatus(), 0) << "the parser is back on the device's packets";
    EXPECT_EQ(DeviceLink.NoData.load(), 0);
}

TEST_F(FtdiBackendTest, UnplugDuringALiveExamReconnectsAfterTheReplug)
{
    ASSERT_TRUE(OpenDevice());
    ASSERT_TRUE(StartAcquisition());
    DisableMuscleFilter();
    LiveExam exam;
    ASSERT_TRUE(waitFor([&] { return exam.samples >= 1200; }, 10000));

    ftdistandin::unplug();
    // The read error sets NoData; the step tries the reconnection, which fails while the device
    // is gone and closes the link.
    ASSERT_TRUE(waitFor([&] { return exam.noDataSteps > 0 && !DeviceLink.DeviceOpen; }, 10000));
    EXPECT_FALSE(ftdistandin::deviceClaimed());

    ftdistandin::replug();
    ASSERT_TRUE(waitFor([&] { return DeviceLink.DeviceOpen && !DeviceLink.NoData; }, 10000));
    const int before = exam.samples;
    EXPECT_TRUE(waitFor([&] { return exam.samples >= before + 1200; }, 10000))
        << "the stream comes back after the replug";
    // The reconnection re-sent the filters to the new power-on of the device.
    EXPECT_FALSE(ftdistandin::device()->muscleFilterOn());
    EXPECT_TRUE(ftdistandin::device()->streaming());
    EXPECT_LT(exam.stop(), 100) << "the thread ends soon after the running flag falls";
    EXPECT_FALSE(ftdistandin::device()->streaming()) << "the thread's last act is the stop";
}
