// "Exportar Cadastro": the bytes of "EXAMES.TXT" and "PACIENTE.TXT" as the main window writes
// them from its two pages, what an outside reader makes of them, and the files a failed write
// leaves.
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QLineEdit>
#include <QProcess>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::ui;
using platform::dbase::Cursor;

namespace {

// What one message box showed, as the hook set in SetUp catches it. The icon and the buttons are
// dropped, so a test that cares about them needs more fields here.
struct Box
{
    QString text, caption;
};

// The expected bytes are cp1252 while the literals here are UTF-8, so a literal with accents has
// to pass through this. Plain ASCII ones are the same in both and are written directly.
QByteArray cp(const char *utf8)
{
    return platform::bytes::toCp1252(QString::fromUtf8(utf8));
}

// One line of a file: the fields joined by tabs, then LF.
QByteArray line(const QList<QByteArray> &fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // The tab goes before each field but the first, so a line of 21 fields has 20 tabs and
        // none at its end.
        if (i != 0)
            out += '\t';
        out += fields[i];
    }
    out += '\n';
    return out;
}

// An empty column is expected in the file as one space, not as nothing between two tabs.
QList<QByteArray> blanks(int n)
{
    return QList<QByteArray>(n, QByteArray(" "));
}

// 21 titles, closed by LF. In the exam file the same line follows ExamTitles, which is why that
// one ends in a tab and has no LF: joined, they give 10 + 21 = 31 titles.
const QByteArray PatientTitles("Nome\tSobrenome\tRG\tCPF\tIdent1\tIdent2\tIdent3\tSexo\t"
                               "DataNascimento\tEstadoCivil\tProfissao\tEndereco\tComplemento\t"
                               "Bairro\tCidade\tUF\tCEP\tTelRes\tTelCom\tEmail\tDataCadastro\n");
const QByteArray ExamTitles("ExameNumero\tIndicacao\tIdade\tPeso\tEstatura\tDataExame\tHoraExame\t"
                            "Responsavel\tOrigem\tIdentificadorExame\t");

// The three patients as their lines hold them: an accented name with a tab in the address,
// one with a line break in the address, one with the name alone.
const QList<QByteArray> Jose {cp("JOSÉ CONCEIÇÃO"),
                              cp("CONCEIÇÃO"),
                              " ",
                              " ",
                              " ",
                              " ",
                              " ",
                              "Masculino",
                              "05/03/1950",
                              " ",
                              " ",
                              "RUA DAS FLORES",
                              " ",
                              " ",
                              cp("SÃO PAULO"),
                              "SP",
                              " ",
                              " ",
                              " ",
                              " ",
                              "02/01/2024"};
// CR and LF each become a space, hence two between LINHA1 and LINHA2; the tab in the address of
// Jose becomes one. Without that, the address would split the line or shift the columns after it.
const QList<QByteArray> Ana {"ANA LIMA",       " ", "123", " ", " ", " ", " ", " ", " ", " ", " ",
                             "LINHA1  LINHA2", " ", " ",   " ", " ", " ", " ", " ", " ", " "};
// The name plus 20 blanks makes the 21 patient columns.
const QList<QByteArray> Pedro = QList<QByteArray> {"PEDRO"} + blanks(20);

// The exam columns of the three exams.
const QList<QByteArray> ExamE1 {"12/34",    "DR. PAULO",           "73",    "70",
                                "1,70",     "02/01/2024",          "10:15", cp("DRA. ÂNGELA"),
                                "LOCAL001", "240102101530LOCAL001"};
// Ten columns, in the order of ExamTitles, the last being the whole IdExame. Dates stored with a
// two-digit year are expected with four: "03/01/24" comes out as "03/01/2024".
const QList<QByteArray> ExamE2 {"77",         " ",     " ", " ",        " ",
                                "03/01/2024", "09:10", " ", "LOCAL001", "240103091000LOCAL001"};
const QList<QByteArray> ExamE3 {" ",          " ",     " ", " ",     " ",
                                "04/01/2024", "08:00", " ", "-----", "240104080000-----"};

// Runs the real main form on tables built afresh for each test. SetUp creates the tables, fills
// them, opens the form on them and only then hooks the message boxes; the tests click and compare
// the files left in DADOS.
class ListExport : public ::testing::Test
{
public:
    void SetUp() override
    {
        // ConfigRecord, like CurrentUser and MaintenanceCountdown below, is global and outlives
        // the fixture, so it is put back to a known state before each test.
        ConfigRecord = {};
        LoadConfigRecord(root.path());
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
            Cursor c;
            c.setSchema(*schema);
            ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
            ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
        }
        // In the file not in key order, so the patient export's order shows.
        ASSERT_NO_FATAL_FAILURE(addPatient({{"IdPaciente", 2},
                                            {"Nome", QStringLiteral("ANA LIMA")},
                                            {"RG", QStringLiteral("123")},
                                            {"Endereco", QStringLiteral("LINHA1\r\nLINHA2")}}));
        ASSERT_NO_FATAL_FAILURE(addPatient({{"IdPaciente", 1},
                                            {"Nome", QStringLiteral("JOSÉ CONCEIÇÃO")},
                                            {"Sobrenome", QStringLiteral("CONCEIÇÃO")},
                                            {"Sexo", QStringLiteral("Masculino")},
                                            {"DataNascimento", QStringLiteral("05/03/1950")},
                                            {"Endereco", QStringLiteral("RUA\tDAS FLORES")},
                                            {"Cidade", QStringLiteral("SÃO PAULO")},
                                            {"UF", QStringLiteral("SP")},
                                            {"DataCadastro", QStringLiteral("02/01/24")}}));
        ASSERT_NO_FATAL_FAILURE(addPatient({{"IdPaciente", 3}, {"Nome", QStringLiteral("PEDRO")}}));
        // The conclusion holds a line break and a tab, but the export has no column for it, so
        // nothing of it may show in the expected line. ESTADO 0 is what puts this exam under "Com
        // Laudo"; the other two have 2 and come under "Sem Laudo".
        ASSERT_NO_FATAL_FAILURE(
            addExam({{"IdExame", QStringLiteral("240102101530LOCAL001")},
                     {"EXAME_N", QStringLiteral("12/34")},
                     {"INDICACAO", QStringLiteral("DR. PAULO")},
                     {"IDADE_ANOS", QStringLiteral("73")},
                     {"PESO_KG", QStringLiteral("70")},
                     {"ESTATURA", QStringLiteral("1,70")},
                     {"DATA", QStringLiteral("02/01/24")},
                     {"HORA", QStringLiteral("10:15")},
                     {"RESPONSAV", QStringLiteral("DRA. ÂNGELA")},
                     {"CONCLUSOES", QStringLiteral("Normal.\r\nSem\talterações")},
                     {"ORIGEM", QStringLiteral("LOCAL001")},
                     {"IdPaciente", 1},
                     {"OrdenaDesc", store::OrdenaDesc(QStringLiteral("240102101"))},
                     {"ESTADO", 0}}));
        ASSERT_NO_FATAL_FAILURE(
            addExam({{"IdExame", QStringLiteral("240103091000LOCAL001")},
                     {"EXAME_N", QStringLiteral("77")},
                     {"DATA", QStringLiteral("03/01/24")},
                     {"HORA", QStringLiteral("09:10")},
                     {"ORIGEM", QStringLiteral("LOCAL001")},
                     {"IdPaciente", 2},
                     {"OrdenaDesc", store::OrdenaDesc(QStringLiteral("240103091"))},
                     {"ESTADO", 2}}));
        // No patient has IdPaciente 0, so this exam has no patient row to join and its patient
        // columns must come out blank.
        ASSERT_NO_FATAL_FAILURE(
            addExam({{"IdExame", QStringLiteral("240104080000-----")},
                     {"DATA", QStringLiteral("04/01/24")},
                     {"HORA", QStringLiteral("08:00")},
                     {"ORIGEM", QStringLiteral("-----")},
                     {"IdPaciente", 0},
                     {"OrdenaDesc", store::OrdenaDesc(QStringLiteral("240104080"))},
                     {"ESTADO", 2}}));

        forms = testsupport::createForms();
        // Read after createForms. The pointer owns nothing and is dead once TearDown resets the
        // forms.
        main = MainForm;
        main->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(main->OpenTables(&error)) << error.toStdString();
        // With no login required the rights of CurrentUser don't stop the export; the last test
        // turns this on to see the refusal.
        ConfigRecord.LoginRequired = 0;
        CurrentUser = {};
        // Starts at 0 so that the 60 checked after an export can only come from the form.
        MaintenanceCountdown = 0;
        // Answers each box at once, so no test waits for a click, and records it. The lambda holds
        // this fixture, so TearDown has to remove it before the fixture goes.
        setMessageBoxHook([this](const QString &text, const QString &caption, MsgIcon, MsgButtons) {
            boxes.push_back({text, caption});
            return mrOk;
        });
    }

    void TearDown() override
    {
        setMessageBoxHook({});
        // Also cleared here, since a hook left behind would make writes fail in later tests.
        platform::fs::setWriteFaultHook({});
        forms.reset();
    }

    // A column and what to store in it. A column a row doesn't name stays unset and is expected as
    // a single space in the export.
    struct Value
    {
        const char *column;
        QVariant value;
    };

    // Opens a cursor of its own for each row. A failed ASSERT leaves only this function, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop SetUp as well.
    void addRow(const platform::dbase::TableSchema &schema, std::initializer_list<Value> values)
    {
        Cursor c;
        c.setSchema(schema);
        ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
        ASSERT_TRUE(c.open()) << c.lastError().toStdString();
        ASSERT_TRUE(c.append());
        for (const Value &v : values)
            ASSERT_TRUE(c.setFieldValue(QString::fromLatin1(v.column), v.value))
                << v.column << c.lastError().toStdString();
        ASSERT_TRUE(c.post()) << c.lastError().toStdString();
    }
    void addPatient(std::initializer_list<Value> values)
    {
        addRow(store::pacientesSchema(), values);
    }
    void addExam(std::initializer_list<Value> values) { addRow(store::examesSchema(), values); }

    // The exports land in DADOS, beside the tables.
    QString exportFile(const char *name) const
    {
        return root.file(QStringLiteral("DADOS/") + QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so the root outlives the forms whose tables lie in
    // it.
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::Forms> forms;
    TMainForm *main = nullptr;
    std::vector<Box> boxes;
};

// Exam columns first, then those of the patient: 10 + 21 = 31 fields on one line.
QByteArray examLine(const QList<QByteArray> &exam, const QList<QByteArray> &patient)
{
    return line(exam + patient);
}

// The field count of every line as python3's csv module reads the file (tab-separated, no
// quoting), one number a line.
QStringList csvFieldCounts(const QString &path)
{
    QProcess py;
    // With newline='' Python leaves line ends to the csv reader, so a CR or LF that slipped into a
    // field would show as an extra row with a wrong count. QUOTE_NONE keeps a quote mark from
    // swallowing tabs.
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv,sys\n"
                        "with open(sys.argv[1], encoding='cp1252', newline='') as f:\n"
                        "    for row in csv.reader(f, delimiter='\\t', quoting=csv.QUOTE_NONE):\n"
                        "        print(len(row))\n"),
         path});
    // A failure comes back as a one-item list with the text of stderr, so the caller's comparison
    // fails and prints the reason.
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(py.readAllStandardError())};
    // The output ends in a newline; skipping empty parts keeps that from adding an empty count.
    return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(ListExport, ExamsPageWritesTheListedExamsWithTheirPatients)
{
    main->sbBuscaExClick();
    // Drops whatever opening the page may have shown, so the count below covers the export alone.
    boxes.clear();
    main->miExportaCadClick();

    const QString path = exportFile("EXAMES.TXT");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Lista de Exames salva em:"));
    EXPECT_EQ(boxes[0].text, path);
    // Newest first, as the page lists them; the exam without a patient gets 21 blanks.
    const QByteArray expected = ExamTitles + PatientTitles + examLine(ExamE3, blanks(21))
        + examLine(ExamE2, Ana) + examLine(ExamE1, Jose);
    const QByteArray actual = testsupport::readFile(path);
    EXPECT_EQ(testsupport::hexDiff(expected, actual), "");
    // Lines end in LF alone, and no CR from a field survives.
    EXPECT_FALSE(actual.contains('\r'));
    // The title line and three exams.
    EXPECT_EQ(csvFieldCounts(path),
              QStringList({QStringLiteral("31"), QStringLiteral("31"), QStringLiteral("31"),
                           QStringLiteral("31")}));
    // SetUp left this at 0: the export has to set it again, and the timer must be running
    // afterwards.
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_TRUE(main->tmrAtualiza->isActive());
}

TEST_F(ListExport, PatientsPageWritesTheWholeRegisterWhateverTheSearch)
{
    main->edBuscaNome->setText(QStringLiteral("ANA"));
    main->ApplyPatientFilter();
    // Makes sure the search really hides two of the three patients; otherwise a complete file
    // would prove nothing.
    ASSERT_TRUE(main->tbPacientes->isFiltered());
    ASSERT_EQ(main->tbPacientes->rowCount(), 1);
    main->miExportaCadClick();

    const QString path = exportFile("PACIENTE.TXT");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, uiText(309));
    EXPECT_EQ(boxes[0].text, path);
    // Order of IdPaciente, 1, 2, 3, though the rows were added as 2, 1, 3.
    const QByteArray expected = PatientTitles + line(Jose) + line(Ana) + line(Pedro);
    const QByteArray actual = testsupport::readFile(path);
    EXPECT_EQ(testsupport::hexDiff(expected, actual), "");
    EXPECT_EQ(csvFieldCounts(path),
              QStringList({QStringLiteral("21"), QStringLiteral("21"), QStringLiteral("21"),
                           QStringLiteral("21")}));
    // The search is on again, in key order.
    EXPECT_TRUE(main->tbPacientes->isFiltered());
    EXPECT_EQ(main->tbPacientes->rowCount(), 1);
    EXPECT_EQ(main->tbPacientes->indexFieldNames(), QStringLiteral("IdPaciente"));
    EXPECT_EQ(main->edBuscaNome->text(), QStringLiteral("ANA"));
}

TEST_F(ListExport, TheStatusButtonsFilterTheExamList)
{
    // The button is a member function held in a std::function, called with the form as its
    // argument; rows is what must follow the title line.
    struct Case
    {
        const char *what;
        std::function<void(TMainForm &)> button;
        QByteArray rows;
    };
    const Case cases[] = {
        {"Sem Laudo", &TMainForm::sbSemLaudoClick,
         examLine(ExamE3, blanks(21)) + examLine(ExamE2, Ana)},
        {"Com Laudo", &TMainForm::sbComLaudoClick, examLine(ExamE1, Jose)},
        {"Externos: an empty list gives the title line alone", &TMainForm::sbExternosClick, {}},
    };
    main->sbBuscaExClick();
    // The cases share one form and one file, so each also shows that its button replaces the
    // filter before it and that the export replaces the longer or shorter file already there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.button(*main);
        main->miExportaCadClick();
        EXPECT_EQ(testsupport::hexDiff(ExamTitles + PatientTitles + c.rows,
                                       testsupport::readFile(exportFile("EXAMES.TXT"))),
                  "");
    }
}

TEST_F(ListExport, AFailedWriteKeepsThePreviousFileAndSaysSo)
{
    using platform::fs::WriteStep;
    struct Case
    {
        bool examsPage;
        WriteStep step;
        const char *file;
        QString text;
    };
    // Only the start of the message is compared, so what follows the line break is left open.
    const QString examsNotCreated = QStringLiteral("O arquivo EXAMES.TXT não foi criado:\n");
    const Case cases[] = {
        {false, WriteStep::Open, "PACIENTE.TXT", uiText(308)},
        {false, WriteStep::Rename, "PACIENTE.TXT", uiText(308)},
        {true, WriteStep::Open, "EXAMES.TXT", examsNotCreated},
        {true, WriteStep::Rename, "EXAMES.TXT", examsNotCreated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.step == WriteStep::Open ? " open" : " rename"));
        const QString path = exportFile(c.file);
        // Known content put there anew for each case, so that a file cut short, emptied or
        // replaced shows up in the comparison below.
        ASSERT_TRUE(testsupport::writeFile(path, "the last export\n"));
        if (c.examsPage)
            main->sbBuscaExClick();
        else
            main->sbBuscaPacClick();
        // "PE" finds PEDRO and leaves the patient table filtered; the empty text on the exams page
        // leaves it unfiltered. The last check of the loop relies on this difference.
        main->edBuscaNome->setText(c.examsPage ? QString() : QStringLiteral("PE"));
        main->ApplyPatientFilter();
        boxes.clear();
        // Returning false makes that step fail, true lets it go on. For the Rename case the
        // opening therefore succeeds and the failure comes later.
        platform::fs::setWriteFaultHook([&](WriteStep step) { return step != c.step; });
        main->miExportaCadClick();
        platform::fs::setWriteFaultHook({});

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(c.text)) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].caption, uiText(16));
        EXPECT_EQ(testsupport::readFile(path), QByteArray("the last export\n"));
        // The patient export covers the whole register, so the search must be back on even when
        // the write fails.
        EXPECT_EQ(main->tbPacientes->isFiltered(), !c.examsPage);
    }
}

TEST_F(ListExport, NothingIsWrittenWithoutTheRightOrThePatientsTable)
{
    ConfigRecord.LoginRequired = 1;
    // Two rights, neither of which is enough for the export: a box must say so and no file may
    // appear.
    CurrentUser.Rights = RightExam | RightReport;
    main->miExportaCadClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, uiText(489));
    EXPECT_FALSE(QFile::exists(exportFile("PACIENTE.TXT")));

    // Login off again, so that the second attempt gets past the rights and meets the lack of the
    // table.
    ConfigRecord.LoginRequired = 0;
    boxes.clear();
    // The form's tables are closed first, since the file of Pacientes is about to be deleted.
    for (Cursor *t : {main->tbPacientes, main->tbExames, main->tbTrechos, main->tbUsers})
        t->close();
    QString error;
    ASSERT_TRUE(platform::dbase::deleteTable(root.file(QStringLiteral("DADOS")),
                                             QStringLiteral("Pacientes.dbf"), &error))
        << error.toStdString();
    main->miExportaCadClick();
    // Unlike the refusal above, a lacking table ends the export without a box; the timer must
    // still be running afterwards.
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(exportFile("PACIENTE.TXT")));
    EXPECT_TRUE(main->tmrAtualiza->isActive());
}
