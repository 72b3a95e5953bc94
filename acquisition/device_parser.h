#pragma once

#include <cstddef>
#include <cstdint>

// The device's packet stream: 55 AA, a little-endian type, a payload by type. The parser keeps
// its position between calls (in DeviceLink), so packets may be split across reads anyhow.
// There is no length and no checksum: an unknown type sends it back to the sync search without
// consuming a payload, a corrupted payload byte goes into the ring as it is.
//
// Outputs: SampleRing and WriteIndex, DeviceLink.ElectrodeStatusWord, DeviceInterval and
// IntervalReady, DeviceLink.FirmwareMajor/Minor. A block's filter bits (word 7, bits 14 and 15)
// are not kept: the parser runs on the acquisition thread, and the exam header's filter flags
// are written on the user-interface thread from the filter states when a capture or a
// recording starts.

inline constexpr uint16_t SamplePacket = 0x8007; // 26 bytes: 12 leads and the status word
inline constexpr uint16_t IntervalPacket = 0x8004; // 2 bytes: R-R interval in samples
inline constexpr uint16_t FirmwarePacket = 0x80BB; // 2 bytes: minor, then major
inline constexpr uint16_t SampleBlockPacket = 0x800A; // 512 bytes: 31 raw electrode instants
inline constexpr uint16_t DeviceRecordPacket = 0x8009; // 16 bytes, not used
inline constexpr int SamplePayloadSize = 26;
inline constexpr int IntervalPayloadSize = 2;
inline constexpr int RecordPayloadSize = 16;
inline constexpr int BlockPayloadSize = 512;
inline constexpr int BlockInstants = 31;

/// Advances the parser by one byte. Runs on one thread at a time: the acquisition thread, or
/// the user-interface thread while no acquisition thread exists.
void ParseDeviceByte(uint8_t b);

/// ParseDeviceByte for each byte in order.
void ParseDeviceBytes(const uint8_t *bytes, std::size_t count);

/// Puts the parser back to the sync search (the thread that parses calls it).
void ResetDeviceParser();
