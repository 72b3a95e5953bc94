#pragma once

#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/table_rebuild.h"

#include <QString>

// The messages of "Reconstruir Listas" and "Converter da V5 para V6" about their new tables, in
// the language of the settings.

/// A stopped conversion found again: it is completed now.
inline QString unfinishedConversionText()
{
    return ownText(OwnTextId::ConversionResumed);
}

/// begin() refused because another station holds the tables or the folder.
inline QString newTablesRefusal(const store::NewTables &fresh, const QString &folder)
{
    return ownText(OwnTextId::TablesNotRemade)
        + tableMessage(fresh.refusal(), fresh.refusedFile(), folder, QString()) + u' '
        + ownText(OwnTextId::NothingDeleted);
}
