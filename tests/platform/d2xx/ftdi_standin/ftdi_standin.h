#pragma once

// A stand-in libftdi for tests: an FTDI chip on a USB bus in front of the simulated acquisition
// device (platform/d2xx/sim). The chip passes the host's writes to the device and sends what
// the device streams, at the device's own pace, in USB packets of at most 62 data bytes: a full
// packet as soon as 62 bytes are there, a short one (or one with no data) when the latency
// timer runs out; an in-transfer ends after its packet count or at the first short packet, as
// libftdi's ftdi_read_data then returns. The bus may hold other FTDI adapters before it (other
// descriptions, nothing streamed).
//
// Faults: a stalled chip (no data, only the empty packets of the latency timer), an unplug
// (the device leaves the bus: calls on an open context fail as libftdi reports a gone device;
// after the replug it comes back at another address), short reads (every transfer one packet
// of 1 to 62 bytes) and garbage (random bytes, with stray sync pairs, instead of the stream).
//
// The controls are safe from any thread. Every libusb_device reference and every context is
// counted, so a test can check that the backend gave back what it took.

#include "platform/d2xx/sim/sim_device.h"

#include <memory>

namespace ftdistandin {

/// A fresh bus: `otherAdapters` unrelated adapters, then the acquisition device, a new
/// simulated device with settings (on the real clock). The previous bus must be unused.
void reset(const platform::d2xx::sim::SimSettings &settings = {}, int otherAdapters = 0);

/// The simulated device behind the chip.
std::shared_ptr<platform::d2xx::sim::SimDevice> device();

void setStalled(bool on);
void setShortReads(bool on);
void setGarbage(bool on);
void unplug();
void replug();

/// Times an unrelated adapter was opened (its interface claimed).
int otherAdaptersClaimed();
/// libusb_device references held beyond the bus's own.
int deviceReferencesHeld();
/// Contexts made by ftdi_new and not yet freed.
int liveContexts();
/// True while a context has the acquisition device open.
bool deviceClaimed();
/// The latency timer and in-transfer size last set on the acquisition device.
int latencyMs();
int readChunkSize();
/// Bulk in-transfers completed so far (status-only ones included).
long transfers();

} // namespace ftdistandin
