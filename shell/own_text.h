#pragma once

#include "shell/config_record.h"
#include "shell/own_texts.h"

#include <QString>

#include <cstdint>

/// An own text (one the text tables do not hold) in the language of a language byte: 1 Spanish,
/// 2 English, any other value Portuguese.
inline QString ownTextIn(OwnTextId id, uint8_t language)
{
    const OwnTextRow &row = ownTextRow(id);
    switch (language) {
    case 1:
        return QString::fromUtf16(row.spanish);
    case 2:
        return QString::fromUtf16(row.english);
    default:
        return QString::fromUtf16(row.portuguese);
    }
}

/// An own text in the language of the settings. Log lines stay Portuguese (ownLine).
inline QString ownText(OwnTextId id)
{
    return ownTextIn(id, ConfigRecord.Language);
}

/// An own message of a failure that is both shown and logged.
struct OwnLine
{
    QString shown; ///< in the language of the settings
    QString logged; ///< in Portuguese, as the log's other lines
};

/// ownText(id) and its Portuguese, each with args put in. The args are data (names, numbers,
/// a failure's detail), never a text already in the user's language: the log stays Portuguese.
template<typename... Args>
OwnLine ownLine(OwnTextId id, const Args &...args)
{
    return {ownText(id).arg(args...), QString::fromUtf16(ownTextRow(id).portuguese).arg(args...)};
}
