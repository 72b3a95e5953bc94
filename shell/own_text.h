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
    if constexpr (sizeof...(Args) == 0)
        return {ownText(id), QString::fromUtf16(ownTextRow(id).portuguese)};
    else
        return {ownText(id).arg(args...),
                QString::fromUtf16(ownTextRow(id).portuguese).arg(args...)};
}

/// Notes line as the last own reason given on this thread (see ownReason).
void noteOwnReason(const OwnLine &line);

/// The last own reason given on this thread: its shown text and its Portuguese.
const OwnLine &lastOwnReason();

/// ownText(id) with args, as the reason a step gives up to its caller: its Portuguese is noted,
/// so that a log taking the reason keeps Portuguese (reasonForLog in shell/table_messages.h).
template<typename... Args>
QString ownReason(OwnTextId id, const Args &...args)
{
    OwnLine line = ownLine(id, args...);
    noteOwnReason(line);
    return line.shown;
}
