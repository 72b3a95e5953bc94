#pragma once

#include "platform/bytes/cp1252.h"
#include "shell/text_table.h"

#include <QString>

/// Text n of the current table, decoded for Qt.
inline QString uiText(int n)
{
    return platform::bytes::fromCp1252(GetText(n));
}
