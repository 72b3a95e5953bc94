// What the inbox worker programs share: the three tables of the station's database folder
// opened as the program opens them, and a failure told on standard error.
#pragma once

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "shell/config_record.h"
#include "store/database_tables.h"

#include <QString>

#include <cstdio>

namespace inboxworker {

inline int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

struct Tables
{
    platform::dbase::Cursor tbPacientes, tbExames, tbTrechos;
    store::StoreTables tables {tbPacientes, tbExames, tbTrechos};

    bool open(QString *error)
    {
        store::setUpPacientes(tbPacientes);
        store::setUpExames(tbExames);
        store::setUpTrechos(tbTrechos);
        const QString folder = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
        for (platform::dbase::Cursor *c : {&tbPacientes, &tbExames, &tbTrechos}) {
            if (!c->setDatabaseFolder(folder) || !c->open()) {
                *error = c->lastError();
                return false;
            }
        }
        return true;
    }
};

} // namespace inboxworker
