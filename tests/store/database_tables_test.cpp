// The four tables of the program: fresh headers byte for byte, names, key rules, exam states.
#include "store/database_tables.h"

#include "platform/dbase/table.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

// Creates the files directly from the schemas, without a cursor, and compares them with stored
// copies. Any change to a column, width or header byte fails here, which matters because existing
// tables have to stay readable.
TEST(DatabaseTables, FreshTablesMatchTheGoldenBytes)
{
    QTemporaryDir dir;
    for (const auto *schema : store::allSchemas()) {
        QString error;
        ASSERT_TRUE(platform::dbase::createTable(dir.path(), *schema, &error))
            << error.toStdString();
    }
    for (const char *name :
         {"Pacientes.dbf", "Exames.dbf", "Exames.dbt", "Trechos.dbf", "Users.dbf"}) {
        SCOPED_TRACE(name);
        QByteArray actual = testsupport::readFile(dir.filePath(QString::fromLatin1(name)));
        const QByteArray expected = testsupport::readFile(
            testsupport::testDataPath(QStringLiteral("dbase/golden/") + QString::fromLatin1(name)));
        // A golden file that is missing or empty is reported as such and not as a long list of
        // differences.
        ASSERT_FALSE(expected.isEmpty());
        if (QByteArray(name).endsWith(".dbf")) {
            // The size is checked before bytes 1 to 3 are touched.
            ASSERT_GE(actual.size(), 4);
            // The last-update date is today's; its three bytes are masked.
            EXPECT_GE(uint8_t(actual[1]), 124);
            // The golden files need zeros in the same three places. The first of these bytes
            // counts years from 1900, so the 124 checked above is 2024. The .dbt file skips this
            // branch and is compared as it is.
            actual[1] = actual[2] = actual[3] = 0;
        }
        EXPECT_EQ(testsupport::hexDiff(expected, actual), "");
    }
    EXPECT_EQ(
        QDir(dir.path()).entryList(QStringList {QStringLiteral("*.mdx"), QStringLiteral("*.MDX")}),
        QStringList())
        << "no index file is written";
}

// The program uses names longer than the ten characters a dBASE column name can hold:
// DataNascimento is DATANASCIM on disk and EstadoCivil is ESTADOCIVI. Each must lead to the right
// column, whatever its case.
TEST(DatabaseTables, ProgramNamesReachEveryColumn)
{
    QTemporaryDir dir;
    struct Case
    {
        void (*setUp)(Cursor &);
        QStringList names;
        QString order;
    };
    const Case cases[] = {
        {store::setUpPacientes,
         {"idpaciente",  "Nome",        "Sobrenome", "RG",          "CPF",
          "Ident1",      "Ident2",      "Ident3",    "Sexo",        "DataNascimento",
          "EstadoCivil", "Profissao",   "Endereco",  "Complemento", "Bairro",
          "Cidade",      "UF",          "CEP",       "TelRes",      "TelCom",
          "Email",       "DataCadastro"},
         "IdPaciente"},
        {store::setUpExames,
         {"IdExame",    "EXAME_N",    "Indicacao", "IDADE_ANOS", "IDAD_MESES",
          "PESO_KG",    "PESO_GRAMA", "ESTATURA",  "Data",       "Hora",
          "MARCAPASSO", "TIPO_MARC",  "DATA_IMPL", "Responsav",  "CONCLUSOES",
          "IdPaciente", "OrdenaDesc", "DIRGRAVA",  "ESTADO",     "ORIGEM"},
         ""},
        {store::setUpTrechos,
         {"TITULO", "FC_MEDIA", "PS", "PD", "RITMO", "SEGMENTO_P", "SEGTO_PR", "SEGTO_QRS",
          "SEGTO_QT", "ANGULO_SAP", "ANG_SAQRS", "Arquivo", "IdExame"},
         ""},
        {store::setUpUsers,
         {"CodUser", "NomeUser", "CRMUser", "Senha1", "Senha2", "Senha3", "Senha4", "Senha5",
          "Senha6", "Senha7", "Senha8", "AcessoUser"},
         ""},
    };
    for (const Case &k : cases) {
        Cursor c;
        k.setUp(c);
        c.setDatabaseFolder(dir.path());
        ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
        ASSERT_TRUE(c.open()) << c.lastError().toStdString();
        // Together with the index checks this proves the list complete: an extra column would
        // change the count, a moved one its index.
        EXPECT_EQ(c.fieldCount(), k.names.size());
        for (int i = 0; i < k.names.size(); ++i)
            EXPECT_EQ(c.fieldIndex(k.names.at(i)), i) << k.names.at(i).toStdString();
        // Only the patients cursor comes with an order of its own; the other three start without
        // one.
        EXPECT_EQ(c.indexFieldNames(), k.order);
    }
}

// OrdenaDesc is 1000000000 minus the number read from the first nine characters, so later exams
// get smaller keys and come first in ascending order. Origem is what follows the twelfth
// character, cut to the ten that its column holds.
TEST(DatabaseTables, DerivedColumnsOfExamRows)
{
    struct Case
    {
        const char *idExame;
        qint64 ordenaDesc;
        const char *origem;
    };
    // Reading stops at the first character that is not a digit: 2024X3141431 gives 2024, and an id
    // starting with A gives 0, so the key is the full 1000000000. Ids that agree in their first
    // nine characters get equal keys. An id of twelve characters or fewer has no origin.
    const Case cases[] = {
        {"202403141431LOCAL001", 1000000000LL - 202403141, "LOCAL001"},
        {"202403141438LOCAL001", 1000000000LL - 202403141, "LOCAL001"}, // same ten minutes
        {"2403141431", 1000000000LL - 240314143, ""},
        {"202403141431", 1000000000LL - 202403141, ""},
        {"202403141431ESTACAO-MUITO-LONGA", 1000000000LL - 202403141, "ESTACAO-MU"},
        {"A02403141431LOCAL001", 1000000000LL, "LOCAL001"},
        {"2024X3141431", 1000000000LL - 2024, ""},
        {"", 1000000000LL, ""},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(store::OrdenaDesc(QString::fromLatin1(k.idExame)), k.ordenaDesc) << k.idExame;
        EXPECT_EQ(store::Origem(QString::fromLatin1(k.idExame)), QString::fromLatin1(k.origem))
            << k.idExame;
    }
}

// The stored number holds a base state plus a flag of 0x8000 for emergencies, and the two
// functions take it apart. 0x8002 gives state 2 with the flag set.
TEST(DatabaseTables, ExamStates)
{
    struct Case
    {
        qint64 estado;
        store::ExamState base;
        bool emergency;
    };
    // Unknown states fall back to ExamConcluded: 7 does, and so does 0x8007, which keeps its flag.
    // -3 must not count as an emergency although its two's complement form has the 0x8000 bit set,
    // so testing that bit alone is not enough.
    const Case cases[] = {
        {0, store::ExamConcluded, false},          {1, store::ExamSending, false},
        {2, store::ExamAwaitingReport, false},     {3, store::ExamInAnalysis, false},
        {4, store::ExamReportSent, false},         {5555, store::ExamExternal, false},
        {7, store::ExamConcluded, false},          {-3, store::ExamConcluded, false},
        {0x8002, store::ExamAwaitingReport, true}, {0x8001, store::ExamSending, true},
        {0x8000, store::ExamConcluded, true},      {0x7FFF, store::ExamConcluded, false},
        {0x8007, store::ExamConcluded, true},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(store::examBaseState(k.estado), k.base) << k.estado;
        EXPECT_EQ(store::isEmergencyExam(k.estado), k.emergency) << k.estado;
    }
}

TEST(DatabaseTables, PacientesTableExists)
{
    QTemporaryDir dir;
    Cursor tb;
    store::setUpPacientes(tb);
    EXPECT_FALSE(store::PacientesTableExists(tb)) << "no folder set";
    tb.setDatabaseFolder(dir.path());
    EXPECT_FALSE(store::PacientesTableExists(tb));
    ASSERT_TRUE(tb.createTable());
    // Renamed to capitals so that, on a file system that distinguishes case, an exact name
    // comparison would fail.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("Pacientes.dbf")),
                              dir.filePath(QStringLiteral("PACIENTES.DBF"))));
    EXPECT_TRUE(store::PacientesTableExists(tb));
    ASSERT_TRUE(tb.open());
    // Works because Linux allows an open file to be removed; the cursor keeps its hold on the
    // data.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("PACIENTES.DBF"))));
    EXPECT_TRUE(store::PacientesTableExists(tb)) << "open counts even when the file went";
    // Once closed, the answer depends on the file again, and that is gone.
    tb.close();
    EXPECT_FALSE(store::PacientesTableExists(tb));
}

// Keys only grow: the next one is one above the highest used, counting a last patient who has
// since been deleted. The steps build on each other, so each expected key depends on all the rows
// before it.
TEST(DatabaseTables, NextPatientKey)
{
    QTemporaryDir dir;
    Cursor tb;
    store::setUpPacientes(tb);
    tb.setDatabaseFolder(dir.path());
    ASSERT_TRUE(tb.createTable());
    ASSERT_TRUE(tb.open());
    // Adds a patient the way the program does and checks the key when it is proposed and again
    // after post(). An ASSERT in here leaves only the lambda, not the test.
    auto addPatient = [&](const QString &name, qint32 expectedKey) {
        qint32 key = 0;
        ASSERT_TRUE(store::appendPatientRow(tb, &key)) << tb.lastError().toStdString();
        EXPECT_EQ(key, expectedKey) << name.toStdString();
        ASSERT_TRUE(tb.setFieldText(QStringLiteral("Nome"), name));
        ASSERT_TRUE(tb.post()) << tb.lastError().toStdString();
        EXPECT_EQ(tb.fieldInt(QStringLiteral("IdPaciente")), expectedKey);
    };
    EXPECT_EQ(store::nextPatientId(tb), 1) << "empty table";
    addPatient(QStringLiteral("ANA"), 1);
    addPatient(QStringLiteral("BIA"), 2);
    // A key typed elsewhere (the rebuild keeps keys of its own): 7; then 8 follows.
    ASSERT_TRUE(tb.appendRecord({7, QStringLiteral("CAIO")}));
    // The gap from 3 to 6 is not filled.
    EXPECT_EQ(store::nextPatientId(tb), 8);
    addPatient(QStringLiteral("DINA"), 8);
    ASSERT_TRUE(tb.locate(QStringLiteral("IdPaciente"), 8, false));
    ASSERT_TRUE(tb.remove());
    EXPECT_EQ(store::nextPatientId(tb), 9)
        << "a key freed by deleting the last patient is never given again";
    // The file keeps the deleted row: a station opening the table afresh sees the same.
    {
        // A second cursor must work out the key from the file alone, without anything tb
        // remembers. It is destroyed at the end of the block, before tb goes on writing.
        Cursor fresh;
        store::setUpPacientes(fresh);
        fresh.setDatabaseFolder(dir.path());
        ASSERT_TRUE(fresh.open());
        EXPECT_EQ(store::nextPatientId(fresh), 9);
    }

    // A patient search filter does not change the key; the writer switches it off.
    ASSERT_TRUE(tb.setFilter(QStringLiteral("Nome = 'AN*'")));
    // With the filter on, only ANA is visible. A key taken from the visible rows would be 2, which
    // BIA already has.
    ASSERT_TRUE(tb.setFiltered(true));
    ASSERT_EQ(tb.rowCount(), 1);
    EXPECT_EQ(store::nextPatientId(tb), 9) << "whatever the filter";
    EXPECT_TRUE(tb.isFiltered()) << "asking for the key changes nothing";
    // EVA does not match the filter, so appending has to switch it off. Its text is kept, and the
    // user's search can be turned on again.
    addPatient(QStringLiteral("EVA"), 9);
    EXPECT_FALSE(tb.isFiltered());
    EXPECT_EQ(tb.filter(), QStringLiteral("Nome = 'AN*'"));
    // ANA, BIA, CAIO and EVA; DINA was deleted.
    EXPECT_EQ(tb.rowCount(), 4);
    // Deleted rows below the highest live key change nothing.
    ASSERT_TRUE(tb.locate(QStringLiteral("IdPaciente"), 2, false));
    ASSERT_TRUE(tb.remove());
    EXPECT_EQ(store::nextPatientId(tb), 10);

    // A null key in the last row counts as empty: 1.
    QTemporaryDir other;
    Cursor nulls;
    store::setUpPacientes(nulls);
    nulls.setDatabaseFolder(other.path());
    ASSERT_TRUE(nulls.createTable());
    ASSERT_TRUE(nulls.open());
    // The table has a row but no usable key, so the result must be the same as for a table without
    // rows.
    ASSERT_TRUE(nulls.appendRecord({QVariant(), QStringLiteral("SEM CHAVE")}));
    EXPECT_EQ(store::nextPatientId(nulls), 1);
}
