// The patient form and the main window's patient commands: the two modes, the messages of bad
// input in the form's order, the birth date's exit, the surname proposal, the duplicate check.
#include "store/forms/frm_paciente.h"

#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/start_notices.h"
#include "shell/own_text.h"
#include "shell/start_checks.h"
#include "shell/table_messages.h"
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/forms/frm_dados_exame.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

using platform::bytes::fieldView;
using platform::bytes::setField;
using namespace platform::ui;

namespace {

struct Shown
{
    QString text, caption;
};

// Records every message box and answers OK.
struct MessageLog
{
    std::vector<Shown> shown;
    MessageLog()
    {
        setMessageBoxHook([this](const QString &text, const QString &caption, MsgIcon, MsgButtons) {
            shown.push_back({text, caption});
            return mrOk;
        });
    }
    ~MessageLog() { setMessageBoxHook({}); }
    QString last() const { return shown.empty() ? QString() : shown.back().text; }
};

class PatientForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A station with the four tables in its database folder and the main window on them.
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
            platform::dbase::Cursor c;
            c.setSchema(*schema);
            ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
            ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
        }
        forms = testsupport::createForms();
        main = MainForm;
        main->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(main->OpenTables(&error)) << error.toStdString();
        tbPacientes = main->tbPacientes;
        tbExames = main->tbExames;
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        std::memset(&ConfigRecord.IdentLabels, 0, sizeof ConfigRecord.IdentLabels);
        form = frmPaciente;
    }
    void TearDown() override { forms.reset(); }

    // A new patient typed whole.
    void typeNewPatient(const char *name, const char *birth)
    {
        // As "Novo Paciente" prepares the header.
        form->Mode = 1;
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        setField(ExamHeader.PatientName, name);
        form->FormActivate();
        form->medDataNasc->SetText(QString::fromLatin1(birth));
        form->cbSexo->setCurrentIndex(1);
    }

    // Clicks OK and returns the modal result the click leaves.
    int clickOk()
    {
        form->btOK->click();
        return form->ModalResult();
    }

    // Closes the main window's tables, so that their files can be made read-only under them.
    void closeTables()
    {
        for (platform::dbase::Cursor *t :
             {main->tbPacientes, main->tbExames, main->tbTrechos, main->tbUsers})
            t->close();
    }

    // The tables closed; the data root with its folders DADOS and CONFIG and their files.
    QStringList closeTablesAndListData()
    {
        closeTables();
        QStringList paths {root.path()};
        for (const char *folder : {"DADOS", "CONFIG"}) {
            const QString dir = root.file(QString::fromLatin1(folder));
            for (const QString &name : QDir(dir).entryList(QDir::Files))
                paths.append(QDir(dir).filePath(name));
            paths.append(dir);
        }
        return paths;
    }

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::Forms> forms;
    TMainForm *main = nullptr;
    platform::dbase::Cursor *tbPacientes = nullptr;
    platform::dbase::Cursor *tbExames = nullptr;
    TfrmPaciente *form = nullptr;
};

} // namespace

TEST_F(PatientForm, NewModeStartsEmptyWithTodayAsRegistrationDate)
{
    setField(ExamHeader.PatientName, "ANA LUCIA");
    setField(ExamHeader.Surname, "LEFT OVER");
    setField(ExamHeader.Ident1, "OLD");
    setField(ConfigRecord.IdentLabels[0], "Prontu\xe1rio");
    form->Mode = 1;
    form->FormActivate();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Novo Paciente"));
    EXPECT_EQ(form->edPaciente->text(), QStringLiteral("ANA LUCIA"));
    EXPECT_EQ(form->edSobrenome->text(), QString());
    EXPECT_EQ(form->edIdentCampo1->text(), QString());
    EXPECT_FALSE(form->edIdentCampo1->isHidden());
    EXPECT_EQ(form->lbCampo1->text(), QStringLiteral("Prontu\u00e1rio"));
    EXPECT_TRUE(form->edIdentCampo2->isHidden());
    EXPECT_TRUE(form->btAltera->isHidden());
    EXPECT_EQ(form->cbSexo->count(), 2);
    EXPECT_EQ(form->cbSexo->currentIndex(), -1);
    EXPECT_EQ(form->medDataNasc->Text(), QStringLiteral("  /  /    "));
    EXPECT_EQ(form->medDataCadastro->Text(),
              QDate::currentDate().toString(QStringLiteral("dd/MM/yy")));
}

TEST_F(PatientForm, EditModeShowsTheHeader)
{
    setField(ExamHeader.PatientName, "JOAO LIMA");
    setField(ExamHeader.Surname, "LIMA");
    setField(ExamHeader.Sex, GetText(110));
    setField(ExamHeader.BirthDate, "01/01/1960");
    setField(ExamHeader.RegistrationDate, "02/03/04");
    setField(ExamHeader.Email, "joao@example.org");
    form->Mode = 0;
    form->FormActivate();
    EXPECT_EQ(form->windowTitle(), uiText(216));
    EXPECT_FALSE(form->btAltera->isHidden());
    EXPECT_EQ(form->edSobrenome->text(), QStringLiteral("LIMA"));
    EXPECT_EQ(form->cbSexo->currentIndex(), 0);
    EXPECT_EQ(form->medDataNasc->Text(), QStringLiteral("01/01/1960"));
    EXPECT_EQ(form->medDataCadastro->Text(), QStringLiteral("02/03/04"));
    EXPECT_EQ(form->edEmail->text(), QStringLiteral("joao@example.org"));
    setField(ExamHeader.Sex, "Male");
    form->FormActivate();
    EXPECT_EQ(form->cbSexo->currentIndex(), 0) << "a text of another language means the same";
}

TEST_F(PatientForm, BadInputGetsItsMessageAndTheFormStays)
{
    MessageLog log;
    struct Case
    {
        const char *what;
        const char *name, *birth, *registration;
        int text;
    };
    const Case cases[] = {
        {"empty birth date", "ANA", "", "01/02/13", 358},
        {"bad birth date", "ANA", "30/02/1990", "01/02/13", 358},
        {"bad registration date", "ANA", "01/02/1990", "30/02/13", 226},
        {"name first", "ANA/BIA", "", "30/02/13", 132},
        {"birth date before registration date", "ANA", "99/99/1990", "  /  /  ", 358},
    };
    for (const Case &c : cases) {
        typeNewPatient(c.name, c.birth);
        form->edPaciente->setText(QString::fromLatin1(c.name));
        form->medDataCadastro->SetText(QString::fromLatin1(c.registration));
        log.shown.clear();
        EXPECT_EQ(clickOk(), mrNone) << c.what;
        ASSERT_EQ(log.shown.size(), 1u) << c.what;
        EXPECT_EQ(log.shown[0].text, uiText(c.text)) << c.what;
        EXPECT_EQ(log.shown[0].caption, uiText(16)) << c.what;
    }
    typeNewPatient("ANA", "01/02/1990");
    form->cbSexo->setCurrentIndex(-1);
    log.shown.clear();
    EXPECT_EQ(clickOk(), mrNone);
    EXPECT_EQ(log.last(), uiText(616));
}

TEST_F(PatientForm, LeavingTheBirthDateChecksIt)
{
    MessageLog log;
    typeNewPatient("ANA", "");
    form->medDataNascExit();
    ASSERT_EQ(log.shown.size(), 1u);
    EXPECT_EQ(log.shown[0].text, uiText(358));
    form->medDataNasc->SetText(QStringLiteral(" 5/ 6/1970"));
    form->medDataNascExit();
    EXPECT_EQ(form->medDataNasc->Text(), QStringLiteral(" 5/ 6/1970"));
    EXPECT_EQ(log.shown.size(), 1u) << "a one-digit day and month typed with blanks pass";
}

TEST_F(PatientForm, LeavingTheNameProposesTheSurname)
{
    typeNewPatient("", "");
    form->edPaciente->setText(QStringLiteral("MARIA DA SILVA"));
    form->edPacienteExit();
    EXPECT_EQ(form->edSobrenome->text(), QStringLiteral("SILVA"));
    form->edPaciente->setText(QStringLiteral("MARIA DOS SANTOS"));
    form->edPacienteExit();
    EXPECT_EQ(form->edSobrenome->text(), QStringLiteral("SILVA")) << "a typed surname stays";
}

TEST_F(PatientForm, ANewPatientMayNotRepeatNameAndBirthDate)
{
    ASSERT_TRUE(tbPacientes->append());
    tbPacientes->setFieldInt(QStringLiteral("IdPaciente"), 1);
    tbPacientes->setFieldText(QStringLiteral("Nome"), QStringLiteral("MARIA SOUZA"));
    tbPacientes->setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/03/1950"));
    ASSERT_TRUE(tbPacientes->post());
    MessageLog log;
    typeNewPatient("maria souza", "05/03/1950");
    EXPECT_EQ(clickOk(), mrNone);
    ASSERT_EQ(log.shown.size(), 1u);
    EXPECT_EQ(log.shown[0].text, uiText(373));
    EXPECT_EQ(log.shown[0].caption, uiText(42));

    log.shown.clear();
    typeNewPatient("maria souza", "06/03/1950");
    EXPECT_EQ(clickOk(), mrOk);
    EXPECT_TRUE(log.shown.empty());
    EXPECT_EQ(fieldView(ExamHeader.PatientName), "maria souza");
    EXPECT_EQ(fieldView(ExamHeader.Sex), GetText(111));

    // Editing the patient does not check for namesakes.
    form->Mode = 0;
    setField(ExamHeader.BirthDate, "05/03/1950");
    form->FormActivate();
    form->edPaciente->setText(QStringLiteral("MARIA SOUZA"));
    EXPECT_EQ(clickOk(), mrOk);

    // "Novo Exame" stores the patient like OK and closes with its own result.
    log.shown.clear();
    typeNewPatient("PEDRO", "01/01/2000");
    form->btMonit->click();
    EXPECT_EQ(form->ModalResult(), mrNovoExame);
    typeNewPatient("maria souza", "05/03/1950");
    form->btMonit->click();
    EXPECT_EQ(form->ModalResult(), mrNone);
    EXPECT_EQ(log.last(), uiText(373));
}

TEST_F(PatientForm, IncludingTheChangesInEarlierExams)
{
    // Patient 1 with one exam whose recording header is in the exam store.
    QTemporaryDir exams;
    setField(ConfigRecord.ExamDir, QFile::encodeName(exams.path()).toStdString());
    const char *folder = "130814080509LOCAL001";
    ASSERT_TRUE(QDir(exams.path()).mkdir(QString::fromLatin1(folder)));
    TExamHeader stored {};
    setField(stored.PatientName, "MARIA SOZA");
    setField(stored.ExamDate, "140813");
    setField(stored.IdExame, folder);
    stored.CaptureNumber = 3;
    const QString path = QDir(exams.path()).filePath(QStringLiteral("%1/CAD01GC.ASC").arg(folder));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(&stored), qsizetype(ExamHeaderSize));
    f.close();
    ASSERT_TRUE(tbPacientes->append());
    tbPacientes->setFieldInt(QStringLiteral("IdPaciente"), 1);
    tbPacientes->setFieldText(QStringLiteral("Nome"), QStringLiteral("MARIA SOZA"));
    ASSERT_TRUE(tbPacientes->post());
    ASSERT_TRUE(tbExames->append());
    tbExames->setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(folder));
    tbExames->setFieldText(QStringLiteral("DIRGRAVA"), QString::fromLatin1(folder));
    tbExames->setFieldInt(QStringLiteral("ESTADO"), 2);
    ASSERT_TRUE(tbExames->post());

    MessageLog log;
    CopyPatientToHeader(*tbPacientes);
    form->Mode = 0;
    form->FormActivate();
    form->edPaciente->setText(QStringLiteral("MARIA SOUZA"));
    form->medDataNasc->SetText(QStringLiteral("15/08/1970"));
    form->cbSexo->setCurrentIndex(1);
    form->btAltera->click();
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_TRUE(log.shown.empty()) << log.last().toStdString();
    TExamHeader written {};
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    ASSERT_EQ(g.read(reinterpret_cast<char *>(&written), qsizetype(ExamHeaderSize)),
              qsizetype(ExamHeaderSize));
    EXPECT_EQ(fieldView(written.PatientName), "MARIA SOUZA");
    EXPECT_EQ(fieldView(written.AgeYears), "42");
    EXPECT_EQ(written.CaptureNumber.value(), 3);
    EXPECT_EQ(fieldView(ExamHeader.IdExame), folder) << "the header holds the last file rewritten";
}

TEST_F(PatientForm, TheMainWindowsPatientCommands)
{
    MessageLog log;
    auto typeAndClick
        = [this](const char *name, const char *birth, QPushButton *TfrmPaciente::*button) {
              QTimer::singleShot(0, form, [this, name, birth, button] {
                  form->edPaciente->setText(QString::fromLatin1(name));
                  if (*birth)
                      form->medDataNasc->SetText(QString::fromLatin1(birth));
                  form->cbSexo->setCurrentIndex(0);
                  (form->*button)->click();
                  if (form->isVisible()) // refused: leave the form
                      form->btCancel->click();
              });
          };

    // "Novo Paciente" on an empty table: key 1, shown in the status bar, the new row selected.
    typeAndClick("JOAO LIMA", "01/01/1960", &TfrmPaciente::btOK);
    main->miNovoPacClick();
    EXPECT_TRUE(log.shown.empty()) << log.last().toStdString();
    ASSERT_EQ(tbPacientes->rowCount(), 1);
    EXPECT_EQ(tbPacientes->fieldInt(QStringLiteral("IdPaciente")), 1);
    EXPECT_EQ(CurrentPatientId, 1);
    EXPECT_EQ(main->stRodape->currentMessage(), uiText(594) + QStringLiteral(" 1 ") + uiText(595));

    // The same name and birth date again is refused and nothing is appended.
    typeAndClick("joao lima", "01/01/1960", &TfrmPaciente::btOK);
    main->miNovoPacClick();
    EXPECT_EQ(log.last(), uiText(373));
    EXPECT_EQ(tbPacientes->rowCount(), 1);

    // "Novo Exame" stores the patient first, then runs the new-exam command for that row (its
    // exam data form, when it shows one, is cancelled here).
    TfrmDadosExame &examData = *frmDadosExame;
    // Cancelled as soon as it shows, however long the storing before it takes.
    QTimer cancelExamData;
    QObject::connect(&cancelExamData, &QTimer::timeout, &examData, [&examData] {
        if (examData.isVisible())
            examData.btCancel->click();
    });
    cancelExamData.start(20);
    typeAndClick("ANA LIMA", "02/02/1962", &TfrmPaciente::btMonit);
    main->miNovoPacClick();
    cancelExamData.stop();
    frmDadosExame = nullptr;
    EXPECT_EQ(tbPacientes->rowCount(), 2);
    EXPECT_EQ(tbPacientes->fieldText(QStringLiteral("Nome")), QStringLiteral("ANA LIMA"));
    EXPECT_EQ(CurrentPatientId, 2);

    // "Dados do Paciente" writes the edited block back into the selected row.
    log.shown.clear();
    QTimer::singleShot(0, form, [this] {
        EXPECT_EQ(form->edPaciente->text(), QStringLiteral("ANA LIMA"));
        form->edCidade->setText(QStringLiteral("Campinas"));
        form->btOK->click();
    });
    main->cmdPacienteClick();
    EXPECT_TRUE(log.shown.empty()) << log.last().toStdString();
    EXPECT_EQ(tbPacientes->rowCount(), 2);
    EXPECT_EQ(tbPacientes->fieldText(QStringLiteral("Cidade")), QStringLiteral("Campinas"));
    EXPECT_EQ(tbPacientes->fieldInt(QStringLiteral("IdPaciente")), 2) << "an edit keeps the key";
    frmPaciente = nullptr;
}

// A patient registered at a station of another language: "Dados do Paciente" shows her sex in
// this station's words, and an edit that leaves the sex alone keeps the stored text as it is
// (no refusal, nothing rewritten in another language); picking a sex stores this station's word.
TEST_F(PatientForm, AnEditThatLeavesTheSexAloneKeepsTheStoredText)
{
    struct Case
    {
        uint8_t station;
        const char *stored;
        int shown; // list position shown (-1 none)
        int picked; // list position the user picks (-1: the list left alone)
        const char *written;
    };
    const Case cases[] = {
        {1, "Feminino", 1, -1, "Feminino"}, {2, "Feminino", 1, -1, "Feminino"},
        {0, "Male", 0, -1, "Male"},         {2, "F", -1, -1, "F"},
        {1, "Feminino", 1, 1, "Feminino"},  {2, "Feminino", 1, 0, "Male"},
        {1, "Male", 0, 1, "Femenino"},      {0, "F", -1, 0, "Masculino"},
    };
    ASSERT_TRUE(tbPacientes->appendRecord({1, QStringLiteral("ANA LIMA")}));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.station) << " " << c.stored << " " << c.picked);
        ConfigRecord.Language = c.station;
        SelectTextTable(c.station);
        ASSERT_TRUE(tbPacientes->first());
        ASSERT_TRUE(tbPacientes->edit());
        ASSERT_TRUE(
            tbPacientes->setFieldText(QStringLiteral("Sexo"), QString::fromLatin1(c.stored)));
        ASSERT_TRUE(tbPacientes->setFieldDate(QStringLiteral("DataNascimento"), QDate(1962, 2, 2)));
        ASSERT_TRUE(tbPacientes->setFieldText(QStringLiteral("Cidade"), QString()));
        ASSERT_TRUE(tbPacientes->post());
        MessageLog log;
        int shown = -2;
        QTimer::singleShot(0, form, [this, &c, &shown] {
            shown = form->cbSexo->currentIndex();
            form->edCidade->setText(QStringLiteral("Campinas"));
            if (c.picked >= 0)
                form->cbSexo->setCurrentIndex(c.picked);
            form->btOK->click();
            if (form->isVisible()) // refused: leave the form
                form->btCancel->click();
        });
        main->cmdPacienteClick();
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(log.shown.empty()) << log.last().toStdString();
        ASSERT_TRUE(tbPacientes->first());
        EXPECT_EQ(tbPacientes->fieldText(QStringLiteral("Cidade")), QStringLiteral("Campinas"));
        EXPECT_EQ(tbPacientes->fieldText(QStringLiteral("Sexo")), QString::fromLatin1(c.written));
    }
    ConfigRecord.Language = 0;
    SelectTextTable(0);
    frmPaciente = nullptr;
}

namespace {

// This process as an account that may not write the files of the data root: the data are
// read-only to it (for the superuser, permissions alone would not do).
struct ReadOnlyData
{
    explicit ReadOnlyData(const QStringList &files)
        : paths(files)
    {
        for (const QString &p : paths)
            QFile::setPermissions(p,
                                  QFileInfo(p).isDir()
                                      ? QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther
                                      : QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        account.emplace();
    }
    ~ReadOnlyData()
    {
        account.reset(); // the superuser again, who may give the permissions back
        for (const QString &p : paths)
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList paths;
    std::optional<testsupport::OtherAccount> account;
};

} // namespace

// A read-only data root: said at start, and a patient typed into the form is not lost: the
// form says the table is read-only and stays open with what was typed.
TEST_F(PatientForm, ReadOnlyDataKeepTheFormOpenWithWhatWasTyped)
{
    MessageLog log;
    const QStringList paths = closeTablesAndListData();
    ASSERT_TRUE(QFile::setPermissions(root.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther));
    const QByteArray before = testsupport::readFile(root.file("DADOS/Pacientes.dbf"));
    {
        ReadOnlyData readOnly(paths);
        ASSERT_TRUE(::geteuid() != 0) << "runs as an account without write rights";
        const QStringList places = shell::readOnlyDataPlaces();
        EXPECT_TRUE(places.contains(root.file("DADOS"))) << places.join(' ').toStdString();
        EXPECT_TRUE(places.contains(root.file("DADOS/Pacientes.dbf")));
        EXPECT_TRUE(shell::readOnlyNotice(places).contains(root.file("DADOS")));

        QString error;
        ASSERT_TRUE(main->OpenTables(&error)) << error.toStdString();
        bool stayed = false;
        QString typed;
        QTimer::singleShot(0, form, [&] {
            form->edPaciente->setText(QStringLiteral("JOAO LIMA"));
            form->medDataNasc->SetText(QStringLiteral("01/01/1960"));
            form->edCidade->setText(QStringLiteral("Campinas"));
            form->cbSexo->setCurrentIndex(0);
            form->btOK->click();
            stayed = form->isVisible();
            typed = form->edPaciente->text() + u'|' + form->edCidade->text();
            form->btCancel->click();
        });
        main->miNovoPacClick();
        EXPECT_TRUE(stayed) << "the form stays open";
        EXPECT_EQ(typed, QStringLiteral("JOAO LIMA|Campinas"));
        EXPECT_TRUE(log.last().contains(QStringLiteral("Pacientes.dbf é somente leitura")))
            << log.last().toStdString();
        EXPECT_FALSE(log.last().contains(QLatin1String("lock failed")));
        EXPECT_EQ(tbPacientes->rowCount(), 0);
        closeTables();
    }
    EXPECT_EQ(testsupport::readFile(root.file("DADOS/Pacientes.dbf")), before);
}

// The warning of read-only data at start speaks the language of the settings (Spanish,
// English), in one box captioned as the program, naming each place that cannot be written.
TEST_F(PatientForm, TheReadOnlyWarningAtStartIsInTheChosenLanguage)
{
    const uint8_t language = ConfigRecord.Language;
    closeTables();
    const QString database = root.file("DADOS");
    // The data root stays writable to its owner and open to the others: only the database
    // folder and its patients table are read-only.
    const QStringList paths {database, root.file("DADOS/Pacientes.dbf")};
    ASSERT_TRUE(QFile::setPermissions(root.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::ExeOther));
    const struct
    {
        uint8_t language;
        const char *opening;
    } cases[] = {{1, "Los datos son de solo lectura:\n"}, {2, "The data are read-only:\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.language));
        SelectLanguage(c.language);
        MessageLog log;
        {
            ReadOnlyData readOnly(paths);
            ASSERT_TRUE(::geteuid() != 0) << "runs as an account without write rights";
            EXPECT_TRUE(shell::warnOfReadOnlyData());
        }
        ASSERT_EQ(log.shown.size(), 1u);
        const QString &text = log.shown.front().text;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.opening))) << text.toStdString();
        EXPECT_TRUE(text.contains(database + u'\n')) << text.toStdString();
        EXPECT_TRUE(text.contains(root.file("DADOS/Pacientes.dbf"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("somente leitura"))) << "no Portuguese";
        EXPECT_EQ(log.shown.front().caption, QStringLiteral("TALMO"));
    }
    // Writable data: nothing is said.
    MessageLog log;
    EXPECT_FALSE(shell::warnOfReadOnlyData());
    EXPECT_TRUE(log.shown.empty());
    SelectLanguage(language);
}

// "Nuevo Paciente" on a Spanish station whose database folder is full or read-only: the box
// says in Spanish which table and why, never the system's English.
TEST_F(PatientForm, ATableThatCannotBeWrittenIsToldInTheChosenLanguage)
{
    const uint8_t language = ConfigRecord.Language;
    ConfigRecord.Language = 1;
    SelectTextTable(1);
    const QString expected[] = {
        QStringLiteral("No hay espacio libre en el disco para guardar la tabla Pacientes.dbf."),
        QStringLiteral("La tabla Pacientes.dbf es de solo lectura: no se puede modificar."),
    };
    for (int readOnlyCase = 0; readOnlyCase < 2; ++readOnlyCase) {
        SCOPED_TRACE(readOnlyCase ? "read-only" : "full");
        MessageLog log;
        const QStringList paths = closeTablesAndListData();
        ASSERT_TRUE(QFile::setPermissions(root.path(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther));
        std::optional<ReadOnlyData> readOnly;
        if (readOnlyCase)
            readOnly.emplace(paths);
        QString error;
        ASSERT_TRUE(main->OpenTables(&error)) << error.toStdString();
        if (!readOnlyCase)
            platform::dbase::setTableSpaceLeft(0);
        QTimer::singleShot(0, form, [&] {
            form->edPaciente->setText(QStringLiteral("JOAO LIMA"));
            form->medDataNasc->SetText(QStringLiteral("01/01/1960"));
            form->cbSexo->setCurrentIndex(0);
            form->btOK->click();
            form->btCancel->click();
        });
        main->miNovoPacClick();
        platform::dbase::setTableSpaceLeft(-1);
        EXPECT_EQ(log.last(), expected[readOnlyCase]);
        closeTables();
    }
    ConfigRecord.Language = language;
    SelectTextTable(language);
}

namespace {

// Another station holding tables of this station's database folder until it is let go (its
// input closed) or stopped; the table lock waits of this station counted meanwhile.
struct HoldingStation
{
    explicit HoldingStation(const QString &folder, const QStringList &tables)
    {
        platform::dbase::setLockWaitHook([this](bool waiting) {
            if (waiting)
                ++waits;
            if (onWait)
                onWait(waiting);
        });
        worker.start(QStringLiteral(STATION_WORKER),
                     QStringList {QStringLiteral("hold"), folder} + tables);
    }
    ~HoldingStation()
    {
        platform::dbase::setLockWaitHook({});
        if (worker.state() != QProcess::NotRunning) {
            ::kill(pid_t(worker.processId()), SIGKILL);
            worker.waitForFinished(60000);
        }
    }
    // Whether the tables are held now.
    bool holds()
    {
        if (!worker.waitForReadyRead(60000))
            return false;
        return worker.readLine().trimmed() == QByteArray("held");
    }
    // The station goes on and ends: its holds are gone when this returns.
    void letGo()
    {
        worker.closeWriteChannel();
        worker.waitForFinished(60000);
    }
    QProcess worker;
    int waits = 0;
    std::function<void(bool waiting)> onWait;
};

} // namespace

// "Novo Paciente" of a person already registered while another station holds the patients
// table and lets it go: the person never gets a second row. The station let go while the
// check waits: the duplicate is told. Let go only once the check's wait ran out: the command
// fails with the table's message, as the check could not read the table.
TEST_F(PatientForm, ARegisteredPersonGetsNoSecondRowWhileAnotherStationHoldsTheTable)
{
    ASSERT_TRUE(tbPacientes->append());
    tbPacientes->setFieldInt(QStringLiteral("IdPaciente"), 1);
    tbPacientes->setFieldText(QStringLiteral("Nome"), QStringLiteral("LEO REY"));
    tbPacientes->setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/05/1975"));
    ASSERT_TRUE(tbPacientes->post());
    const QString folder = root.file(QStringLiteral("DADOS"));
    const struct
    {
        const char *what;
        bool letGoAsTheWaitStarts;
        QString told;
    } cases[] = {
        {"let go while the check waits", true, uiText(373)},
        {"let go after the check's wait ran out", false,
         tableMessage(platform::dbase::DbaseErrorKind::OpenElsewhere,
                      QStringLiteral("Pacientes.dbf"), folder, QString())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const platform::dbase::LockPatience patience(300);
        HoldingStation station(folder, {QStringLiteral("Pacientes")});
        ASSERT_TRUE(station.holds()) << station.worker.readAllStandardError().toStdString();
        bool letGo = false;
        station.onWait = [&](bool waiting) {
            if (!letGo && waiting == c.letGoAsTheWaitStarts) {
                letGo = true;
                station.letGo();
            }
        };
        MessageLog log;
        QTimer::singleShot(0, form, [this] {
            form->edPaciente->setText(QStringLiteral("LEO REY"));
            form->medDataNasc->SetText(QStringLiteral("05/05/1975"));
            form->cbSexo->setCurrentIndex(0);
            form->btOK->click();
            if (form->isVisible())
                form->btCancel->click();
        });
        main->miNovoPacClick();
        EXPECT_TRUE(letGo) << "the check met the held table";
        platform::dbase::Cursor rows;
        store::setUpPacientes(rows);
        ASSERT_TRUE(rows.setDatabaseFolder(folder));
        ASSERT_TRUE(rows.open()) << rows.lastError().toStdString();
        EXPECT_EQ(
            rows.matchingRows(QStringLiteral("Nome"), {QStringLiteral("LEO REY")}, true).size(), 1u)
            << "one row for the person";
        EXPECT_EQ(log.last(), c.told) << log.last().toStdString();
    }
}

// A station stopped while it holds the patients and exams tables: a command of the patient form
// waits for the tables once, whatever number of steps meet them, and says why within the
// command's patience: "Novo Paciente" of a registered person, and "Dados do Paciente" with its
// changes carried into the earlier exams.
TEST_F(PatientForm, AStoppedStationCostsACommandOfThePatientFormItsPatienceOnce)
{
    ASSERT_TRUE(tbPacientes->append());
    tbPacientes->setFieldInt(QStringLiteral("IdPaciente"), 1);
    tbPacientes->setFieldText(QStringLiteral("Nome"), QStringLiteral("LEO REY"));
    tbPacientes->setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/05/1975"));
    ASSERT_TRUE(tbPacientes->post());
    QTemporaryDir exams;
    setField(ConfigRecord.ExamDir, QFile::encodeName(exams.path()).toStdString());
    const QString folder = root.file(QStringLiteral("DADOS"));
    const QString told = tableMessage(platform::dbase::DbaseErrorKind::OpenElsewhere,
                                      QStringLiteral("Pacientes.dbf"), folder, QString());
    ASSERT_EQ(platform::dbase::lockPatienceMs(), platform::dbase::CommandLockPatienceMs);
    const struct
    {
        const char *what;
        std::function<void()> command;
    } cases[] = {
        {"Novo Paciente",
         [this] {
             QTimer::singleShot(0, form, [this] {
                 form->edPaciente->setText(QStringLiteral("LEO REY"));
                 form->medDataNasc->SetText(QStringLiteral("05/05/1975"));
                 form->cbSexo->setCurrentIndex(0);
                 form->btOK->click();
                 if (form->isVisible())
                     form->btCancel->click();
             });
             main->miNovoPacClick();
         }},
        {"Dados do Paciente, changes into the earlier exams",
         [this] {
             form->Mode = 0;
             CopyPatientToHeader(*tbPacientes);
             form->FormActivate();
             form->edCidade->setText(QStringLiteral("Campinas"));
             form->cbSexo->setCurrentIndex(0);
             // As "Dados do Paciente" stores the entry.
             form->SaveEntry = [this](QString *error) {
                 return store::updatePatientRow(*tbPacientes, 1, ExamHeader, error);
             };
             form->btAltera->click();
             form->SaveEntry = {};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tbPacientes->locate(QStringLiteral("IdPaciente"), 1, false));
        {
            HoldingStation station(folder, {QStringLiteral("Pacientes"), QStringLiteral("Exames")});
            ASSERT_TRUE(station.holds()) << station.worker.readAllStandardError().toStdString();
            ASSERT_EQ(::kill(pid_t(station.worker.processId()), SIGSTOP), 0);
            MessageLog log;
            QElapsedTimer clock;
            clock.start();
            c.command();
            const qint64 elapsed = clock.elapsed();
            ASSERT_FALSE(log.shown.empty());
            EXPECT_EQ(log.last(), told) << log.last().toStdString();
            EXPECT_EQ(station.waits, 1) << "one wait for the command";
            EXPECT_LT(elapsed, 6000) << "told within the command's patience";
        }
        platform::dbase::Cursor rows;
        store::setUpPacientes(rows);
        ASSERT_TRUE(rows.setDatabaseFolder(folder));
        ASSERT_TRUE(rows.open()) << rows.lastError().toStdString();
        EXPECT_EQ(
            rows.matchingRows(QStringLiteral("Nome"), {QStringLiteral("LEO REY")}, true).size(),
            1u);
        EXPECT_TRUE(rows.locate(QStringLiteral("IdPaciente"), 1, false));
        EXPECT_EQ(rows.fieldText(QStringLiteral("Cidade")), QString()) << "nothing changed";
    }
}

namespace {

// Another station's step on this station's database folder, run to its end; its output.
QByteArray otherStation(const QStringList &args)
{
    QProcess worker;
    worker.start(QStringLiteral(STATION_WORKER), args);
    if (!worker.waitForFinished(120000) || worker.exitCode() != 0) {
        ADD_FAILURE() << "station: " << worker.readAllStandardError().toStdString();
        return {};
    }
    return worker.readAllStandardOutput();
}

// Records every message box and gives the answers listed, in turn (then OK).
struct AnsweredBoxes
{
    std::vector<Shown> shown;
    std::vector<int> answers;
    explicit AnsweredBoxes(std::vector<int> given)
        : answers(std::move(given))
    {
        setMessageBoxHook([this](const QString &text, const QString &caption, MsgIcon, MsgButtons) {
            shown.push_back({text, caption});
            if (answers.empty())
                return mrOk;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    ~AnsweredBoxes() { setMessageBoxHook({}); }
};

} // namespace

// "Dados do Paciente" of LEO REY open here while another station removes him (and may register
// ZOE PAZ after): every OK and "Novo Exame" is refused and told, and no other patient's row
// changes; the user keeps the form open (Cancel), closes it unstored (No) or registers him again
// (Yes), which gives him a row of his own.
TEST_F(PatientForm, APatientRemovedElsewhereWhileHisFormIsOpenIsNeverWrittenOverAnother)
{
    const QString folder = root.file(QStringLiteral("DADOS"));
    const struct
    {
        const char *what;
        const char *registeredAfter; // by the other station, after the removal
        std::vector<int> answers; // to each refusal's question
        bool registeredAgain;
    } cases[] = {
        {"removed", nullptr, {mrCancel, mrCancel, mrNo}, false},
        {"removed, another registered after", "ZOE PAZ", {mrCancel, mrCancel, mrNo}, false},
        {"removed, registered again by the user", "ZOE PAZ", {mrCancel, mrYes}, true},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        // The patient and a neighbour on each side.
        qint32 keys[3] = {};
        const char *names[3] = {"ANA MAR", "LEO REY", "RUI SOL"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(store::appendPatientRow(*tbPacientes, &keys[i]));
            tbPacientes->setFieldText(
                QStringLiteral("Nome"),
                QStringLiteral("%1 %2").arg(QLatin1String(names[i])).arg(round));
            tbPacientes->setFieldText(QStringLiteral("DataNascimento"),
                                      QStringLiteral("05/05/1975"));
            tbPacientes->setFieldText(QStringLiteral("Sexo"), QString::fromLatin1(GetText(110)));
            ASSERT_TRUE(tbPacientes->post()) << tbPacientes->lastError().toStdString();
        }
        ASSERT_TRUE(tbPacientes->flush());
        const QString leo = QStringLiteral("LEO REY %1").arg(round);
        ASSERT_TRUE(tbPacientes->locate(QStringLiteral("IdPaciente"), keys[1], false));

        AnsweredBoxes boxes(c.answers);
        QStringList args {QStringLiteral("remove"), folder, QString::number(keys[1])};
        if (c.registeredAfter)
            args << QStringLiteral("%1 %2").arg(QLatin1String(c.registeredAfter)).arg(round)
                 << QStringLiteral("01/02/1980");
        QByteArray told;
        int presses = 0;
        QTimer::singleShot(0, form, [&] {
            EXPECT_EQ(form->edPaciente->text(), leo);
            form->edCidade->setText(QStringLiteral("Campinas"));
            told = otherStation(args);
            // "Novo Exame" last: a person registered again would start an exam.
            for (QPushButton *button : {form->btOK, form->btOK, form->btMonit}) {
                if (!form->isVisible())
                    break;
                ++presses;
                button->click();
            }
            if (form->isVisible())
                form->btCancel->click();
        });
        main->cmdPacienteClick();
        ASSERT_TRUE(told.contains("removed")) << told.toStdString();

        const QString gone = ownText(OwnTextId::PatientRemovedMeanwhile).arg(leo) + u'\n'
            + ownText(OwnTextId::RegisterPatientAgain);
        EXPECT_EQ(int(boxes.shown.size()), presses);
        for (const Shown &s : boxes.shown)
            EXPECT_EQ(s.text.toStdString(), gone.toStdString());

        platform::dbase::Cursor rows;
        store::setUpPacientes(rows);
        ASSERT_TRUE(rows.setDatabaseFolder(folder));
        ASSERT_TRUE(rows.open()) << rows.lastError().toStdString();
        for (int i : {0, 2}) {
            ASSERT_TRUE(rows.locate(QStringLiteral("IdPaciente"), keys[i], false));
            EXPECT_EQ(rows.fieldText(QStringLiteral("Nome")),
                      QStringLiteral("%1 %2").arg(QLatin1String(names[i])).arg(round));
            EXPECT_EQ(rows.fieldText(QStringLiteral("Cidade")), QString()) << "a neighbour kept";
        }
        EXPECT_FALSE(rows.locate(QStringLiteral("IdPaciente"), keys[1], false));
        if (c.registeredAfter) {
            const QString zoe
                = QStringLiteral("%1 %2").arg(QLatin1String(c.registeredAfter)).arg(round);
            ASSERT_TRUE(rows.locate(QStringLiteral("Nome"), zoe, false));
            EXPECT_EQ(rows.fieldText(QStringLiteral("Cidade")), QString()) << "her row kept";
        }
        const auto leos = rows.matchingRows(QStringLiteral("Nome"), {leo}, true);
        if (!c.registeredAgain) {
            EXPECT_TRUE(leos.empty());
            continue;
        }
        ASSERT_EQ(leos.size(), 1u) << "one row of his own";
        ASSERT_TRUE(rows.locate(QStringLiteral("Nome"), leo, false));
        const qint64 again = rows.fieldInt(QStringLiteral("IdPaciente")).value_or(0);
        EXPECT_GT(again, keys[2]) << "a key of its own";
        EXPECT_EQ(rows.fieldText(QStringLiteral("Cidade")), QStringLiteral("Campinas"));
        EXPECT_EQ(CurrentPatientId, again);
        EXPECT_EQ(tbPacientes->fieldInt(QStringLiteral("IdPaciente")), again) << "selected";
    }
}

// "Novo Paciente" of one person at two stations at once: the other station registers her
// between this station's check and its save; the save looks again under the patients table's
// hold, says the person is registered, and she keeps one row.
TEST_F(PatientForm, AnotherStationRegisteringThePersonBetweenTheCheckAndTheSaveLeavesOneRow)
{
    const QString folder = root.file(QStringLiteral("DADOS"));
    MessageLog log;
    QByteArray told;
    qint32 key = 0;
    typeNewPatient("IVO LUZ", "03/03/1933");
    form->SaveEntry = [&](QString *error) {
        told = otherStation({QStringLiteral("register"), folder, QStringLiteral("IVO LUZ"),
                             QStringLiteral("03/03/1933")});
        return store::registerNewPatient(*tbPacientes, ExamHeader, &key, error);
    };
    EXPECT_EQ(clickOk(), mrNone);
    form->SaveEntry = {};
    EXPECT_TRUE(told.startsWith("registered ")) << told.toStdString();
    EXPECT_EQ(log.last(), uiText(373));
    EXPECT_EQ(key, 0);
    platform::dbase::Cursor rows;
    store::setUpPacientes(rows);
    ASSERT_TRUE(rows.setDatabaseFolder(folder));
    ASSERT_TRUE(rows.open()) << rows.lastError().toStdString();
    EXPECT_EQ(rows.matchingRows(QStringLiteral("Nome"), {QStringLiteral("IVO LUZ")}, true).size(),
              1u);
}

// Two stations pressing OK on "Novo Paciente" for one person at the same moment, round after
// round: each person gets one row.
TEST_F(PatientForm, TwoStationsRegisteringOnePersonAtOnceMakeOneRowEveryRound)
{
    const QString folder = root.file(QStringLiteral("DADOS"));
    constexpr int Rounds = 40;
    QProcess stations[2];
    for (QProcess &s : stations)
        s.start(QStringLiteral(STATION_WORKER),
                {QStringLiteral("rounds"), folder, QString::number(Rounds)});
    for (int k = 1; k <= Rounds; ++k) {
        for (QProcess &s : stations)
            s.write("go\n");
        for (QProcess &s : stations) {
            const QByteArray done = QByteArray("round ") + QByteArray::number(k);
            QByteArray out;
            while (!out.contains(done) && s.waitForReadyRead(60000))
                out += s.readAll();
            ASSERT_TRUE(out.contains(done)) << k << " " << s.readAllStandardError().toStdString();
        }
    }
    for (QProcess &s : stations) {
        s.closeWriteChannel();
        ASSERT_TRUE(s.waitForFinished(60000));
        EXPECT_EQ(s.exitCode(), 0) << s.readAllStandardError().toStdString();
    }
    platform::dbase::Cursor rows;
    store::setUpPacientes(rows);
    ASSERT_TRUE(rows.setDatabaseFolder(folder));
    ASSERT_TRUE(rows.open()) << rows.lastError().toStdString();
    int doubled = 0;
    for (int k = 1; k <= Rounds; ++k) {
        const auto found
            = rows.matchingRows(QStringLiteral("Nome"), {QStringLiteral("PESSOA %1").arg(k)}, true);
        EXPECT_EQ(found.size(), 1u) << "PESSOA " << k;
        doubled += found.size() > 1 ? 1 : 0;
    }
    EXPECT_EQ(doubled, 0);
}

// A box that waits for the user shows the arrow, whatever busy cursor the command shows: the
// duplicate warning of "Novo Paciente", a refused entry, and the table another station holds;
// the command gives its busy cursor back after the box and leaves none behind.
TEST_F(PatientForm, ABoxWaitingForTheUserShowsTheArrow)
{
    ASSERT_TRUE(tbPacientes->append());
    tbPacientes->setFieldInt(QStringLiteral("IdPaciente"), 1);
    tbPacientes->setFieldText(QStringLiteral("Nome"), QStringLiteral("LEO REY"));
    tbPacientes->setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/05/1975"));
    ASSERT_TRUE(tbPacientes->post());
    const platform::dbase::LockPatience patience(300);
    struct Case
    {
        const char *what;
        const char *birth;
        int sex;
        bool held; // another station holds the patients table, stopped
    };
    const Case cases[] = {
        {"duplicate", "05/05/1975", 0, false},
        {"no sex", "06/05/1975", -1, false},
        {"held table", "05/05/1975", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Qt::CursorShape> overBoxes;
        setMessageBoxHook([&](const QString &, const QString &, MsgIcon, MsgButtons) {
            const QCursor *shown = QApplication::overrideCursor();
            overBoxes.push_back(shown ? shown->shape() : Qt::ArrowCursor);
            return mrOk;
        });
        std::optional<HoldingStation> station;
        if (c.held) {
            station.emplace(root.file(QStringLiteral("DADOS")),
                            QStringList {QStringLiteral("Pacientes")});
            ASSERT_TRUE(station->holds()) << station->worker.readAllStandardError().toStdString();
            ASSERT_EQ(::kill(pid_t(station->worker.processId()), SIGSTOP), 0);
        }
        typeNewPatient("LEO REY", c.birth);
        form->cbSexo->setCurrentIndex(c.sex);
        EXPECT_EQ(clickOk(), mrNone);
        setMessageBoxHook({});
        EXPECT_EQ(overBoxes, std::vector<Qt::CursorShape> {Qt::ArrowCursor});
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor left behind";
    }
}
