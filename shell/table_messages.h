#pragma once

#include "platform/dbase/cursor.h"
#include "platform/dbase/dbf_format.h"
#include "shell/own_text.h"

#include <QString>

/// The table engine's errors that a user meets in daily use, in the language of the settings,
/// naming the file (folder: the database folder, for a table not found). Any other error keeps
/// the engine's own text.
inline QString tableMessage(platform::dbase::DbaseErrorKind kind, const QString &file,
                            const QString &folder, const QString &engineText)
{
    using platform::dbase::DbaseErrorKind;
    switch (kind) {
    case DbaseErrorKind::NotFound:
        return ownText(u"A tabela %1 não foi encontrada na pasta do banco de dados %2.",
                       u"La tabla %1 no fue encontrada en la carpeta de la base de datos %2.",
                       u"The table %1 was not found in the database folder %2.")
            .arg(file, folder);
    case DbaseErrorKind::OpenElsewhere:
        return ownText(u"A tabela %1 está aberta em outra estação ou janela.",
                       u"La tabla %1 está abierta en otra estación o ventana.",
                       u"The table %1 is open at another station or window.")
            .arg(file);
    case DbaseErrorKind::BeingRemade:
        return ownText(u"As tabelas estão sendo criadas de novo em outra estação (%1). Tente de "
                       u"novo quando ela terminar.",
                       u"Las tablas están siendo creadas de nuevo en otra estación (%1). Intente "
                       u"de nuevo cuando termine.",
                       u"The tables are being made again at another station (%1). Try again "
                       u"when it has finished.")
            .arg(file);
    case DbaseErrorKind::NoRoom:
        return ownText(u"Não há espaço livre no disco para gravar a tabela %1.",
                       u"No hay espacio libre en el disco para grabar la tabla %1.",
                       u"There is no free space on the disk to write the table %1.")
            .arg(file);
    case DbaseErrorKind::ReadOnly:
        return ownText(u"A tabela %1 é somente leitura: não pode ser alterada.",
                       u"La tabla %1 es de solo lectura: no puede ser modificada.",
                       u"The table %1 is read-only: it cannot be changed.")
            .arg(file);
    case DbaseErrorKind::WriteFailed:
        return ownText(u"Falha ao gravar a tabela %1 (erro de disco): %2",
                       u"Falla al grabar la tabla %1 (error de disco): %2",
                       u"The table %1 could not be written (a disk error): %2")
            .arg(file, engineText);
    case DbaseErrorKind::Other:
        break;
    }
    return engineText;
}

/// The last error of cursor as tableMessage tells it.
inline QString tableMessage(const platform::dbase::Cursor &cursor)
{
    return tableMessage(cursor.lastErrorKind(), cursor.lastErrorFile(), cursor.databaseFolder(),
                        cursor.lastError());
}
