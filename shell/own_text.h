#pragma once

#include "shell/config_record.h"

#include <QString>

/// One of this program's own messages (those the text tables do not hold) in the language of
/// the settings: 1 Spanish, 2 English, any other value Portuguese. Log lines stay Portuguese.
inline QString ownText(const char16_t *portuguese, const char16_t *spanish, const char16_t *english)
{
    switch (ConfigRecord.Language) {
    case 1:
        return QString::fromUtf16(spanish);
    case 2:
        return QString::fromUtf16(english);
    default:
        return QString::fromUtf16(portuguese);
    }
}

/// An own message of a failure that is both shown and logged.
struct OwnLine
{
    QString shown; ///< in the language of the settings
    QString logged; ///< in Portuguese, as the log's other lines
};

/// ownText and its Portuguese, each with args (texts) put in.
template<typename... Args>
OwnLine ownLine(const char16_t *portuguese, const char16_t *spanish, const char16_t *english,
                const Args &...args)
{
    return {ownText(portuguese, spanish, english).arg(args...),
            QString::fromUtf16(portuguese).arg(args...)};
}
