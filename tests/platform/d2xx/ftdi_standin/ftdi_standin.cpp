/*
 * Serves a backend's libusb and libftdi calls from an in-process bus, so that tests need no
 * hardware. One process-wide Bus holds the attached devices, the simulated device, the byte queues
 * and the counters; its mutex is not recursive, so a function that locks it must be called with it
 * free. Writes go straight to the simulated device. Reads move through pull() into the chip queue,
 * through transfer() into the host queue, and from there to the caller of ftdi_read_data. The
 * ftdistandin controls change faults and plug state under the same mutex, so a change shows at a
 * reader's next pass.
 */
#include "ftdi_standin.h"

#include "ftdi.h"
#include "libusb.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using platform::d2xx::sim::SimDevice;
using platform::d2xx::sim::SimSettings;
using Clock = std::chrono::steady_clock;

// One device on the bus, freed when refs reaches zero. After an unplug or a reset it lives on,
// with attached false, for as long as a list, a caller or an open handle still refers to it.
struct libusb_device
{
    int refs = 1; // the bus's own while attached
    uint8_t bus = 1;
    uint8_t address = 0;
    bool attached = true;
    bool acquisition = false; // the acquisition device (else an unrelated adapter)
    std::string manufacturer = "FTDI";
    std::string description = "USB Serial Converter";
    std::string serial;
    // Set from open to close, so a second context is refused; unplugging leaves it set until the
    // context closes.
    ftdi_context *claimedBy = nullptr;
};

// Owns one of dev's references, taken in ftdi_usb_open_dev and given back in releaseClaim, so dev
// stays valid while a context is open even if the device leaves the bus.
struct libusb_device_handle
{
    libusb_device *dev;
};

struct ftdi_standin_port
{
    unsigned readChunk = 4096;
    unsigned writeChunk = 4096;
};

namespace {

// Used only to turn a chunk size into a packet count; the bytes moved are counted in PacketData.
constexpr std::size_t PacketSize = 64;
constexpr std::size_t PacketData = 62; // two modem status bytes lead every packet

struct Bus
{
    std::mutex mutex;
    std::vector<libusb_device *> attached;
    std::shared_ptr<SimDevice> sim;
    uint8_t nextAddress = 2;
    int otherClaims = 0;
    int contexts = 0;
    // Counts references from libusb_ref_device and from device lists. An open handle's reference
    // is in the device's refs but not here.
    int heldRefs = 0; // references beyond the bus's own

    // The chip of the acquisition device while a context has it open.
    ftdi_context *owner = nullptr;
    // Given by the simulated device at open; reads, writes, purges and the close must pass it
    // back.
    uint64_t session = 0;
    std::deque<uint8_t> chip; // bytes in the chip, not yet in a packet
    std::deque<uint8_t> host; // received by libftdi, not yet handed out
    int latency = 16;
    unsigned readChunk = 4096;
    Clock::time_point lastPacket = Clock::now();
    long transfers = 0;

    bool stalled = false;
    bool shortReads = false;
    bool garbage = false;
    // The fixed seed repeats the same sequence in each run that draws in the same order; short
    // reads and garbage draw from this one generator.
    std::minstd_rand rng {12345};

    // Caller holds the mutex, except while the bus is being created. Each call makes a new device
    // with the next address, so a replugged device is a different object from the one an old
    // handle points to.
    libusb_device *plugAcquisition()
    {
        auto *dev = new libusb_device;
        dev->address = nextAddress++;
        dev->acquisition = true;
        dev->manufacturer = "ZUV";
        dev->description = platform::d2xx::sim::SimDescription;
        dev->serial = platform::d2xx::sim::SimSerial;
        attached.push_back(dev);
        return dev;
    }

    // Caller holds the mutex. Moves what the device owes into the chip.
    void pull()
    {
        uint8_t buffer[4096];
        uint32_t got = 0;
        do {
            got = 0;
            if (sim->read(session, buffer, sizeof buffer, &got) != FT_OK)
                return;
            // The bytes were already read from the device, so those of a stall are lost, not
            // delayed; continue jumps to the loop condition, which goes on draining while full
            // buffers come.
            if (stalled)
                continue;
            for (uint32_t i = 0; i < got; ++i) {
                // Garbage keeps the pace of the stream: each real byte is replaced by a random one
                // or, about once in 40, by the three bytes of a stray pair.
                if (!garbage) {
                    chip.push_back(buffer[i]);
                } else if (rng() % 40 == 0) {
                    chip.push_back(0x55); // a stray sync pair with a random type
                    chip.push_back(0xAA);
                    chip.push_back(uint8_t(rng()));
                } else {
                    chip.push_back(uint8_t(rng()));
                }
            }
        } while (got == sizeof buffer);
    }

    void drop(libusb_device *dev) // caller holds the mutex; one reference fewer
    {
        if (--dev->refs == 0)
            delete dev;
    }
};

Bus &bus()
{
    // The first caller gets a usable bus with just the acquisition device, even if reset() was
    // never called.
    static Bus *b = [] {
        auto *created = new Bus; // lives as long as the process: backends may outlive tests
        created->sim = std::make_shared<SimDevice>();
        created->plugAcquisition();
        return created;
    }();
    return *b;
}

bool ownsChip(const Bus &b, const ftdi_context *ftdi)
{
    // Still true after an unplug, until the context closes, so callers check attached separately.
    return ftdi && b.owner == ftdi && ftdi->usb_dev && ftdi->usb_dev->dev->acquisition;
}

void releaseClaim(Bus &b, ftdi_context *ftdi)
{
    libusb_device *dev = ftdi->usb_dev->dev;
    // If another context has opened the replugged device meanwhile, owner is no longer this
    // context, and its session and queues must be left alone.
    if (b.owner == ftdi) {
        b.sim->close(b.session);
        b.owner = nullptr;
        b.chip.clear();
        b.host.clear();
    }
    dev->claimedBy = nullptr;
    delete ftdi->usb_dev;
    ftdi->usb_dev = nullptr;
    // Last, because this may free dev; it was copied out above since the handle is already
    // deleted.
    b.drop(dev); // the handle's reference
}

// One bulk in-transfer of the acquisition device's chip: up to `packets` packets, ended early
// by a short packet. The data bytes, or a libusb error.
int transfer(Bus &b, ftdi_context *ftdi, std::size_t packets, std::vector<uint8_t> *data)
{
    // Counts over all passes of the loop, since one transfer may gather its packets across several
    // waits.
    std::size_t sent = 0;
    for (;;) {
        std::chrono::steady_clock::time_point deadline;
        uint32_t missing = 0;
        uint64_t session = 0;
        std::shared_ptr<SimDevice> sim;
        {
            std::lock_guard lock(b.mutex);
            // Checked again on each pass: the mutex is free during the wait, so the device may
            // have been unplugged or closed meanwhile.
            if (!ownsChip(b, ftdi) || !ftdi->usb_dev->dev->attached)
                return LIBUSB_ERROR_NO_DEVICE;
            b.pull();
            const Clock::time_point now = Clock::now();
            // With 130 bytes in the chip and 64 packets allowed, two packets take 124 bytes and 6
            // stay for the next packet or the latency timer.
            while (b.chip.size() >= PacketData && sent < packets) {
                const std::size_t n
                    = b.shortReads ? 1 + b.rng() % PacketData : PacketData; // a short packet
                data->insert(data->end(), b.chip.begin(), b.chip.begin() + std::ptrdiff_t(n));
                b.chip.erase(b.chip.begin(), b.chip.begin() + std::ptrdiff_t(n));
                ++sent;
                b.lastPacket = now;
                // Only a packet under 62 bytes ends the transfer early; a random draw of exactly
                // 62 counts as full and the loop goes on.
                if (n < PacketData) {
                    ++b.transfers;
                    return 0;
                }
            }
            if (sent == packets) {
                ++b.transfers;
                return 0;
            }
            // Every full packet restarts the timer through lastPacket. Here the chip holds fewer
            // than 62 bytes, so what goes out is always a short packet.
            if (now - b.lastPacket >= std::chrono::milliseconds(b.latency)) {
                // The latency timer: what is there goes out in a short packet (none: only the
                // status bytes), which ends the transfer.
                data->insert(data->end(), b.chip.begin(), b.chip.end());
                b.chip.clear();
                b.lastPacket = now;
                ++b.transfers;
                return 0;
            }
            deadline = b.lastPacket + std::chrono::milliseconds(b.latency);
            // At least 1, as the loop above left less than a full packet: with 6 bytes in the
            // chip, 56 are awaited.
            missing = uint32_t(PacketData - b.chip.size());
            session = b.session;
            // The copy keeps the simulated device alive during the wait outside the lock, even if
            // reset() replaces it.
            sim = b.sim;
        }
        // Asleep until the device owes the rest of a packet, or the latency timer runs out.
        if (!sim->waitForBytes(session, missing, deadline))
            std::this_thread::sleep_until(deadline);
    }
}

} // namespace

// ---- libusb ------------------------------------------------------------------------------

libusb_device *libusb_ref_device(libusb_device *dev)
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    ++dev->refs;
    ++b.heldRefs;
    return dev;
}

void libusb_unref_device(libusb_device *dev)
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    --b.heldRefs;
    b.drop(dev);
}

int libusb_get_device_descriptor(libusb_device *dev, libusb_device_descriptor *desc)
{
    *desc = {};
    desc->bLength = 18;
    desc->bDescriptorType = 1;
    desc->bMaxPacketSize0 = 8;
    // Every device reports the same ids, so a backend has to tell the acquisition device from the
    // other adapters by its strings.
    desc->idVendor = 0x0403;
    desc->idProduct = 0x6001;
    desc->bNumConfigurations = 1;
    (void)dev; // readable after the device has left, as in libusb
    return 0;
}

uint8_t libusb_get_bus_number(libusb_device *dev)
{
    return dev->bus;
}

uint8_t libusb_get_device_address(libusb_device *dev)
{
    return dev->address;
}

// ---- libftdi -----------------------------------------------------------------------------

ftdi_context *ftdi_new()
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    auto *ftdi = new ftdi_context;
    ftdi->standin = new ftdi_standin_port;
    ++b.contexts;
    return ftdi;
}

void ftdi_free(ftdi_context *ftdi)
{
    if (!ftdi)
        return;
    // Before the lock below, because ftdi_usb_close takes the same mutex.
    ftdi_usb_close(ftdi);
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    delete ftdi->standin;
    delete ftdi;
    --b.contexts;
}

int ftdi_usb_find_all(ftdi_context *ftdi, ftdi_device_list **devlist, int vendor, int product)
{
    (void)vendor;
    (void)product;
    if (!ftdi || !devlist)
        return -1;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    *devlist = nullptr;
    // Points at the link to fill next, so the list keeps the bus's order: other adapters first,
    // then the acquisition device. Each node holds a reference that ftdi_list_free gives back; a
    // caller keeping a device longer takes its own.
    ftdi_device_list **tail = devlist;
    int count = 0;
    for (libusb_device *dev : b.attached) {
        *tail = new ftdi_device_list {nullptr, dev};
        ++dev->refs;
        ++b.heldRefs;
        tail = &(*tail)->next;
        ++count;
    }
    return count;
}

void ftdi_list_free(ftdi_device_list **devlist)
{
    if (!devlist)
        return;
    for (ftdi_device_list *node = *devlist; node;) {
        // Read before the node is deleted. The mutex is not held here, since libusb_unref_device
        // locks it for each node.
        ftdi_device_list *next = node->next;
        libusb_unref_device(node->dev);
        delete node;
        node = next;
    }
    *devlist = nullptr;
}

int ftdi_usb_get_strings2(ftdi_context *ftdi, libusb_device *dev, char *manufacturer, int mnf_len,
                          char *description, int desc_len, char *serial, int serial_len)
{
    if (!ftdi || !dev)
        return -1;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    if (!dev->attached)
        return -4; // libusb_open() failed
    // libusb_get_string_descriptor_ascii: at most len - 1 characters and the NUL.
    const auto put = [](char *out, int len, const std::string &text) {
        if (!out || len <= 0)
            return;
        // Cuts to fit: "USB Serial Converter" into 8 bytes gives "USB Ser" and the NUL. A length
        // of 1 gives an empty string.
        const std::size_t n = std::min(text.size(), std::size_t(len - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    };
    put(manufacturer, mnf_len, dev->manufacturer);
    put(description, desc_len, dev->description);
    put(serial, serial_len, dev->serial);
    return 0; // a device opened for this is closed again, ftdi->usb_dev stays as it was
}

int ftdi_usb_open_dev(ftdi_context *ftdi, libusb_device *dev)
{
    if (!ftdi || !dev)
        return -8;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    if (ftdi->usb_dev)
        return -9; // open already
    if (!dev->attached)
        return -4; // libusb_open() failed
    if (dev->claimedBy)
        return -5; // unable to claim the interface
    if (dev->acquisition) {
        uint64_t session = 0;
        // Tried before anything is recorded, so a refusal leaves the context closed and the device
        // unclaimed.
        if (b.sim->open(&session) != FT_OK)
            return -5;
        b.owner = ftdi;
        b.session = session;
        // No byte of an earlier session may reach this one, and the latency timer starts from the
        // opening.
        b.chip.clear();
        b.host.clear();
        b.latency = 16;
        b.readChunk = 4096;
        b.lastPacket = Clock::now();
    } else {
        // Counts openings, not adapters open now: closing does not lower it, only reset() clears
        // it.
        ++b.otherClaims;
    }
    ++dev->refs;
    dev->claimedBy = ftdi;
    ftdi->usb_dev = new libusb_device_handle {dev};
    ftdi->standin->readChunk = 4096;
    ftdi->standin->writeChunk = 4096;
    return 0;
}

int ftdi_usb_close(ftdi_context *ftdi)
{
    if (!ftdi)
        return -3;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    if (ftdi->usb_dev)
        releaseClaim(b, ftdi);
    return 0;
}

int ftdi_set_latency_timer(ftdi_context *ftdi, unsigned char latency)
{
    // Zero would make the timer in transfer() expire on every pass.
    if (latency < 1)
        return -1;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    if (!ftdi || !ftdi->usb_dev)
        return -3; // USB device unavailable
    if (!ftdi->usb_dev->dev->attached)
        return -2; // unable to set the latency timer
    // On an unrelated adapter the call succeeds but changes nothing, so latencyMs() keeps telling
    // the acquisition device's value.
    if (ownsChip(b, ftdi))
        b.latency = latency;
    return 0;
}

int ftdi_read_data_set_chunksize(ftdi_context *ftdi, unsigned int chunksize)
{
    if (!ftdi)
        return -1;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    // The context's own copy sizes the transfers in ftdi_read_data; the one in Bus is what
    // readChunkSize() reports.
    ftdi->standin->readChunk = chunksize;
    if (ownsChip(b, ftdi)) {
        b.readChunk = chunksize;
        b.host.clear(); // libftdi drops its read buffer with the new size
    }
    return 0;
}

int ftdi_write_data_set_chunksize(ftdi_context *ftdi, unsigned int chunksize)
{
    if (!ftdi)
        return -1;
    ftdi->standin->writeChunk = chunksize;
    return 0;
}

int ftdi_read_data(ftdi_context *ftdi, unsigned char *buf, int size)
{
    if (!ftdi || !buf || size <= 0)
        return -1;
    Bus &b = bus();
    std::size_t packets = 1;
    bool silent = false;
    {
        std::lock_guard lock(b.mutex);
        if (!ftdi->usb_dev)
            return -666; // USB device unavailable
        if (!ftdi->usb_dev->dev->attached)
            return LIBUSB_ERROR_NO_DEVICE;
        silent = !ownsChip(b, ftdi);
        // 4096 gives 64 packets, at most 3968 data bytes in a transfer; a chunk below 64 would
        // give none, hence the minimum of 1.
        packets = std::max<std::size_t>(1, ftdi->standin->readChunk / PacketSize);
    }
    if (silent) {
        // An unrelated adapter sends nothing: status bytes after its latency timer.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        return 0;
    }
    int offset = 0;
    // Hands out what the host queue holds, up to the room left in buf. It locks the mutex itself,
    // so it is called only with the mutex free.
    const auto takeHost = [&] {
        std::lock_guard lock(b.mutex);
        const std::size_t n = std::min<std::size_t>(std::size_t(size - offset), b.host.size());
        std::copy_n(b.host.begin(), n, buf + offset);
        b.host.erase(b.host.begin(), b.host.begin() + std::ptrdiff_t(n));
        offset += int(n);
    };
    // Bytes left from an earlier transfer go first, which keeps the order; if they fill buf, no
    // transfer is made.
    takeHost();
    while (offset < size) {
        std::vector<uint8_t> data;
        if (const int rc = transfer(b, ftdi, packets, &data); rc < 0)
            return rc; // libftdi: "usb bulk read failed", whatever was read before
        if (data.empty())
            return offset; // a packet of status bytes only: nothing more to read now
        {
            std::lock_guard lock(b.mutex);
            b.host.insert(b.host.end(), data.begin(), data.end());
        }
        // What does not fit stays queued: a read of 100 bytes after a transfer of 3968 leaves 3868
        // for the next call.
        takeHost();
        std::lock_guard lock(b.mutex);
        // Under this fault one transfer ends the call, so the caller sees the short count instead
        // of a buf filled by further transfers.
        if (b.shortReads)
            break;
    }
    return offset;
}

int ftdi_write_data(ftdi_context *ftdi, const unsigned char *buf, int size)
{
    if (!ftdi || !ftdi->usb_dev)
        return -666;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    if (!ftdi->usb_dev->dev->attached)
        return -1; // usb bulk write failed
    // Writes to an unrelated adapter are accepted and dropped.
    if (ownsChip(b, ftdi)) {
        uint32_t written = 0;
        if (b.sim->write(b.session, buf, uint32_t(size), &written) != FT_OK)
            return -1;
    }
    return size;
}

int ftdi_tciflush(ftdi_context *ftdi)
{
    if (!ftdi || !ftdi->usb_dev)
        return -2;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    if (!ftdi->usb_dev->dev->attached)
        return -1; // FTDI purge of RX buffer failed
    if (ownsChip(b, ftdi)) {
        // Received bytes can wait in three places, the device, the chip and the host queue; one
        // left uncleared would give old bytes to the next read.
        b.sim->purge(b.session, FT_PURGE_RX);
        b.chip.clear();
        b.host.clear();
    }
    return 0;
}

int ftdi_tcoflush(ftdi_context *ftdi)
{
    if (!ftdi || !ftdi->usb_dev)
        return -2;
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    // Nothing to drop: ftdi_write_data passes its bytes on at once, so no queue for sending
    // exists.
    return ftdi->usb_dev->dev->attached ? 0 : -1;
}

// ---- controls ----------------------------------------------------------------------------

namespace ftdistandin {

void reset(const SimSettings &settings, int otherAdapters)
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    for (libusb_device *dev : b.attached) {
        // Marked before the bus's reference goes, so a holder of the device sees it as gone.
        dev->attached = false;
        b.drop(dev);
    }
    b.attached.clear();
    b.owner = nullptr;
    b.chip.clear();
    b.host.clear();
    b.stalled = b.shortReads = b.garbage = false;
    // heldRefs and contexts are not cleared: they count objects that outlive the old bus and are
    // still to be given back.
    b.otherClaims = 0;
    b.transfers = 0;
    b.sim = std::make_shared<SimDevice>(settings);
    for (int i = 0; i < otherAdapters; ++i) {
        auto *dev = new libusb_device;
        dev->address = b.nextAddress++;
        // Two adapters get the serials FT4100 and FT4101. Addresses go on from the previous bus
        // instead of starting again.
        dev->serial = "FT" + std::to_string(4100 + i);
        b.attached.push_back(dev);
    }
    b.plugAcquisition();
}

std::shared_ptr<SimDevice> device()
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    return b.sim;
}

void setStalled(bool on)
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    b.stalled = on;
}

void setShortReads(bool on)
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    b.shortReads = on;
}

void setGarbage(bool on)
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    b.garbage = on;
}

void unplug()
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    for (auto it = b.attached.begin(); it != b.attached.end(); ++it) {
        if (!(*it)->acquisition)
            continue;
        (*it)->attached = false;
        b.drop(*it);
        // The erase invalidates the iterator, so the loop must end here. An open context keeps its
        // handle, and its calls fail on attached until it closes.
        b.attached.erase(it);
        break;
    }
    b.sim->unplug(); // power gone: the device forgets its state
    b.chip.clear();
    b.host.clear();
}

void replug()
{
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    // Already plugged in: a second acquisition device would share the one simulated device.
    for (libusb_device *dev : b.attached)
        if (dev->acquisition)
            return;
    b.sim->replug();
    b.plugAcquisition();
}

namespace {

// One reading of the bus's state under its lock.
template<typename F>
auto underLock(F read)
{
    // The result is returned by value, so no reference into the bus outlives the lock.
    Bus &b = bus();
    std::lock_guard lock(b.mutex);
    return read(b);
}

} // namespace

int otherAdaptersClaimed()
{
    return underLock([](const Bus &b) { return b.otherClaims; });
}

int deviceReferencesHeld()
{
    return underLock([](const Bus &b) { return b.heldRefs; });
}

int liveContexts()
{
    return underLock([](const Bus &b) { return b.contexts; });
}

bool deviceClaimed()
{
    // Stays true after an unplug until the context closes.
    return underLock([](const Bus &b) { return b.owner != nullptr; });
}

int latencyMs()
{
    return underLock([](const Bus &b) { return b.latency; });
}

int readChunkSize()
{
    return underLock([](const Bus &b) { return b.readChunk; });
}

long transfers()
{
    return underLock([](const Bus &b) { return b.transfers; });
}

} // namespace ftdistandin
