/*
 * Drives the ECG device through the D2XX driver: it finds and opens it, sends commands, reads the
 * sample stream and recovers from a lost connection. PollDevice hands the received bytes to the
 * parser. When reading fails or the stream stays empty it sets NoData, and from then on it does
 * not read until ReconnectDevice has opened the device again, sent the stored settings and
 * restarted the stream. Handle, flags and counters are shared through DeviceLink. Failed driver
 * calls reach ReportUsbError, which either re-opens at once or leaves that to the next step
 * through NoData.
 */
#include "acquisition/device_link.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_parser.h"
#include "platform/d2xx/d2xx_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

DeviceLinkState DeviceLink;

namespace {

constexpr uint32_t QueueFallback = 488; // read size when the queue status call fails
constexpr uint32_t FirmwareFallback = 120; // the same for the firmware answer
constexpr uint32_t FirmwareReadLimit = 132;
constexpr int FirmwareAttempts = 9;
constexpr int EmptyPollLimit = 10;

// When set, it receives every pause made through wait, so a caller can replace real sleeping.
std::function<void(int)> linkSleeper;

// The read timeout last given to the handle (OpenDevice sets PollReadTimeoutMs on a new one).
std::atomic<FT_HANDLE> timeoutHandle {0};
std::atomic<uint32_t> timeoutMs {0};

void setReadTimeout(FT_HANDLE h, uint32_t ms)
{
    // PollDevice asks for a timeout at each poll, so the driver is called only when the handle or
    // the value has changed.
    if (timeoutHandle.load() == h && timeoutMs.load() == ms)
        return;
    FT_SetTimeouts(h, ms, 0);
    timeoutHandle = h;
    timeoutMs = ms;
}

void wait(int ms)
{
    if (linkSleeper)
        linkSleeper(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

FT_HANDLE handle()
{
    return DeviceLink.Handle.load();
}

// A command counts as sent when the driver took the whole frame.
bool sendFrame(const uint8_t *frame, uint32_t size)
{
    if (!DeviceLink.DeviceOpen)
        return false;
    uint32_t written = 0;
    const FT_STATUS status = FT_Write(handle(), frame, size, &written);
    // A short write with status FT_OK also counts as failed, but ReportUsbError ignores that
    // status, so it does not cause a re-open.
    if (status == FT_OK && written == size)
        return true;
    ReportUsbError(status);
    return false;
}

bool sendCommand(uint8_t code)
{
    const uint8_t frame[6] = {0x00, 0x55, 0xAA, code, 0x90, 0x00};
    return sendFrame(frame, sizeof frame);
}

bool sendCommand(uint8_t code, uint8_t argument)
{
    const uint8_t frame[8] = {0x00, 0x55, 0xAA, code, 0x90, argument, 0x00, 0x00};
    return sendFrame(frame, sizeof frame);
}

void applyPendingParserReset()
{
    // exchange takes and clears the request in one step, so a request made just afterwards is kept
    // for the next poll. The reset runs on the polling side, between two parses and not in the
    // middle of one.
    if (DeviceLink.ParserResetPending.exchange(false))
        ResetDeviceParser();
}

// The flag is stored before the command goes out, because ReconnectDevice sends the filters again
// from these flags. With the device closed, neither the flag nor the device changes.
void setFilter(uint8_t &flag, uint8_t value, uint8_t code)
{
    if (!DeviceLink.DeviceOpen)
        return;
    flag = value; // stays changed when the write fails
    sendCommand(code);
}

void copyText(char *field, std::size_t n, const char *text)
{
    std::size_t len = 0;
    // Copies at most n - 1 characters and always adds the NUL, so n must be at least 1.
    while (len + 1 < n && text[len] != '\0')
        ++len;
    std::memcpy(field, text, len);
    field[len] = '\0';
}

int twoDigits(const char *p)
{
    // The number the two characters start with; only digits count (no sign, no blanks).
    int value = 0;
    // Stops at the first character that is no digit: "07" gives 7, "1A" gives 1 and "A1" gives 0.
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}

} // namespace

void SetDeviceLinkSleeper(std::function<void(int)> sleeper)
{
    linkSleeper = std::move(sleeper);
}

bool OpenDevice()
{
    // Keeps ReportUsbError from calling OpenDevice again while this search is running.
    DeviceLink.Opening = true;
    if (DeviceLink.DeviceOpen) {
        // An open handle is given up first, followed by a second's pause before the search tries
        // the indices again.
        FT_Close(handle());
        DeviceLink.DeviceOpen = 0;
        DeviceLink.Handle = 0;
        wait(1000);
    }
    bool found = false;
    FT_STATUS lastOpen = FT_OK;
    DeviceLink.ForeignDeviceSeen = false;
    DeviceLink.Description[0] = '\0';
    DeviceLink.SerialNumber[0] = '\0';
    // Tries the indices in turn and stops at the first device whose stored description matches. An
    // index that does not open is skipped, so a gap does not end the search.
    for (int index = 0; index < DeviceIndexCount && !found; ++index) {
        FT_HANDLE h = 0;
        lastOpen = FT_Open(index, &h);
        if (lastOpen != FT_OK)
            continue;
        DeviceLink.Handle = h;
        DeviceLink.DeviceOpen = 1;
        FT_PROGRAM_DATA data;
        // FT_EE_Read takes the signatures and the version as input, so they have to be filled in
        // before the call.
        data.Signature1 = FT_EE_Signature1;
        data.Signature2 = FT_EE_Signature2;
        data.Version = 0;
        // A failed read leaves this text, which never matches.
        copyText(data.Description, sizeof data.Description, "USB Serial Converter");
        const bool read = FT_EE_Read(h, &data) == FT_OK;
        if (read && std::strcmp(data.Description, DeviceDescription) == 0) {
            copyText(DeviceLink.Description, sizeof DeviceLink.Description, data.Description);
            copyText(DeviceLink.SerialNumber, sizeof DeviceLink.SerialNumber, data.SerialNumber);
            found = true;
        } else {
            // Another device with the same kind of converter is closed again and only noted, so
            // the handle never stays on it.
            FT_Close(h);
            DeviceLink.Handle = 0;
            DeviceLink.DeviceOpen = 0;
            DeviceLink.ForeignDeviceSeen = true;
        }
    }
    // This is the status of the last index tried, not necessarily of the first one that failed.
    DeviceLink.LastOpenStatus = lastOpen;
    DeviceLink.DeviceOpen = found ? 1 : 0;
    if (found) {
        // Small transfers and a 3 ms latency timer make the driver pass on a few bytes soon, where
        // larger values would let them gather first.
        FT_SetUSBParameters(handle(), 256, 0);
        FT_SetLatencyTimer(handle(), 3);
        setReadTimeout(handle(), PollReadTimeoutMs);
        wait(500);
    } else if (lastOpen != FT_OK) {
        ReportUsbError(lastOpen); // no second open from here: Opening is set
    }
    DeviceLink.Opening = false;
    return found;
}

void CloseDevice()
{
    if (!DeviceLink.DeviceOpen)
        return;
    FT_Close(handle());
    DeviceLink.DeviceOpen = 0;
    DeviceLink.Handle = 0;
}

bool ReconnectDevice(int mainsHz)
{
    if (!OpenDevice())
        return false; // NoData stays set: the next step tries again
    // Cleared only after a successful open, since PollDevice does not read while it is set.
    DeviceLink.NoData = 0;
    wait(500);
    // The reopened device gets all settings again from the globals, and the start command goes
    // last so that the stream begins with them in place.
    SetHeartRateLead(HeartRateLead);
    if (MainsFilterOn)
        EnableMainsFilter();
    else
        DisableMainsFilter();
    if (MuscleFilterOn)
        EnableMuscleFilter();
    else
        DisableMuscleFilter();
    if (HighPassOn)
        EnableHighPassFilter();
    else
        DisableHighPassFilter();
    SetMainsFrequency(uint8_t(mainsHz));
    return StartAcquisition();
}

bool StartAcquisition()
{
    if (!DeviceLink.DeviceOpen)
        return false;
    // Requested before the start command goes out, so that the first bytes of the new stream meet
    // a parser that is not still inside an old frame.
    DeviceLink.ParserResetPending = true;
    return sendCommand(CmdStart);
}

bool StopAcquisition()
{
    return sendCommand(CmdStop);
}

void EnableMainsFilter()
{
    setFilter(MainsFilterOn, 1, CmdMainsFilterOn);
}
void DisableMainsFilter()
{
    setFilter(MainsFilterOn, 0, CmdMainsFilterOff);
}
void EnableMuscleFilter()
{
    setFilter(MuscleFilterOn, 1, CmdMuscleFilterOn);
}
void DisableMuscleFilter()
{
    setFilter(MuscleFilterOn, 0, CmdMuscleFilterOff);
}
void EnableHighPassFilter()
{
    setFilter(HighPassOn, 1, CmdHighPassOn);
}
void DisableHighPassFilter()
{
    setFilter(HighPassOn, 0, CmdHighPassOff);
}

void SetHeartRateLead(uint8_t lead)
{
    if (!DeviceLink.DeviceOpen || lead >= LeadCount)
        return;
    sendCommand(CmdHeartRateLead, lead);
    // Stored even when the command fails, so that ReconnectDevice can send it again.
    HeartRateLead = lead;
}

void SetMainsFrequency(uint8_t hertz)
{
    if (!DeviceLink.DeviceOpen)
        return;
    sendCommand(CmdMainsFrequency, hertz);
}

// Returns false when no read took place or the read failed. An empty read still returns true, so
// true does not mean that samples arrived.
bool PollDevice()
{
    if (!DeviceLink.DeviceOpen || DeviceLink.NoData) {
        // Without this pause, a loop calling PollDevice would spin while there is nothing to read.
        wait(10);
        return false;
    }
    applyPendingParserReset();
    const FT_HANDLE h = handle();
    // After an empty poll the next ones wait less: a stalled stream is noticed in ten polls of
    // 0.14 s together, while a flowing one keeps the long wait and so its pace.
    setReadTimeout(h, DeviceLink.EmptyReadCount == 0 ? PollReadTimeoutMs : EmptyPollReadTimeoutMs);
    uint32_t count = QueueFallback;
    FT_GetQueueStatus(h, &count); // a failing call leaves the fallback
    // Asking for at least PollReadBytes makes FT_Read wait for data up to the timeout even when
    // the queue is empty. The upper limit keeps the read inside ReadBuffer.
    count = std::clamp(count, PollReadBytes, DeviceReadBufferSize);
    uint32_t got = 0;
    if (FT_Read(h, DeviceLink.ReadBuffer, count, &got) != FT_OK) {
        // A failed read sets NoData at once, without waiting for ten empty polls.
        DeviceLink.NoData = 1;
        wait(10);
        return false;
    }
    got = std::min(got, count);
    if (got > 0) {
        ParseDeviceBytes(DeviceLink.ReadBuffer, got);
        // Also brings back the long read timeout at the next poll.
        DeviceLink.EmptyReadCount = 0;
        return true;
    }
    if (DeviceLink.EmptyReadCount < EmptyPollLimit) {
        // Starting from 0, the tenth empty poll in a row sets NoData. The count stays at 10
        // through a reconnection, so a stream that remains silent then needs 20 more: ten slow
        // ones that take it from 10 to 20 and back to 0, and ten normal ones.
        if (++DeviceLink.EmptyReadCount == EmptyPollLimit)
            DeviceLink.NoData = 1;
    } else {
        // After a reconnection the count is still at the limit: ten slow empty polls follow
        // before it starts again from 0.
        wait(250);
        if (++DeviceLink.EmptyReadCount >= 2 * EmptyPollLimit)
            DeviceLink.EmptyReadCount = 0;
    }
    return true;
}

int16_t GetElectrodeStatus()
{
    // A closed device reports 0, whatever status word was received last.
    return DeviceLink.DeviceOpen ? DeviceLink.ElectrodeStatusWord.load() : int16_t(0);
}

// True means only that the device was open at the start; without an answer both numbers stay 0.
// The stream is stopped and not started again, which is left to the caller. It feeds the same
// parser as PollDevice, so the two must not run at the same time.
bool ReadFirmwareVersion(uint8_t *major, uint8_t *minor)
{
    DeviceLink.FirmwareMajor = 0;
    DeviceLink.FirmwareMinor = 0;
    *major = 0;
    *minor = 0;
    if (!DeviceLink.DeviceOpen)
        return false;
    StopAcquisition();
    // The parser may stand inside a payload left by the last stream; the answer must be looked
    // for from the sync bytes.
    DeviceLink.ParserResetPending = false;
    ResetDeviceParser();
    uint8_t buffer[FirmwareReadLimit];
    // Ends as soon as the parser has stored a version other than 0.0. Nine attempts without an
    // answer spend 9 x 500 ms = 4.5 s in pauses alone.
    for (int attempt = 0; attempt < FirmwareAttempts && DeviceLink.FirmwareMajor == 0
         && DeviceLink.FirmwareMinor == 0 && DeviceLink.DeviceOpen;
         ++attempt) {
        // Drops stream bytes still queued from before the stop, which would otherwise fill the
        // short read meant for the answer.
        FT_Purge(handle(), FT_PURGE_RX);
        wait(50);
        uint32_t written = 0;
        if (const FT_STATUS s = FT_Write(handle(), FirmwareQuery, sizeof FirmwareQuery, &written);
            s != FT_OK)
            ReportUsbError(s);
        wait(450);
        // A failed write may have led ReportUsbError to re-open the device without success,
        // leaving no handle to read from.
        if (!DeviceLink.DeviceOpen)
            break;
        uint32_t count = FirmwareFallback;
        FT_GetQueueStatus(handle(), &count);
        count = std::min(count, FirmwareReadLimit);
        if (count == 0)
            continue;
        uint32_t got = 0;
        if (const FT_STATUS s = FT_Read(handle(), buffer, count, &got); s != FT_OK)
            ReportUsbError(s);
        ParseDeviceBytes(buffer, std::min(got, count));
    }
    *major = DeviceLink.FirmwareMajor;
    *minor = DeviceLink.FirmwareMinor;
    return true;
}

void ReportUsbError(FT_STATUS status)
{
    // Only these four statuses are taken as a lost connection. Any other leaves the link as it is.
    if (status != FT_INVALID_HANDLE && status != FT_DEVICE_NOT_OPENED && status != FT_IO_ERROR
        && status != FT_INSUFFICIENT_RESOURCES)
        return;
    if (DeviceLink.Opening)
        return; // one failing command costs at most one re-open
    if (DeviceLink.WorkerRunning && !DeviceLink.StepActive) {
        // The worker may be reading right now: the step re-opens at its next run.
        DeviceLink.NoData = 1;
        return;
    }
    (void)OpenDevice();
}

std::string DeviceSerialNumber()
{
    // The length is bounded by the field. CloseDevice does not clear it, so the serial of the last
    // device found stays readable until the next OpenDevice.
    return std::string(DeviceLink.SerialNumber,
                       strnlen(DeviceLink.SerialNumber, sizeof DeviceLink.SerialNumber));
}

std::string FormatDeviceSerial(const char *serial)
{
    if (!serial)
        return {};
    char s[9] = {};
    std::size_t len = 0;
    while (len < 8 && serial[len] != '\0') {
        s[len] = serial[len];
        ++len;
    }
    // Fewer than eight characters give an empty text, and characters after the eighth are ignored.
    if (len < 8)
        return {};
    int a = twoDigits(s + 4);
    int b = twoDigits(s + 6);
    // A last pair above 12 carries into the number before it, 100 for each full 12: "ABCD0715" has
    // a = 7 and b = 15, which become 107 and 3, so the text is "ABCD10703". A pair of 12 stays as
    // it is, and 24 gives one carry and 12.
    if (b >= 13) {
        a += ((b - 1) / 12) * 100;
        b = (b - 1) % 12 + 1;
    }
    char out[32];
    std::snprintf(out, sizeof out, "%c%c%c%c%03d%02d", s[0], s[1], s[2], s[3], a, b);
    return out;
}

bool DeviceIsSimulated()
{
    // Both conditions are needed: with the simulated backend but no device found yet, the serial
    // is empty and the answer is false.
    return platform::d2xx::backendKind() == platform::d2xx::BackendKind::Simulated
        && std::strncmp(DeviceLink.SerialNumber, "SIMU", 4) == 0;
}

bool DeviceReplaysRecordedEcg()
{
    return DeviceIsSimulated() && platform::d2xx::backendReplaysRecordedEcg();
}
