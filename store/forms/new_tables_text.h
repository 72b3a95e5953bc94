#pragma once

#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/table_rebuild.h"

#include <QString>

// The messages of "Reconstruir Listas" and "Converter da V5 para V6" about their new tables, in
// the language of the settings.

/// A stopped conversion found again: it is completed now, from the places it was started with.
inline QString unfinishedConversionText(const QString &stretchDir, const QString &storeDir)
{
    return ownText(OwnTextId::ConversionResumed).arg(stretchDir, storeDir);
}

/// A stopped conversion found beside tables by "Reconstruir Listas": set aside, not completed.
inline QString conversionSetAsideText()
{
    return ownText(OwnTextId::ConversionSetAside);
}

/// begin() refused because another station holds the tables or the folder.
inline QString newTablesRefusal(const store::NewTables &fresh, const QString &folder)
{
    return ownText(OwnTextId::TablesNotRemade)
        + tableMessage(fresh.refusal(), fresh.refusedFile(), folder, QString()) + u' '
        + ownText(OwnTextId::NothingDeleted);
}
