#pragma once

#include <QByteArray>

// printf-style formatting into bytes, for the fixed-format texts of records and printed pages
// (Windows-1252 in, Windows-1252 out; the C locale's numbers).
namespace platform::bytes {

/// The text of format and its arguments, at most 1023 bytes.
__attribute__((format(printf, 1, 2))) QByteArray cFormat(const char *format, ...);

} // namespace platform::bytes
