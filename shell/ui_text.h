#pragma once

#include "platform/bytes/cp1252.h"
#include "shell/text_table.h"

#include <QString>

/// Text n of the current table, decoded for Qt.
inline QString uiText(int n)
{
    return platform::bytes::fromCp1252(GetText(n));
}

/// YesNoTextIndex of a text as a control holds it.
inline int YesNoTextIndex(const QString &text)
{
    const QByteArray bytes = platform::bytes::toCp1252(text);
    return YesNoTextIndex(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}
