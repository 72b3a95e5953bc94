#pragma once

#include "platform/d2xx/d2xx.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The link to the USB acquisition device: finding it among the driver's devices 0 to 3 by its
// description, opening and setting it up, the command frames, the firmware query, the stream
// polled by the acquisition thread into the packet parser (device_parser.h), and re-opening the
// device when the stream stops. Free functions over one program-wide record, DeviceLink.
//
// Threads: PollDevice runs on the acquisition thread; everything else on the user-interface
// thread (the filter and lead commands may write while the worker reads: the FT_* layer
// serialises calls on the handle). The handle is only replaced where no read can run: with no
// acquisition thread, or inside the synchronised step while the worker waits for it. A failed
// command outside those places only marks the link for reconnection (NoData); the next step
// reconnects.

inline constexpr const char *DeviceDescription = "TALMO USB - ZUV";
inline constexpr int DeviceIndexCount = 4; // indices 0..3 are tried
inline constexpr uint32_t DeviceReadBufferSize = 16000;
/// A poll with fewer bytes queued waits in FT_Read for this many: one USB in-transfer (the size
/// set at open), about 7 ms of the stream, the pace at which the driver receives it anyway.
inline constexpr uint32_t PollReadBytes = 256;
/// The longest such a wait lasts (FT_SetTimeouts) while bytes come: a block packet (26 ms of the
/// stream) always arrives within it.
inline constexpr uint32_t PollReadTimeoutMs = 50;
/// The wait of the polls after an empty one: ten empty polls in a row (NoData) then last
/// PollReadTimeoutMs + 9 x this, 0.14 s without a byte. A flowing stream never waits this short.
inline constexpr uint32_t EmptyPollReadTimeoutMs = 10;
inline constexpr int PayloadBufferSize = 512;

// Command codes.
inline constexpr uint8_t CmdStart = 0x02;
inline constexpr uint8_t CmdStop = 0x03;
inline constexpr uint8_t CmdHeartRateLead = 0x06;
inline constexpr uint8_t CmdMainsFilterOn = 0x07;
inline constexpr uint8_t CmdMainsFilterOff = 0x08;
inline constexpr uint8_t CmdMuscleFilterOn = 0x09;
inline constexpr uint8_t CmdMuscleFilterOff = 0x0A;
inline constexpr uint8_t CmdHighPassOn = 0x0B;
inline constexpr uint8_t CmdHighPassOff = 0x0C;
inline constexpr uint8_t CmdMainsFrequency = 0x22;

/// The firmware query: two zero bytes, the sync bytes and the type bytes 07 70.
inline constexpr uint8_t FirmwareQuery[6] = {0x00, 0x00, 0x55, 0xAA, 0x07, 0x70};

/// States of the packet parser.
enum class ParserState : int32_t {
    WaitSync1 = 0,
    WaitSync2 = 1,
    TypeLow = 2,
    TypeHigh = 3,
    SamplePayload = 4,
    IntervalPayload = 5,
    FirmwareByte1 = 6,
    FirmwareByte2 = 7,
    RecordPayload = 8,
    BlockPayload = 9,
};

/// The link's state: one record for the program.
struct DeviceLinkState
{
    std::atomic<FT_HANDLE> Handle {0}; // valid while DeviceOpen is 1
    std::atomic<uint8_t> DeviceOpen {0};
    std::atomic<uint8_t> NoData {0}; // the stream stopped: the synchronised step reconnects
    uint8_t FirmwareMajor = 0; // from the last firmware packet
    uint8_t FirmwareMinor = 0;
    std::atomic<int16_t> ElectrodeStatusWord {0}; // status word of the last sample packet
    int32_t EmptyReadCount = 0; // consecutive polls that read nothing
    char Description[64] = {}; // identity of the open device, from its EEPROM
    char SerialNumber[16] = {};

    // Packet parser (device_parser.cpp), run by one thread at a time.
    ParserState State = ParserState::WaitSync1;
    int32_t PayloadCount = 0;
    uint8_t TypeLowByte = 0;
    uint16_t PacketType = 0;
    uint8_t Payload[PayloadBufferSize] = {};
    /// Set by StartAcquisition; the thread that parses next resets the parser before its bytes,
    /// so a reset never lands in the middle of a packet being parsed on another thread.
    std::atomic<bool> ParserResetPending {false};

    // Where the handle may be replaced (see the file comment).
    std::atomic<bool> WorkerRunning {false}; // an acquisition thread runs its loop
    std::atomic<bool> StepActive {false}; // the synchronised step runs; the worker waits
    std::atomic<bool> Opening {false}; // OpenDevice is running (no nested re-open)

    // Why the last OpenDevice found no device, for the user's words: the last FT_Open status,
    // and whether a USB serial converter of another kind answered.
    FT_STATUS LastOpenStatus = FT_OK;
    bool ForeignDeviceSeen = false;

    uint8_t ReadBuffer[DeviceReadBufferSize] = {}; // PollDevice's FT_Read target
};

extern DeviceLinkState DeviceLink;

/// Finds the device (description "TALMO USB - ZUV") at index 0..3, opens and sets it up (USB
/// in-transfer 256, latency 3 ms, read timeout PollReadTimeoutMs, then 500 ms for it to
/// settle); closes an open one first and waits 1 s. True when the device is open.
[[nodiscard]] bool OpenDevice();

/// Closes the device when open.
void CloseDevice();

/// Re-opens a stalled link (NoData) and restarts it with the remembered lead and filters and the
/// mains frequency mainsHz (50 or 60). True when the start command went out whole.
bool ReconnectDevice(int mainsHz);

/// Resets the parser (applied before the next parsed byte) and sends CmdStart.
bool StartAcquisition();

/// Sends CmdStop.
bool StopAcquisition();

// Filter commands: set the flag of acquisition_state.h, then send. No effect while closed.
void EnableMainsFilter();
void DisableMainsFilter();
void EnableMuscleFilter();
void DisableMuscleFilter();
void EnableHighPassFilter();
void DisableHighPassFilter();

/// Sends the lead of the device's beat detector (0..11) and stores it in HeartRateLead, whatever
/// the write did. A lead outside 0..11 is refused.
void SetHeartRateLead(uint8_t lead);

/// Sends the mains frequency (50 or 60 Hz); nothing is stored.
void SetMainsFrequency(uint8_t hertz);

/// 60 for a ConfigRecord.MainsFrequency of 0, else 50.
inline int MainsHzFromSetting(uint8_t mainsFrequencySetting)
{
    return mainsFrequencySetting == 0 ? 60 : 50;
}

/// One poll of the acquisition thread: reads what is waiting (at most 16000 bytes) into the
/// parser; with fewer than PollReadBytes waiting, the read waits for that many, at most the
/// read timeout (PollReadTimeoutMs, EmptyPollReadTimeoutMs after an empty poll), so the poll
/// itself paces the thread. Sets NoData after a read error or ten empty polls in a row. False
/// when nothing could be read (closed, stalled or failed).
bool PollDevice();

/// Electrode status word of the last sample packet while open, else 0.
int16_t GetElectrodeStatus();

/// Stops the stream and asks the firmware version, up to 9 times 500 ms. False when the link
/// is closed; true otherwise, with 0.0 when the device never answered.
bool ReadFirmwareVersion(uint8_t *major, uint8_t *minor);

/// The status of a failed driver call: 1, 3, 4 and 5 re-open the device (or, where the handle
/// may not be replaced, mark the link for reconnection); other statuses do nothing.
void ReportUsbError(FT_STATUS status);

/// The serial number of the open device as read from its EEPROM (empty when none).
std::string DeviceSerialNumber();

/// The device serial as the exam header stores it (9 characters): characters 1 to 4 as they are,
/// then "%03d%02d" of a = the number in characters 5-6 and b = the number in characters 7-8,
/// where a b of 13 or more is folded into 1..12 adding 100 to a per full 12. Only digits are
/// read as numbers; a serial shorter than 8 characters gives an empty text.
std::string FormatDeviceSerial(const char *serial);

/// True while the simulated device stands in for the acquisition device (its serial begins
/// "SIMU"): the monitoring window's title says so.
bool DeviceIsSimulated();

/// True while the simulated device plays back a recorded ECG (TALMO_SIM_RECORD) rather than a
/// synthesised one.
bool DeviceReplaysRecordedEcg();

/// Replaces the waits of the link (milliseconds); nullptr = real sleeping. For tests and tools.
void SetDeviceLinkSleeper(std::function<void(int)> sleeper);

/// Marks the acquisition thread's loop: construct at the start of its body, destroy after its
/// final StopAcquisition.
class AcquisitionWorkerScope
{
public:
    AcquisitionWorkerScope() { DeviceLink.WorkerRunning = true; }
    ~AcquisitionWorkerScope() { DeviceLink.WorkerRunning = false; }
    AcquisitionWorkerScope(const AcquisitionWorkerScope &) = delete;
    AcquisitionWorkerScope &operator=(const AcquisitionWorkerScope &) = delete;
};

/// Marks the synchronised step (user-interface thread, the worker waiting): the handle may be
/// replaced here.
class SyncStepScope
{
public:
    SyncStepScope() { DeviceLink.StepActive = true; }
    ~SyncStepScope() { DeviceLink.StepActive = false; }
    SyncStepScope(const SyncStepScope &) = delete;
    SyncStepScope &operator=(const SyncStepScope &) = delete;
};
