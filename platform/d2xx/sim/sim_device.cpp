/*
 * Plays the device end of an FT connection without hardware. Nothing runs in the background: calls
 * such as read, queue status and purge first work out from the clock how many sample instants are
 * owed, take them from the synthesiser and append their packets to one output buffer, from which
 * reads take bytes. Written bytes go through a small state machine that recognises command frames
 * and changes filters, lead or streaming. Each successful open gets a new session number, and
 * later calls must present it, so an unplug kills old handles. Ports of the backend hold the
 * shared device and forward to it; its stream and command state is guarded by one mutex.
 */
#include "platform/d2xx/sim/sim_device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <time.h>

namespace platform::d2xx::sim {
namespace {

constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr int64_t MaxBurst = 2 * SimSampleRate; // instants generated at once after a long gap
constexpr std::size_t MaxPending = 64 * 1024; // device-side buffer; the oldest bytes go

int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The fraction below a nanosecond is cut off, so 0.5 s gives 500,000,000.
int64_t secondsToNs(double s)
{
    return int64_t(s * double(NsPerSecond));
}

// A variable that is set but empty counts as unset, so the caller's default stays in force.
const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

SimSettings SimSettings::fromEnvironment()
{
    SimSettings s;
    if (const char *v = env("TALMO_SIM_HR"))
        s.heartRate = std::atoi(v);
    if (const char *v = env("TALMO_SIM_HRV"))
        s.respiratoryVariability = std::atoi(v) != 0;
    // Base 0 lets the mask be written as decimal or as 0x.. hex. Bits above the ten electrode bits
    // are cut off: 0x401 becomes 0x001.
    if (const char *v = env("TALMO_SIM_ELECTRODES_OFF"))
        s.electrodesOff = uint16_t(std::strtoul(v, nullptr, 0) & 0x3FF);
    if (const char *v = env("TALMO_SIM_FIRMWARE")) {
        // end stops at the first character that is not a digit. "2.05" gives major 2, then the
        // text after the dot is read in base 10 as minor 5; "3" has no dot and gives minor 0.
        char *end = nullptr;
        s.firmwareMajor = uint8_t(std::strtoul(v, &end, 10));
        s.firmwareMinor = end && *end == '.' ? uint8_t(std::strtoul(end + 1, nullptr, 10)) : 0;
    }
    if (const char *v = env("TALMO_SIM_STALL_AFTER"))
        s.stallAfterSeconds = std::strtod(v, nullptr);
    if (const char *v = env("TALMO_SIM_UNPLUG_AFTER"))
        s.unplugAfterSeconds = std::strtod(v, nullptr);
    if (const char *v = env("TALMO_SIM_UNPLUG_FOR"))
        s.unplugForSeconds = std::strtod(v, nullptr);
    if (const char *v = env("TALMO_SIM_BLOCKS"))
        s.blockPackets = std::atoi(v) != 0;
    if (const char *v = env("TALMO_SIM_STRAY"))
        s.strayPackets = std::atoi(v) != 0;
    if (const char *v = env("TALMO_SIM_RECORD"))
        s.recordPath = v;
    if (const char *v = env("TALMO_SIM_SEED"))
        s.seed = uint32_t(std::strtoul(v, nullptr, 0));
    return s;
}

// clock is copied, not moved, into m_clock because m_realTime, initialised after it, still tests
// whether the caller passed one.
SimDevice::SimDevice(const SimSettings &settings, Clock clock)
    : m_settings(settings)
    , m_clock(clock ? Clock(clock) : Clock(steadyNow))
    , m_realTime(!clock)
    , m_synth(settings.seed)
{
    m_synth.setHeartRate(settings.heartRate);
    m_synth.setRespiratoryVariability(settings.respiratoryVariability);
    if (!settings.recordPath.empty()) {
        std::string error;
        // An unreadable record does not stop construction: the reason is kept for recordError()
        // and the synthesiser stays in use.
        if (auto record = readWfdbRecord(settings.recordPath, &error)) {
            m_record = std::make_shared<const EcgRecord>(std::move(*record));
            m_synth.setRecord(m_record);
        } else {
            m_recordError = error;
        }
    }
    powerOn();
}

// The state after power comes on, used by the constructor and by pullPlug(). It leaves alone what
// belongs to the simulation rather than to the powered device: settings, session number, command
// log and the fault schedule. The filter flags must be set before applyNoise() reads them.
void SimDevice::powerOn()
{
    m_streaming = false;
    m_stalled = false;
    m_mains = true;
    m_muscle = true;
    m_highPass = false;
    m_mainsHz = 60;
    m_heartRateLead = 1;
    m_synth.setBeatLead(m_heartRateLead);
    m_cmdState = 0;
    m_blockFill = 0;
    dropPending();
    applyNoise();
}

// Each noise is the negation of its filter: a filter that is on means that noise is not generated
// at all.
void SimDevice::applyNoise()
{
    m_synth.setNoise(!m_mains, m_mainsHz, !m_muscle, !m_highPass);
}

// ---- the FT side -------------------------------------------------------------------------

FT_STATUS SimDevice::open(uint64_t *session)
{
    std::lock_guard lock(m_mutex);
    // Due faults are handled before the test below, so a replug whose time has come lets this very
    // open succeed.
    checkFaults(m_clock());
    if (m_unplugged)
        return FT_DEVICE_NOT_FOUND;
    if (m_open)
        return FT_DEVICE_NOT_OPENED;
    m_open = true;
    *session = ++m_session;
    // Whatever the device sent while no handle was open is gone; pacing starts again now.
    dropPending();
    // Streaming survives a close. Without a new origin the time spent closed would be owed to the
    // new handle as a burst of old samples.
    if (m_streaming) {
        m_startNs = m_clock();
        m_produced = 0;
        m_instantsRead = 0;
    }
    return FT_OK;
}

void SimDevice::close(uint64_t session)
{
    // Closing leaves m_streaming as it is; only the handle and the unread bytes go.
    std::lock_guard lock(m_mutex);
    if (session != m_session)
        return; // a handle of an earlier connection (the device was unplugged meanwhile)
    m_open = false;
    dropPending();
}

// The gate for session calls; the caller holds the mutex. Faults are checked first, so a scheduled
// unplug takes effect on the call that finds it due. Because an unplug of an open device raises
// m_session, the old number keeps failing after a replug too.
FT_STATUS SimDevice::check(uint64_t session)
{
    checkFaults(m_clock());
    if (m_unplugged || session != m_session || !m_open)
        return FT_IO_ERROR;
    return FT_OK;
}

FT_STATUS SimDevice::write(uint64_t session, const uint8_t *buffer, uint32_t count,
                           uint32_t *written)
{
    std::lock_guard lock(m_mutex);
    if (const FT_STATUS s = check(session); s != FT_OK)
        return s;
    // The parser keeps its state in members, so a frame may be split over several writes or share
    // one write with others.
    for (uint32_t i = 0; i < count; ++i)
        parseCommandByte(buffer[i]);
    *written = count;
    return FT_OK;
}

// Does not wait: it hands over what is queued now, so got may be less than count, down to 0.
// Waiting is the separate job of waitForBytes().
FT_STATUS SimDevice::read(uint64_t session, uint8_t *buffer, uint32_t count, uint32_t *got)
{
    std::lock_guard lock(m_mutex);
    if (const FT_STATUS s = check(session); s != FT_OK)
        return s;
    advance();
    const std::size_t n = std::min<std::size_t>(count, m_out.size() - m_outHead);
    if (n > 0)
        std::memcpy(buffer, m_out.data() + m_outHead, n);
    m_outHead += n;
    // Must run after the head has moved and before m_outBase changes, since it compares packet
    // ends with the sum of the two.
    settleInstants(true);
    // Once drained, the buffer restarts at index 0, and the base takes over its length so that
    // stream positions keep growing.
    if (m_outHead == m_out.size()) {
        m_outBase += int64_t(m_out.size());
        m_out.clear();
        m_outHead = 0;
    }
    *got = uint32_t(n);
    return FT_OK;
}

// Works out the wake-up time under the lock but sleeps after releasing it, so other threads can
// write commands or use the controls meanwhile. True does not promise that the bytes are there;
// the following read finds out.
bool SimDevice::waitForBytes(uint64_t session, uint32_t count,
                             std::chrono::steady_clock::time_point deadline)
{
    int64_t dueNs = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_realTime || session != m_session || !m_open)
            return false;
        advance();
        const std::size_t pending = m_out.size() - m_outHead;
        if (pending >= count)
            return true;
        // pending is below count here, so the subtraction cannot wrap.
        const int64_t missing = int64_t(count - pending);
        if (!m_streaming || m_unplugged || m_stalled) {
            dueNs = -1; // nothing is coming: the read times out
        } else {
            // Instants still to be sent before the missing bytes are queued: a sample packet
            // is 30 bytes; a block packet (520 bytes) is sent with its 31st instant.
            constexpr int64_t SamplePacketBytes = 30, BlockPacketBytes = 520, BlockInstants = 31;
            const int64_t instants = m_settings.blockPackets
                ? (BlockInstants - m_blockFill) + BlockInstants * ((missing - 1) / BlockPacketBytes)
                : (missing + SamplePacketBytes - 1) / SamplePacketBytes;
            const int64_t total = m_produced + instants;
            // Rounded up because advance() rounds down: waking a nanosecond early would find the
            // last instant not yet owed. For total = 1 this gives 833,334 ns, and 833,334 x 1200 /
            // 10^9 is 1, while 833,333 ns would give 0.
            dueNs = m_startNs + (total * NsPerSecond + SimSampleRate - 1) / SimSampleRate;
            // Bytes due later than the stall will not come, so the wait runs to the deadline.
            if (m_settings.stallAfterSeconds > 0
                && dueNs >= m_startNs + secondsToNs(m_settings.stallAfterSeconds))
                dueNs = -1;
        }
    }
    auto until = deadline;
    // dueNs can be used as a steady_clock time point because m_clock counts from that clock's
    // epoch whenever m_realTime is set.
    if (dueNs >= 0)
        until = std::min(until,
                         std::chrono::steady_clock::time_point(std::chrono::nanoseconds(dueNs)));
    std::this_thread::sleep_until(until);
    return true;
}

FT_STATUS SimDevice::queueStatus(uint64_t session, uint32_t *rxBytes)
{
    std::lock_guard lock(m_mutex);
    if (const FT_STATUS s = check(session); s != FT_OK)
        return s;
    advance();
    *rxBytes = uint32_t(m_out.size() - m_outHead);
    return FT_OK;
}

FT_STATUS SimDevice::purge(uint64_t session, uint32_t mask)
{
    std::lock_guard lock(m_mutex);
    if (const FT_STATUS s = check(session); s != FT_OK)
        return s;
    if (mask & FT_PURGE_RX) {
        // Generating what is owed first makes the purge cover everything up to now; otherwise
        // those samples would turn up in the next read.
        advance();
        dropPending();
    }
    return FT_OK;
}

FT_STATUS SimDevice::identity(uint64_t session, FT_PROGRAM_DATA *data)
{
    std::lock_guard lock(m_mutex);
    if (const FT_STATUS s = check(session); s != FT_OK)
        return s;
    data->VendorId = 0x0403;
    data->ProductId = 0x6001;
    copyIdentityText(data->Manufacturer, sizeof data->Manufacturer, "ZUV");
    copyIdentityText(data->ManufacturerId, sizeof data->ManufacturerId, "ZU");
    copyIdentityText(data->Description, sizeof data->Description, SimDescription);
    copyIdentityText(data->SerialNumber, sizeof data->SerialNumber, SimSerial);
    return FT_OK;
}

// ---- commands ----------------------------------------------------------------------------

// Frames: 00 55 AA code 90 00 and 00 55 AA code 90 argument 00 00; the firmware query is
// 00 00 55 AA 07 70. Zero bytes between frames are ignored; a frame whose fixed bytes are wrong
// is dropped whole.
void SimDevice::parseCommandByte(uint8_t b)
{
    // m_cmdState holds one of these between calls. 55 AA 06 90 01 00 00 passes Sync2, Code,
    // Marker, Argument, Zero1 and End, then executes code 0x06 with argument 1; 55 AA 02 90 00
    // goes from Marker straight to End. Leading zeros are skipped because Idle reacts to 0x55
    // alone.
    enum { Idle, Sync2, Code, Marker, Argument, Zero1, Zero2, End };
    switch (m_cmdState) {
    case Idle:
        if (b == 0x55)
            m_cmdState = Sync2;
        break;
    case Sync2:
        // A repeated 0x55 may itself be the start of the sync, so 55 55 AA is still recognised.
        m_cmdState = b == 0xAA ? Code : (b == 0x55 ? Sync2 : Idle);
        break;
    case Code:
        m_cmdCode = b;
        m_cmdState = Marker;
        break;
    case Marker:
        // Code 0x07 serves two purposes, told apart by this byte: 0x70 makes it the firmware
        // query, 0x90 the command that switches the mains filter on.
        if (m_cmdCode == 0x07 && b == 0x70) {
            // Samples owed until now are queued ahead of the answer, which keeps the stream in
            // time order.
            advance();
            m_commandLog.push_back(0x70);
            append({0x55, 0xAA, 0xBB, 0x80, m_settings.firmwareMinor, m_settings.firmwareMajor});
            m_cmdState = Idle;
        } else if (b == 0x90) {
            // Codes without an argument leave m_cmdArg at its previous value; executeCommand()
            // does not look at it for them.
            m_cmdState = (m_cmdCode == 0x06 || m_cmdCode == 0x22) ? Argument : End;
        } else {
            m_cmdState = b == 0x55 ? Sync2 : Idle;
        }
        break;
    case Argument:
        m_cmdArg = b;
        m_cmdState = Zero1;
        break;
    case Zero1:
        m_cmdState = b == 0x00 ? End : Idle;
        break;
    case End:
        // The command takes effect on its closing zero. With another byte here the frame is
        // dropped, though a 0x55 is kept as a possible new start.
        if (b == 0x00)
            executeCommand(m_cmdCode, m_cmdArg);
        m_cmdState = b == 0x55 ? Sync2 : Idle;
        break;
    default:
        m_cmdState = Idle;
    }
}

void SimDevice::executeCommand(uint8_t code, uint8_t argument)
{
    const int64_t now = m_clock();
    advance(); // what is owed until now was sent under the old settings
    // Logged before the code is examined, so unknown codes and rejected arguments appear in the
    // log too.
    m_commandLog.push_back(code);
    switch (code) {
    case 0x02:
        // A start also restarts a running stream: pacing begins again at now, a stall ends and a
        // half-filled block is discarded.
        m_streaming = true;
        m_stalled = false;
        m_startNs = now;
        m_produced = 0;
        m_instantsRead = 0;
        m_blockFill = 0;
        // m_firstStartNs is not reset by a power loss, so the scheduled unplug happens once and
        // not again after the host reconnects and starts anew.
        if (m_firstStartNs < 0) {
            m_firstStartNs = now;
            if (m_settings.unplugAfterSeconds > 0)
                m_unplugAtNs = now + secondsToNs(m_settings.unplugAfterSeconds);
        }
        break;
    case 0x03:
        // Bytes already queued stay readable after a stop.
        m_streaming = false;
        break;
    case 0x06:
        // Leads are numbered 0 to 11 in ring order; a larger argument leaves the current lead.
        if (argument < 12) {
            m_heartRateLead = argument;
            m_synth.setBeatLead(argument);
        }
        break;
    case 0x07:
        m_mains = true;
        break;
    case 0x08:
        m_mains = false;
        break;
    case 0x09:
        m_muscle = true;
        break;
    case 0x0A:
        m_muscle = false;
        break;
    case 0x0B:
        m_highPass = true;
        break;
    case 0x0C:
        m_highPass = false;
        break;
    case 0x22:
        if (argument == 50 || argument == 60)
            m_mainsHz = argument;
        break;
    default:
        break; // unknown commands are ignored, as by the device
    }
    applyNoise();
}

// ---- the stream --------------------------------------------------------------------------

void SimDevice::checkFaults(int64_t now)
{
    if (m_unplugAtNs >= 0 && now >= m_unplugAtNs) {
        m_unplugAtNs = -1;
        m_replugAtNs = now + secondsToNs(m_settings.unplugForSeconds);
        pullPlug();
    }
    if (m_unplugged && m_replugAtNs >= 0 && now >= m_replugAtNs) {
        m_replugAtNs = -1;
        m_unplugged = false;
    }
}

void SimDevice::pullPlug()
{
    // Power is gone: an open handle is dead and the device forgets its state.
    m_unplugged = true;
    // Clearing m_open lets the device be opened again after the replug, without waiting for the
    // old handle's close, which the changed session number turns into a no-op.
    if (m_open) {
        m_open = false;
        ++m_session;
    }
    powerOn();
}

// The number owed comes from the whole time since the origin minus what was produced, so rounding
// errors do not add up. At 100 ms 120 instants are due; at 101 ms 121.2 rounds down to 121,
// leaving 1 to send. Callers that change a setting run this first.
void SimDevice::advance()
{
    const int64_t now = m_clock();
    checkFaults(now);
    if (!m_streaming || m_unplugged || m_stalled)
        return;
    int64_t until = now;
    if (m_settings.stallAfterSeconds > 0) {
        const int64_t stallAt = m_startNs + secondsToNs(m_settings.stallAfterSeconds);
        if (now >= stallAt) {
            until = stallAt;
            m_stalled = true; // sends what was owed up to the stall, then nothing until a start
        }
    }
    int64_t owed = (until - m_startNs) * SimSampleRate / NsPerSecond - m_produced;
    if (owed <= 0)
        return;
    // After a gap of 5 s, 6000 instants are owed: 3600 are skipped and 2400 sent. Skipped ones
    // still count as produced, or they would be owed again next time, but they do not enter
    // m_instantsSent.
    if (owed > MaxBurst) {
        m_synth.skip(owed - MaxBurst);
        m_produced += owed - MaxBurst;
        owed = MaxBurst;
    }
    for (int64_t i = 0; i < owed; ++i)
        emitInstant();
    m_produced += owed;
    const std::size_t pending = m_out.size() - m_outHead;
    // A full burst of 2400 sample packets is 72,000 bytes, so at least the oldest 6464 are given
    // up. The cut can fall inside a packet, which leaves the reader to find the next sync.
    // Instants lost this way are settled as not read.
    if (pending > MaxPending) {
        m_outHead += pending - MaxPending;
        settleInstants(false);
    }
    // Read bytes are erased only after more than 65,536 have gathered, so the remaining bytes are
    // not moved on each call. Adding the same amount to m_outBase keeps recorded packet ends
    // valid.
    if (m_outHead > (1 << 16)) {
        m_out.erase(m_out.begin(), m_out.begin() + std::ptrdiff_t(m_outHead));
        m_outBase += int64_t(m_outHead);
        m_outHead = 0;
    }
}

void SimDevice::append(std::initializer_list<uint8_t> bytes)
{
    m_out.insert(m_out.end(), bytes);
}

// The head is moved to the end first so that settleInstants() removes all recorded ends without
// counting them as read.
void SimDevice::dropPending()
{
    m_outHead = m_out.size();
    settleInstants(false);
    m_outBase += int64_t(m_out.size());
    m_out.clear();
    m_outHead = 0;
}

// Ends are positions in the whole stream, in rising order, so the loop can stop at the first one
// beyond the head. With ends at 30, 60 and 90 and the head at 70, two instants are settled and the
// third waits until its last byte is taken.
void SimDevice::settleInstants(bool read)
{
    const int64_t upTo = m_outBase + int64_t(m_outHead);
    while (!m_instantEnds.empty() && m_instantEnds.front() <= upTo) {
        m_instantEnds.pop_front();
        if (read)
            ++m_instantsRead;
    }
}

// Low byte first. Going through uint16_t keeps the bit pattern of negative values: -2 is 0xFFFE
// and is sent as FE FF.
void SimDevice::appendWord(int16_t v)
{
    m_out.push_back(uint8_t(uint16_t(v)));
    m_out.push_back(uint8_t(uint16_t(v) >> 8));
}

// Takes one instant from the synthesiser and queues its sample, then any interval packet, then any
// stray. In block mode an interval packet can therefore precede the block that holds its instant.
void SimDevice::emitInstant()
{
    int16_t leads[12];
    const int interval = m_synth.next(leads);
    const uint16_t status = m_settings.electrodesOff & 0x3FF;
    if (m_settings.blockPackets) {
        // Raw electrodes against LL: II = -RA, I = LA - RA, Vk = Ck - (RA + LA) / 2.
        int16_t *w = m_blockRecords[m_blockFill++];
        w[0] = int16_t(-leads[1]);
        w[1] = int16_t(leads[0] - leads[1]);
        const int32_t centre = (int32_t(w[0]) + int32_t(w[1])) / 2;
        for (int k = 0; k < 6; ++k)
            w[2 + k] = int16_t(leads[6 + k] + centre);
        if (m_blockFill == 31)
            emitBlock();
    } else {
        append({0x55, 0xAA, 0x07, 0x80});
        for (int k = 0; k < 12; ++k)
            appendWord(leads[k]);
        appendWord(int16_t(status));
        // Recorded after the status word, so the instant counts as read only when its whole packet
        // has been taken.
        m_instantEnds.push_back(m_outBase + int64_t(m_out.size()));
    }
    if (interval > 0) {
        append({0x55, 0xAA, 0x04, 0x80});
        appendWord(int16_t(interval));
    }
    // The countdown moves only while strays are on, and gives one stray after every 97 instants.
    if (m_settings.strayPackets && --m_strayCountdown <= 0) {
        m_strayCountdown = 97;
        emitStray();
    }
    ++m_instantsSent;
}

// Runs when all 31 records are filled. Status and filter bits are taken now, so one word covers
// the whole block. Electrode bits sit at the bottom, the mains filter in bit 14 and the muscle
// filter in bit 15: RA off with both filters on gives 0xC001.
void SimDevice::emitBlock()
{
    append({0x55, 0xAA, 0x0A, 0x80});
    for (int i = 0; i < 7; ++i)
        appendWord(0);
    const uint16_t word7 = uint16_t((m_settings.electrodesOff & 0x3FFF) | (m_mains ? 0x4000 : 0)
                                    | (m_muscle ? 0x8000 : 0));
    appendWord(int16_t(word7));
    for (auto &record : m_blockRecords)
        for (int16_t w : record)
            appendWord(w);
    // Without this the next instant would be written past the last record.
    m_blockFill = 0;
}

void SimDevice::emitStray()
{
    // The seven kinds come in turn, so at one stray per 97 instants the cycle repeats after 679.
    switch (m_strayKind++ % 7) {
    case 0: // a device record: consumed, not used
        append({0x55, 0xAA, 0x09, 0x80});
        for (int i = 0; i < 16; ++i)
            m_out.push_back(uint8_t(0x30 + i));
        break;
    case 1:
        append({0x55, 0xAA, 0xAA, 0x80});
        break;
    case 2:
        append({0x55, 0xAA, 0xEE, 0x80});
        break;
    case 3:
        append({0x55, 0xAA, 0xCC, 0x80});
        break;
    case 4:
        append({0x55, 0xAA, 0x34, 0x12});
        break; // a type nobody knows
    case 5:
        append({0x55, 0x13});
        break; // a 0x55 that is no sync
    default:
        append({0xAA, 0x00, 0x90});
        break; // line noise
    }
}

// ---- controls ----------------------------------------------------------------------------

void SimDevice::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    // Tested before the next line moves clock away.
    m_realTime = !clock;
    m_clock = clock ? std::move(clock) : Clock(steadyNow);
    // Readings of two clocks cannot be compared, so pacing starts afresh on the new one.
    m_startNs = m_clock();
    m_produced = 0;
    m_instantsRead = 0;
}

void SimDevice::setHeartRate(int bpm)
{
    std::lock_guard lock(m_mutex);
    // Instants owed until now are generated at the old rate; the other setters that affect the
    // stream call advance() for the same reason.
    advance();
    m_settings.heartRate = bpm;
    m_synth.setHeartRate(bpm);
}

void SimDevice::setRespiratoryVariability(bool on)
{
    std::lock_guard lock(m_mutex);
    advance();
    m_settings.respiratoryVariability = on;
    m_synth.setRespiratoryVariability(on);
}

void SimDevice::setElectrodesOff(uint16_t mask)
{
    std::lock_guard lock(m_mutex);
    advance();
    m_settings.electrodesOff = mask & 0x3FF;
}

void SimDevice::setFirmware(uint8_t major, uint8_t minor)
{
    std::lock_guard lock(m_mutex);
    // No advance() is needed, as the version is read only when a query is answered.
    m_settings.firmwareMajor = major;
    m_settings.firmwareMinor = minor;
}

void SimDevice::setStallAfter(double seconds)
{
    std::lock_guard lock(m_mutex);
    advance();
    // Counts from the last start. Setting 5 s when 8 s have passed stalls the stream at the next
    // advance() with nothing more sent. Setting 0 later does not revive a stalled stream; a new
    // start does.
    m_settings.stallAfterSeconds = seconds;
}

void SimDevice::setBlockPackets(bool on)
{
    std::lock_guard lock(m_mutex);
    advance();
    m_settings.blockPackets = on;
    // Records gathered so far are dropped, so a block begins with instants from after the switch.
    m_blockFill = 0;
}

void SimDevice::setStrayPackets(bool on)
{
    std::lock_guard lock(m_mutex);
    advance();
    m_settings.strayPackets = on;
}

void SimDevice::unplug()
{
    std::lock_guard lock(m_mutex);
    // Cancels a pending automatic replug, so the device stays away until replug() is called.
    m_replugAtNs = -1;
    pullPlug();
}

void SimDevice::replug()
{
    std::lock_guard lock(m_mutex);
    // Only presence returns. The host must open the device again and send a start before samples
    // flow.
    m_unplugged = false;
}

bool SimDevice::streaming() const
{
    std::lock_guard lock(m_mutex);
    // Stays true during a stall, as the device was still told to stream. Like the other getters it
    // does not look at the clock, so a due unplug shows only after a session call has noticed it.
    return m_streaming && !m_unplugged;
}

bool SimDevice::mainsFilterOn() const
{
    std::lock_guard lock(m_mutex);
    return m_mains;
}

bool SimDevice::muscleFilterOn() const
{
    std::lock_guard lock(m_mutex);
    return m_muscle;
}

bool SimDevice::highPassOn() const
{
    std::lock_guard lock(m_mutex);
    return m_highPass;
}

int SimDevice::mainsHz() const
{
    std::lock_guard lock(m_mutex);
    return m_mainsHz;
}

int SimDevice::heartRateLead() const
{
    std::lock_guard lock(m_mutex);
    return m_heartRateLead;
}

std::vector<uint8_t> SimDevice::commandLog() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so the caller can go through it while further commands
    // arrive.
    return m_commandLog;
}

std::string SimDevice::recordError() const
{
    std::lock_guard lock(m_mutex);
    return m_recordError;
}

bool SimDevice::replaysRecord() const
{
    std::lock_guard lock(m_mutex);
    return m_record != nullptr;
}

int64_t SimDevice::instantsSent() const
{
    std::lock_guard lock(m_mutex);
    return m_instantsSent;
}

int64_t SimDevice::instantsRead() const
{
    std::lock_guard lock(m_mutex);
    return m_instantsRead;
}

int64_t SimDevice::instantDueNs(int64_t instant) const
{
    std::lock_guard lock(m_mutex);
    // Instant k is owed once k instants' time has passed since the origin.
    return m_startNs + (instant * NsPerSecond + SimSampleRate - 1) / SimSampleRate;
}

int64_t SimDevice::callCpuNs() const
{
    // Atomic rather than under m_mutex. Relaxed order is enough for a plain sum on which no other
    // data depends.
    return m_callCpuNs.load(std::memory_order_relaxed);
}

void SimDevice::addCallCpuNs(int64_t ns)
{
    m_callCpuNs.fetch_add(ns, std::memory_order_relaxed);
}

// ---- the backend -------------------------------------------------------------------------

namespace {

// This clock stands still while the thread sleeps, which is why waitForBytes() can be timed whole.
// Differences make sense only within one thread.
int64_t threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * NsPerSecond + t.tv_nsec;
}

// Adds the processor time of the calling thread spent in its scope to the device's count (what
// the simulated device costs the program that reads it; the waits for bytes sleep).
class CallTimer
{
public:
    explicit CallTimer(SimDevice &device)
        : m_device(device)
        , m_start(threadCpuNs())
    { }
    // Working in the destructor covers every way out of the timed call, after its return value has
    // been computed.
    ~CallTimer() { m_device.addCallCpuNs(threadCpuNs() - m_start); }
    CallTimer(const CallTimer &) = delete;
    CallTimer &operator=(const CallTimer &) = delete;

private:
    SimDevice &m_device;
    int64_t m_start;
};

// One open handle: a session number and a share in the device, which keeps the device alive as
// long as the port exists. Errors come from the device, so a port whose session has ended needs no
// state of its own.
class SimPort : public Port
{
public:
    SimPort(std::shared_ptr<SimDevice> device, uint64_t session)
        : m_device(std::move(device))
        , m_session(session)
    { }

    FT_STATUS read(uint8_t *buffer, uint32_t count, uint32_t *got) override
    {
        const CallTimer timed(*m_device);
        return m_device->read(m_session, buffer, count, got);
    }
    bool waitForBytes(uint32_t count, std::chrono::steady_clock::time_point deadline) override
    {
        const CallTimer timed(*m_device);
        return m_device->waitForBytes(m_session, count, deadline);
    }
    FT_STATUS write(const uint8_t *buffer, uint32_t count, uint32_t *written) override
    {
        const CallTimer timed(*m_device);
        return m_device->write(m_session, buffer, count, written);
    }
    FT_STATUS purge(uint32_t mask) override
    {
        const CallTimer timed(*m_device);
        return m_device->purge(m_session, mask);
    }
    FT_STATUS queueStatus(uint32_t *rxBytes) override
    {
        const CallTimer timed(*m_device);
        return m_device->queueStatus(m_session, rxBytes);
    }
    // The value is ignored; the host just learns whether its session is still alive.
    FT_STATUS setLatencyTimer(uint8_t) override { return m_device->touch(m_session); }
    FT_STATUS setUsbParameters(uint32_t, uint32_t) override { return m_device->touch(m_session); }
    FT_STATUS readIdentity(FT_PROGRAM_DATA *data) override
    {
        return m_device->identity(m_session, data);
    }
    void close() override { m_device->close(m_session); }

private:
    std::shared_ptr<SimDevice> m_device;
    uint64_t m_session;
};

class SimBackend : public Backend
{
public:
    explicit SimBackend(std::shared_ptr<SimDevice> device)
        : m_device(std::move(device))
    { }

    FT_STATUS open(int index, std::unique_ptr<Port> *port) override
    {
        if (index != 0)
            return FT_DEVICE_NOT_FOUND;
        uint64_t session = 0;
        const FT_STATUS status = m_device->open(&session);
        // On failure *port is left untouched, and the caller has the status to go by.
        if (status == FT_OK)
            *port = std::make_unique<SimPort>(m_device, session);
        return status;
    }

    BackendKind kind() const override { return BackendKind::Simulated; }
    bool replaysRecordedEcg() const override { return m_device->replaysRecord(); }

private:
    std::shared_ptr<SimDevice> m_device;
};

} // namespace

// Goes through check(), so even such a call can trigger a scheduled unplug or replug.
FT_STATUS SimDevice::touch(uint64_t session)
{
    std::lock_guard lock(m_mutex);
    return check(session);
}

// The mutex makes simultaneous first calls agree on one device. The environment is read at that
// moment, so later changes to the variables have no effect on it.
std::shared_ptr<SimDevice> simulatedDevice()
{
    static std::mutex mutex;
    static std::shared_ptr<SimDevice> device;
    std::lock_guard lock(mutex);
    if (!device)
        device = std::make_shared<SimDevice>(SimSettings::fromEnvironment());
    return device;
}

std::shared_ptr<Backend> makeSimBackend(std::shared_ptr<SimDevice> device)
{
    return std::make_shared<SimBackend>(device ? std::move(device) : simulatedDevice());
}

} // namespace platform::d2xx::sim
