// Cursors over shared tables: order, locate and lookup, master-detail, after-scroll, filter
// errors, the grid model, and rows added by another process.
#include "platform/dbase/cursor.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/dbase/table.h"
#include "platform/dbase/table_model.h"
#include "platform/fs/failure.h"
#include "store/database_tables.h"
#include "store/list_filters.h"
#include "tests/support/test_support.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::dbase::Cursor;
using platform::dbase::TableModel;

namespace {

struct Db
{
    QTemporaryDir dir;
    Cursor pac, exa, tre;
    Db()
    {
        store::setUpPacientes(pac);
        store::setUpExames(exa);
        store::setUpTrechos(tre);
        for (Cursor *c : {&pac, &exa, &tre}) {
            c->setDatabaseFolder(dir.path());
            EXPECT_TRUE(c->createTable());
            EXPECT_TRUE(c->open());
        }
        // Patients 1..4; "MARIA" twice (ties), birth dates for the two-column locate.
        EXPECT_TRUE(pac.appendRecord({1,
                                      QStringLiteral("MARIA"),
                                      QStringLiteral("B"),
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      QStringLiteral("05/03/1950")}));
        EXPECT_TRUE(pac.appendRecord({2, QStringLiteral("JOAO"), QStringLiteral("A")}));
        EXPECT_TRUE(pac.appendRecord({3,
                                      QStringLiteral("maria"),
                                      QStringLiteral("C"),
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      QStringLiteral("06/03/1950")}));
        EXPECT_TRUE(pac.appendRecord({4, QStringLiteral("ANA"), QStringLiteral("D")}));
        // Exams: E1, E2 of patient 1; E3 of patient 3; E4 of patient 1 again.
        const char *ids[] = {"E1", "E2", "E3", "E4"};
        const int owners[] = {1, 1, 3, 1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(exa.append());
            exa.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(ids[i]));
            exa.setFieldText(QStringLiteral("EXAME_N"), QString::number(i + 1));
            exa.setFieldInt(QStringLiteral("IdPaciente"), owners[i]);
            EXPECT_TRUE(exa.post());
        }
        // Stretches: two of E1, one of E3.
        for (const auto &[title, exam] :
             {std::pair {"T1", "E1"}, std::pair {"T2", "E1"}, std::pair {"T3", "E3"}}) {
            QVariantList v {QString::fromLatin1(title)};
            for (int k = 0; k < 10; ++k)
                v << QString();
            v << QStringLiteral("dir\\f.TEP") << QString::fromLatin1(exam);
            EXPECT_TRUE(tre.appendRecord(v));
        }
    }
};

QStringList column(Cursor &c, const char *field)
{
    QStringList out;
    for (c.first(); !c.eof(); c.next())
        out << c.fieldText(QString::fromLatin1(field));
    return out;
}

// Renames patient id through a cursor of its own on the patients table of folder.
void renameThroughAnotherCursor(const QString &folder, int id, const QString &name)
{
    Cursor other;
    store::setUpPacientes(other);
    other.setDatabaseFolder(folder);
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.locate(QStringLiteral("IdPaciente"), id, false));
    ASSERT_TRUE(other.edit());
    ASSERT_TRUE(other.setFieldText(QStringLiteral("Nome"), name));
    ASSERT_TRUE(other.post());
}

} // namespace

TEST(DbaseCursor, OrderByFieldsOrTagWithTiesByRecordNumber)
{
    Db db;
    EXPECT_EQ(column(db.pac, "IdPaciente"), (QStringList {"1", "2", "3", "4"}));
    ASSERT_TRUE(db.pac.setIndexFieldNames(QStringLiteral("Nome")));
    EXPECT_EQ(column(db.pac, "IdPaciente"), (QStringList {"4", "2", "1", "3"}))
        << "MARIA and maria tie: record order";
    ASSERT_TRUE(db.pac.setIndexName(QStringLiteral("TBPACIENTESINDEXSOBRE")));
    EXPECT_EQ(column(db.pac, "IdPaciente"), (QStringList {"2", "1", "3", "4"}));
    EXPECT_FALSE(db.pac.setIndexName(QStringLiteral("NOSUCHTAG")));
    EXPECT_FALSE(db.pac.setIndexFieldNames(QStringLiteral("NoSuchColumn")));
    EXPECT_EQ(db.pac.indexName(), QStringLiteral("TBPACIENTESINDEXSOBRE"))
        << "a refused order changes nothing";

    // The order stays current on append, edit and delete.
    ASSERT_TRUE(db.pac.setIndexFieldNames(QStringLiteral("Nome")));
    ASSERT_TRUE(db.pac.appendRecord({5, QStringLiteral("BETO")}));
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 5) << "the posted row is current";
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 4, false));
    ASSERT_TRUE(db.pac.edit());
    ASSERT_TRUE(db.pac.setFieldText(QStringLiteral("Nome"), QStringLiteral("ZECA")));
    ASSERT_TRUE(db.pac.post());
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 2, false));
    ASSERT_TRUE(db.pac.remove());
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 1) << "the next row in order";
    EXPECT_EQ(column(db.pac, "IdPaciente"), (QStringList {"5", "1", "3", "4"}));

    // Another cursor on the same file sees the same rows.
    Cursor other;
    store::setUpPacientes(other);
    other.setDatabaseFolder(db.dir.path());
    ASSERT_TRUE(other.open());
    EXPECT_EQ(column(other, "Nome"), (QStringList {"MARIA", "maria", "ZECA", "BETO"}));
    QSignalSpy changed(&other, &Cursor::rowsChanged);
    ASSERT_TRUE(db.pac.appendRecord({6, QStringLiteral("NOVO")}));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(other.rowCount(), 5);
}

// An edit that changes only the second column of a compound order moves the row in it, for the
// cursor that wrote and for another one over the same table.
TEST(DbaseCursor, ACompoundOrderFollowsAnEditOfItsSecondColumn)
{
    Db db;
    Cursor other;
    store::setUpPacientes(other);
    other.setDatabaseFolder(db.dir.path());
    ASSERT_TRUE(other.open());
    for (Cursor *c : {&db.pac, &other})
        ASSERT_TRUE(c->setIndexFieldNames(QStringLiteral("Nome;DataNascimento")));
    EXPECT_EQ(column(db.pac, "IdPaciente"), (QStringList {"4", "2", "1", "3"}));
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 1, false));
    ASSERT_TRUE(db.pac.edit());
    ASSERT_TRUE(db.pac.setFieldDate(QStringLiteral("DataNascimento"), QDate(1950, 3, 7)));
    ASSERT_TRUE(db.pac.post());
    for (Cursor *c : {&db.pac, &other})
        EXPECT_EQ(column(*c, "IdPaciente"), (QStringList {"4", "2", "3", "1"}));
    // Back before its namesake.
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 1, false));
    ASSERT_TRUE(db.pac.edit());
    ASSERT_TRUE(db.pac.setFieldDate(QStringLiteral("DataNascimento"), QDate(1950, 3, 1)));
    ASSERT_TRUE(db.pac.post());
    for (Cursor *c : {&db.pac, &other})
        EXPECT_EQ(column(*c, "IdPaciente"), (QStringList {"4", "2", "1", "3"}));
}

TEST(DbaseCursor, LocateAndLookup)
{
    Db db;
    ASSERT_TRUE(db.pac.setIndexFieldNames(QStringLiteral("Sobrenome")));
    ASSERT_TRUE(db.pac.last());
    // Case ignored: the first match in current order.
    EXPECT_TRUE(db.pac.locate(QStringLiteral("NOME"), QStringLiteral("Maria"), true));
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 1);
    // Exact case.
    EXPECT_TRUE(db.pac.locate(QStringLiteral("Nome"), QStringLiteral("maria"), false));
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 3);
    // Not found: the cursor stays.
    EXPECT_FALSE(db.pac.locate(QStringLiteral("Nome"), QStringLiteral("Maria"), false));
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 3);
    EXPECT_FALSE(db.pac.locate(QStringLiteral("Nome"), QStringLiteral("MARI"), true))
        << "no partial key";
    // Two columns, the second a date given as text.
    EXPECT_TRUE(db.pac.locate(QStringLiteral("NOME;DataNascimento"),
                              {QStringLiteral("MARIA"), QStringLiteral("06/03/1950")}, true));
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 3);
    EXPECT_FALSE(db.pac.locate(QStringLiteral("NOME;DataNascimento"),
                               {QStringLiteral("MARIA"), QStringLiteral("07/03/1950")}, true));
    EXPECT_TRUE(db.pac.locate(QStringLiteral("NOME;DataNascimento"),
                              {QStringLiteral("JOAO"), QString()}, true))
        << "an empty date matches a null one";
    EXPECT_FALSE(db.pac.locate(QStringLiteral("NOME;DataNascimento"),
                               {QStringLiteral("JOAO"), QStringLiteral("31/02/1950")}, true));
    EXPECT_TRUE(db.pac.lastError().contains(QLatin1String("not a date")));
    // A value longer than the column is cut as a set value would be.
    EXPECT_TRUE(db.pac.locate(QStringLiteral("Sobrenome"),
                              QStringLiteral("A") + QString(40, QLatin1Char(' ')), true));

    // Lookup does not move.
    ASSERT_TRUE(db.pac.first());
    const int row = db.pac.rowIndex();
    EXPECT_EQ(db.pac.lookup(QStringLiteral("IdPaciente"), 4, QStringLiteral("Nome")),
              QStringLiteral("ANA"));
    EXPECT_EQ(db.pac.lookup(QStringLiteral("IdPaciente"), 2, QStringLiteral("DataNascimento")),
              QString());
    EXPECT_EQ(db.pac.lookup(QStringLiteral("IdPaciente"), 99, QStringLiteral("Nome")),
              std::nullopt);
    EXPECT_EQ(db.pac.rowIndex(), row);
}

TEST(DbaseCursor, MasterDetailAcrossCursors)
{
    Db db;
    ASSERT_TRUE(db.exa.setMaster(&db.pac, QStringLiteral("IdPaciente")));
    ASSERT_TRUE(db.tre.setMaster(&db.exa, QStringLiteral("IdExame")));
    ASSERT_TRUE(db.pac.first()); // patient 1
    EXPECT_EQ(column(db.exa, "IdExame"), (QStringList {"E1", "E2", "E4"}));
    ASSERT_TRUE(db.exa.first());
    EXPECT_EQ(column(db.tre, "TITULO"), (QStringList {"T1", "T2"}));

    // Locate and lookup on a detail see only the detail rows.
    EXPECT_FALSE(db.exa.locate(QStringLiteral("IdExame"), QStringLiteral("E3"), true));
    EXPECT_EQ(db.exa.lookup(QStringLiteral("IdExame"), QStringLiteral("E3"),
                            QStringLiteral("IdPaciente")),
              std::nullopt);
    EXPECT_TRUE(db.exa.locate(QStringLiteral("IdExame"), QStringLiteral("e2"), true));
    EXPECT_EQ(column(db.tre, "TITULO"), QStringList()) << "E2 has no stretch";
    EXPECT_FALSE(db.tre.locate(QStringLiteral("TITULO"), QStringLiteral("T3"), false));

    // The master moves: the details re-range, down the chain.
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 3, false));
    EXPECT_EQ(db.exa.fieldText(QStringLiteral("IdExame")), QStringLiteral("E3"));
    EXPECT_EQ(db.tre.fieldText(QStringLiteral("TITULO")), QStringLiteral("T3"));
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 2, false));
    EXPECT_TRUE(db.exa.isEmpty());
    EXPECT_TRUE(db.tre.isEmpty());
    EXPECT_TRUE(db.tre.isNull(QStringLiteral("Arquivo")));

    // A new detail row takes its master's key.
    ASSERT_TRUE(db.exa.append());
    EXPECT_EQ(db.exa.fieldInt(QStringLiteral("IdPaciente")), 2);
    ASSERT_TRUE(db.exa.setFieldText(QStringLiteral("IdExame"), QStringLiteral("E5")));
    ASSERT_TRUE(db.exa.post());
    EXPECT_EQ(column(db.exa, "IdExame"), QStringList {"E5"});

    // A second cursor (another window's) linked to the same master.
    Cursor own;
    store::setUpExames(own);
    own.setDatabaseFolder(db.dir.path());
    ASSERT_TRUE(own.open());
    ASSERT_TRUE(own.setMaster(&db.pac, QStringLiteral("IdPaciente")));
    EXPECT_EQ(column(own, "IdExame"), QStringList {"E5"});
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 1, false));
    EXPECT_EQ(column(own, "IdExame"), (QStringList {"E1", "E2", "E4"}));

    // The link lifted, then set again.
    ASSERT_TRUE(db.exa.setMaster(nullptr, QString()));
    ASSERT_TRUE(db.exa.setIndexFieldNames(QStringLiteral("IdExame")));
    EXPECT_EQ(db.exa.rowCount(), 5);
    ASSERT_TRUE(db.exa.setMaster(&db.pac, QStringLiteral("IdPaciente")));
    EXPECT_EQ(column(db.exa, "IdExame"), (QStringList {"E1", "E2", "E4"}))
        << "in IdExame order within the range";
    EXPECT_FALSE(db.pac.setMaster(&db.tre, QStringLiteral("IdExame"))) << "no cycles";

    // Closing the master empties its details.
    db.pac.close();
    EXPECT_TRUE(db.exa.isEmpty());
}

TEST(DbaseCursor, AfterScrollOnEveryMove)
{
    Db db;
    ASSERT_TRUE(db.exa.setMaster(&db.pac, QStringLiteral("IdPaciente")));
    QSignalSpy pac(&db.pac, &Cursor::afterScroll);
    QSignalSpy exa(&db.exa, &Cursor::afterScroll);
    struct Step
    {
        const char *what;
        std::function<bool()> op;
        int pacMoves;
    };
    const Step steps[] = {
        {"first", [&] { return db.pac.first(); }, 1},
        {"next", [&] { return db.pac.next(); }, 1},
        {"last", [&] { return db.pac.last(); }, 1},
        {"next at the end", [&] { return db.pac.next(); }, 0},
        {"locate found",
         [&] { return db.pac.locate(QStringLiteral("Nome"), QStringLiteral("JOAO"), true); }, 1},
        {"locate not found",
         [&] { return !db.pac.locate(QStringLiteral("Nome"), QStringLiteral("X"), true); }, 0},
        {"lookup",
         [&] {
             return db.pac.lookup(QStringLiteral("IdPaciente"), 1, QStringLiteral("Nome"))
                 .has_value();
         },
         0},
        {"append posted",
         [&] {
             return db.pac.appendRecord({9, QStringLiteral("Z")});
         },
         1},
        {"delete", [&] { return db.pac.remove(); }, 1},
        {"filter on",
         [&] {
             return db.pac.setFilter(QStringLiteral("Nome = 'M*'")) && db.pac.setFiltered(true);
         },
         1},
        {"order", [&] { return db.pac.setIndexFieldNames(QStringLiteral("Nome")); }, 1},
        {"row chosen", [&] { return db.pac.moveToRow(1); }, 1},
    };
    for (const Step &s : steps) {
        pac.clear();
        exa.clear();
        ASSERT_TRUE(s.op()) << s.what;
        EXPECT_EQ(pac.count(), s.pacMoves) << s.what;
        EXPECT_EQ(exa.count(), s.pacMoves) << s.what << ": the detail moves with its master";
    }
}

TEST(DbaseCursor, MalformedFiltersAreClearErrors)
{
    Db db;
    ASSERT_TRUE(db.exa.setFilter(QStringLiteral("ESTADO <> 5555")));
    const char *bad[] = {
        "ESTADO <>",         "(ESTADO = 1",          "ESTADO = 1)",  "ESTADO = 'abc'",
        "NoSuch = 1",        "EXAME_N = 'abc",       "ESTADO ! 1",   "ESTADO = 1 AND",
        "AND ESTADO = 1",    "Data >= '32/01/2024'", "Data = 5",     "EXAME_N > 'a'",
        "EXAME_N >= 'a*'",   "CONCLUSOES = 'x'",     "ESTADO = - 1", "ESTADO = 1 OR OR",
        "EXAME_N = 'a' 'b'", "ESTADO == 1",
    };
    for (const char *text : bad) {
        EXPECT_FALSE(db.exa.setFilter(QString::fromLatin1(text))) << text;
        EXPECT_TRUE(db.exa.lastError().startsWith(QLatin1String("Filter error")))
            << db.exa.lastError().toStdString();
        EXPECT_EQ(db.exa.filter(), QStringLiteral("ESTADO <> 5555")) << text;
    }
    EXPECT_FALSE(db.exa.setFilter(QString(200, QLatin1Char('(')) + QStringLiteral("ESTADO = 1")
                                  + QString(200, QLatin1Char(')'))));
    // Field names and keywords ignore case; the text stays while the filter goes off and on.
    ASSERT_TRUE(
        db.exa.setFilter(QStringLiteral("estado = null and (idexame = 'E1' or IDEXAME = 'e2')")));
    db.exa.setFilterCaseInsensitive(true);
    ASSERT_TRUE(db.exa.setFiltered(true));
    EXPECT_EQ(column(db.exa, "IdExame"), (QStringList {"E1", "E2"}));
    ASSERT_TRUE(db.exa.setFiltered(false));
    EXPECT_EQ(db.exa.rowCount(), 4);
    ASSERT_TRUE(db.exa.setFiltered(true));
    EXPECT_EQ(db.exa.rowCount(), 2);
    db.exa.setFilterCaseInsensitive(false);
    EXPECT_EQ(column(db.exa, "IdExame"), QStringList {"E1"});
}

TEST(DbaseCursor, GridModelFollowsTheCursorBothWays)
{
    Db db;
    TableModel model(&db.pac);
    model.setColumns({{QStringLiteral("Nome"), QStringLiteral("Nome do Paciente   ")},
                      {QStringLiteral("Sobrenome"), QStringLiteral("Sobrenome")},
                      {QStringLiteral("Ident1"), QStringLiteral("Ident1")},
                      {QStringLiteral("NotAColumn"), QStringLiteral("Paciente")}});
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("maria"));
    EXPECT_EQ(model.data(model.index(2, 3)).toString(), QString());
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    model.setColumnField(2, QStringLiteral("RG"));
    model.setColumnTitle(2, QStringLiteral("RG"));
    EXPECT_EQ(header.count(), 1);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("RG"));
    EXPECT_EQ(model.columnField(2), QStringLiteral("RG"));

    QItemSelectionModel selection(&model);
    model.bindSelectionModel(&selection);
    EXPECT_EQ(selection.currentIndex().row(), 3) << "the row last appended is current";
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 3, false));
    EXPECT_EQ(selection.currentIndex().row(), 2) << "selection follows the cursor";
    EXPECT_TRUE(selection.isRowSelected(2, QModelIndex()));
    selection.setCurrentIndex(model.index(1, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 2)
        << "the cursor follows the selection";

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome = 'mar*'")));
    db.pac.setFilterCaseInsensitive(true);
    ASSERT_TRUE(db.pac.setFiltered(true));
    EXPECT_GE(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(selection.currentIndex().row(), 0);
}

TEST(DbaseCursor, RowsAddedByAnotherProcessAreNoticed)
{
    Db db;
    TableModel model(&db.pac);
    model.setColumns({{QStringLiteral("Nome"), QStringLiteral("Nome")}});
    QProcess worker;
    worker.start(
        QStringLiteral(DBASE_WORKER),
        {QStringLiteral("append"), db.dir.path(), QStringLiteral("3"), QStringLiteral("W")});
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    EXPECT_EQ(db.pac.rowCount(), 4) << "nothing read before the next positioning operation";
    ASSERT_TRUE(db.pac.first());
    EXPECT_EQ(db.pac.rowCount(), 7);
    EXPECT_EQ(model.rowCount(), 7);
    ASSERT_TRUE(db.pac.last());
    EXPECT_EQ(db.pac.fieldInt(QStringLiteral("IdPaciente")), 7);
    EXPECT_EQ(db.pac.fieldText(QStringLiteral("Nome")), QStringLiteral("W-2"));
    // An edit here after theirs: the key rule goes on from their last key.
    qint32 key = 0;
    ASSERT_TRUE(store::appendPatientRow(db.pac, &key));
    EXPECT_EQ(key, 8);
    ASSERT_TRUE(db.pac.post());
}

// An edit of a row another cursor deleted meanwhile is refused, with a kind of its own, so that
// the message tells what happened; the row stays deleted.
TEST(DbaseCursor, AnEditOfARowDeletedMeanwhileFailsAsSuch)
{
    Db db;
    Cursor other;
    store::setUpPacientes(other);
    other.setDatabaseFolder(db.dir.path());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(db.pac.locate(QStringLiteral("IdPaciente"), 2, false));
    ASSERT_TRUE(db.pac.edit());
    ASSERT_TRUE(other.locate(QStringLiteral("IdPaciente"), 2, false));
    ASSERT_TRUE(other.remove());
    ASSERT_TRUE(db.pac.setFieldText(QStringLiteral("Nome"), QStringLiteral("JOAO PAULO")));
    EXPECT_FALSE(db.pac.post());
    EXPECT_EQ(db.pac.lastErrorKind(), platform::FailureKind::RemovedMeanwhile)
        << db.pac.lastError().toStdString();
    db.pac.cancel();
    EXPECT_FALSE(db.pac.locate(QStringLiteral("IdPaciente"), 2, false));
    EXPECT_EQ(db.pac.rowCount(), 3);
}

// Several writes of another station between two looks: the indexes built before take the
// changed rows (renamed, deleted, appended) in their places, as a new sort would give them.
TEST(DbaseCursor, IndexesFollowSeveralWritesOfAnotherProcess)
{
    const struct
    {
        const char *what;
        QStringList args; // the worker's, after the folder
        QStringList byName; // Nome;IdPaciente order afterwards
        QStringList byKey; // IdPaciente order afterwards
    } cases[] = {
        {"two appended",
         {QStringLiteral("append"), QStringLiteral("2"), QStringLiteral("B")},
         {"ANA", "B-0", "B-1", "JOAO", "MARIA", "maria"},
         {"MARIA", "JOAO", "maria", "ANA", "B-0", "B-1"}},
        {"one renamed, two appended",
         {QStringLiteral("rename"), QStringLiteral("2"), QStringLiteral("ZECA"),
          QStringLiteral("2"), QStringLiteral("B")},
         {"ANA", "B-0", "B-1", "MARIA", "maria", "ZECA"},
         {"MARIA", "ZECA", "maria", "ANA", "B-0", "B-1"}},
        {"one deleted, one appended",
         {QStringLiteral("rename"), QStringLiteral("-4"), QString(), QStringLiteral("1"),
          QStringLiteral("AAA")},
         {"AAA-0", "JOAO", "MARIA", "maria"},
         {"MARIA", "JOAO", "maria", "AAA-0"}},
        {"one renamed only",
         {QStringLiteral("rename"), QStringLiteral("1"), QStringLiteral("BIA"), QStringLiteral("0"),
          QStringLiteral("X")},
         {"ANA", "BIA", "JOAO", "maria"},
         {"BIA", "JOAO", "maria", "ANA"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Db db;
        Cursor byName;
        store::setUpPacientes(byName);
        byName.setDatabaseFolder(db.dir.path());
        ASSERT_TRUE(byName.open());
        ASSERT_TRUE(byName.setIndexFieldNames(QStringLiteral("Nome;IdPaciente")));
        // A filtered view over the same table follows too.
        ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome <> 'JOAO'")));
        ASSERT_TRUE(db.pac.setFiltered(true));
        QProcess worker;
        QStringList args = c.args;
        args.insert(1, db.dir.path());
        worker.start(QStringLiteral(DBASE_WORKER), args);
        ASSERT_TRUE(worker.waitForFinished(60000));
        ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
        const auto names = [](Cursor &cursor) {
            QStringList out;
            EXPECT_TRUE(cursor.first());
            for (int i = 0; i < cursor.rowCount(); ++i) {
                EXPECT_TRUE(cursor.moveToRow(i));
                out << cursor.fieldText(QStringLiteral("Nome"));
            }
            return out;
        };
        EXPECT_EQ(names(byName), c.byName);
        QStringList filtered = c.byKey;
        filtered.removeAll(QStringLiteral("JOAO"));
        EXPECT_EQ(names(db.pac), filtered);
        ASSERT_TRUE(db.pac.setFiltered(false));
        EXPECT_EQ(names(db.pac), c.byKey);
        // Searches find the rows through the index they were put in.
        for (const QString &name : c.byName)
            EXPECT_TRUE(byName.locate(QStringLiteral("Nome"), name, false)) << name.toStdString();
    }
}

// A filtered cursor closed and opened again presents the rows the table holds then, whoever
// changed them meanwhile (the lists' refresh closes and reopens its tables every minute).
TEST(DbaseCursor, AReopenedFilteredCursorShowsTheRowsOfNow)
{
    Db db;
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < db.pac.rowCount(); ++i) {
            EXPECT_TRUE(db.pac.moveToRow(i));
            out << db.pac.fieldText(QStringLiteral("Nome"));
        }
        return out;
    };
    const auto reopen = [&] {
        db.pac.close();
        EXPECT_TRUE(db.pac.open()) << db.pac.lastError().toStdString();
    };
    db.pac.setFilterCaseInsensitive(false);
    ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome <> 'joao'")));
    ASSERT_TRUE(db.pac.setFiltered(true));
    EXPECT_EQ(names(), (QStringList {"MARIA", "JOAO", "maria", "ANA"})) << "case kept";
    reopen();
    EXPECT_EQ(names(), (QStringList {"MARIA", "JOAO", "maria", "ANA"}));
    db.pac.close();
    db.pac.setFilterCaseInsensitive(true);
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(names(), (QStringList {"MARIA", "maria", "ANA"})) << "the case option changed";
    // Another process appends while it is closed.
    db.pac.close();
    QProcess worker;
    worker.start(
        QStringLiteral(DBASE_WORKER),
        {QStringLiteral("append"), db.dir.path(), QStringLiteral("1"), QStringLiteral("W")});
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(names(), (QStringList {"MARIA", "maria", "ANA", "W-0"}));
    // A cursor of this process renames a patient while it is closed.
    db.pac.close();
    ASSERT_NO_FATAL_FAILURE(renameThroughAnotherCursor(db.dir.path(), 4, QStringLiteral("JOAO")));
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(names(), (QStringList {"MARIA", "maria", "W-0"}));
    db.pac.close();
    ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome = 'maria'")));
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(names(), (QStringList {"MARIA", "maria"})) << "the filter changed";
    reopen();
    EXPECT_EQ(names(), (QStringList {"MARIA", "maria"}));
}

// A filtered view set aside while the cursor showed another filter (a list's status buttons)
// comes back with the rows changed meanwhile, by another process or by this one, in their
// places: as a cursor opened afresh with that filter presents them.
TEST(DbaseCursor, AViewSetAsideComesBackWithTheRowsChangedMeanwhile)
{
    const struct
    {
        const char *what;
        QStringList worker; // the worker's arguments after the folder; empty: none
        bool renameHere; // a cursor of this process renames patient 3 to "ZECA"
    } cases[] = {
        {"nothing changed", {}, false},
        {"one renamed by another process",
         {QStringLiteral("rename"), QStringLiteral("1"), QStringLiteral("JOAO"),
          QStringLiteral("0"), QStringLiteral("X")},
         false},
        {"one deleted and two appended by another process",
         {QStringLiteral("rename"), QStringLiteral("-4"), QString(), QStringLiteral("2"),
          QStringLiteral("AAA")},
         false},
        {"many appended by another process (read again whole)",
         {QStringLiteral("append"), QStringLiteral("300"), QStringLiteral("B")},
         false},
        {"one renamed here", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Db db;
        const auto rows = [](Cursor &cursor) {
            std::vector<int> out;
            for (int i = 0; i < cursor.rowCount(); ++i) {
                EXPECT_TRUE(cursor.moveToRow(i));
                out.push_back(int(cursor.fieldInt(QStringLiteral("IdPaciente")).value_or(-1)));
            }
            return out;
        };
        ASSERT_TRUE(db.pac.setIndexFieldNames(QStringLiteral("Nome")));
        ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome <> 'JOAO'")));
        ASSERT_TRUE(db.pac.setFiltered(true));
        ASSERT_EQ(db.pac.rowCount(), 3);
        ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome = 'JOAO'")));
        ASSERT_EQ(db.pac.rowCount(), 1);
        if (!c.worker.isEmpty()) {
            QProcess worker;
            QStringList args = c.worker;
            args.insert(1, db.dir.path());
            worker.start(QStringLiteral(DBASE_WORKER), args);
            ASSERT_TRUE(worker.waitForFinished(60000));
            ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
            ASSERT_TRUE(db.pac.refresh());
        }
        if (c.renameHere) {
            ASSERT_NO_FATAL_FAILURE(
                renameThroughAnotherCursor(db.dir.path(), 3, QStringLiteral("ZECA")));
        }
        // Back to the first filter, then closed and opened again after another change.
        ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome <> 'JOAO'")));
        Cursor fresh;
        store::setUpPacientes(fresh);
        fresh.setDatabaseFolder(db.dir.path());
        ASSERT_TRUE(fresh.setIndexFieldNames(QStringLiteral("Nome")));
        ASSERT_TRUE(fresh.setFilter(QStringLiteral("Nome <> 'JOAO'")));
        ASSERT_TRUE(fresh.setFiltered(true));
        ASSERT_TRUE(fresh.open());
        EXPECT_EQ(rows(db.pac), rows(fresh));
        db.pac.close();
        QProcess worker;
        worker.start(QStringLiteral(DBASE_WORKER),
                     {QStringLiteral("rename"), db.dir.path(), QStringLiteral("2"),
                      QStringLiteral("BIA"), QStringLiteral("0"), QStringLiteral("X")});
        ASSERT_TRUE(worker.waitForFinished(60000));
        ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
        ASSERT_TRUE(db.pac.open());
        ASSERT_TRUE(fresh.refresh());
        ASSERT_TRUE(fresh.first());
        EXPECT_EQ(rows(db.pac), rows(fresh)) << "after a reopening";
    }
}

// After writes of another station of every kind, each view of the tables (index orders, filtered
// views shown, filtered views made ready beforehand and set aside, the state buttons' views of
// the exams) presents the rows a table opened afresh presents.
TEST(DbaseCursor, ViewsAfterWritesOfAnotherProcessAreThoseOfAFreshOpen)
{
    struct View
    {
        bool exams;
        QString order;
        QString filter;
    };
    const std::vector<View> views = {
        {false, QStringLiteral("Nome;IdPaciente"), {}},
        {false, QStringLiteral("IdPaciente"), {}},
        {false, QStringLiteral("Nome"), QStringLiteral("Nome <> 'JOAO'")}, // renames move rows
        {false, QStringLiteral("IdPaciente"), QStringLiteral("Nome <> 'JOAO'")}, // rows stay
        {true, QStringLiteral("IdExame"), StatusButtonFilter(ExamStatusButton::SemLaudo)},
        {true, QStringLiteral("IdExame"), StatusButtonFilter(ExamStatusButton::ComLaudo)},
        {true, QStringLiteral("RESPONSAV"), StatusButtonFilter(ExamStatusButton::ComLaudo)},
        {true, QStringLiteral("IdPaciente"), StatusButtonFilter(ExamStatusButton::Todos)},
    };
    const struct
    {
        const char *what;
        QStringList steps; // the worker's writes (dbase_worker writes)
        int morePatients = 0; // appended here before the views are made
    } cases[] = {
        {"one row rewritten, no order column", {"set:1:DataNascimento:01/01/1960"}},
        {"two rows rewritten, no order column",
         {"set:1:DataNascimento:01/01/1960", "set:4:DataNascimento:02/02/1960"}},
        {"a row the view holds and one it does not renamed",
         {"set:1:Nome:ZECA", "set:2:Nome:BETO"}},
        {"a row renamed out of the filtered view", {"set:3:Nome:JOAO", "set:4:Sobrenome:X"}},
        {"rows appended", {"add:BIA", "add:AAA"}},
        {"a row rewritten and one appended", {"set:4:Nome:ZZZ", "add:BIA"}},
        {"rows deleted", {"del:1", "del:3"}},
        {"a row renamed, one deleted, the table packed to fewer rows",
         {"set:4:Nome:BIA", "del:2", "pack:Pacientes.dbf"}},
        {"every row rewritten", {"setall:DataNascimento:03/03/1970"}, 300},
        {"exams moved out of the awaiting view and into it",
         {"exam:E1:RESPONSAV:DR X", "exam:E3:RESPONSAV:DR Y", "exam:E3:RESPONSAV:"}},
        {"an exam with a physician renamed in the order of physicians",
         {"exam:E2:RESPONSAV:DR B", "exam:E4:RESPONSAV:DR A", "exam:E2:RESPONSAV:DR C"}},
        {"an exam deleted and the exams packed",
         {"exam:E4:RESPONSAV:DR A", "examdel:E2", "pack:Exames.dbf"}},
    };
    const auto keys = [](Cursor &cursor, bool exams) {
        std::vector<std::string> out;
        EXPECT_TRUE(cursor.first()) << cursor.lastError().toStdString();
        for (int i = 0; i < cursor.rowCount(); ++i) {
            EXPECT_TRUE(cursor.moveToRow(i));
            out.push_back(
                cursor.fieldText(exams ? QStringLiteral("IdExame") : QStringLiteral("IdPaciente"))
                    .toStdString());
        }
        return out;
    };
    const auto setUp = [](Cursor &cursor, const View &view, const QString &folder) {
        if (view.exams)
            store::setUpExames(cursor);
        else
            store::setUpPacientes(cursor);
        cursor.setDatabaseFolder(folder);
        return cursor.setIndexFieldNames(view.order)
            && (view.filter.isEmpty()
                || (cursor.setFilter(view.filter) && cursor.setFiltered(true)))
            && cursor.open();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Db db;
        for (int i = 0; i < c.morePatients; ++i)
            ASSERT_TRUE(db.pac.appendRecord({10 + i, QStringLiteral("P%1").arg(i)}));
        // Each view shown by a cursor, and made ready on another that shows something else.
        std::vector<std::unique_ptr<Cursor>> shown, ready;
        for (const View &view : views) {
            shown.push_back(std::make_unique<Cursor>());
            ASSERT_TRUE(setUp(*shown.back(), view, db.dir.path()));
            ASSERT_NO_FATAL_FAILURE(keys(*shown.back(), view.exams));
            if (view.filter.isEmpty())
                continue;
            ready.push_back(std::make_unique<Cursor>());
            Cursor &other = *ready.back();
            ASSERT_TRUE(setUp(other, {view.exams, view.order, QStringLiteral("IdPaciente = 9999")},
                              db.dir.path()));
            ASSERT_TRUE(other.prepareViews({view.filter}));
        }
        QProcess worker;
        worker.start(QStringLiteral(DBASE_WORKER),
                     QStringList {QStringLiteral("writes"), db.dir.path()} + c.steps);
        ASSERT_TRUE(worker.waitForFinished(60000));
        ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
        std::vector<std::vector<std::string>> followed, madeReady;
        std::size_t r = 0;
        for (std::size_t v = 0; v < views.size(); ++v) {
            ASSERT_TRUE(shown[v]->refresh());
            followed.push_back(keys(*shown[v], views[v].exams));
            if (views[v].filter.isEmpty())
                continue;
            ASSERT_TRUE(ready[r]->setFilter(views[v].filter));
            madeReady.push_back(keys(*ready[r++], views[v].exams));
        }
        // The tables read afresh: every cursor of this process closed, none kept parked.
        shown.clear();
        ready.clear();
        for (Cursor *cursor : {&db.pac, &db.exa, &db.tre}) {
            const QString path = cursor->tablePath();
            cursor->close();
            platform::dbase::Table::dropParked(path);
        }
        r = 0;
        for (std::size_t v = 0; v < views.size(); ++v) {
            SCOPED_TRACE(views[v].order.toStdString() + " " + views[v].filter.toStdString());
            Cursor fresh;
            ASSERT_TRUE(setUp(fresh, views[v], db.dir.path()));
            const std::vector<std::string> expected = keys(fresh, views[v].exams);
            EXPECT_EQ(followed[v], expected) << "shown";
            if (!views[v].filter.isEmpty()) {
                EXPECT_EQ(madeReady[r++], expected) << "made ready";
            }
        }
    }
}

// A cursor that shows one state button's exams, switched to another's after a write of another
// station of any kind, shows the rows a cursor opened afresh with the new filter shows: for every
// ordered pair of the buttons, with the new button's rows shown before (set aside) or never.
TEST(DbaseCursor, AFilterSwitchAfterAWriteOfAnotherProcessShowsTheRowsOfNow)
{
    const struct
    {
        const char *what;
        const char *step; // the worker's write (dbase_worker writes)
    } kinds[] = {
        {"a physician set", "exam:E1:RESPONSAV:DR X"},
        {"a physician cleared", "exam:E2:RESPONSAV:"},
        {"an exam made external", "exam:E3:ESTADO:5555"},
        {"an external exam made local", "exam:E5:ESTADO:0"},
        {"the order column rewritten", "exam:E4:OrdenaDesc:50"},
        {"an exam appended", "examadd:E9:25"},
        {"an exam deleted", "examdel:E4"},
    };
    const ExamStatusButton buttons[] = {ExamStatusButton::Todos, ExamStatusButton::SemLaudo,
                                        ExamStatusButton::ComLaudo, ExamStatusButton::Externos};
    const auto ids = [](Cursor &cursor) {
        QStringList out;
        for (int i = 0; i < cursor.rowCount(); ++i) {
            EXPECT_TRUE(cursor.moveToRow(i));
            out << cursor.fieldText(QStringLiteral("IdExame"));
        }
        return out.join(u' ').toStdString();
    };
    const auto setUp = [](Cursor &cursor, const QString &folder, ExamStatusButton button) {
        store::setUpExames(cursor);
        cursor.setDatabaseFolder(folder);
        return cursor.setIndexFieldNames(QStringLiteral("OrdenaDesc"))
            && cursor.setFilter(StatusButtonFilter(button)) && cursor.setFiltered(true)
            && cursor.open();
    };
    for (const auto &kind : kinds) {
        for (const ExamStatusButton from : buttons) {
            for (const ExamStatusButton to : buttons) {
                for (const bool shownBefore : {false, true}) {
                    if (from == to)
                        continue;
                    SCOPED_TRACE(
                        QStringLiteral("%1, button %2 to %3%4")
                            .arg(QString::fromLatin1(kind.what))
                            .arg(int(from))
                            .arg(int(to))
                            .arg(shownBefore ? QStringLiteral(", shown before") : QString())
                            .toStdString());
                    Db db;
                    // E1 E3 awaiting a report, E2 E4 reported, E5 external; newest (lowest
                    // OrdenaDesc) first.
                    const std::pair<const char *, const char *> physicians[]
                        = {{"E1", ""}, {"E2", "DR A"}, {"E3", ""}, {"E4", "DR B"}};
                    int order = 40;
                    for (const auto &[exam, physician] : physicians) {
                        ASSERT_TRUE(db.exa.locate(QStringLiteral("IdExame"),
                                                  QString::fromLatin1(exam), false));
                        ASSERT_TRUE(db.exa.edit());
                        ASSERT_TRUE(db.exa.setFieldText(QStringLiteral("RESPONSAV"),
                                                        QString::fromLatin1(physician)));
                        ASSERT_TRUE(db.exa.setFieldInt(QStringLiteral("ESTADO"), 0));
                        ASSERT_TRUE(db.exa.setFieldInt(QStringLiteral("OrdenaDesc"), order));
                        ASSERT_TRUE(db.exa.post());
                        order -= 10;
                    }
                    ASSERT_TRUE(db.exa.append());
                    ASSERT_TRUE(
                        db.exa.setFieldText(QStringLiteral("IdExame"), QStringLiteral("E5")));
                    ASSERT_TRUE(db.exa.setFieldInt(QStringLiteral("ESTADO"), 5555));
                    ASSERT_TRUE(db.exa.setFieldInt(QStringLiteral("OrdenaDesc"), 5));
                    ASSERT_TRUE(db.exa.post());
                    Cursor list;
                    ASSERT_TRUE(setUp(list, db.dir.path(), shownBefore ? to : from));
                    ASSERT_TRUE(list.setFilter(StatusButtonFilter(from)));
                    QProcess worker;
                    worker.start(
                        QStringLiteral(DBASE_WORKER),
                        {QStringLiteral("writes"), db.dir.path(), QString::fromLatin1(kind.step)});
                    ASSERT_TRUE(worker.waitForFinished(60000));
                    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
                    ASSERT_TRUE(list.setFilter(StatusButtonFilter(to)));
                    const std::string shown = ids(list);
                    Cursor fresh;
                    ASSERT_TRUE(setUp(fresh, db.dir.path(), to));
                    const std::string expected = ids(fresh);
                    EXPECT_EQ(shown, expected);
                    // The view is kept as the new filter's: asked for again, and after another
                    // filter and back.
                    ASSERT_TRUE(list.setFilter(StatusButtonFilter(to)));
                    EXPECT_EQ(ids(list), expected) << "asked for again";
                    ASSERT_TRUE(list.setFilter(StatusButtonFilter(from)));
                    ASSERT_TRUE(list.setFilter(StatusButtonFilter(to)));
                    EXPECT_EQ(ids(list), expected) << "after another and back";
                }
            }
        }
    }
}

// A filter asked for while another station holds the table, its row not readable yet, fails
// naming the table as in use and still shows the new filter's rows among those known; once that
// station is gone, the next refresh brings its row in.
TEST(DbaseCursor, AFilterAskedForWhileAnotherStationHoldsTheTableShowsTheNewFiltersRows)
{
    Db db;
    const auto ids = [&] {
        std::vector<int> out;
        const int key = db.pac.fieldIndex(QStringLiteral("IdPaciente"));
        for (int row = 0; row < db.pac.rowCount(); ++row)
            out.push_back(db.pac.textAt(row, key).toInt());
        return out;
    };
    ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome <> 'JOAO'")));
    ASSERT_TRUE(db.pac.setFiltered(true));
    ASSERT_EQ(ids(), (std::vector<int> {1, 3, 4}));
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("write-hold"), db.dir.path(), QStringLiteral("JOAO")});
    ASSERT_TRUE(worker.waitForReadyRead(60000)) << worker.readAllStandardError().toStdString();
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("held"));
    {
        const platform::dbase::LockPatience patience(100);
        EXPECT_FALSE(db.pac.setFilter(QStringLiteral("Nome = 'JOAO'")));
        EXPECT_EQ(db.pac.lastErrorKind(), platform::dbase::DbaseErrorKind::OpenElsewhere)
            << db.pac.lastError().toStdString();
        EXPECT_EQ(ids(), (std::vector<int> {2})) << "the rows known";
    }
    ::kill(pid_t(worker.processId()), SIGKILL);
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_TRUE(db.pac.refresh()) << db.pac.lastError().toStdString();
    EXPECT_EQ(ids(), (std::vector<int> {2, 5})) << "its row read in";
}

// Another program rewrites the exams file in place, ignoring the lock, while a refresh reads it
// between two pieces: a pack of three deleted rows (the file shorter), or a pack and an append of
// the same size (the rows after the first piece shifted under the read). The refresh, or the one
// after it, presents the rows of the file as it is then, as a table opened afresh does.
TEST(DbaseCursor, ARefreshUnderAWriterThatIgnoresTheLockEndsWithTheRowsOfTheFile)
{
    const struct
    {
        const char *what;
        int appended; // rows appended after the pack
        int laterRefreshes; // refreshes after the one the write came under
    } cases[] = {
        {"a pack", 0, 0},
        {"a pack and an append of the same size", 3, 1},
        {"a pack and an append of the same size, many refreshes later", 3, 4},
    };
    const auto ids = [](Cursor &cursor) {
        QStringList out;
        for (int i = 0; i < cursor.rowCount(); ++i) {
            EXPECT_TRUE(cursor.moveToRow(i));
            out << cursor.fieldText(QStringLiteral("IdExame"));
        }
        return out.join(u' ').toStdString();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        Cursor made;
        store::setUpExames(made);
        made.setDatabaseFolder(dir.path());
        ASSERT_TRUE(made.createTable());
        ASSERT_TRUE(made.open());
        ASSERT_TRUE(made.append());
        ASSERT_TRUE(made.setFieldText(QStringLiteral("IdExame"), QStringLiteral("T")));
        ASSERT_TRUE(made.setFieldInt(QStringLiteral("ESTADO"), 0));
        ASSERT_TRUE(made.post());
        const platform::dbase::FieldInfo id
            = made.fieldInfo(made.fieldIndex(QStringLiteral("IdExame")));
        const platform::dbase::FieldInfo physician
            = made.fieldInfo(made.fieldIndex(QStringLiteral("RESPONSAV")));
        const QString path = made.tablePath();
        made.close();
        platform::dbase::Table::dropParked(path);
        // The file as another program writes it: rows set in place, the header's count and
        // change counter told, no lock taken.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const auto le = [&](int at, int size) {
            uint32_t v = 0;
            for (int i = size; i-- > 0;)
                v = v << 8 | uchar(bytes[at + i]);
            return v;
        };
        const auto setLe32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char(v >> (8 * i));
        };
        const int headerLength = int(le(8, 2)), length = int(le(10, 2));
        const auto setText
            = [&](QByteArray &row, const platform::dbase::FieldInfo &f, const QByteArray &text) {
                  row.replace(f.offset, f.width, text.leftJustified(f.width, ' ', true));
              };
        const QByteArray model = bytes.mid(headerLength, length);
        const auto row = [&](const QByteArray &key, bool reported) {
            QByteArray r = model;
            setText(r, id, key);
            setText(r, physician, reported ? QByteArrayLiteral("DR A") : QByteArray());
            return r;
        };
        const auto write = [&](const QList<QByteArray> &rows, uint32_t changes) {
            QByteArray out = bytes.left(headerLength);
            for (const QByteArray &r : rows)
                out += r;
            out += char(0x1A);
            const uint32_t counter = le(16, 4) + changes;
            bytes = out;
            setLe32(4, uint32_t(rows.size()));
            setLe32(16, counter);
            setLe32(20, 0);
            return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size())
                && file.flush();
        };
        // Rows enough for several pieces of a refresh; three deleted near the start, every
        // other one reported.
        const int count = 3 * (256 * 1024 / length) + 100;
        QList<QByteArray> rows;
        for (int i = 0; i < count; ++i) {
            rows << row(QByteArray::number(100000 + i), i % 2 == 1);
            if (i >= 10 && i < 13)
                rows.back()[0] = '*';
        }
        ASSERT_TRUE(write(rows, 1));
        Cursor awaiting, all;
        for (Cursor *cursor : {&awaiting, &all}) {
            store::setUpExames(*cursor);
            cursor->setDatabaseFolder(dir.path());
            ASSERT_TRUE(cursor->setIndexFieldNames(QStringLiteral("IdExame")));
        }
        ASSERT_TRUE(awaiting.setFilter(StatusButtonFilter(ExamStatusButton::SemLaudo)));
        ASSERT_TRUE(awaiting.setFiltered(true));
        ASSERT_TRUE(awaiting.open()) << awaiting.lastError().toStdString();
        ASSERT_TRUE(all.open());
        ASSERT_EQ(all.rowCount(), count - 3);
        // Two rows rewritten in one write of two changes: the next refresh compares every row.
        rows[100] = row("200100", false);
        rows[201] = row("200201", true);
        ASSERT_TRUE(write(rows, 2));
        QList<QByteArray> packed;
        for (const QByteArray &r : rows) {
            if (r[0] != '*')
                packed << r;
        }
        for (int i = 0; i < c.appended; ++i)
            packed << row(QByteArray::number(300000 + i), false);
        bool wrote = false;
        // The program under the read counts no change in the header; its time is set a second
        // on, as a write at a later clock tick leaves it.
        platform::dbase::setTableReadHook([&] {
            if (wrote)
                return;
            timespec times[2] {};
            clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec += 1;
            times[1] = times[0];
            wrote = write(packed, 0) && ::futimens(file.handle(), times) == 0;
        });
        const bool refreshed = awaiting.refresh();
        platform::dbase::setTableReadHook({});
        ASSERT_TRUE(wrote);
        EXPECT_TRUE(refreshed || c.laterRefreshes > 0) << awaiting.lastError().toStdString();
        for (int i = 0; i < c.laterRefreshes; ++i)
            ASSERT_TRUE(awaiting.refresh()) << awaiting.lastError().toStdString();
        const std::string shownAwaiting = ids(awaiting), shownAll = ids(all);
        EXPECT_EQ(all.rowCount(), packed.size());
        awaiting.close();
        all.close();
        platform::dbase::Table::dropParked(path);
        Cursor fresh;
        store::setUpExames(fresh);
        fresh.setDatabaseFolder(dir.path());
        ASSERT_TRUE(fresh.setIndexFieldNames(QStringLiteral("IdExame")));
        ASSERT_TRUE(fresh.open());
        EXPECT_EQ(shownAll, ids(fresh));
        ASSERT_TRUE(fresh.setFilter(StatusButtonFilter(ExamStatusButton::SemLaudo)));
        ASSERT_TRUE(fresh.setFiltered(true));
        EXPECT_EQ(shownAwaiting, ids(fresh)) << "Sem Laudo";
    }
}

// The grid keeps its rows while as many rows are presented (their texts change in place), when
// rows come (told as inserted) and across a close and reopen of its cursor; it resets when rows
// go, or when the cursor stays closed.
TEST(DbaseCursor, TheGridResetsOnlyWhenItsRowsGo)
{
    Db db;
    TableModel model(&db.pac);
    model.setColumns({{QStringLiteral("Nome"), QStringLiteral("Nome")}});
    QItemSelectionModel selection(&model);
    model.bindSelectionModel(&selection);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy current(&selection, &QItemSelectionModel::currentChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    db.pac.close();
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(reset.count(), 0) << "closed and opened again at once";
    EXPECT_EQ(model.rowCount(), 4);
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("rename"), db.dir.path(), QStringLiteral("2"),
                  QStringLiteral("BIA"), QStringLiteral("0"), QStringLiteral("X")});
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    changed.clear();
    ASSERT_TRUE(db.pac.refresh());
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("BIA"));
    // A row another station appends, read by a refresh that keeps the cursor's row.
    ASSERT_TRUE(db.pac.moveToRow(1));
    current.clear();
    QProcess appender;
    appender.start(
        QStringLiteral(DBASE_WORKER),
        {QStringLiteral("append"), db.dir.path(), QStringLiteral("1"), QStringLiteral("W")});
    ASSERT_TRUE(appender.waitForFinished(60000));
    ASSERT_EQ(appender.exitCode(), 0) << appender.readAllStandardError().toStdString();
    ASSERT_TRUE(db.pac.refresh());
    EXPECT_EQ(reset.count(), 0) << "a row came";
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(current.count(), 0) << "the current row did not move";
    EXPECT_EQ(selection.currentIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(4, 0)).toString(), QStringLiteral("W-0"));
    ASSERT_TRUE(db.pac.appendRecord({6, QStringLiteral("RUI")}));
    EXPECT_EQ(reset.count(), 0) << "a row came";
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(selection.currentIndex().row(), db.pac.rowIndex()) << "the appended row";
    ASSERT_TRUE(db.pac.setFilter(QStringLiteral("Nome <> 'RUI'")));
    ASSERT_TRUE(db.pac.setFiltered(true));
    EXPECT_EQ(reset.count(), 1) << "a row went";
    EXPECT_EQ(model.rowCount(), 5);
    db.pac.close();
    EXPECT_EQ(model.rowCount(), 5) << "until the event loop turns";
    EXPECT_EQ(model.data(model.index(4, 0)), QVariant()) << "no text of a closed cursor";
    QCoreApplication::processEvents();
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}

// Every row a locate would consider, in the cursor's order, whatever its record number; the
// filter hides rows and the case option decides.
TEST(DbaseCursor, MatchingRowsAreEveryMatchInCurrentOrder)
{
    Db db;
    // E1 also of patient 0 and, in other case, of patient 2, appended after the others.
    for (const auto &[id, patient] : {std::pair {"e1", 2}, std::pair {"E1", 0}}) {
        ASSERT_TRUE(db.exa.append());
        ASSERT_TRUE(db.exa.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(id)));
        ASSERT_TRUE(db.exa.setFieldInt(QStringLiteral("IdPaciente"), patient));
        ASSERT_TRUE(db.exa.post());
    }
    const auto patients = [&](const std::vector<int> &rows) {
        std::vector<qint64> out;
        for (const int row : rows) {
            EXPECT_TRUE(db.exa.moveToRow(row));
            out.push_back(db.exa.fieldInt(QStringLiteral("IdPaciente")).value_or(-1));
        }
        return out;
    };
    // The exams in IdPaciente order.
    EXPECT_EQ(
        patients(db.exa.matchingRows(QStringLiteral("IdExame"), {QStringLiteral("E1")}, true)),
        (std::vector<qint64> {0, 1, 2}));
    EXPECT_EQ(
        patients(db.exa.matchingRows(QStringLiteral("IdExame"), {QStringLiteral("E1")}, false)),
        (std::vector<qint64> {0, 1}));
    EXPECT_EQ(patients(db.exa.matchingRows(QStringLiteral("IDEXAME;IdPaciente"),
                                           {QStringLiteral("e1"), 2}, true)),
              (std::vector<qint64> {2}));
    EXPECT_TRUE(db.exa
                    .matchingRows(QStringLiteral("IdExame"),
                                  {
                                      QStringLiteral("E"),
                                  },
                                  true)
                    .empty())
        << "no partial key";
    ASSERT_TRUE(db.exa.setFilter(QStringLiteral("IdPaciente <> 1")));
    ASSERT_TRUE(db.exa.setFiltered(true));
    EXPECT_EQ(
        patients(db.exa.matchingRows(QStringLiteral("IdExame"), {QStringLiteral("E1")}, true)),
        (std::vector<qint64> {0, 2}));
    EXPECT_TRUE(db.exa.lastError().isEmpty());
    EXPECT_TRUE(db.exa.matchingRows(QStringLiteral("NoSuchColumn"), {1}, true).empty());
    EXPECT_FALSE(db.exa.lastError().isEmpty());
}

// A reader holding the table's readers' lock keeps every writer out until it is done.
TEST(DbaseCursor, TheReadLockKeepsWritersOutWhileItsWorkRuns)
{
    Db db;
    const QString path = QDir(db.dir.path()).filePath(QStringLiteral("Pacientes.dbf"));
    // Whether a writer could lock the byte every writer locks now (open tables hold another
    // byte shared, which writers never take).
    const auto writerCouldLock = [&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        struct flock fl
        { };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x7FFFFFF0;
        fl.l_len = 1;
        EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
        ::close(fd);
        return fl.l_type == F_UNLCK;
    };
    EXPECT_TRUE(writerCouldLock());
    bool heldDuringWork = false;
    QString error;
    EXPECT_TRUE(platform::dbase::withTableReadLock(
        path,
        [&](QString *) {
            heldDuringWork = !writerCouldLock();
            return true;
        },
        &error))
        << error.toStdString();
    EXPECT_TRUE(heldDuringWork);
    EXPECT_TRUE(writerCouldLock());
    // The work's failure and a missing file come back as failures.
    EXPECT_FALSE(platform::dbase::withTableReadLock(
        path,
        [](QString *e) {
            *e = QStringLiteral("work failed");
            return false;
        },
        &error));
    EXPECT_EQ(error, QStringLiteral("work failed"));
    EXPECT_FALSE(platform::dbase::withTableReadLock(
        path + QStringLiteral(".none"), [](QString *) { return true; }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot open")));
    EXPECT_EQ(platform::fs::lastFailure().kind, platform::FailureKind::NotFound);
    EXPECT_EQ(platform::fs::lastFailure().subject, platform::FailureSubject::Table);
}

// A write hold of another station keeps every writer out across its steps (its own append
// included) and dies with its process.
TEST(DbaseCursor, AWriteHoldKeepsWritersOutUntilItsStationDies)
{
    Db db;
    const QString path = QDir(db.dir.path()).filePath(QStringLiteral("Pacientes.dbf"));
    const auto writerCouldLock = [&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        struct flock fl
        { };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x7FFFFFF0;
        fl.l_len = 1;
        EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
        ::close(fd);
        return fl.l_type == F_UNLCK;
    };
    {
        // Within the process the hold nests with the writes of every cursor.
        const Cursor::WriteHold hold(db.pac);
        ASSERT_TRUE(hold.held()) << hold.error().toStdString();
        qint32 key = 0;
        ASSERT_TRUE(store::appendPatientRow(db.pac, &key));
        ASSERT_TRUE(db.pac.post());
        EXPECT_FALSE(writerCouldLock()) << "the append's own lock ended the hold";
    }
    EXPECT_TRUE(writerCouldLock());

    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("write-hold"), db.dir.path(), QStringLiteral("H")});
    ASSERT_TRUE(worker.waitForReadyRead(60000)) << worker.readAllStandardError().toStdString();
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("held"));
    EXPECT_FALSE(writerCouldLock()) << "held after its append";
    ::kill(pid_t(worker.processId()), SIGKILL);
    ASSERT_TRUE(worker.waitForFinished(60000));
    EXPECT_TRUE(writerCouldLock()) << "the hold dies with its station";
    qint32 key = 0;
    ASSERT_TRUE(store::appendPatientRow(db.pac, &key)) << db.pac.lastError().toStdString();
    ASSERT_TRUE(db.pac.setFieldText(QStringLiteral("Nome"), QStringLiteral("AFTER")));
    ASSERT_TRUE(db.pac.post());
    EXPECT_EQ(key, 7) << "after the 5 of this station and the one of the killed station";

    Cursor closed;
    store::setUpPacientes(closed);
    const Cursor::WriteHold none(closed);
    EXPECT_FALSE(none.held());
    EXPECT_FALSE(none.error().isEmpty());
}

// A station stopped while it holds a table's write hold (a debugger, a frozen machine, an I/O
// stuck on the share) keeps no other station waiting past its deadline: a refresh, an append,
// a copy under the readers' lock and an open each fail naming the table as open at another
// station, having waited under the busy cursor; once the holder is gone each goes on.
TEST(DbaseCursor, AStoppedHolderKeepsNoStationWaitingPastItsDeadline)
{
    Db db;
    const QString path = QDir(db.dir.path()).filePath(QStringLiteral("Pacientes.dbf"));
    int waits = 0;
    int ends = 0;
    platform::dbase::setLockWaitHook([&](bool waiting) { ++(waiting ? waits : ends); });
    struct Unhook
    {
        ~Unhook() { platform::dbase::setLockWaitHook({}); }
    } unhook;
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("write-hold"), db.dir.path(), QStringLiteral("H")});
    ASSERT_TRUE(worker.waitForReadyRead(60000)) << worker.readAllStandardError().toStdString();
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("held"));
    ASSERT_EQ(::kill(pid_t(worker.processId()), SIGSTOP), 0);

    const platform::dbase::LockPatience patience(200);
    const auto inUse = [&](const Cursor &cursor) {
        return cursor.lastErrorKind() == platform::FailureKind::OpenElsewhere
            && cursor.lastError().contains(QStringLiteral("Pacientes.dbf"));
    };
    EXPECT_FALSE(db.pac.first()) << "the rows it appended are read under the readers' lock";
    EXPECT_TRUE(inUse(db.pac)) << db.pac.lastError().toStdString();
    qint32 key = 0;
    EXPECT_FALSE(store::appendPatientRow(db.pac, &key));
    EXPECT_TRUE(inUse(db.pac)) << db.pac.lastError().toStdString();
    db.pac.cancel();
    QString error;
    EXPECT_FALSE(platform::dbase::withTableReadLock(
        path, [](QString *) { return true; }, &error));
    EXPECT_EQ(platform::fs::lastFailure().kind, platform::FailureKind::OpenElsewhere);
    EXPECT_EQ(platform::fs::lastFailure().file, QStringLiteral("Pacientes.dbf"));
    db.pac.close();
    platform::dbase::Table::dropParked(path);
    Cursor fresh;
    store::setUpPacientes(fresh);
    fresh.setDatabaseFolder(db.dir.path());
    EXPECT_FALSE(fresh.open());
    EXPECT_TRUE(inUse(fresh)) << fresh.lastError().toStdString();
    EXPECT_EQ(waits, 4) << "each waited under the busy cursor";
    EXPECT_EQ(ends, waits);

    ::kill(pid_t(worker.processId()), SIGKILL);
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_TRUE(fresh.open()) << fresh.lastError().toStdString();
    ASSERT_TRUE(fresh.last());
    EXPECT_EQ(fresh.fieldText(QStringLiteral("Nome")), QStringLiteral("H"));
    ASSERT_TRUE(store::appendPatientRow(fresh, &key)) << fresh.lastError().toStdString();
    ASSERT_TRUE(fresh.setFieldText(QStringLiteral("Nome"), QStringLiteral("AFTER")));
    EXPECT_TRUE(fresh.post()) << fresh.lastError().toStdString();
    EXPECT_TRUE(platform::dbase::withTableReadLock(
        path, [](QString *) { return true; }, &error))
        << error.toStdString();
}

// The lock waits of one command share one deadline: once a stopped holder made the first
// wait run out, every later lock of the same command is tried once and fails at once, and the
// next command waits again.
TEST(DbaseCursor, TheLockWaitsOfOneCommandShareOneDeadline)
{
    Db db;
    int waits = 0;
    platform::dbase::setLockWaitHook([&](bool waiting) { waits += waiting ? 1 : 0; });
    struct Unhook
    {
        ~Unhook() { platform::dbase::setLockWaitHook({}); }
    } unhook;
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("write-hold"), db.dir.path(), QStringLiteral("H")});
    ASSERT_TRUE(worker.waitForReadyRead(60000)) << worker.readAllStandardError().toStdString();
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("held"));
    ASSERT_EQ(::kill(pid_t(worker.processId()), SIGSTOP), 0);
    const platform::dbase::LockPatience patience(200);
    {
        const platform::dbase::LockDeadline command;
        EXPECT_FALSE(platform::dbase::LockDeadline::passed());
        for (int attempt = 0; attempt < 3; ++attempt) {
            qint32 key = 0;
            EXPECT_FALSE(store::appendPatientRow(db.pac, &key)) << attempt;
            EXPECT_EQ(db.pac.lastErrorKind(), platform::FailureKind::OpenElsewhere) << attempt;
            db.pac.cancel();
        }
        EXPECT_EQ(waits, 1) << "only the first lock waited";
        EXPECT_TRUE(platform::dbase::LockDeadline::passed());
        {
            const platform::dbase::LockDeadline inner(60000);
            EXPECT_FALSE(db.pac.first());
            EXPECT_EQ(waits, 1) << "an inner scope keeps the outer deadline";
        }
        EXPECT_TRUE(platform::dbase::LockDeadline::passed());
    }
    EXPECT_FALSE(platform::dbase::LockDeadline::passed());
    EXPECT_FALSE(db.pac.first());
    EXPECT_EQ(waits, 2) << "the next command waits its own patience";
    ::kill(pid_t(worker.processId()), SIGKILL);
    ASSERT_TRUE(worker.waitForFinished(60000));
}

// A lock that ran out names the wait that ran: the patience, or what the command's shared
// deadline left of it (nothing, once it passed). While a box waits for the user no deadline
// runs: work done meanwhile waits its own patience, and the command's passed deadline holds
// again when the box closes.
TEST(DbaseCursor, ATimeoutNamesTheWaitThatRanAndABoxStopsTheDeadline)
{
    Db db;
    int waits = 0;
    platform::dbase::setLockWaitHook([&](bool waiting) { waits += waiting ? 1 : 0; });
    struct Unhook
    {
        ~Unhook() { platform::dbase::setLockWaitHook({}); }
    } unhook;
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("write-hold"), db.dir.path(), QStringLiteral("H")});
    ASSERT_TRUE(worker.waitForReadyRead(60000)) << worker.readAllStandardError().toStdString();
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("held"));
    ASSERT_EQ(::kill(pid_t(worker.processId()), SIGSTOP), 0);
    const platform::dbase::LockPatience patience(200);
    const auto append = [&] {
        qint32 key = 0;
        EXPECT_FALSE(store::appendPatientRow(db.pac, &key));
        EXPECT_EQ(db.pac.lastErrorKind(), platform::FailureKind::OpenElsewhere);
        const QString error = db.pac.lastError();
        db.pac.cancel();
        return error;
    };
    {
        const platform::dbase::LockDeadline command;
        const QString first = append();
        EXPECT_FALSE(first.contains(QStringLiteral("held for 0 ms"))) << first.toStdString();
        EXPECT_EQ(append().toStdString(),
                  "Pacientes.dbf: in use at another station (its lock was held for 0 ms)");
        EXPECT_EQ(waits, 1);
        {
            const platform::dbase::LockDeadline::UserWait box;
            EXPECT_FALSE(platform::dbase::LockDeadline::passed());
            EXPECT_EQ(append().toStdString(),
                      "Pacientes.dbf: in use at another station (its lock was held for 200 ms)");
            EXPECT_EQ(waits, 2) << "work during the box waits its own patience";
        }
        EXPECT_TRUE(platform::dbase::LockDeadline::passed());
        append();
        EXPECT_EQ(waits, 2) << "the command's passed deadline holds again";
    }
    ::kill(pid_t(worker.processId()), SIGKILL);
    ASSERT_TRUE(worker.waitForFinished(60000));
}

TEST(DbaseCursor, StraightUtf8TextEqualsTheGridText)
{
    // The dump's fast path reads records directly: every column kind must give the grid's text.
    Db db;
    ASSERT_TRUE(db.pac.append());
    db.pac.setFieldInt(QStringLiteral("IdPaciente"), 5);
    db.pac.setFieldText(QStringLiteral("Nome"), QStringLiteral("JOSÉ € Œ Ÿ ‰ ÿ"));
    db.pac.setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("29/02/2000"));
    ASSERT_TRUE(db.pac.post());
    ASSERT_TRUE(db.exa.append());
    db.exa.setFieldText(QStringLiteral("IdExame"), QStringLiteral("E5"));
    db.exa.setFieldInt(QStringLiteral("IdPaciente"), 5);
    db.exa.setFieldText(QStringLiteral("CONCLUSOES"), QStringLiteral("ritmo sinusal\r\nção €"));
    ASSERT_TRUE(db.exa.post());
    for (Cursor *c : {&db.pac, &db.exa, &db.tre}) {
        SCOPED_TRACE(c->fieldInfo(0).diskName.toStdString());
        for (int row = 0; row < c->rowCount(); ++row) {
            for (int col = 0; col < c->fieldCount(); ++col) {
                // Appended after what the buffer holds already.
                std::string straight = "x";
                c->appendTextUtf8(row, col, straight);
                const QByteArray grid = "x" + c->textAt(row, col).toUtf8();
                EXPECT_EQ(QByteArray::fromStdString(straight), grid)
                    << "row " << row << " column " << col;
            }
        }
    }
}

TEST(DbaseCursor, AClosedTableReopensWithWhatChangedMeanwhile)
{
    // A closed table is kept for a cheap reopen; whatever happened to the file in between must
    // show: rows another process added, a file written in its place, a deleted one.
    Db db;
    db.pac.close();
    QProcess worker;
    worker.start(
        QStringLiteral(DBASE_WORKER),
        {QStringLiteral("append"), db.dir.path(), QStringLiteral("2"), QStringLiteral("W")});
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(db.pac.rowCount(), 6);
    ASSERT_TRUE(db.pac.last());
    EXPECT_EQ(db.pac.fieldText(QStringLiteral("Nome")), QStringLiteral("W-1"));

    // Closed, a table counts as closed: it can be replaced and deleted.
    db.pac.close();
    QString error;
    ASSERT_TRUE(platform::dbase::createTable(db.dir.path(), store::pacientesSchema(), &error))
        << error.toStdString();
    ASSERT_TRUE(db.pac.open());
    EXPECT_EQ(db.pac.rowCount(), 0);
    db.pac.close();
    ASSERT_TRUE(
        platform::dbase::deleteTable(db.dir.path(), QStringLiteral("Pacientes.dbf"), &error))
        << error.toStdString();
    EXPECT_FALSE(db.pac.open());

    // A file put in its place by another program (a new file under the same name).
    db.exa.close();
    const QString path = db.dir.filePath(QStringLiteral("Exames.dbf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ASSERT_TRUE(QFile::remove(path));
    const int headerLength = uchar(bytes[8]) | uchar(bytes[9]) << 8;
    QByteArray emptied = bytes.left(headerLength);
    emptied[4] = emptied[5] = emptied[6] = emptied[7] = 0; // no records
    emptied.append('\x1a');
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(emptied);
    }
    ASSERT_TRUE(db.exa.open()) << db.exa.lastError().toStdString();
    EXPECT_EQ(db.exa.rowCount(), 0);
}

// A table another cursor or station has open keeps the tables from being deleted and made
// again; a closed (kept) table does not; while they are held no one opens them.
TEST(DbaseCursor, TablesOpenElsewhereRefuseTheirReplacement)
{
    Db db;
    const QStringList three {QStringLiteral("Pacientes.dbf"), QStringLiteral("Exames.dbf"),
                             QStringLiteral("Trechos.dbf")};
    platform::dbase::TableReplacementLock lock;
    QString error;
    EXPECT_FALSE(lock.acquire(db.dir.path(), three, &error)) << "this process's own cursors";
    EXPECT_EQ(error, QStringLiteral("Pacientes.dbf: the table is open elsewhere"));
    for (Cursor *c : {&db.pac, &db.exa, &db.tre})
        c->close();
    ASSERT_TRUE(lock.acquire(db.dir.path(), three, &error)) << error.toStdString();
    EXPECT_FALSE(db.exa.open()) << "a table held for replacement opens nowhere";
    EXPECT_TRUE(db.exa.lastError().contains(QStringLiteral("being made again")));
    lock.release();
    ASSERT_TRUE(db.exa.open()) << db.exa.lastError().toStdString();
    db.exa.close();

    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("hold"), db.dir.path(), QStringLiteral("Trechos.dbf")});
    ASSERT_TRUE(worker.waitForReadyRead(60000));
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("open"));
    EXPECT_FALSE(lock.acquire(db.dir.path(), three, &error)) << "a second station's cursor";
    EXPECT_EQ(error, QStringLiteral("Trechos.dbf: the table is open elsewhere"));
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(60000));
    EXPECT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    EXPECT_TRUE(lock.acquire(db.dir.path(), three, &error)) << error.toStdString();
}
