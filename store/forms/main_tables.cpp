#include "store/forms/main_tables.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "shell/config_record.h"
#include "store/database_tables.h"

#include <QCoreApplication>

#include <memory>

namespace {

MainTableSet &installed()
{
    static MainTableSet tables;
    return tables;
}

QString databaseDir()
{
    return platform::bytes::fromCp1252(platform::bytes::fieldView(ConfigRecord.DatabaseDir));
}

MainTableSet ownTables()
{
    static MainTableSet own;
    if (!own.tbPacientes) {
        QObject *owner = QCoreApplication::instance();
        own.tbPacientes = new platform::dbase::Cursor(owner);
        own.tbExames = new platform::dbase::Cursor(owner);
        own.tbTrechos = new platform::dbase::Cursor(owner);
        store::setUpPacientes(*own.tbPacientes);
        store::setUpExames(*own.tbExames);
        store::setUpTrechos(*own.tbTrechos);
        own.tbExames->setFilter(QStringLiteral("ESTADO <> 5555"));
        own.tbExames->setFiltered(true);
        own.tbExames->setIndexFieldNames(QStringLiteral("IdPaciente"));
        own.tbExames->setMaster(own.tbPacientes, QStringLiteral("IdPaciente"));
        own.tbTrechos->setMaster(own.tbExames, QStringLiteral("IdExame"));
    }
    // Closed tables follow the database folder of the settings.
    for (platform::dbase::Cursor *c : {own.tbPacientes, own.tbExames, own.tbTrechos}) {
        if (!c->isOpen())
            c->setDatabaseFolder(databaseDir());
    }
    return own;
}

} // namespace

void setMainTables(const MainTableSet &tables)
{
    installed() = tables;
}

MainTableSet mainTables()
{
    if (installed().tbPacientes && installed().tbExames && installed().tbTrechos)
        return installed();
    return ownTables();
}

bool openMainTables(QString *error)
{
    const MainTableSet t = mainTables();
    if (t.tbPacientes->isOpen())
        return true;
    for (platform::dbase::Cursor *c : {t.tbPacientes, t.tbExames, t.tbTrechos}) {
        if (!c->isOpen() && (!c->setDatabaseFolder(databaseDir()) || !c->open())) {
            if (error)
                *error = c->lastError();
            return false;
        }
    }
    return true;
}
