#pragma once

#include <cstdint>
#include <cstring>

// Little-endian access to record and file bytes, whatever the host order.
namespace platform::bytes {

/// Reads an unsigned 16-bit little-endian value at p.
inline uint16_t getLe16(const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return uint16_t(b[0] | (b[1] << 8));
}

/// Reads an unsigned 32-bit little-endian value at p.
inline uint32_t getLe32(const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

/// Reads a signed 16-bit little-endian value at p.
inline int16_t getLe16s(const void *p)
{
    return int16_t(getLe16(p));
}

/// Reads a signed 32-bit little-endian value at p.
inline int32_t getLe32s(const void *p)
{
    return int32_t(getLe32(p));
}

/// Writes v as 16-bit little-endian at p.
inline void putLe16(void *p, uint16_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

/// Writes v as 32-bit little-endian at p.
inline void putLe32(void *p, uint32_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

} // namespace platform::bytes
