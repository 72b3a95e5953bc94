// Real devices through libftdi. libftdi has no receive queue of its own, so each open device
// gets a reader thread that keeps a host-side FIFO full: no sample is lost while the
// user-interface thread stalls, FT_GetQueueStatus reports the FIFO's size, and FT_Read waits for
// missing bytes on the FIFO (woken by each USB transfer the reader thread stores, at the pace
// the chip's latency timer and the in-transfer size give). Opening a device by index only takes a
// reference to it; the USB interface is claimed (and the serial driver detached) at the first call
// that talks to the device, so reading the identity strings of every adapter while looking for ours
// never takes an unrelated USB-serial adapter away from the system.
#include "platform/d2xx/d2xx_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <ftdi.h>
#include <libusb.h>

namespace platform::d2xx {
namespace {

constexpr std::size_t FifoCapacity = 1 << 20; // about 29 s of the device's stream
constexpr auto PurgeWait = std::chrono::milliseconds(200);
constexpr int UsbTimeoutMs = 100;
// A bulk transfer ends early only on a short packet; while the device streams its 36000 bytes/s
// in full packets, a transfer of at most 512 bytes still reaches the FIFO every 15 ms, so the
// link never sees ten empty polls in a row from a streaming device.
constexpr unsigned MaxTransfer = 512;

// Devices opened by this process, by bus and address: a second FT_Open of one device fails.
std::mutex openDevicesMutex;
std::set<int> openDevices;

int deviceKey(libusb_device *dev)
{
    return (int(libusb_get_bus_number(dev)) << 8) | int(libusb_get_device_address(dev));
}

class UsbPort : public Port
{
public:
    UsbPort(ftdi_context *ctx, libusb_device *dev)
        : m_ctx(ctx)
        , m_dev(dev)
        , m_key(deviceKey(dev))
    { }

    ~UsbPort() override { close(); }

    FT_STATUS read(uint8_t *buffer, uint32_t count, uint32_t *got) override
    {
        if (const FT_STATUS s = claim(); s != FT_OK)
            return s;
        std::lock_guard lock(m_fifoMutex);
        if (m_fifo.empty() && m_failed)
            return FT_IO_ERROR;
        const std::size_t n = std::min<std::size_t>(count, m_fifo.size());
        std::copy_n(m_fifo.begin(), n, buffer);
        m_fifo.erase(m_fifo.begin(), m_fifo.begin() + std::ptrdiff_t(n));
        *got = uint32_t(n);
        return FT_OK;
    }

    bool waitForBytes(uint32_t count, std::chrono::steady_clock::time_point deadline) override
    {
        std::unique_lock lock(m_fifoMutex);
        if (!m_claimed || m_stop)
            return false;
        m_wanted = count;
        m_fifoChanged.wait_until(lock, deadline,
                                 [&] { return m_fifo.size() >= count || m_failed || m_stop; });
        m_wanted = 0;
        return true;
    }

    FT_STATUS write(const uint8_t *buffer, uint32_t count, uint32_t *written) override
    {
        if (const FT_STATUS s = claim(); s != FT_OK)
            return s;
        const int n = ftdi_write_data(m_ctx, buffer, int(count));
        if (n < 0)
            return FT_IO_ERROR;
        *written = uint32_t(n);
        return FT_OK;
    }

    FT_STATUS purge(uint32_t mask) override
    {
        if (const FT_STATUS s = claim(); s != FT_OK)
            return s;
        if (mask & FT_PURGE_TX) {
            if (ftdi_tcoflush(m_ctx) < 0)
                return FT_IO_ERROR;
        }
        if (mask & FT_PURGE_RX) {
            // The reader thread owns libftdi's read buffer: it flushes the chip and that buffer
            // itself; bytes of a transfer that began before the purge are dropped by generation.
            std::unique_lock lock(m_fifoMutex);
            m_fifo.clear();
            ++m_generation;
            const uint64_t request = ++m_flushRequested;
            m_fifoChanged.wait_for(lock, PurgeWait,
                                   [&] { return m_flushDone >= request || m_failed; });
            if (m_failed)
                return FT_IO_ERROR;
        }
        return FT_OK;
    }

    FT_STATUS queueStatus(uint32_t *rxBytes) override
    {
        if (const FT_STATUS s = claim(); s != FT_OK)
            return s;
        std::lock_guard lock(m_fifoMutex);
        if (m_fifo.empty() && m_failed)
            return FT_IO_ERROR;
        *rxBytes = uint32_t(m_fifo.size());
        return FT_OK;
    }

    FT_STATUS setLatencyTimer(uint8_t milliseconds) override
    {
        if (const FT_STATUS s = claim(); s != FT_OK)
            return s;
        return ftdi_set_latency_timer(m_ctx, milliseconds) < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS setUsbParameters(uint32_t inSize, uint32_t outSize) override
    {
        if (const FT_STATUS s = claim(); s != FT_OK)
            return s;
        if (inSize != 0)
            m_readChunk = inSize; // applied by the reader thread between two transfers
        if (outSize != 0 && ftdi_write_data_set_chunksize(m_ctx, outSize) < 0)
            return FT_IO_ERROR;
        return FT_OK;
    }

    FT_STATUS readIdentity(FT_PROGRAM_DATA *data) override
    {
        char manufacturer[sizeof data->Manufacturer] = {};
        char description[sizeof data->Description] = {};
        char serial[sizeof data->SerialNumber] = {};
        // Before the claim the device is opened just for the string descriptors (no interface
        // claimed, no driver detached) and closed again; after it, the open handle is used.
        const int rc
            = ftdi_usb_get_strings2(m_ctx, m_dev, manufacturer, sizeof manufacturer, description,
                                    sizeof description, serial, sizeof serial);
        if (!m_claimed && m_ctx->usb_dev)
            ftdi_usb_close(m_ctx);
        if (rc < 0)
            return FT_EEPROM_READ_FAILED;
        manufacturer[sizeof manufacturer - 1] = '\0';
        description[sizeof description - 1] = '\0';
        serial[sizeof serial - 1] = '\0';
        libusb_device_descriptor descriptor {};
        if (libusb_get_device_descriptor(m_dev, &descriptor) == 0) {
            data->VendorId = descriptor.idVendor;
            data->ProductId = descriptor.idProduct;
        }
        copyIdentityText(data->Manufacturer, sizeof data->Manufacturer, manufacturer);
        copyIdentityText(data->ManufacturerId, sizeof data->ManufacturerId,
                         std::string(manufacturer).substr(0, 2));
        copyIdentityText(data->Description, sizeof data->Description, description);
        copyIdentityText(data->SerialNumber, sizeof data->SerialNumber, serial);
        return FT_OK;
    }

    void close() override
    {
        if (!m_ctx)
            return;
        {
            std::lock_guard lock(m_fifoMutex);
            m_stop = true;
            m_fifoChanged.notify_all(); // an FT_Read waiting for bytes returns
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_claimed)
            ftdi_usb_close(m_ctx);
        libusb_unref_device(m_dev);
        ftdi_free(m_ctx);
        m_ctx = nullptr;
        std::lock_guard lock(openDevicesMutex);
        openDevices.erase(m_key);
    }

private:
    FT_STATUS claim()
    {
        if (m_claimed)
            return FT_OK;
        m_ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
        m_ctx->usb_read_timeout = UsbTimeoutMs;
        m_ctx->usb_write_timeout = UsbTimeoutMs;
        if (ftdi_usb_open_dev(m_ctx, m_dev) < 0)
            return FT_DEVICE_NOT_OPENED;
        m_claimed = true;
        m_reader = std::thread([this] { readerLoop(); });
        return FT_OK;
    }

    void readerLoop()
    {
        std::vector<uint8_t> buffer;
        unsigned chunk = 0;
        uint64_t flushesDone = 0;
        while (!m_stop) {
            uint64_t flushRequest;
            {
                std::lock_guard lock(m_fifoMutex);
                flushRequest = m_flushRequested;
            }
            if (flushRequest != flushesDone) {
                ftdi_tciflush(m_ctx);
                flushesDone = flushRequest;
                std::lock_guard lock(m_fifoMutex);
                m_flushDone = flushRequest;
                m_fifoChanged.notify_all();
            }
            const unsigned want = std::clamp(m_readChunk.load(), 64u, MaxTransfer);
            if (want != chunk) {
                ftdi_read_data_set_chunksize(m_ctx, want);
                chunk = want;
                buffer.resize(want);
            }
            uint64_t generation;
            {
                std::lock_guard lock(m_fifoMutex);
                generation = m_generation;
            }
            const int n = ftdi_read_data(m_ctx, buffer.data(), int(buffer.size()));
            if (n < 0 && n != LIBUSB_ERROR_TIMEOUT) {
                std::lock_guard lock(m_fifoMutex);
                m_failed = true; // unplugged or broken: reads report an I/O error from now on
                m_fifoChanged.notify_all();
                return;
            }
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::lock_guard lock(m_fifoMutex);
            if (generation != m_generation)
                continue; // read before a purge
            m_fifo.insert(m_fifo.end(), buffer.begin(), buffer.begin() + n);
            if (m_fifo.size() > FifoCapacity) // the oldest bytes go, as on a full device buffer
                m_fifo.erase(m_fifo.begin(),
                             m_fifo.begin() + std::ptrdiff_t(m_fifo.size() - FifoCapacity));
            // A reader waiting for more than is there now would only wake to wait again.
            if (m_fifo.size() >= m_wanted)
                m_fifoChanged.notify_all();
        }
    }

    ftdi_context *m_ctx;
    libusb_device *m_dev;
    int m_key;
    bool m_claimed = false;
    std::thread m_reader;
    std::atomic<bool> m_stop {false};
    std::atomic<unsigned> m_readChunk {MaxTransfer};

    std::mutex m_fifoMutex;
    std::condition_variable m_fifoChanged;
    std::deque<uint8_t> m_fifo;
    std::size_t m_wanted = 0; // bytes an FT_Read waits for (0: none waits)
    uint64_t m_generation = 0;
    uint64_t m_flushRequested = 0;
    uint64_t m_flushDone = 0;
    bool m_failed = false;
};

class UsbBackend : public Backend
{
public:
    FT_STATUS open(int index, std::unique_ptr<Port> *port) override
    {
        ftdi_context *ctx = ftdi_new();
        if (!ctx)
            return FT_DEVICE_NOT_FOUND; // no USB access at all
        ftdi_device_list *list = nullptr;
        // Vendor 0, product 0: every FTDI vendor/product pair libftdi knows.
        const int count = ftdi_usb_find_all(ctx, &list, 0, 0);
        libusb_device *dev = nullptr;
        if (count > index) {
            ftdi_device_list *entry = list;
            for (int i = 0; i < index && entry; ++i)
                entry = entry->next;
            if (entry)
                dev = libusb_ref_device(entry->dev);
        }
        if (list)
            ftdi_list_free(&list);
        if (!dev) {
            ftdi_free(ctx);
            return FT_DEVICE_NOT_FOUND;
        }
        {
            std::lock_guard lock(openDevicesMutex);
            if (!openDevices.insert(deviceKey(dev)).second) {
                libusb_unref_device(dev);
                ftdi_free(ctx);
                return FT_DEVICE_NOT_OPENED;
            }
        }
        *port = std::make_unique<UsbPort>(ctx, dev);
        return FT_OK;
    }

    BackendKind kind() const override { return BackendKind::Usb; }
};

} // namespace

std::shared_ptr<Backend> makeUsbBackend()
{
    return std::make_shared<UsbBackend>();
}

} // namespace platform::d2xx
