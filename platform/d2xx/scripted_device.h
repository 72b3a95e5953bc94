#pragma once

#include "platform/d2xx/d2xx_backend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A scripted device backend for tests: devices with given identity strings, canned replies to
// given writes, bytes fed by the test, injected statuses, a log of every call, and virtual
// time (the code under test sleeps through VirtualClock::sleeper(), which only advances it).
// Reads may also wait in real time for missing bytes (setReadsWait), as a driver's read does.
namespace platform::d2xx {

/// Virtual milliseconds: sleep() advances the clock at once.
class VirtualClock
{
public:
    int64_t nowMs() const { return m_now.load(); }
    void sleep(int ms) { m_now += ms > 0 ? ms : 0; }
    /// A sleeper to hand to code that waits.
    std::function<void(int)> sleeper()
    {
        return [this](int ms) { sleep(ms); };
    }

private:
    std::atomic<int64_t> m_now {0};
};

enum class FakeCall {
    Open,
    Close,
    Read,
    Write,
    Purge,
    QueueStatus,
    LatencyTimer,
    UsbParameters,
    EeRead
};

/// One logged call.
struct FakeEvent
{
    FakeCall call;
    int device; // index, -1 for an open of a missing index
    std::vector<uint8_t> bytes; // written, or read
    uint32_t arg = 0; // index, mask, latency, in-transfer size, requested count
    uint32_t arg2 = 0; // out-transfer size
    FT_STATUS status = FT_OK;
    int64_t atMs = 0;
};

struct FakeDeviceSpec
{
    std::string description = "TALMO USB - ZUV";
    std::string serial = "RX081214";
    std::string manufacturer = "ZUV";
    bool present = true;
};

class ScriptedBackend : public Backend
{
public:
    explicit ScriptedBackend(std::shared_ptr<VirtualClock> clock = {});

    /// Adds a device at the next index; returns that index.
    int addDevice(const FakeDeviceSpec &spec = {});
    /// An absent device is not found by FT_Open; an open handle on it fails with an I/O error.
    void setPresent(int device, bool present);
    /// Bytes the device sent, readable from now on.
    void feed(int device, const std::vector<uint8_t> &bytes);
    /// Every write equal to written makes reply readable delayMs of virtual time later.
    void replyTo(int device, const std::vector<uint8_t> &written, const std::vector<uint8_t> &reply,
                 int delayMs = 0);
    /// The next `times` calls of this kind return status without doing anything.
    void failNext(FakeCall call, FT_STATUS status, int times = 1);
    /// Off (the default): a read never waits, FT_Read returns what is queued. On: a read waits
    /// for the bytes it misses until its deadline (real time), woken by feed, by a reply falling
    /// due, by setPresent and by the close of the handle.
    void setReadsWait(bool on);
    /// Reads waiting for bytes right now.
    int readsWaiting() const;
    /// The time each wait was allowed (deadline minus its start), in order, rounded to ms.
    std::vector<int> waitBudgetsMs() const;

    std::vector<FakeEvent> events() const;
    /// The bytes of each successful write to device (-1: any device), in order.
    std::vector<std::vector<uint8_t>> writes(int device = -1) const;
    void clearEvents();
    /// Received bytes not read yet.
    std::size_t pending(int device) const;
    bool isOpen(int device) const;
    VirtualClock &clock() { return *m_clock; }

    FT_STATUS open(int index, std::unique_ptr<Port> *port) override;
    BackendKind kind() const override { return BackendKind::Scripted; }

    struct State;

private:
    std::shared_ptr<VirtualClock> m_clock;
    std::shared_ptr<State> m_state;
};

} // namespace platform::d2xx
