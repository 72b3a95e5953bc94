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

namespace platform::bytes {

/// A little-endian integer stored as bytes inside a packed record: alignment 1, any offset,
/// the same bytes on every host. Reads and assigns like the integer it holds.
template<typename T>
struct LeInt
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    uint8_t bytes[sizeof(T)];

    T value() const
    {
        if constexpr (sizeof(T) == 2)
            return T(getLe16(bytes));
        else
            return T(getLe32(bytes));
    }
    operator T() const { return value(); }
    LeInt &operator=(T v)
    {
        if constexpr (sizeof(T) == 2)
            putLe16(bytes, uint16_t(v));
        else
            putLe32(bytes, uint32_t(v));
        return *this;
    }
};

using LeInt16 = LeInt<int16_t>;
using LeUInt16 = LeInt<uint16_t>;
using LeInt32 = LeInt<int32_t>;
using LeUInt32 = LeInt<uint32_t>;

static_assert(sizeof(LeInt32) == 4 && alignof(LeInt32) == 1);

} // namespace platform::bytes
