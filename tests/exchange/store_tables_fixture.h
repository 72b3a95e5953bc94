#pragma once

#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace exchangetest {

/// Default settings read from root, its data root's folders made, and empty patient, exam and
/// stretch tables created and opened in its "DADOS".
inline ::testing::AssertionResult openEmptyStoreTables(const testsupport::TempRoot &root,
                                                       platform::dbase::Cursor &pacientes,
                                                       platform::dbase::Cursor &exames,
                                                       platform::dbase::Cursor &trechos)
{
    ConfigRecord = {};
    LoadConfigRecord(root.path());
    QString error;
    if (!platform::fs::createDataRootFolders(&error))
        return ::testing::AssertionFailure() << error.toStdString();
    store::setUpPacientes(pacientes);
    store::setUpExames(exames);
    store::setUpTrechos(trechos);
    for (platform::dbase::Cursor *c : {&pacientes, &exames, &trechos}) {
        c->setDatabaseFolder(platform::fs::dataPath(QStringLiteral("DADOS")));
        if (!c->createTable() || !c->open())
            return ::testing::AssertionFailure() << c->lastError().toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace exchangetest
