#pragma once

// Byte builders for device packets and command frames, shared by the device tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace devicetest {

using Bytes = std::vector<uint8_t>;

inline void putWord(Bytes &b, int v)
{
    b.push_back(uint8_t(uint16_t(v)));
    b.push_back(uint8_t(uint16_t(v) >> 8));
}

inline Bytes header(uint16_t type)
{
    return {0x55, 0xAA, uint8_t(type), uint8_t(type >> 8)};
}

/// A sample packet: lead k = base + k, the status word last.
inline Bytes samplePacket(int base, uint16_t status = 0)
{
    Bytes b = header(0x8007);
    for (int k = 0; k < 12; ++k)
        putWord(b, base + k);
    putWord(b, status);
    return b;
}

inline Bytes intervalPacket(int interval)
{
    Bytes b = header(0x8004);
    putWord(b, interval);
    return b;
}

inline Bytes firmwarePacket(uint8_t minor, uint8_t major)
{
    Bytes b = header(0x80BB);
    b.push_back(minor);
    b.push_back(major);
    return b;
}

/// A block packet: 31 records of w0..w7, header word 7 as given.
inline Bytes blockPacket(const int (&w)[8], uint16_t word7, int records = 31)
{
    Bytes b = header(0x800A);
    for (int i = 0; i < 7; ++i)
        putWord(b, 0x1111 * i);
    putWord(b, word7);
    for (int i = 0; i < 31; ++i)
        for (int k = 0; k < 8; ++k)
            putWord(b, i < records ? w[k] : 0);
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes frame6(uint8_t code)
{
    return {0x00, 0x55, 0xAA, code, 0x90, 0x00};
}

inline Bytes frame8(uint8_t code, uint8_t argument)
{
    return {0x00, 0x55, 0xAA, code, 0x90, argument, 0x00, 0x00};
}

} // namespace devicetest
