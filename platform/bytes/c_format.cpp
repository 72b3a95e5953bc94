/*
 * Formats printf-style arguments through a stack buffer into a QByteArray.
 */
#include "platform/bytes/c_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace platform::bytes {

QByteArray cFormat(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return {};
    // vsnprintf returns the length before truncation, so 2000 must be cut to 1023.
    return QByteArray(text, std::min<int>(n, int(sizeof text) - 1));
}

} // namespace platform::bytes
