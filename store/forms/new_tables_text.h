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
    return ownText(u"A conversão anterior não terminou. Ela será completada agora: os trechos que "
                   u"já foram movidos para a pasta de exames também serão registrados.",
                   u"La conversión anterior no terminó. Será completada ahora: los trechos que "
                   u"ya fueron movidos a la carpeta de exámenes también serán registrados.",
                   u"The previous conversion did not finish. It is completed now: the stretches "
                   u"already moved into the exam folder are registered too.");
}

/// begin() refused because another station holds the tables or the folder.
inline QString newTablesRefusal(const store::NewTables &fresh, const QString &folder)
{
    return ownText(u"As tabelas não foram criadas de novo: ",
                   u"Las tablas no fueron creadas de "
                   u"nuevo: ",
                   u"The tables were not made again: ")
        + tableMessage(fresh.refusal(), fresh.refusedFile(), folder, QString()) + u' '
        + ownText(u"Nada foi apagado.", u"Nada fue borrado.", u"Nothing was deleted.");
}
