/*
 * Implements the FT_* calls on top of a replaceable backend, turning integer handles into ports
 * through a table of 16 slots. FT_Open asks the backend for a port and files it in a free slot;
 * the later calls look the handle up under the table's mutex, release that, then take the entry's
 * own mutex and forward to the port. FT_Close and a backend change first take the entry out of the
 * table, so new lookups fail, and then close the port once the running call lets go of the entry.
 * The shared pointers keep an entry or port alive for a caller still using it.
 */
#include "platform/d2xx/d2xx.h"

#include "platform/d2xx/d2xx_backend.h"
#include "platform/d2xx/sim/sim_device.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace platform::d2xx {
namespace {

// A handle is (generation << 8) | (slot + 1): reusing a slot never revives an old handle.
constexpr int SlotCount = 16;

struct Entry
{
    std::mutex mutex; // held for the whole of every call on this handle (not while FT_Read waits)
    std::shared_ptr<Port> port; // shared with an FT_Read waiting for bytes
    uint32_t readTimeoutMs = 0; // FT_SetTimeouts; guarded by mutex
};

struct Table
{
    std::mutex mutex; // guards the entries and the backend, never held during a device call
    std::array<std::shared_ptr<Entry>, SlotCount> entries;
    // Kept outside the entries so that the count survives a close and the next handle for the slot
    // differs.
    std::array<uint32_t, SlotCount> generation {};
    std::shared_ptr<Backend> backend;
};

Table &table()
{
    static Table t;
    return t;
}

FT_HANDLE makeHandle(int slot, uint32_t generation)
{
    // The low byte is never 0, which keeps 0 free as the invalid handle: slot 0 in generation 1
    // gives 0x101, slot 2 gives 0x103.
    return (generation << 8) | uint32_t(slot + 1);
}

std::shared_ptr<Entry> lookup(FT_HANDLE handle)
{
    // Handle 0 gives slot -1 and is refused by the range check before the arrays are indexed.
    const int slot = int(handle & 0xFF) - 1;
    if (slot < 0 || slot >= SlotCount)
        return nullptr;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    if (!t.entries[slot] || makeHandle(slot, t.generation[slot]) != handle)
        return nullptr;
    // The returned reference keeps the entry and its mutex alive after the table is unlocked, even
    // if another thread closes the handle at that moment.
    return t.entries[slot];
}

// Runs f(entry) under the handle's mutex; a handle closed meanwhile is invalid.
template<typename F>
FT_STATUS withOpenEntry(FT_HANDLE handle, F f)
{
    std::shared_ptr<Entry> entry = lookup(handle);
    if (!entry)
        return FT_INVALID_HANDLE;
    std::lock_guard lock(entry->mutex);
    // FT_Close may have run between the lookup and this lock; it leaves the entry without a port.
    if (!entry->port)
        return FT_INVALID_HANDLE;
    return f(*entry);
}

// Runs f(port) under the handle's mutex.
template<typename F>
FT_STATUS withPort(FT_HANDLE handle, F f)
{
    return withOpenEntry(handle, [&f](Entry &entry) -> FT_STATUS { return f(*entry.port); });
}

class NoDeviceBackend : public Backend
{
public:
    FT_STATUS open(int, std::unique_ptr<Port> *) override { return FT_DEVICE_NOT_FOUND; }
    BackendKind kind() const override { return BackendKind::None; }
};

void closeEntry(const std::shared_ptr<Entry> &entry)
{
    std::lock_guard lock(entry->mutex);
    if (entry->port) {
        // The port is closed before this reference is dropped, since a waiting FT_Read may hold
        // another one and would otherwise keep the device open.
        entry->port->close();
        entry->port.reset();
    }
}

std::shared_ptr<Backend> currentBackend()
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    // The choice is made once and kept until setBackend replaces it. The table's mutex is held and
    // is not recursive, so a backend factory must not call back into functions that use the table.
    if (!t.backend)
        t.backend = makeBackendFromEnvironment();
    return t.backend;
}

} // namespace

std::shared_ptr<Backend> makeNoDeviceBackend()
{
    return std::make_shared<NoDeviceBackend>();
}

std::shared_ptr<Backend> makeBackendFromEnvironment()
{
    const char *env = std::getenv("TALMO_DEVICE");
    const std::string_view choice = env ? env : "";
    if (choice == "sim")
        return sim::makeSimBackend();
    if (choice == "none")
        return makeNoDeviceBackend();
    // Unset, "usb" and anything unknown: real devices only, never the simulator.
    return makeUsbBackend();
}

void setBackend(std::shared_ptr<Backend> backend)
{
    Table &t = table();
    // Entries are moved out under the table's mutex and closed after it is released, because
    // closing one waits for the call running on it and would hold up every other handle.
    std::array<std::shared_ptr<Entry>, SlotCount> open;
    {
        std::lock_guard lock(t.mutex);
        for (int i = 0; i < SlotCount; ++i) {
            open[i] = std::move(t.entries[i]);
            t.entries[i].reset();
            ++t.generation[i];
        }
        t.backend = std::move(backend);
    }
    for (const auto &entry : open)
        if (entry)
            closeEntry(entry);
}

BackendKind backendKind()
{
    return currentBackend()->kind();
}

bool backendReplaysRecordedEcg()
{
    return currentBackend()->replaysRecordedEcg();
}

void copyIdentityText(char *field, std::size_t n, const std::string &text)
{
    if (n == 0)
        return;
    const std::size_t len = std::min(text.size(), n - 1);
    std::memcpy(field, text.data(), len);
    field[len] = '\0';
}

} // namespace platform::d2xx

using namespace platform::d2xx;

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = 0;
    if (deviceNumber < 0)
        return FT_DEVICE_NOT_FOUND;
    // The backend is opened without the table's mutex, so a slow device does not block other
    // handles; this reference also keeps the backend alive if it is replaced meanwhile.
    const std::shared_ptr<Backend> backend = currentBackend();
    std::unique_ptr<Port> port;
    const FT_STATUS status = backend->open(deviceNumber, &port);
    if (status != FT_OK)
        return status;
    if (!port)
        return FT_DEVICE_NOT_FOUND;

    Table &t = table();
    std::lock_guard lock(t.mutex);
    if (t.backend != backend) { // replaced meanwhile: the port belongs to the old backend
        port->close();
        return FT_DEVICE_NOT_FOUND;
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (t.entries[slot])
            continue;
        auto entry = std::make_shared<Entry>();
        entry->port = std::move(port);
        t.entries[slot] = std::move(entry);
        // A handle has room for 24 bits of generation. After 0xFFFFFF the count wraps to 0, which
        // is skipped, so the next one is 1.
        t.generation[slot] = (t.generation[slot] + 1) & 0xFFFFFF;
        if (t.generation[slot] == 0)
            t.generation[slot] = 1;
        *handle = makeHandle(slot, t.generation[slot]);
        return FT_OK;
    }
    port->close();
    return FT_INSUFFICIENT_RESOURCES;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    const int slot = int(handle & 0xFF) - 1;
    if (slot < 0 || slot >= SlotCount)
        return FT_INVALID_HANDLE;
    std::shared_ptr<Entry> entry;
    {
        Table &t = table();
        std::lock_guard lock(t.mutex);
        if (!t.entries[slot] || makeHandle(slot, t.generation[slot]) != handle)
            return FT_INVALID_HANDLE;
        // From here on the handle is stale for new calls, and the slot can be reused before the
        // port has finished closing.
        entry = std::move(t.entries[slot]);
        t.entries[slot].reset();
    }
    closeEntry(entry); // waits for a call still running on this handle
    return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, uint32_t bytesToRead, uint32_t *bytesReturned)
{
    if (!bytesReturned || (!buffer && bytesToRead > 0))
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    std::shared_ptr<Entry> entry = lookup(handle);
    if (!entry)
        return FT_INVALID_HANDLE;
    auto *bytes = static_cast<uint8_t *>(buffer);
    uint32_t total = 0;
    std::unique_lock lock(entry->mutex);
    // The deadline is fixed once, after the mutex is obtained, so time spent waiting for another
    // call does not count and a later FT_SetTimeouts affects only the next read.
    auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(entry->readTimeoutMs);
    for (;;) {
        // The port is checked again in each round because the mutex was released during the wait.
        // Bytes already copied are still reported as success.
        if (!entry->port) // closed meanwhile
            return total > 0 ? FT_OK : FT_INVALID_HANDLE;
        uint32_t got = 0;
        const FT_STATUS status = entry->port->read(bytes + total, bytesToRead - total, &got);
        // The count is clamped so that a port reporting too much cannot make the remaining count
        // wrap below zero.
        total += std::min(got, bytesToRead - total);
        *bytesReturned = total;
        // With a timeout of 0 the deadline has already passed here, so the first round returns.
        // Running out of time is not an error: the port's status goes back with fewer bytes.
        if (status != FT_OK || total >= bytesToRead || std::chrono::steady_clock::now() >= deadline)
            return status;
        // The wait lets the other calls on the handle (the commands of the user-interface
        // thread) go on; the port is kept alive by its own reference if the handle is closed.
        const std::shared_ptr<Port> port = entry->port;
        lock.unlock();
        const bool waited = port->waitForBytes(bytesToRead - total, deadline);
        lock.lock();
        // A past deadline gives one last read, which collects bytes that arrived before the wait
        // ended, and then the loop returns.
        if (!waited)
            deadline = std::chrono::steady_clock::time_point::min();
    }
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs)
{
    (void)writeTimeoutMs;
    return withOpenEntry(handle, [readTimeoutMs](Entry &entry) -> FT_STATUS {
        // Kept in the entry and not passed to the port, because FT_Read does the timing itself.
        entry.readTimeoutMs = readTimeoutMs;
        return FT_OK;
    });
}

FT_STATUS FT_Write(FT_HANDLE handle, const void *buffer, uint32_t bytesToWrite,
                   uint32_t *bytesWritten)
{
    if (!bytesWritten || (!buffer && bytesToWrite > 0))
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    return withPort(handle, [&](Port &port) {
        uint32_t written = 0;
        // A partial write is reported through the count together with the port's own status;
        // nothing is retried here.
        const FT_STATUS status
            = port.write(static_cast<const uint8_t *>(buffer), bytesToWrite, &written);
        *bytesWritten = std::min(written, bytesToWrite);
        return status;
    });
}

FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask)
{
    return withPort(handle, [&](Port &port) { return port.purge(mask); });
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t *rxBytes)
{
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    return withPort(handle, [&](Port &port) { return port.queueStatus(rxBytes); });
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds)
{
    return withPort(handle, [&](Port &port) {
        // Checked inside the callback, so a bad handle is reported before a bad value.
        if (milliseconds < 2)
            return FT_INVALID_PARAMETER;
        return port.setLatencyTimer(milliseconds);
    });
}

FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize, uint32_t outTransferSize)
{
    return withPort(handle, [&](Port &port) {
        // Zero passes, as do multiples of 64 up to 65536: 4096 is accepted, 100 is refused.
        if (inTransferSize % 64 != 0 || outTransferSize % 64 != 0 || inTransferSize > 65536
            || outTransferSize > 65536)
            return FT_INVALID_PARAMETER;
        return port.setUsbParameters(inTransferSize, outTransferSize);
    });
}

FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA *data)
{
    if (!data)
        return FT_INVALID_PARAMETER;
    return withPort(handle, [&](Port &port) {
        if (data->Signature1 != FT_EE_Signature1 || data->Signature2 != FT_EE_Signature2)
            return FT_INVALID_PARAMETER;
        // Work on a copy so that a failed read leaves the caller's strings as they were.
        FT_PROGRAM_DATA copy = *data;
        const FT_STATUS status = port.readIdentity(&copy);
        if (status != FT_OK)
            return status;
        // The last byte of each string is forced to NUL, so the caller can read them as C strings
        // even if the port filled a field completely.
        copy.Manufacturer[sizeof copy.Manufacturer - 1] = '\0';
        copy.ManufacturerId[sizeof copy.ManufacturerId - 1] = '\0';
        copy.Description[sizeof copy.Description - 1] = '\0';
        copy.SerialNumber[sizeof copy.SerialNumber - 1] = '\0';
        *data = copy;
        return FT_OK;
    });
}
