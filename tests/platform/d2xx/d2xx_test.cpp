/*
 * Drives the FT_* calls against a scripted backend and checks handle lifetime, argument checks,
 * timed reads and use from two threads. The fixture tests install their own backend through
 * setBackend, add devices to it and open them by index through the API; they then feed bytes or
 * inject failures on the backend side and check the outcome on the API side. A derived fixture
 * makes reads block, so that a second thread can act during a wait. The last test has no fixture
 * and lets the TALMO_DEVICE environment variable choose the backend.
 */
#include "platform/d2xx/d2xx.h"

#include "platform/d2xx/d2xx_backend.h"
#include "platform/d2xx/scripted_device.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

using namespace platform::d2xx;

namespace {

// Gives each test a fresh backend. The fixture keeps its own reference, so a test can still
// question the backend after setBackend has replaced it.
class D2xxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = std::make_shared<ScriptedBackend>();
        setBackend(fake);
    }
    void TearDown() override { setBackend(nullptr); }

    std::shared_ptr<ScriptedBackend> fake;
};

// Every call of the API on handle h.
std::vector<FT_STATUS> allCalls(FT_HANDLE h)
{
    uint8_t buf[8] = {};
    uint32_t n = 0;
    FT_PROGRAM_DATA data;
    // A braced list is evaluated from left to right, so FT_Close runs last and the calls before it
    // still see an open handle.
    return {FT_Read(h, buf, 8, &n),   FT_Write(h, buf, 8, &n),  FT_Purge(h, FT_PURGE_RX),
            FT_GetQueueStatus(h, &n), FT_SetLatencyTimer(h, 3), FT_SetUSBParameters(h, 256, 0),
            FT_EE_Read(h, &data),     FT_SetTimeouts(h, 50, 0), FT_Close(h)};
}

TEST_F(D2xxTest, StaleAndMadeUpHandlesAreRefused)
{
    fake->addDevice();
    FT_HANDLE h = 0;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    ASSERT_NE(h, 0u);
    for (FT_STATUS s : allCalls(h))
        if (s != FT_OK) // the close at the end makes it stale
            ADD_FAILURE() << "status " << s;
    // Adding 256 keeps the low byte of the closed handle and changes only the bits above it, so a
    // lookup by the low byte alone would not be enough to refuse it.
    for (FT_HANDLE bad : {h, FT_HANDLE(0), FT_HANDLE(0xFFFFFFFF), FT_HANDLE(0x12345), h + 256}) {
        for (FT_STATUS s : allCalls(bad))
            EXPECT_EQ(s, FT_INVALID_HANDLE) << std::hex << bad;
    }

    // The slot is reused under another handle; the old one stays dead.
    FT_HANDLE again = 0;
    ASSERT_EQ(FT_Open(0, &again), FT_OK);
    EXPECT_NE(again, h);
    uint32_t n = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetQueueStatus(again, &n), FT_OK);

    // Replacing the backend closes what is open.
    setBackend(std::make_shared<ScriptedBackend>());
    EXPECT_EQ(FT_GetQueueStatus(again, &n), FT_INVALID_HANDLE);
    EXPECT_FALSE(fake->isOpen(0));
}

TEST_F(D2xxTest, OpenErrors)
{
    fake->addDevice();
    FT_HANDLE h = 0, second = 0;
    EXPECT_EQ(FT_Open(1, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_Open(-1, &h), FT_DEVICE_NOT_FOUND);
    // A failed open leaves the caller's handle as it was, here 0.
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(FT_Open(0, nullptr), FT_INVALID_PARAMETER);
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    EXPECT_EQ(FT_Open(0, &second), FT_DEVICE_NOT_OPENED) << "already open";
    // Device 0 is still open, yet the injected status is expected instead of FT_DEVICE_NOT_OPENED:
    // the backend's own error reaches the caller.
    fake->failNext(FakeCall::Open, FT_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(FT_Open(0, &second), FT_INSUFFICIENT_RESOURCES);

    // The table holds 16 handles.
    auto many = std::make_shared<ScriptedBackend>();
    setBackend(many);
    for (int i = 0; i < 17; ++i)
        many->addDevice();
    // Indexes 0 to 15 fill the table. Device 16 exists, so its open can fail only for want of a
    // slot, and the backend must not be left holding it open.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(FT_Open(i, &h), FT_OK) << i;
    EXPECT_EQ(FT_Open(16, &h), FT_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(many->isOpen(16));
}

TEST_F(D2xxTest, ArgumentsAreChecked)
{
    fake->addDevice();
    FT_HANDLE h = 0;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    uint32_t n = 0;
    EXPECT_EQ(FT_Read(h, nullptr, 4, &n), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_Write(h, "x", 1, nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_GetQueueStatus(h, nullptr), FT_INVALID_PARAMETER);
    // The refused values have accepted counterparts in allCalls: a latency of 3 and a transfer
    // size of 256.
    EXPECT_EQ(FT_SetLatencyTimer(h, 1), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetUSBParameters(h, 100, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_EE_Read(h, nullptr), FT_INVALID_PARAMETER);

    FT_PROGRAM_DATA data;
    // A default-constructed structure is accepted elsewhere in these tests; clearing this one
    // member is enough to have it refused, with the text fields untouched.
    data.Signature2 = 0;
    std::strcpy(data.Description, "before");
    EXPECT_EQ(FT_EE_Read(h, &data), FT_INVALID_PARAMETER);
    EXPECT_STREQ(data.Description, "before");

    // Reads never report more than was asked.
    fake->feed(0, std::vector<uint8_t>(100, 7));
    uint8_t buf[10];
    // 100 bytes are queued and 10 asked for, so 90 stay behind; the read of 0 bytes that follows
    // must report 0 in spite of them.
    EXPECT_EQ(FT_Read(h, buf, 10, &n), FT_OK);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(FT_Read(h, buf, 0, &n), FT_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(D2xxTest, IdentityStringsAreCopiedBounded)
{
    FakeDeviceSpec spec;
    // Each string is longer than its field, so a length of exactly the field size minus one shows
    // both the cut and the terminator.
    spec.description = std::string(200, 'D');
    spec.serial = std::string(40, '7');
    spec.manufacturer = std::string(50, 'M');
    fake->addDevice(spec);
    FT_HANDLE h = 0;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    FT_PROGRAM_DATA data;
    ASSERT_EQ(FT_EE_Read(h, &data), FT_OK);
    EXPECT_EQ(std::strlen(data.Description), sizeof data.Description - 1);
    EXPECT_EQ(std::strlen(data.SerialNumber), sizeof data.SerialNumber - 1);
    EXPECT_EQ(std::strlen(data.Manufacturer), sizeof data.Manufacturer - 1);

    // A failed read leaves the caller's text.
    std::strcpy(data.Description, "USB Serial Converter");
    fake->failNext(FakeCall::EeRead, FT_IO_ERROR);
    EXPECT_EQ(FT_EE_Read(h, &data), FT_IO_ERROR);
    EXPECT_STREQ(data.Description, "USB Serial Converter");
}

TEST_F(D2xxTest, WritesWhileAnotherThreadReadsAndCloses)
{
    fake->addDevice();
    FT_HANDLE h = 0;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    std::atomic<bool> stop {false};
    std::atomic<int> reads {0};
    std::thread reader([&] {
        uint8_t buf[64];
        uint32_t n = 0;
        while (!stop) {
            const FT_STATUS s = FT_Read(h, buf, sizeof buf, &n);
            // This is how the loop normally ends: stop is set only after the join, so the reader
            // runs until the close invalidates its handle.
            if (s == FT_INVALID_HANDLE)
                break; // closed under us: an error, never a crash
            ++reads;
        }
    });
    const uint8_t frame[6] = {0x00, 0x55, 0xAA, 0x02, 0x90, 0x00};
    for (int i = 0; i < 2000; ++i) {
        uint32_t n = 0;
        ASSERT_EQ(FT_Write(h, frame, 6, &n), FT_OK);
        fake->feed(0, {1, 2, 3});
    }
    // Lets the reader finish at least ten reads first, so that the close meets a loop that is
    // really running.
    while (reads < 10)
        std::this_thread::yield();
    EXPECT_EQ(FT_Close(h), FT_OK);
    reader.join();
    stop = true;
    EXPECT_EQ(fake->writes().size(), 2000u);
}

// A device whose reads wait for their bytes, as the driver's do.
class D2xxWaitingReadTest : public D2xxTest
{
protected:
    void SetUp() override
    {
        // The base set-up must come first, because it creates the backend that the next lines
        // configure.
        D2xxTest::SetUp();
        fake->setReadsWait(true);
        fake->addDevice();
        ASSERT_EQ(FT_Open(0, &h), FT_OK);
    }

    // Waits until a read of the handle waits for bytes.
    bool readWaits() const
    {
        // The limit of 10 s turns a read that never starts waiting into a failed check instead of
        // a hang.
        const auto start = std::chrono::steady_clock::now();
        while (fake->readsWaiting() == 0) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    FT_HANDLE h = 0;
};

TEST_F(D2xxWaitingReadTest, ReadWaitsForItsBytesUntilItsTimeout)
{
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    struct Case
    {
        const char *name;
        uint32_t timeoutMs;
        bool restComes; // a second thread feeds the missing bytes while the read waits
        uint32_t expected;
        int minimumMs;
    };
    // Each case queues 4 bytes and asks for 10. Without a feeder the read ends with 4; with one,
    // the missing 6 arrive and it ends with 10.
    const Case cases[] = {
        {"no timeout: what is queued, at once", 0, false, 4, 0},
        {"times out with what is queued", 80, false, 4, 80},
        {"the rest arrives", 20000, true, 10, 0},
        {"the longest timeout does not overflow", 0xFFFFFFFF, true, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(FT_SetTimeouts(h, c.timeoutMs, 0), FT_OK);
        fake->feed(0, {1, 2, 3, 4});
        std::thread feeder;
        if (c.restComes)
            feeder = std::thread([&] {
                // Feeding only once the read waits makes sure the bytes arrive during the wait;
                // fed earlier, they would be queued already and the read would have nothing to
                // wait for.
                if (readWaits())
                    fake->feed(0, {5, 6, 7, 8, 9, 10});
            });
        uint8_t buffer[10] = {};
        uint32_t got = 0;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(FT_Read(h, buffer, sizeof buffer, &got), FT_OK);
        const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        if (feeder.joinable())
            feeder.join();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(buffer[0], 1);
        // The bytes fed are 1 to 10 in order, so the last one read equals the count: 4 at index 3,
        // or 10 at index 9.
        EXPECT_EQ(buffer[got - 1], got);
        EXPECT_GE(ms, c.minimumMs);
        // Well below the 20000 ms of the third case, so it was the arriving bytes and not the
        // timeout that ended that read.
        EXPECT_LT(ms, 10000);
        // An empty queue here also means the next case starts with just its own 4 bytes.
        EXPECT_EQ(fake->pending(0), 0u);
    }
    // A timeout of 0 never waits; the others asked for their whole timeout.
    const std::vector<int> budgets = fake->waitBudgetsMs();
    // Four cases but three waits, as the first has a timeout of 0. The first entry therefore
    // belongs to the 80 ms case.
    ASSERT_EQ(budgets.size(), 3u);
    EXPECT_NEAR(budgets[0], 80, 2);
}

TEST_F(D2xxWaitingReadTest, WritePurgeAndCloseFromAnotherThreadWhileAReadWaits)
{
    ASSERT_EQ(FT_SetTimeouts(h, 20000, 0), FT_OK);
    // Neither start value is an expected result, so the checks after the join show that the read
    // really stored its status and count.
    FT_STATUS readStatus = FT_OTHER_ERROR;
    uint32_t got = 99;
    std::atomic<bool> returned {false};
    std::thread reader([&] {
        uint8_t buffer[100];
        readStatus = FT_Read(h, buffer, sizeof buffer, &got);
        returned = true;
    });
    ASSERT_TRUE(readWaits());
    const uint8_t frame[6] = {0x00, 0x55, 0xAA, 0x02, 0x90, 0x00};
    uint32_t written = 0;
    EXPECT_EQ(FT_Write(h, frame, 6, &written), FT_OK);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    uint32_t queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &queued), FT_OK);
    EXPECT_EQ(FT_SetTimeouts(h, 10, 0), FT_OK) << "applies to the next read";
    // No bytes were fed, so nothing but the close or the 20 s timeout should end the read. The
    // calls above must neither wake it nor queue up behind it, and the new 10 ms timeout must not
    // shorten it.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(fake->readsWaiting(), 1);

    EXPECT_EQ(FT_Close(h), FT_OK);
    reader.join(); // woken by the close, long before its timeout
    // readStatus and got are plain variables written by the reader, so they may be looked at only
    // after the join.
    EXPECT_TRUE(readStatus == FT_OK || readStatus == FT_INVALID_HANDLE) << readStatus;
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(fake->readsWaiting(), 0);
    EXPECT_EQ(fake->writes().size(), 1u);
}

TEST(D2xxSelection, TalmoDeviceChoosesTheBackend)
{
    const char *saved = std::getenv("TALMO_DEVICE");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards saved serves only to tell an unset variable from an empty one.
    const std::string keep = saved ? saved : "";
    struct Case
    {
        const char *value; // nullptr = unset
        BackendKind kind;
    };
    // An unknown value such as "simulator" counts as unset and selects USB; there is no matching
    // by prefix.
    const Case cases[] = {{"sim", BackendKind::Simulated},
                          {"none", BackendKind::None},
                          {"usb", BackendKind::Usb},
                          {nullptr, BackendKind::Usb},
                          {"simulator", BackendKind::Usb}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("TALMO_DEVICE", c.value, 1);
        else
            unsetenv("TALMO_DEVICE");
        // Drops the backend of the previous case, so that the choice is made again from the
        // variable just set.
        setBackend(nullptr);
        EXPECT_EQ(backendKind(), c.kind) << (c.value ? c.value : "(unset)");
        FT_HANDLE h = 0;
        // The simulator offers index 0 alone, so 1 to 3 must not be found; with "none" all four
        // must fail.
        for (int index = 0; index < 4; ++index) {
            const FT_STATUS s = FT_Open(index, &h);
            if (c.kind == BackendKind::Simulated && index == 0) {
                ASSERT_EQ(s, FT_OK);
                FT_PROGRAM_DATA data;
                ASSERT_EQ(FT_EE_Read(h, &data), FT_OK);
                EXPECT_STREQ(data.Description, "TALMO USB - ZUV");
                EXPECT_EQ(std::string(data.SerialNumber).substr(0, 4), "SIMU");
                FT_Close(h);
            } else if (c.kind == BackendKind::Usb && s == FT_OK) {
                // A real adapter may be attached; it is never the simulator.
                FT_PROGRAM_DATA data;
                if (FT_EE_Read(h, &data) == FT_OK) {
                    EXPECT_NE(std::string(data.SerialNumber).substr(0, 4), "SIMU");
                }
                FT_Close(h);
            } else if (c.kind != BackendKind::Usb) {
                EXPECT_EQ(s, FT_DEVICE_NOT_FOUND) << index;
            }
        }
    }
    if (saved)
        setenv("TALMO_DEVICE", keep.c_str(), 1);
    else
        unsetenv("TALMO_DEVICE");
    // Comes after the variable is restored, so that no backend chosen for the last case stays in
    // place for later tests.
    setBackend(nullptr);
}

} // namespace
