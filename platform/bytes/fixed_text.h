#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Fixed-width NUL-terminated text fields of records: a field of N bytes holds at most N-1
// characters; every copy is bounded and always terminates.
namespace platform::bytes {

/// Length of the text in a field of n bytes (never reads past the field).
inline std::size_t fieldLength(const char *field, std::size_t n)
{
    const void *end = std::memchr(field, 0, n);
    return end ? std::size_t(static_cast<const char *>(end) - field) : n;
}

/// The text of a field of n bytes as a view (stops at the first NUL or at the field's end).
inline std::string_view fieldView(const char *field, std::size_t n)
{
    return std::string_view(field, fieldLength(field, n));
}

/// Copies text into a field of n bytes: at most n-1 bytes, then a NUL. The rest of the field
/// keeps its bytes (records carry them through), unless clearRest is set.
inline void setField(char *field, std::size_t n, std::string_view text, bool clearRest = false)
{
    if (n == 0)
        return;
    const std::size_t len = text.size() < n - 1 ? text.size() : n - 1;
    std::memmove(field, text.data(), len);
    field[len] = '\0';
    if (clearRest)
        std::memset(field + len + 1, 0, n - len - 1);
}

/// Forces a NUL into the last byte of a field read from a file.
inline void terminateField(char *field, std::size_t n)
{
    if (n > 0)
        field[n - 1] = '\0';
}

template<std::size_t N>
std::size_t fieldLength(const char (&field)[N])
{
    return fieldLength(field, N);
}

template<std::size_t N>
std::string_view fieldView(const char (&field)[N])
{
    return fieldView(field, N);
}

template<std::size_t N>
void setField(char (&field)[N], std::string_view text, bool clearRest = false)
{
    setField(field, N, text, clearRest);
}

template<std::size_t N>
void terminateField(char (&field)[N])
{
    terminateField(field, N);
}

} // namespace platform::bytes
