#pragma once

#include "platform/d2xx/d2xx.h"

#include <chrono>
#include <memory>
#include <string>

// The devices behind the FT_* calls. A Backend lists devices by index and opens them as Ports;
// the handle table of d2xx.cpp owns the Ports and serialises the calls on each one, so a Port
// never sees two calls at once and is never called after close() (waitForBytes excepted: it
// runs outside the serialisation, see there).
//
// TALMO_DEVICE chooses the backend at the first FT_Open:
//   unset or "usb"  real devices through libftdi (none attached: FT_Open fails, so no synthetic
//                   ECG is ever stored for a patient by accident)
//   "sim"           the simulated device only (sim/)
//   "none"          no device at all
namespace platform::d2xx {

/// One opened device. Calls are serialised by the handle table.
class Port
{
public:
    virtual ~Port() = default;
    /// Copies what is queued, at most count bytes; never waits.
    virtual FT_STATUS read(uint8_t *buffer, uint32_t count, uint32_t *got) = 0;
    /// Waits until count bytes are queued (or about when they are due), at the latest until
    /// deadline; false at once when this port cannot wait (FT_Read then returns what it has).
    /// Runs while other calls on the port go on, also after close(), which must not block on it.
    virtual bool waitForBytes(uint32_t count, std::chrono::steady_clock::time_point deadline)
    {
        (void)count;
        (void)deadline;
        return false;
    }
    virtual FT_STATUS write(const uint8_t *buffer, uint32_t count, uint32_t *written) = 0;
    virtual FT_STATUS purge(uint32_t mask) = 0;
    virtual FT_STATUS queueStatus(uint32_t *rxBytes) = 0;
    virtual FT_STATUS setLatencyTimer(uint8_t milliseconds) = 0;
    virtual FT_STATUS setUsbParameters(uint32_t inSize, uint32_t outSize) = 0;
    virtual FT_STATUS readIdentity(FT_PROGRAM_DATA *data) = 0;
    /// Releases the device; called once, last.
    virtual void close() = 0;
};

enum class BackendKind { Usb, Simulated, None, Scripted };

class Backend
{
public:
    virtual ~Backend() = default;
    /// Opens device number index; FT_DEVICE_NOT_FOUND when there is none at that index.
    virtual FT_STATUS open(int index, std::unique_ptr<Port> *port) = 0;
    virtual BackendKind kind() const = 0;
    /// True when the signal is a recorded ECG played back (the simulator's record replay).
    virtual bool replaysRecordedEcg() const { return false; }
};

/// The backend TALMO_DEVICE names.
std::shared_ptr<Backend> makeBackendFromEnvironment();

/// Replaces the backend (tests and tools); nullptr returns to the TALMO_DEVICE choice at the
/// next FT_Open. Every open handle is closed first and becomes stale.
void setBackend(std::shared_ptr<Backend> backend);

/// Kind of the backend in use (chosen now from TALMO_DEVICE if none is yet).
BackendKind backendKind();

/// True when the backend in use plays back a recorded ECG rather than a synthesised one.
bool backendReplaysRecordedEcg();

/// Copies text into a fixed field of n bytes: at most n - 1 bytes, NUL-terminated.
void copyIdentityText(char *field, std::size_t n, const std::string &text);

/// The libftdi backend (ftdi_backend.cpp).
std::shared_ptr<Backend> makeUsbBackend();

/// A backend without devices.
std::shared_ptr<Backend> makeNoDeviceBackend();

} // namespace platform::d2xx
