#pragma once

#include "platform/d2xx/d2xx_backend.h"
#include "platform/d2xx/sim/ecg_synth.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The simulated acquisition device. It speaks the device's protocol byte for byte: it takes the
// 6- and 8-byte command frames (00 55 AA code 90 [argument 00] 00) and the firmware query
// (00 00 55 AA 07 70), answers the query with a firmware packet, and while started sends one
// sample packet (12 leads and the status word) per instant at 1200 instants per second, paced
// from a monotonic clock (instants owed = elapsed time x rate), plus one interval packet per
// beat. Its identity is that of the acquisition device ("TALMO USB - ZUV") with a serial number
// beginning "SIMU", so the program can tell it is simulated.
//
// Faults (SimSettings or the test API): electrodes off by mask, another firmware version, a
// stream that stalls N s after each start, an unplug N s after the first start, sample block
// packets instead of single samples, stray packets and bytes between the samples.
namespace platform::d2xx::sim {

inline constexpr const char *SimDescription = "TALMO USB - ZUV";
inline constexpr const char *SimSerial = "SIMU0112";

struct SimSettings
{
    int heartRate = 72;
    bool respiratoryVariability = false;
    uint16_t electrodesOff = 0; // status bits: 0 RA, 1 LA, 2..7 C1..C6, 8 RL, 9 LL
    uint8_t firmwareMajor = 2;
    uint8_t firmwareMinor = 5;
    double stallAfterSeconds = 0; // 0 = never
    double unplugAfterSeconds = 0; // 0 = never
    double unplugForSeconds = 3;
    bool blockPackets = false;
    bool strayPackets = false;
    std::string recordPath; // WFDB record to replay; empty = synthesise
    uint32_t seed = 1;

    /// Settings from TALMO_SIM_HR, TALMO_SIM_HRV, TALMO_SIM_ELECTRODES_OFF (mask, 0x.. allowed),
    /// TALMO_SIM_FIRMWARE ("2.05"), TALMO_SIM_STALL_AFTER, TALMO_SIM_UNPLUG_AFTER,
    /// TALMO_SIM_UNPLUG_FOR (seconds), TALMO_SIM_BLOCKS, TALMO_SIM_STRAY (1 = on),
    /// TALMO_SIM_RECORD (path) and TALMO_SIM_SEED; unset ones keep their defaults.
    static SimSettings fromEnvironment();
};

class SimDevice
{
public:
    /// Monotonic time in nanoseconds.
    using Clock = std::function<int64_t()>;

    /// A device with settings; clock defaults to std::chrono::steady_clock.
    explicit SimDevice(const SimSettings &settings = {}, Clock clock = {});

    // The device side of the FT_* calls. A session is one open handle; after an unplug the
    // old session's calls fail with FT_IO_ERROR until it is closed and the device re-opened.
    FT_STATUS open(uint64_t *session);
    void close(uint64_t session);
    FT_STATUS write(uint64_t session, const uint8_t *buffer, uint32_t count, uint32_t *written);
    FT_STATUS read(uint64_t session, uint8_t *buffer, uint32_t count, uint32_t *got);
    /// Sleeps until count bytes are due to be queued (or until deadline when none are coming):
    /// the pace of a blocking FT_Read. False at once, without sleeping, on a clock other than
    /// the real one (virtual time does not pass while sleeping) or for a closed session.
    bool waitForBytes(uint64_t session, uint32_t count,
                      std::chrono::steady_clock::time_point deadline);
    FT_STATUS queueStatus(uint64_t session, uint32_t *rxBytes);
    FT_STATUS purge(uint64_t session, uint32_t mask);
    FT_STATUS identity(uint64_t session, FT_PROGRAM_DATA *data);
    /// Any other call on the session (latency, transfer sizes): only its status.
    FT_STATUS touch(uint64_t session);

    // Test and tool controls; safe from any thread.
    void setClock(Clock clock);
    void setHeartRate(int bpm);
    void setRespiratoryVariability(bool on);
    void setElectrodesOff(uint16_t mask);
    void setFirmware(uint8_t major, uint8_t minor);
    void setStallAfter(double seconds);
    void setBlockPackets(bool on);
    void setStrayPackets(bool on);
    void unplug();
    void replug();

    // What the device was told.
    bool streaming() const;
    bool mainsFilterOn() const;
    bool muscleFilterOn() const;
    bool highPassOn() const;
    int mainsHz() const;
    int heartRateLead() const;
    /// Command codes received, in order (0x70 stands for the firmware query).
    std::vector<uint8_t> commandLog() const;
    /// Why the record to replay could not be read (then the device synthesises); empty if fine.
    std::string recordError() const;
    /// True when the record named in the settings was read and is what the device plays.
    bool replaysRecord() const;
    int64_t instantsSent() const;
    /// For measurements: the sample instants since the pacing origin (the last start) whose
    /// packets the host has read whole, and when instant k (1-based, from the origin) was due.
    int64_t instantsRead() const;
    int64_t instantDueNs(int64_t instant) const;
    /// Processor time the calling threads spent inside the calls of the device's ports (the
    /// waits for bytes sleep), in nanoseconds: what simulating the device costs its reader.
    int64_t callCpuNs() const;
    void addCallCpuNs(int64_t ns);

private:
    // The caller holds m_mutex.
    void advance(); // generates what is owed up to now
    void checkFaults(int64_t now);
    void pullPlug();
    FT_STATUS check(uint64_t session);
    void emitInstant();
    void emitBlock();
    void emitStray();
    void executeCommand(uint8_t code, uint8_t argument);
    void parseCommandByte(uint8_t b);
    void powerOn();
    void applyNoise();
    void append(std::initializer_list<uint8_t> bytes);
    void appendWord(int16_t v);
    void dropPending(); // the bytes not read are gone
    void settleInstants(bool read); // instants whose packets end before the head

    mutable std::mutex m_mutex;
    SimSettings m_settings;
    Clock m_clock;
    bool m_realTime = true; // m_clock is the steady clock (a read may sleep for its bytes)
    EcgSynth m_synth;
    std::shared_ptr<const EcgRecord> m_record;
    std::string m_recordError;

    bool m_open = false;
    uint64_t m_session = 0;
    bool m_unplugged = false;
    bool m_streaming = false;
    bool m_stalled = false;
    int64_t m_startNs = 0; // pacing origin
    int64_t m_produced = 0; // instants generated since m_startNs
    int64_t m_firstStartNs = -1;
    int64_t m_unplugAtNs = -1; // scheduled unplug, -1 none
    int64_t m_replugAtNs = -1;
    int64_t m_instantsSent = 0;

    bool m_mains = true, m_muscle = true, m_highPass = false;
    int m_mainsHz = 60;
    int m_heartRateLead = 1;

    // Command frame parser.
    int m_cmdState = 0;
    uint8_t m_cmdCode = 0, m_cmdArg = 0;
    std::vector<uint8_t> m_commandLog;

    // Block packet assembly and stray pacing.
    int16_t m_blockRecords[31][8] = {};
    int m_blockFill = 0;
    int m_strayCountdown = 97;
    int m_strayKind = 0;

    std::vector<uint8_t> m_out; // bytes sent, not read yet, from m_outHead on
    std::size_t m_outHead = 0;
    int64_t m_outBase = 0; // bytes gone from the front of m_out so far
    std::deque<int64_t> m_instantEnds; // where the sample packets in m_out end (as m_outBase)
    int64_t m_instantsRead = 0;
    std::atomic<int64_t> m_callCpuNs {0};
};

/// The simulated device that TALMO_DEVICE=sim presents (made from the environment at first use).
std::shared_ptr<SimDevice> simulatedDevice();

/// A backend presenting one simulated device at index 0 (by default the process-wide one).
std::shared_ptr<Backend> makeSimBackend(std::shared_ptr<SimDevice> device = {});

} // namespace platform::d2xx::sim
