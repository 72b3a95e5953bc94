#include "store/forms/main_tables.h"

#include "store/database_tables.h"

#include <QtGlobal>

TMainTables::TMainTables(QObject *parent)
    : QObject(parent)
{
    store::setUpPacientes(tbPacientes);
    store::setUpExames(tbExames);
    store::setUpTrechos(tbTrechos);
    store::setUpUsers(tbUsers);
    // Links between cursors of known schemas, none open yet: a failure is a fault of the
    // schemas, said on the program's error output.
    if (!tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente")))
        qWarning("Exames master link: %s", qPrintable(tbExames.lastError()));
    if (!tbExames.setFilter(QStringLiteral("ESTADO <> 5555")) || !tbExames.setFiltered(true))
        qWarning("Exames filter: %s", qPrintable(tbExames.lastError()));
    if (!tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame")))
        qWarning("Trechos master link: %s", qPrintable(tbTrechos.lastError()));
}
