/*
 * Plays the part of USB devices in memory, so that code using a Port can run without hardware. The
 * backend and its ports share one State under one mutex: the test-side calls fill queues, canned
 * replies and failures there, and the port calls consume them. A port call first takes an injected
 * status, then checks that the device is present, then does its work and logs the result. A write
 * schedules matching replies in virtual time, and they become readable when a later call finds
 * them due. Waiting for bytes runs in real time and logs no event.
 */
#include "platform/d2xx/scripted_device.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>

namespace platform::d2xx {

struct ScriptedBackend::State
{
    // The whole write must equal written byte for byte; a command split over two writes matches
    // nothing. Entries stay in place after a match and after the handle is closed.
    struct Reply
    {
        std::vector<uint8_t> written;
        std::vector<uint8_t> reply;
        int delayMs;
    };
    // A reply on its way: atMs is a virtual time, and the bytes count as received once the clock
    // has reached it.
    struct Timed
    {
        int64_t atMs;
        std::vector<uint8_t> bytes;
    };
    // Bytes move from later to rx when releaseDue finds them due; fed bytes go straight to rx. The
    // open flag makes a second open fail until close() clears it.
    struct Device
    {
        FakeDeviceSpec spec;
        bool open = false;
        std::deque<uint8_t> rx;
        std::vector<Reply> replies;
        std::vector<Timed> later;
    };
    struct Failure
    {
        FakeCall call;
        FT_STATUS status;
        int times;
    };

    // Guards every field below and the m_closed flag of each port. References into devices hold
    // only while it is locked, since addDevice may reallocate the vector.
    mutable std::mutex mutex;
    std::condition_variable changed; // bytes fed, presence changed, a handle closed
    bool readsWait = false;
    int waiting = 0;
    std::vector<int> waitBudgetsMs;
    std::shared_ptr<VirtualClock> clock;
    std::vector<Device> devices;
    std::vector<Failure> failures;
    std::vector<FakeEvent> events;

    // Caller holds the mutex. An injected status for this call, or FT_OK.
    FT_STATUS injected(FakeCall call)
    {
        // The oldest matching entry is used up first. After failNext(Read, A, 2) and
        // failNext(Read, B), three reads return A, A, B and the fourth goes through.
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (it->call != call)
                continue;
            // Copied before the erase, which invalidates the iterator.
            const FT_STATUS status = it->status;
            if (--it->times <= 0)
                failures.erase(it);
            return status;
        }
        return FT_OK;
    }

    // Caller holds the mutex. The event is stamped with virtual time, so code that sleeps through
    // the clock gets exact, repeatable times in the log.
    void log(FakeCall call, int device, std::vector<uint8_t> bytes, uint32_t arg, uint32_t arg2,
             FT_STATUS status)
    {
        events.push_back({call, device, std::move(bytes), arg, arg2, status, clock->nowMs()});
    }

    // Caller holds the mutex. Due replies are appended in the order they were scheduled, and an
    // entry due exactly now is included. Nothing runs in the background: a reply reaches rx only
    // when a read, queue status, receive purge or wait calls this.
    void releaseDue(Device &d)
    {
        const int64_t now = clock->nowMs();
        for (auto it = d.later.begin(); it != d.later.end();) {
            if (it->atMs <= now) {
                d.rx.insert(d.rx.end(), it->bytes.begin(), it->bytes.end());
                it = d.later.erase(it);
            } else {
                ++it;
            }
        }
    }
};

namespace {

class ScriptedPort : public Port
{
public:
    ScriptedPort(std::shared_ptr<ScriptedBackend::State> state, int device)
        : m_state(std::move(state))
        , m_device(device)
    { }

    FT_STATUS read(uint8_t *buffer, uint32_t count, uint32_t *got) override
    {
        std::lock_guard lock(m_state->mutex);
        auto &d = m_state->devices[m_device];
        FT_STATUS status = m_state->injected(FakeCall::Read);
        std::vector<uint8_t> bytes;
        if (status == FT_OK && !d.spec.present)
            status = FT_IO_ERROR;
        if (status == FT_OK) {
            m_state->releaseDue(d);
            // A short read is a success: asking for 10 bytes with 4 queued returns FT_OK and sets
            // got to 4. On a failure buffer and got are left untouched, and the event has no
            // bytes.
            const std::size_t n = std::min<std::size_t>(count, d.rx.size());
            bytes.assign(d.rx.begin(), d.rx.begin() + std::ptrdiff_t(n));
            d.rx.erase(d.rx.begin(), d.rx.begin() + std::ptrdiff_t(n));
            std::copy(bytes.begin(), bytes.end(), buffer);
            *got = uint32_t(n);
        }
        m_state->log(FakeCall::Read, m_device, bytes, count, 0, status);
        return status;
    }

    // Returns false when it did not wait at all, and true after a wait however that ended: enough
    // bytes, deadline, device gone or handle closed. The bytes stay in rx for a following read,
    // which also reports an absent device.
    bool waitForBytes(uint32_t count, std::chrono::steady_clock::time_point deadline) override
    {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->readsWait || m_closed)
            return false;
        const auto device = [this]() -> ScriptedBackend::State::Device & {
            return m_state->devices[m_device]; // looked up again: devices may be added
        };
        // Rounded to the nearest millisecond, not cut off: with 2999.8 ms left the list gets 3000.
        // A deadline already past gives zero or a negative number.
        const auto budget = std::chrono::round<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        m_state->waitBudgetsMs.push_back(int(std::min<int64_t>(budget.count(), INT32_MAX)));
        ++m_state->waiting;
        m_state->changed.notify_all();
        // Replies falling due in virtual time are looked at every few milliseconds.
        while (!m_closed && device().spec.present && std::chrono::steady_clock::now() < deadline) {
            m_state->releaseDue(device());
            if (device().rx.size() >= count)
                break;
            // Advancing the virtual clock signals no condition variable, so with a reply scheduled
            // the loop wakes at least every 5 ms to compare times again. With none scheduled it
            // sleeps until notified or until the deadline.
            const auto step = device().later.empty()
                ? deadline
                : std::min(deadline,
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
            // Releases the mutex while asleep, which lets feed, setPresent and close change the
            // state; the loop therefore checks everything again after each wake.
            m_state->changed.wait_until(lock, step);
        }
        --m_state->waiting;
        m_state->changed.notify_all();
        return true;
    }

    FT_STATUS write(const uint8_t *buffer, uint32_t count, uint32_t *written) override
    {
        std::lock_guard lock(m_state->mutex);
        auto &d = m_state->devices[m_device];
        FT_STATUS status = m_state->injected(FakeCall::Write);
        if (status == FT_OK && !d.spec.present)
            status = FT_IO_ERROR;
        std::vector<uint8_t> bytes(buffer, buffer + count);
        if (status == FT_OK) {
            *written = count;
            // Each matching entry schedules its own reply, in the order of the replyTo calls. A
            // write at virtual time 100 with delayMs 20 is readable from 120; with delay 0 it
            // still passes through later and is picked up by the next releaseDue. A failed write
            // schedules nothing.
            for (const auto &r : d.replies)
                if (r.written == bytes)
                    d.later.push_back({m_state->clock->nowMs() + r.delayMs, r.reply});
        }
        m_state->log(FakeCall::Write, m_device, std::move(bytes), count, 0, status);
        return status;
    }

    FT_STATUS purge(uint32_t mask) override
    {
        std::lock_guard lock(m_state->mutex);
        auto &d = m_state->devices[m_device];
        FT_STATUS status = m_state->injected(FakeCall::Purge);
        if (status == FT_OK && !d.spec.present)
            status = FT_IO_ERROR;
        if (status == FT_OK && (mask & FT_PURGE_RX)) {
            // Replies already due count as received and are dropped with the rest; those due later
            // survive. With a reply due at 120, a purge at 110 keeps it and one at 120 discards
            // it.
            m_state->releaseDue(d);
            d.rx.clear();
        }
        m_state->log(FakeCall::Purge, m_device, {}, mask, 0, status);
        return status;
    }

    FT_STATUS queueStatus(uint32_t *rxBytes) override
    {
        std::lock_guard lock(m_state->mutex);
        auto &d = m_state->devices[m_device];
        FT_STATUS status = m_state->injected(FakeCall::QueueStatus);
        if (status == FT_OK && !d.spec.present)
            status = FT_IO_ERROR;
        if (status == FT_OK) {
            m_state->releaseDue(d);
            *rxBytes = uint32_t(d.rx.size());
        }
        // The logged argument is the reported size; on failure 0 stands in, because rxBytes was
        // not set here.
        m_state->log(FakeCall::QueueStatus, m_device, {}, status == FT_OK ? *rxBytes : 0, 0,
                     status);
        return status;
    }

    FT_STATUS setLatencyTimer(uint8_t milliseconds) override
    {
        return simple(FakeCall::LatencyTimer, milliseconds, 0);
    }

    FT_STATUS setUsbParameters(uint32_t inSize, uint32_t outSize) override
    {
        return simple(FakeCall::UsbParameters, inSize, outSize);
    }

    FT_STATUS readIdentity(FT_PROGRAM_DATA *data) override
    {
        std::lock_guard lock(m_state->mutex);
        auto &d = m_state->devices[m_device];
        FT_STATUS status = m_state->injected(FakeCall::EeRead);
        if (status == FT_OK && !d.spec.present)
            status = FT_IO_ERROR;
        if (status == FT_OK) {
            data->VendorId = 0x0403;
            data->ProductId = 0x6001;
            copyIdentityText(data->Manufacturer, sizeof data->Manufacturer, d.spec.manufacturer);
            // The first two characters of the manufacturer, as the USB port does it: "ZUV" gives
            // "ZU".
            copyIdentityText(data->ManufacturerId, sizeof data->ManufacturerId,
                             d.spec.manufacturer.substr(0, 2));
            copyIdentityText(data->Description, sizeof data->Description, d.spec.description);
            copyIdentityText(data->SerialNumber, sizeof data->SerialNumber, d.spec.serial);
        }
        m_state->log(FakeCall::EeRead, m_device, {}, 0, 0, status);
        return status;
    }

    // Drops received bytes and scheduled replies, so the next open does not see them. Canned
    // replies and pending failures remain.
    void close() override
    {
        std::lock_guard lock(m_state->mutex);
        auto &d = m_state->devices[m_device];
        d.open = false;
        d.rx.clear();
        d.later.clear();
        m_closed = true;
        m_state->changed.notify_all(); // a read waiting on this handle returns
        m_state->log(FakeCall::Close, m_device, {}, 0, 0, FT_OK);
    }

private:
    // Common path for settings that have no effect on the simulated device: only the status and
    // the logged arguments matter.
    FT_STATUS simple(FakeCall call, uint32_t arg, uint32_t arg2)
    {
        std::lock_guard lock(m_state->mutex);
        FT_STATUS status = m_state->injected(call);
        if (status == FT_OK && !m_state->devices[m_device].spec.present)
            status = FT_IO_ERROR;
        m_state->log(call, m_device, {}, arg, arg2, status);
        return status;
    }

    // Shared ownership keeps the state alive for a port that outlives its backend.
    std::shared_ptr<ScriptedBackend::State> m_state;
    int m_device;
    bool m_closed = false; // guarded by the state's mutex
};

} // namespace

ScriptedBackend::ScriptedBackend(std::shared_ptr<VirtualClock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<VirtualClock>())
    , m_state(std::make_shared<State>())
{
    // Must be set before any call is logged, since log() reads the time through it.
    m_state->clock = m_clock;
}

// Devices are never removed, so an index stays valid for the life of the state.
int ScriptedBackend::addDevice(const FakeDeviceSpec &spec)
{
    std::lock_guard lock(m_state->mutex);
    m_state->devices.push_back({});
    m_state->devices.back().spec = spec;
    return int(m_state->devices.size()) - 1;
}

// Queued bytes are kept while the device is absent and can be read once it is present again. An
// unknown index throws std::out_of_range, here and in the other calls that use at().
void ScriptedBackend::setPresent(int device, bool present)
{
    std::lock_guard lock(m_state->mutex);
    m_state->devices.at(device).spec.present = present;
    m_state->changed.notify_all();
}

// Works on a closed device too: the bytes wait in rx for the next open.
void ScriptedBackend::feed(int device, const std::vector<uint8_t> &bytes)
{
    std::lock_guard lock(m_state->mutex);
    auto &rx = m_state->devices.at(device).rx;
    rx.insert(rx.end(), bytes.begin(), bytes.end());
    m_state->changed.notify_all();
}

void ScriptedBackend::replyTo(int device, const std::vector<uint8_t> &written,
                              const std::vector<uint8_t> &reply, int delayMs)
{
    std::lock_guard lock(m_state->mutex);
    m_state->devices.at(device).replies.push_back({written, reply, delayMs});
}

void ScriptedBackend::failNext(FakeCall call, FT_STATUS status, int times)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failures.push_back({call, status, times});
}

// Looked at only when a wait begins; switching it off does not end one already under way.
void ScriptedBackend::setReadsWait(bool on)
{
    std::lock_guard lock(m_state->mutex);
    m_state->readsWait = on;
}

int ScriptedBackend::readsWaiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting;
}

std::vector<int> ScriptedBackend::waitBudgetsMs() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waitBudgetsMs;
}

std::vector<FakeEvent> ScriptedBackend::events() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->events;
}

std::vector<std::vector<uint8_t>> ScriptedBackend::writes(int device) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<std::vector<uint8_t>> out;
    for (const auto &e : m_state->events)
        if (e.call == FakeCall::Write && e.status == FT_OK && (device < 0 || e.device == device))
            out.push_back(e.bytes);
    return out;
}

// Clears the call log only; the recorded wait budgets stay.
void ScriptedBackend::clearEvents()
{
    std::lock_guard lock(m_state->mutex);
    m_state->events.clear();
}

// Counts rx alone: a scheduled reply is not included until another call has moved it there.
std::size_t ScriptedBackend::pending(int device) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->devices.at(device).rx.size();
}

bool ScriptedBackend::isOpen(int device) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->devices.at(device).open;
}

FT_STATUS ScriptedBackend::open(int index, std::unique_ptr<Port> *port)
{
    std::lock_guard lock(m_state->mutex);
    // Taken before the index is checked, so an open of a missing index also uses up an injected
    // failure.
    FT_STATUS status = m_state->injected(FakeCall::Open);
    const bool exists = index >= 0 && index < int(m_state->devices.size());
    if (status == FT_OK && (!exists || !m_state->devices[index].spec.present))
        status = FT_DEVICE_NOT_FOUND;
    // FT_OK at this point implies that the index exists, which makes the subscript valid.
    if (status == FT_OK && m_state->devices[index].open)
        status = FT_DEVICE_NOT_OPENED;
    if (status == FT_OK) {
        m_state->devices[index].open = true;
        *port = std::make_unique<ScriptedPort>(m_state, index);
    }
    // A missing index is logged as device -1 with the requested value in arg, where a negative
    // index wraps: -1 becomes 4294967295.
    m_state->log(FakeCall::Open, exists ? index : -1, {}, uint32_t(index), 0, status);
    return status;
}

} // namespace platform::d2xx
