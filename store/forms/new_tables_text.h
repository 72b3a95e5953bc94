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
    return ownText(u"A conversão anterior não terminou. Ela será completada agora, dos trechos da "
                   u"pasta %1 para a pasta de exames %2: os trechos que já foram movidos para a "
                   u"pasta de exames também serão registrados.",
                   u"La conversión anterior no terminó. Será completada ahora, de los trechos de "
                   u"la carpeta %1 a la carpeta de exámenes %2: los trechos que ya fueron movidos "
                   u"a la carpeta de exámenes también serán registrados.",
                   u"The previous conversion did not finish. It is completed now, from the "
                   u"stretches of the folder %1 into the exam folder %2: the stretches already "
                   u"moved into the exam folder are registered too.")
        .arg(stretchDir, storeDir);
}

/// A stopped conversion found beside tables by "Reconstruir Listas": set aside, not completed.
inline QString conversionSetAsideText()
{
    return ownText(u"Uma conversão da versão 5 que não terminou não pode ser completada ao lado "
                   u"das tabelas que existem: o que ela deixou foi posto de lado (veja "
                   u"FALHABD.LOG). Os trechos que ela já moveu para a pasta de exames serão "
                   u"registrados agora; os trechos da versão 5 que ela não moveu continuam sem "
                   u"conversão.",
                   u"Una conversión de la versión 5 que no terminó no puede ser completada al lado "
                   u"de las tablas que existen: lo que dejó fue puesto de lado (vea "
                   u"FALHABD.LOG). Los trechos que ya movió a la carpeta de exámenes serán "
                   u"registrados ahora; los trechos de la versión 5 que no movió siguen sin "
                   u"conversión.",
                   u"A conversion from version 5 that did not finish cannot be completed beside "
                   u"the tables that exist: what it left was set aside (see FALHABD.LOG). The "
                   u"stretches it already moved into the exam folder are registered now; the "
                   u"version-5 stretches it did not move stay unconverted.");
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
