// Interop with independent implementations (required, never skipped): Debian's python3-dbfread
// reads the tables we create and the rows we append; we read a dBASE III table with memos
// written by Debian's python3-dbf.
#include "platform/dbase/table.h"
#include "store/database_tables.h"
#include "tests/support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// Takes the source folder from TALMO_SOURCE_DIR, which the test run has to set; otherwise the path
// is resolved against the working directory and the script is not found unless the run starts
// there.
QString script(const char *name)
{
    return QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
        .filePath(QStringLiteral("tests/store/") + QString::fromLatin1(name));
}

// Runs a Python script; fails the test (never skips) when Python or its module is missing.
QByteArray runPython(const QStringList &args)
{
    QProcess p;
    // start() returns at once, so a missing interpreter shows up only in waitForFinished, which
    // gives false on a failed start as well as after 60 seconds.
    p.start(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // The script's error output is attached to the failure. These checks are EXPECT because ASSERT
    // can't be used in a function that returns a value; after a failure the caller gets whatever
    // was printed, and its own checks on the parsed JSON fail in turn.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The columns of the four tables as they must appear on disk: name, type, width.
const std::map<QString, QString> ExpectedColumns = {
    {QStringLiteral("Pacientes.dbf"),
     QStringLiteral("IDPACIENTE N 11,NOME C 40,SOBRENOME C 25,RG C 20,CPF C 20,IDENT1 C 16,"
                    "IDENT2 C 16,IDENT3 C 16,SEXO C 10,DATANASCIM D 8,ESTADOCIVI C 1,"
                    "PROFISSAO C 20,ENDERECO C 40,COMPLEMENT C 20,BAIRRO C 30,CIDADE C 30,UF C 2,"
                    "CEP C 9,TELRES C 14,TELCOM C 14,EMAIL C 40,DATACADAST D 8")},
    {QStringLiteral("Exames.dbf"),
     QStringLiteral("IDEXAME C 20,EXAME_N C 10,INDICACAO C 40,IDADE_ANOS C 3,IDAD_MESES C 3,"
                    "PESO_KG C 3,PESO_GRAMA C 3,ESTATURA C 4,DATA D 8,HORA C 5,MARCAPASSO C 3,"
                    "TIPO_MARC C 30,DATA_IMPL D 8,RESPONSAV C 35,CONCLUSOES M 10,IDPACIENTE N 11,"
                    "ORDENADESC N 11,DIRGRAVA C 254,ESTADO N 11,ORIGEM C 10")},
    {QStringLiteral("Trechos.dbf"),
     QStringLiteral("TITULO C 25,FC_MEDIA C 3,PS C 3,PD C 3,RITMO C 20,SEGMENTO_P C 4,"
                    "SEGTO_PR C 4,SEGTO_QRS C 4,SEGTO_QT C 4,ANGULO_SAP C 4,ANG_SAQRS C 4,"
                    "ARQUIVO C 254,IDEXAME C 20")},
    {QStringLiteral("Users.dbf"),
     QStringLiteral("CODUSER C 10,NOMEUSER C 40,CRMUSER C 20,SENHA1 N 11,SENHA2 N 11,"
                    "SENHA3 N 11,SENHA4 N 11,SENHA5 N 11,SENHA6 N 11,SENHA7 N 11,SENHA8 N 11,"
                    "ACESSOUSER N 11")},
};

} // namespace

// Runs the reader twice over the same files: first on the empty tables to compare column
// definitions, then after rows were added to compare values. What our code writes is thus judged
// by a reader that shares none of it.
TEST(DatabaseInterop, DbfreadReadsOurTablesAndRows)
{
    QTemporaryDir dir;
    Cursor pac, exa, tre, usr;
    store::setUpPacientes(pac);
    store::setUpExames(exa);
    store::setUpTrechos(tre);
    store::setUpUsers(usr);
    for (Cursor *c : {&pac, &exa, &tre, &usr}) {
        c->setDatabaseFolder(dir.path());
        ASSERT_TRUE(c->createTable()) << c->lastError().toStdString();
    }
    // The empty tables first.
    QStringList paths;
    // One list serves both runs, and the reader's JSON is keyed by these same full paths, so the
    // lookups below must build them in the same way.
    for (const auto &e : ExpectedColumns)
        paths << dir.filePath(e.first);
    QJsonObject empty
        = QJsonDocument::fromJson(runPython(QStringList {script("interop_read.py")} + paths))
              .object();
    // Guards the loop: output that is not valid JSON parses to an empty object.
    ASSERT_EQ(empty.size(), 4);
    for (const auto &e : ExpectedColumns) {
        const QJsonObject t = empty.value(dir.filePath(e.first)).toObject();
        QStringList cols;
        for (const QJsonValue &f : t.value(QStringLiteral("fields")).toArray()) {
            const QJsonArray a = f.toArray();
            // Rebuilds the notation of ExpectedColumns from name, type and width, for example
            // IDPACIENTE N 11. Joining with commas also compares the order and number of columns.
            cols << QStringLiteral("%1 %2 %3")
                        .arg(a[0].toString(), a[1].toString())
                        .arg(a[2].toInt());
            // The fourth entry must be 0 for each column: the numeric ones hold whole numbers
            // only.
            EXPECT_EQ(a[3].toInt(), 0);
        }
        EXPECT_EQ(cols.join(QLatin1Char(',')), e.second) << e.first.toStdString();
        EXPECT_TRUE(t.value(QStringLiteral("records")).toArray().isEmpty());
    }

    // Opened only now, after the empty files were read from outside.
    for (Cursor *c : {&pac, &exa, &tre, &usr})
        ASSERT_TRUE(c->open()) << c->lastError().toStdString();
    qint32 id = 0;
    // Starts a row with its key already filled and reports the key in id. The row is stored only
    // by post(), so the other fields are set in between. The three calls give keys 1, 2 and 3.
    ASSERT_TRUE(store::appendPatientRow(pac, &id));
    ASSERT_TRUE(pac.setFieldText(QStringLiteral("Nome"), QStringLiteral("JOSÉ D'ÁVILA ÇÃO")));
    ASSERT_TRUE(pac.setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/03/1950")));
    // The birth date above has a four-digit year and this one two digits; 24 must be stored as
    // 2024.
    ASSERT_TRUE(pac.setFieldText(QStringLiteral("DataCadastro"), QStringLiteral("14/03/24")));
    // The euro sign and œ exist in Windows-1252 but not in Latin-1, so mixing up the two encodings
    // would show here, while the accents in the name would pass in both.
    ASSERT_TRUE(pac.setFieldText(QStringLiteral("Email"), QStringLiteral("€uro@œ.br")));
    ASSERT_TRUE(pac.post()) << pac.lastError().toStdString();
    ASSERT_TRUE(store::appendPatientRow(pac, &id));
    ASSERT_TRUE(pac.setFieldText(QStringLiteral("Nome"), QStringLiteral("SEM DATA")));
    ASSERT_TRUE(pac.post());
    // A third row is posted and then removed. It stays in the file marked as deleted, which the
    // reader must report as one deleted and two live records.
    ASSERT_TRUE(store::appendPatientRow(pac, &id));
    ASSERT_TRUE(pac.post());
    ASSERT_TRUE(pac.remove());

    const QString idExame = QStringLiteral("202403141431LOCAL001");
    ASSERT_TRUE(exa.append());
    ASSERT_TRUE(exa.setFieldText(QStringLiteral("IdExame"), idExame));
    ASSERT_TRUE(exa.setFieldText(QStringLiteral("DATA"), QStringLiteral("14/03/24")));
    ASSERT_TRUE(exa.setFieldText(QStringLiteral("CONCLUSOES"),
                                 QStringLiteral("Ritmo sinusal.\r\nConclusão: ECG normal.")));
    ASSERT_TRUE(exa.setFieldInt(QStringLiteral("IdPaciente"), 1));
    // For this id the value is 1000000000 - 202403141 = 797596859, taken from its first nine
    // digits.
    ASSERT_TRUE(exa.setFieldInt(QStringLiteral("OrdenaDesc"), store::OrdenaDesc(idExame)));
    // 0x8002 is 32770, which no longer fits a signed 16-bit number, so the column must carry it as
    // a wider value.
    ASSERT_TRUE(exa.setFieldInt(QStringLiteral("ESTADO"), 0x8002));
    ASSERT_TRUE(exa.setFieldText(QStringLiteral("ORIGEM"), store::Origem(idExame)));
    ASSERT_TRUE(exa.post()) << exa.lastError().toStdString();
    // Only the first two columns are given; the rest stay null, which the checks on the second
    // exam row rely on.
    ASSERT_TRUE(exa.appendRecord({QStringLiteral("X2"), QStringLiteral("2")}));
    ASSERT_TRUE(
        tre.appendRecord({QStringLiteral("ECG 1"), QStringLiteral("72"), QString(), QString(),
                          QStringLiteral("Sinusal"), QString(), QString(), QString(), QString(),
                          QString(), QString(), idExame + QStringLiteral("\\x.TEP"), idExame}));
    // -1 and 2147483647, the largest signed 32-bit number, test the numeric columns with a sign
    // and with ten digits; both must fit the width of 11.
    ASSERT_TRUE(usr.appendRecord({QStringLiteral("ADMIN"), QStringLiteral("Administrador"),
                                  QString(), -1, 2, 3, 4, 5, 6, 7, 2147483647, 15}));

    // The cursors are still open, so post() and appendRecord must already have put the rows where
    // another process can read them.
    const QJsonObject got
        = QJsonDocument::fromJson(runPython(QStringList {script("interop_read.py")} + paths))
              .object();
    const QJsonObject p = got.value(dir.filePath(QStringLiteral("Pacientes.dbf"))).toObject();
    const QJsonArray prows = p.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(prows.size(), 2);
    EXPECT_EQ(p.value(QStringLiteral("deleted")).toInt(), 1);
    EXPECT_EQ(prows[0][QStringLiteral("IDPACIENTE")].toInt(), 1);
    EXPECT_EQ(prows[0][QStringLiteral("NOME")].toString(), QStringLiteral("JOSÉ D'ÁVILA ÇÃO"));
    EXPECT_EQ(prows[0][QStringLiteral("DATANASCIM")].toString(), QStringLiteral("1950-03-05"));
    EXPECT_EQ(prows[0][QStringLiteral("DATACADAST")].toString(), QStringLiteral("2024-03-14"));
    EXPECT_EQ(prows[0][QStringLiteral("EMAIL")].toString(), QStringLiteral("€uro@œ.br"));
    EXPECT_EQ(prows[1][QStringLiteral("IDPACIENTE")].toInt(), 2);
    // A blank date comes back as null, while the blank text column checked next comes back as an
    // empty string.
    EXPECT_TRUE(prows[1][QStringLiteral("DATANASCIM")].isNull());
    EXPECT_EQ(prows[1][QStringLiteral("RG")].toString(), QString());

    const QJsonArray erows = got.value(dir.filePath(QStringLiteral("Exames.dbf")))
                                 .toObject()
                                 .value(QStringLiteral("records"))
                                 .toArray();
    ASSERT_EQ(erows.size(), 2);
    EXPECT_EQ(erows[0][QStringLiteral("CONCLUSOES")].toString(),
              QStringLiteral("Ritmo sinusal.\r\nConclusão: ECG normal."));
    EXPECT_EQ(erows[0][QStringLiteral("ESTADO")].toInt(), 0x8002);
    EXPECT_EQ(erows[0][QStringLiteral("ORDENADESC")].toInt(), 1000000000 - 202403141);
    EXPECT_EQ(erows[0][QStringLiteral("ORIGEM")].toString(), QStringLiteral("LOCAL001"));
    EXPECT_EQ(erows[0][QStringLiteral("DATA")].toString(), QStringLiteral("2024-03-14"));
    EXPECT_TRUE(erows[0][QStringLiteral("DATA_IMPL")].isNull());
    // An exam without conclusions must read as a null memo, not as an empty text.
    EXPECT_TRUE(erows[1][QStringLiteral("CONCLUSOES")].isNull());
    EXPECT_TRUE(erows[1][QStringLiteral("ESTADO")].isNull());

    const QJsonArray trows = got.value(dir.filePath(QStringLiteral("Trechos.dbf")))
                                 .toObject()
                                 .value(QStringLiteral("records"))
                                 .toArray();
    ASSERT_EQ(trows.size(), 1);
    // The C++ literal holds a single backslash, which must reach the file unchanged.
    EXPECT_EQ(trows[0][QStringLiteral("ARQUIVO")].toString(), idExame + QStringLiteral("\\x.TEP"));
    const QJsonArray urows = got.value(dir.filePath(QStringLiteral("Users.dbf")))
                                 .toObject()
                                 .value(QStringLiteral("records"))
                                 .toArray();
    ASSERT_EQ(urows.size(), 1);
    EXPECT_EQ(urows[0][QStringLiteral("SENHA1")].toInt(), -1);
    EXPECT_EQ(urows[0][QStringLiteral("SENHA8")].toDouble(), 2147483647.0);
    EXPECT_EQ(urows[0][QStringLiteral("ACESSOUSER")].toInt(), 15);
}

// The opposite direction: the Python module writes the file and our cursor reads it, appends a
// row, and the reader script then checks that the result is still a valid table.
TEST(DatabaseInterop, WeReadADbase3TableWrittenByPythonDbf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Indep.dbf"));
    runPython({script("interop_write_db3.py"), path});
    // Has to stop the test here, since at(0) below needs at least one byte.
    ASSERT_TRUE(QFileInfo::exists(path));
    // Cast because char may be signed, in which case 0x83 would compare as -125.
    EXPECT_EQ(uint8_t(testsupport::readFile(path).at(0)), 0x83) << "dBASE III with memo";

    Cursor c;
    c.setDatabaseFolder(dir.path());
    // The file is called Indep.dbf; the different case here requires the lookup to ignore it.
    c.setTableName(QStringLiteral("indep.DBF"));
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    ASSERT_EQ(c.rowCount(), 2) << "the deleted row is skipped";
    // No first() is needed: open() leaves the cursor on the first live row. Field names are
    // matched without regard to case.
    EXPECT_EQ(c.fieldText(QStringLiteral("nome")), QStringLiteral("JOSÉ D'ÁVILA"));
    EXPECT_EQ(c.fieldInt(QStringLiteral("IDPACIENTE")), 1);
    EXPECT_EQ(c.fieldText(QStringLiteral("DATANASCIM")), QStringLiteral("05/03/1950"));
    EXPECT_EQ(c.fieldText(QStringLiteral("CONCLUSOES")),
              QStringLiteral("Ritmo sinusal.\r\nConclusão: normal"));
    // The second row has neither a birth date nor a memo, so blanks written by the other program
    // must be recognised as null.
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.fieldText(QStringLiteral("NOME")), QStringLiteral("MARIA ÇÃO"));
    EXPECT_TRUE(c.isNull(QStringLiteral("DATANASCIM")));
    EXPECT_TRUE(c.isNull(QStringLiteral("CONCLUSOES")));
    // The last argument asks for a match that ignores case, accented letters included: á has to
    // match Á. It also moves back from the second row to the first.
    EXPECT_TRUE(c.locate(QStringLiteral("NOME"), QStringLiteral("josé d'ávila"), true));
    EXPECT_EQ(c.fieldInt(QStringLiteral("IDPACIENTE")), 1);

    // Appending keeps the file readable by the other implementation (dBASE III memo style).
    ASSERT_TRUE(c.appendRecord(
        {QStringLiteral("NOVO"), 4, QStringLiteral("01/02/03"), QStringLiteral("memo novo")}));
    const QJsonObject got
        = QJsonDocument::fromJson(runPython({script("interop_read.py"), path})).object();
    const QJsonArray rows = got.value(path).toObject().value(QStringLiteral("records")).toArray();
    // Two live rows plus the appended one; the deleted row is still not counted.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2][QStringLiteral("NOME")].toString(), QStringLiteral("NOVO"));
    // 01/02/03 is read day first, giving 1 February 2003.
    EXPECT_EQ(rows[2][QStringLiteral("DATANASCIM")].toString(), QStringLiteral("2003-02-01"));
    EXPECT_EQ(rows[2][QStringLiteral("CONCLUSOES")].toString(), QStringLiteral("memo novo"));
    // The new memo must not have overwritten an earlier one, so the first row's text is read
    // again.
    EXPECT_EQ(rows[0][QStringLiteral("CONCLUSOES")].toString(),
              QStringLiteral("Ritmo sinusal.\r\nConclusão: normal"));
}
