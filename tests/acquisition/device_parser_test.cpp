/*
 * Feeds hand-built byte streams to the device parser and checks what lands in the global ring, the
 * write index and the device link fields. The parser reports nothing back to the caller, so every
 * check reads those shared globals, and the fixture clears them before each test. Tests that run
 * several cases call SetUp again inside their loop, since parser state and ring contents would
 * otherwise carry over. The cases cover finding the sync, packets split over reads, ring wrap,
 * leads derived from block records, and recovery from noise and spoiled state.
 */
#include "acquisition/device_parser.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/device_link.h"
#include "tests/acquisition/device_packets.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

using namespace devicetest;

namespace {

class ParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The parser keeps its position in a packet between calls, so a half-read packet from an
        // earlier case would swallow the first bytes of the next one.
        ResetDeviceParser();
        std::memset(SampleRing, 0, sizeof SampleRing);
        WriteIndex = 0;
        DeviceInterval = 0;
        IntervalReady = 0;
        DeviceLink.FirmwareMajor = 0;
        DeviceLink.FirmwareMinor = 0;
        DeviceLink.ElectrodeStatusWord = 0;
    }

    static void feed(const Bytes &b) { ParseDeviceBytes(b.data(), b.size()); }
};

// Each sequence and how many instants it stores; the last instant stored holds base 100 + k
// when any is stored.
TEST_F(ParserTest, ByteSequences)
{
    // The payload is 16 bytes: the 4-byte header and first six words of a sample packet. If the
    // parser looked for a sync inside a payload, this case would store an extra instant.
    Bytes recordWithSync = header(0x8009);
    for (uint8_t b : samplePacket(7)) // a sample packet inside the record's payload is not one
        if (recordWithSync.size() < 20)
            recordWithSync.push_back(b);
    Bytes cut = samplePacket(5);
    // Keeps the header and five of the thirteen payload words. The missing 16 bytes come from the
    // next 30-byte packet, whose remaining 14 bytes hold no sync and are skipped, so the case
    // stores two instants, the first of them mixed.
    cut.resize(4 + 10);

    struct Case
    {
        const char *name;
        Bytes bytes;
        int instants;
        bool lastIsBase100;
    };
    const Case cases[] = {
        {"one sample packet", samplePacket(100), 1, true},
        {"two sample packets", cat({samplePacket(1), samplePacket(100)}), 2, true},
        {"garbage before the sync", cat({{0x00, 0xAA, 0x13, 0xFF}, samplePacket(100)}), 1, true},
        {"55 55 AA starts no packet", cat({{0x55}, samplePacket(9), samplePacket(100)}), 1, true},
        {"stray 55 before a non-sync byte", cat({{0x55, 0x13}, samplePacket(100)}), 1, true},
        {"unknown type consumes no payload", cat({header(0x1234), samplePacket(100)}), 1, true},
        {"state packets", cat({header(0x80AA), header(0x80EE), header(0x80CC), samplePacket(100)}),
         1, true},
        {"record packet consumed unread", cat({recordWithSync, samplePacket(100)}), 1, true},
        {"interval and firmware packets store no instant",
         cat({intervalPacket(900), firmwarePacket(1, 2)}), 0, false},
        {"sample type low byte wrong", cat({header(0x8107), samplePacket(100)}), 1, true},
        // A cut packet takes its missing bytes from the next one; the one after is whole again.
        {"packet cut short, then resync", cat({cut, samplePacket(1), samplePacket(100)}), 2, true},
        {"sync only", {0x55, 0xAA}, 0, false},
    };
    for (const Case &c : cases) {
        SetUp();
        // Starting away from 0 shows that instants go where the index points.
        WriteIndex = 20;
        feed(c.bytes);
        EXPECT_EQ(WriteIndex.load(), 20 + c.instants) << c.name;
        if (c.lastIsBase100) {
            // WriteIndex is the next slot to fill, so the newest instant lies one before it.
            const int slot = WriteIndex - 1;
            for (int k = 0; k < 12; ++k)
                ASSERT_EQ(SampleRing[k][slot], 100 + k) << c.name << " lead " << k;
        }
    }
}

TEST_F(ParserTest, PacketsSplitAcrossReadsAnyhow)
{
    const Bytes stream = cat({samplePacket(10, 0x0101), intervalPacket(987), header(0x80AA),
                              samplePacket(40, 0x0200), firmwarePacket(5, 2), samplePacket(70)});
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        SetUp();
        std::size_t at = 0;
        while (at < stream.size()) {
            // Reads of 1 to 9 bytes are shorter than a 30-byte sample packet, so each one spans at
            // least four calls. The fixed seed makes a failing split repeatable.
            const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 9);
            ParseDeviceBytes(stream.data() + at, n);
            at += n;
        }
        ASSERT_EQ(WriteIndex.load(), 3);
        EXPECT_EQ(SampleRing[0][0], 10);
        // Second sample packet, lead 11: 40 + 11 = 51.
        EXPECT_EQ(SampleRing[11][1], 51);
        EXPECT_EQ(SampleRing[StatusChannel][1], 0x0200);
        EXPECT_EQ(SampleRing[5][2], 75);
        EXPECT_EQ(DeviceInterval.load(), 987);
        EXPECT_EQ(IntervalReady.load(), 1);
        EXPECT_EQ(DeviceLink.FirmwareMajor, 2);
        EXPECT_EQ(DeviceLink.FirmwareMinor, 5);
    }
}

TEST_F(ParserTest, SampleWritesRingStatusAndWraps)
{
    WriteIndex = RingLength - 1;
    feed(samplePacket(-5, 0x0301));
    EXPECT_EQ(WriteIndex.load(), 0) << "13440 becomes 0";
    EXPECT_EQ(SampleRing[0][RingLength - 1], -5);
    EXPECT_EQ(SampleRing[StatusChannel][RingLength - 1], 0x0301);
    EXPECT_EQ(DeviceLink.ElectrodeStatusWord.load(), 0x0301);

    WriteIndex = 123;
    Bytes one = samplePacket(1);
    Bytes many;
    // One packet per slot moves the index through the whole ring and back to its start.
    for (int i = 0; i < RingLength; ++i)
        many.insert(many.end(), one.begin(), one.end());
    feed(many);
    EXPECT_EQ(WriteIndex.load(), 123) << "a full turn of the ring";
}

TEST_F(ParserTest, BlockDerivations)
{
    struct Case
    {
        int w0, w1;
        // Expected values follow from w0 and w1, with halves truncated toward zero: i = w1 - w0,
        // ii = -w0, iii = -w1, avr = w0 - w1/2, avl = w1 - w0/2, centre = (w0 + w1)/2, avf =
        // -centre. For 100 and -51, avr = 100 + 25 = 125 and centre = 49/2 = 24.
        int i, ii, iii, avr, avl, avf, centre;
    };
    const Case cases[] = {
        {100, -51, -151, -100, 51, 125, -101, -24, 24},
        {-3, -4, -1, 3, 4, -1, -3, 3, -3},
        {7, 0, -7, -7, 0, 7, -3, -3, 3},
        // Results are stored as 16 bits, wrapping.
        {-32768, 32767, int16_t(32767 + 32768), int16_t(32768), -32767, int16_t(-32768 - 16383),
         int16_t(32767 + 16384), 0, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        const int w[8] = {c.w0, c.w1, 10, 20, 30, -40, 50, 60};
        feed(blockPacket(w, 0xC000 | 0x0205));
        ASSERT_EQ(WriteIndex.load(), 31) << c.w0 << " " << c.w1;
        // The first and last of the 31 records.
        for (int n : {0, 30}) {
            EXPECT_EQ(SampleRing[0][n], c.i) << c.w0 << " " << c.w1;
            EXPECT_EQ(SampleRing[1][n], c.ii);
            EXPECT_EQ(SampleRing[2][n], c.iii);
            EXPECT_EQ(SampleRing[3][n], c.avr);
            EXPECT_EQ(SampleRing[4][n], c.avl);
            EXPECT_EQ(SampleRing[5][n], c.avf);
            // Words 2 and 5 land in channels 6 and 9 less the centre; with centre 24, 10 becomes
            // -14.
            EXPECT_EQ(SampleRing[6][n], int16_t(10 - c.centre));
            EXPECT_EQ(SampleRing[9][n], int16_t(-40 - c.centre));
            EXPECT_EQ(SampleRing[StatusChannel][n], 0x0205);
        }
    }
}

TEST_F(ParserTest, BlockFilterBitsStayOutOfTheStatus)
{
    const int w[8] = {};
    // A nonzero preset, different from the block's bits, exposes either a clear or an overwrite.
    DeviceLink.ElectrodeStatusWord = 0x0011;
    feed(blockPacket(w, 0x8000 | 0x4000 | 0x3FFF)); // both filter bits, all 14 status bits
    EXPECT_EQ(SampleRing[StatusChannel][3], 0x3FFF);
    EXPECT_EQ(DeviceLink.ElectrodeStatusWord.load(), 0x0011) << "a block leaves the status word";
}

TEST_F(ParserTest, BlockNearTheEndKeepsOverwritingTheLastSlot)
{
    // Records 0 to 8 fill slots 13430 to 13438, and the other 22 all land in 13439. Unlike a
    // sample packet, a block does not wrap the index.
    WriteIndex = 13430;
    int w[8] = {};
    Bytes b = header(0x800A);
    for (int i = 0; i < 8; ++i)
        putWord(b, 0);
    for (int i = 0; i < 31; ++i) {
        w[0] = -(1000 + i); // lead II = 1000 + i
        for (int k = 0; k < 8; ++k)
            putWord(b, w[k]);
    }
    feed(b);
    for (int n = 13430; n <= 13438; ++n)
        EXPECT_EQ(SampleRing[1][n], 1000 + (n - 13430));
    EXPECT_EQ(SampleRing[1][13439], 1030) << "the last record wins";
    EXPECT_EQ(WriteIndex.load(), 13439);
}

TEST_F(ParserTest, IntervalAndFirmware)
{
    // A negative value shows that the word is read as signed 16 bits.
    feed(intervalPacket(-2));
    EXPECT_EQ(DeviceInterval.load(), -2);
    EXPECT_EQ(IntervalReady.load(), 1);
    feed(firmwarePacket(0x05, 0x02));
    EXPECT_EQ(DeviceLink.FirmwareMajor, 2);
    EXPECT_EQ(DeviceLink.FirmwareMinor, 5);
    EXPECT_EQ(WriteIndex.load(), 0);
}

TEST_F(ParserTest, GarbageNeverWritesOutsideTheRing)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> noise(1 << 20);
    for (auto &b : noise) {
        // Bias toward the sync and type bytes so that every state is reached often.
        const uint32_t r = rng();
        b = (r & 7) == 0 ? 0x55 : (r & 7) == 1 ? 0xAA : (r & 7) == 2 ? 0x80 : uint8_t(r >> 8);
    }
    // 777 does not divide the buffer size, so the last read is shorter and its length must be
    // clamped.
    for (std::size_t at = 0; at < noise.size(); at += 777)
        ParseDeviceBytes(noise.data() + at, std::min<std::size_t>(777, noise.size() - at));
    EXPECT_GE(WriteIndex.load(), 0);
    EXPECT_LT(WriteIndex.load(), RingLength);

    // A state or count spoiled from outside is brought back, never used as an index.
    DeviceLink.State = ParserState(42);
    feed(samplePacket(100));
    DeviceLink.State = ParserState::BlockPayload;
    DeviceLink.PayloadCount = 100000;
    ParseDeviceByte(0);
    // The count restarts at 0 and the byte just fed becomes the first of the payload.
    EXPECT_EQ(DeviceLink.PayloadCount, 1);
    // After the reset, a negative index must lead to slot 0.
    WriteIndex = -7;
    ResetDeviceParser();
    feed(samplePacket(100));
    EXPECT_EQ(SampleRing[0][0], 100);
    EXPECT_EQ(WriteIndex.load(), 1);
}

} // namespace
