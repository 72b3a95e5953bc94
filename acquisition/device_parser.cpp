#include "acquisition/device_parser.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "platform/bytes/le.h"

namespace {

using platform::bytes::getLe16;
using platform::bytes::getLe16s;

// The slot the next instant goes to; a slot set out of range by someone else restarts at 0.
int currentSlot()
{
    const int w = WriteIndex.load(std::memory_order_relaxed);
    return w >= 0 && w < RingLength ? w : 0;
}

void storeSample(const uint8_t *payload)
{
    const int w = currentSlot();
    for (int channel = 0; channel < ChannelCount; ++channel)
        SampleRing[channel][w] = getLe16s(payload + 2 * channel);
    DeviceLink.ElectrodeStatusWord.store(SampleRing[StatusChannel][w], std::memory_order_relaxed);
    WriteIndex.store(int16_t(w + 1 == RingLength ? 0 : w + 1), std::memory_order_release);
}

// 31 instants of raw electrodes (RA, LA, C1..C6 against LL). The block fills the ring once
// from where it starts and then keeps overwriting the last slot.
void storeBlock(const uint8_t *payload)
{
    const uint16_t word7 = getLe16(payload + 14);
    for (int i = 0; i < BlockInstants; ++i) {
        const uint8_t *record = payload + 16 + 16 * i;
        int32_t w[8];
        for (int k = 0; k < 8; ++k)
            w[k] = getLe16s(record + 2 * k);
        const int n = currentSlot();
        const int32_t centre = (w[0] + w[1]) / 2; // in 32 bits, truncating toward zero
        SampleRing[0][n] = int16_t(w[1] - w[0]);
        SampleRing[1][n] = int16_t(-w[0]);
        SampleRing[2][n] = int16_t(-w[1]);
        SampleRing[3][n] = int16_t(w[0] - w[1] / 2);
        SampleRing[4][n] = int16_t(w[1] - w[0] / 2);
        SampleRing[5][n] = int16_t(-(w[0] + w[1]) / 2);
        for (int k = 0; k < 6; ++k)
            SampleRing[6 + k][n] = int16_t(w[2 + k] - centre);
        SampleRing[StatusChannel][n] = int16_t(word7 & 0x3FFF);
        WriteIndex.store(int16_t(n + 1 == RingLength ? RingLength - 1 : n + 1),
                         std::memory_order_release);
    }
}

// Stores b as the next payload byte; true when the payload of size bytes is complete.
bool collect(uint8_t b, int size)
{
    int count = DeviceLink.PayloadCount;
    if (count < 0 || count >= size || size > PayloadBufferSize)
        count = 0; // never write outside the buffer, whatever the state holds
    DeviceLink.Payload[count++] = b;
    DeviceLink.PayloadCount = count;
    return count == size;
}

void enterPayload(ParserState state)
{
    DeviceLink.State = state;
    DeviceLink.PayloadCount = 0;
}

} // namespace

void ResetDeviceParser()
{
    DeviceLink.State = ParserState::WaitSync1;
    DeviceLink.PayloadCount = 0;
}

void ParseDeviceByte(uint8_t b)
{
    DeviceLinkState &link = DeviceLink;
    switch (link.State) {
    case ParserState::WaitSync1:
        if (b == 0x55)
            link.State = ParserState::WaitSync2;
        break;
    case ParserState::WaitSync2:
        // A second 0x55 here does not start a new sync: the search resumes after it.
        link.State = b == 0xAA ? ParserState::TypeLow : ParserState::WaitSync1;
        break;
    case ParserState::TypeLow:
        link.TypeLowByte = b;
        link.State = ParserState::TypeHigh;
        break;
    case ParserState::TypeHigh:
        link.PacketType = uint16_t(b << 8 | link.TypeLowByte);
        switch (link.PacketType) {
        case SamplePacket:
            enterPayload(ParserState::SamplePayload);
            break;
        case IntervalPacket:
            enterPayload(ParserState::IntervalPayload);
            break;
        case DeviceRecordPacket:
            enterPayload(ParserState::RecordPayload);
            break;
        case SampleBlockPacket:
            enterPayload(ParserState::BlockPayload);
            break;
        case FirmwarePacket:
            link.State = ParserState::FirmwareByte1;
            break;
        default:
            link.State = ParserState::WaitSync1;
            break; // state packets and unknown types
        }
        break;
    case ParserState::SamplePayload:
        if (collect(b, SamplePayloadSize)) {
            storeSample(link.Payload);
            link.State = ParserState::WaitSync1;
        }
        break;
    case ParserState::IntervalPayload:
        if (collect(b, IntervalPayloadSize)) {
            DeviceInterval.store(getLe16s(link.Payload), std::memory_order_relaxed);
            IntervalReady.store(1, std::memory_order_release);
            link.State = ParserState::WaitSync1;
        }
        break;
    case ParserState::FirmwareByte1:
        link.FirmwareMinor = b;
        link.State = ParserState::FirmwareByte2;
        break;
    case ParserState::FirmwareByte2:
        link.FirmwareMajor = b;
        link.State = ParserState::WaitSync1;
        break;
    case ParserState::RecordPayload:
        if (collect(b, RecordPayloadSize))
            link.State = ParserState::WaitSync1;
        break;
    case ParserState::BlockPayload:
        if (collect(b, BlockPayloadSize)) {
            storeBlock(link.Payload);
            link.State = ParserState::WaitSync1;
        }
        break;
    default: // a state value nobody defined: back to the sync search
        ResetDeviceParser();
        break;
    }
}

void ParseDeviceBytes(const uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        ParseDeviceByte(bytes[i]);
}
