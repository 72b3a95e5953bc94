// The report window and the stock phrases editor: the lock by login, rights, signer and viewer
// mode; the save checks of "Encerrar Exame"; the stretch rows, their opening and deletion; the
// latest measurements; the memo line limits; the print toggles; the phrases and their names.
#include "reports/forms/frm_laudo.h"

#include "acquisition/acquisition_state.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table_model.h"
#include "platform/fs/fs.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_frases.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/phrases.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/patient_entry.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using platform::bytes::setField;
using platform::ui::mrCancel;
using platform::ui::mrNo;
using platform::ui::mrNone;
using platform::ui::mrOk;
using platform::ui::mrYes;

namespace {

// Reads the Portuguese table whatever language is selected. A test that switches the table must
// select 0 again before window texts are compared with T().
QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

// What one message box was given; the hook set in SetUp records a Box instead of showing a window.
struct Box
{
    QString text;
    QString caption;
};

// The windows are created once for the whole suite, while the data folder, the tables and the
// global records are made afresh for each test. Whatever a test leaves in a window or a global
// must therefore be reset in SetUp or TearDown, or the next test would see it.
class ReportWindow : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite() { forms.reset(); }

    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        // Printing goes to a fake printer: the print dialog answers one copy.
        auto printer = std::make_unique<reports::forms::FakePrintBackend>();
        // The plain pointer is taken before the move hands the printer over. It may be used only
        // while this backend is installed, that is, until TearDown replaces it.
        fakePrinter = printer.get();
        reports::forms::setPrintBackend(std::move(printer));
        ConfigRecord = {};
        LoadConfigRecord(root->path(), CopyLeadLabelsToHeader);
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        for (const auto *schema : store::allSchemas())
            ASSERT_TRUE(platform::dbase::createTable(place("DADOS"), *schema, &error))
                << error.toStdString();
        // The cursors belong to MainForm and outlive a single test, so each is closed and pointed
        // at this test's folder before it is opened.
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
            c->close();
            ASSERT_TRUE(c->setDatabaseFolder(place("DADOS")));
        }
        ASSERT_TRUE(MainForm->tbPacientes->open());
        ASSERT_TRUE(MainForm->tbPacientes->appendRecord(
            {1, QStringLiteral("MARIA"), QStringLiteral("SILVA")}));
        ASSERT_TRUE(MainForm->tbExames->open());
        ASSERT_TRUE(MainForm->tbTrechos->open());
        ASSERT_TRUE(MainForm->tbPacientes->first());

        ExamHeader = {};
        // The header has just been cleared, and the copy reads the row the cursor stands on. That
        // is why the call to first() comes earlier and the exam's own fields are set afterwards.
        CopyPatientToHeader(*MainForm->tbPacientes);
        CurrentPatientId = 1;
        ExamHeader.IdPaciente = 1;
        setField(ExamHeader.IdExame, "240102101530LOCAL001");
        setField(ExamHeader.ExamNumber, "77");
        setField(ExamHeader.ExamDate, "020124");
        setField(ExamHeader.ExamTime, "10:15");
        ASSERT_TRUE(MainForm->tbExames->appendRecord(
            {QStringLiteral("240102101530LOCAL001"), QStringLiteral("77")}));
        // appendRecord was given the first two columns only. The row is found again by its key and
        // edited to tie it to patient 1, the same number that the header carries.
        ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame"),
                                               QStringLiteral("240102101530LOCAL001"), false));
        ASSERT_TRUE(MainForm->tbExames->edit());
        ASSERT_TRUE(MainForm->tbExames->setFieldInt(QStringLiteral("IdPaciente"), 1));
        ASSERT_TRUE(MainForm->tbExames->post());
        ReportRecord = {};
        ReportPrintOptions = {};
        ExamSource = 0;
        StretchFromFile = 0;
        RecordingState = 0;
        ViewerMode = 0;
        ReportLocked = 0;
        CurrentUser = {};
        std::memset(LastExamNumber, 0, sizeof LastExamNumber);
        ASSERT_TRUE(QDir().mkpath(examFolder()));
        // The path is only chosen here; no report file exists yet. Tests take the appearance of
        // this file as proof that a save took place.
        ReportFilePath = QDir(examFolder()).filePath(QStringLiteral("0000000077_MARIA_x.REP"));

        boxes.clear();
        answers.clear();
        // Answers are used up in the order queued. With none left the box returns mrOk, which is
        // not mrYes, so a test that wants a question confirmed has to queue mrYes itself.
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back({text, caption});
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return int(mrOk);
        });
    }

    void TearDown() override
    {
        // The windows are hidden because the next test needs its Show to start from a hidden
        // window, which loads the records again.
        frmLaudo->Hide();
        frmFrases->Hide();
        reports::forms::setPrintBackend(nullptr);
        // The hook captures this fixture, so it must go before the fixture does.
        platform::ui::setMessageBoxHook({});
        for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos})
            c->close();
        ConfigRecord = {};
        CurrentUser = {};
        ViewerMode = 0;
        // The root goes last, after the cursors have closed their tables inside it.
        root.reset();
    }

    QString place(const char *folder) const
    {
        return QDir(root->path()).filePath(QString::fromLatin1(folder));
    }

    QString examFolder() const
    {
        return QDir(place("EXAMES")).filePath(platform::bytes::fromCp1252(ExamFolderName()));
    }

    // Changes the configuration and the user but not the window. The lock follows when the window
    // is shown or activated again, whereas the button handlers check the new rights at once.
    static void login(const char *name, int32_t rights)
    {
        ConfigRecord.LoginRequired = 1;
        CurrentUser = {};
        setField(CurrentUser.Name, name);
        setField(CurrentUser.Crm, "CRM 1234");
        CurrentUser.Rights = rights;
    }

    // A stretch row of the exam with its file in the exam folder (written when withFile).
    void addStretch(const QString &title, bool withFile, const QString &arquivo = QString())
    {
        // Arquivo holds a path relative to EXAMES with a backslash, folder first. The arquivo
        // argument replaces it when a test needs a row that points somewhere else.
        const QString name = arquivo.isEmpty()
            ? platform::bytes::fromCp1252(ExamFolderName()) + u'\\' + title + QStringLiteral(".TEP")
            : arquivo;
        if (withFile) {
            // The stretch file is written from the global header, so the title is set there for
            // the moment of writing and the header is put back afterwards. The title inside the
            // file later tells which stretch was read.
            TExamHeader keep = ExamHeader;
            setField(ExamHeader.StretchTitle, platform::bytes::toCp1252(title).toStdString());
            QString error;
            // A failed ASSERT leaves this helper only, not the test that called it. Callers
            // therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(store::writeStretchFile(
                QDir(examFolder()).filePath(title + QStringLiteral(".TEP")), &error))
                << error.toStdString();
            ExamHeader = keep;
        }
        platform::dbase::Cursor &t = *MainForm->tbTrechos;
        ASSERT_TRUE(t.append());
        ASSERT_TRUE(t.setFieldText(QStringLiteral("TITULO"), title));
        ASSERT_TRUE(t.setFieldText(QStringLiteral("FC_MEDIA"), QStringLiteral(" 75")));
        ASSERT_TRUE(t.setFieldText(QStringLiteral("Arquivo"), name));
        ASSERT_TRUE(
            t.setFieldText(QStringLiteral("IdExame"), QStringLiteral("240102101530LOCAL001")));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const Box &b : boxes)
            t << b.text;
        return t;
    }

    // sendEvent delivers the key before it returns and needs no focus, so the result can be
    // checked on the next line. Only the press is sent.
    static void typeKey(QWidget *w, int key, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
    }

    std::unique_ptr<testsupport::TempRoot> root;
    reports::forms::FakePrintBackend *fakePrinter = nullptr;
    std::vector<Box> boxes;
    std::vector<int> answers;
};

} // namespace

// The table amounts to one rule. A report is locked when it is signed, when viewer mode is on, or
// when login is required and the user has neither RightExam nor RightReport. RightAdmin opens
// nothing by itself, and RightsAll does not open a signed report.
TEST_F(ReportWindow, TheLockByLoginRightsSignerAndViewerMode)
{
    struct Case
    {
        const char *name;
        bool login;
        int32_t rights;
        bool signedReport;
        bool viewer;
        bool locked;
    } cases[] = {
        {"login off, open report", false, 0, false, false, false},
        {"login off, signed report", false, 0, true, false, true},
        {"login off, viewer mode", false, 0, false, true, true},
        {"view only", true, RightView, false, false, true},
        {"exam", true, RightView | RightExam, false, false, false},
        {"report", true, RightView | RightReport, false, false, false},
        {"admin only", true, RightView | RightAdmin, false, false, true},
        {"exam, signed", true, RightView | RightExam, true, false, true},
        {"report, signed", true, RightsAll, true, false, true},
        {"report, viewer mode", true, RightsAll, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // login() sets this to 1 and an earlier case may have called it, so each case starts from
        // 0.
        ConfigRecord.LoginRequired = 0;
        if (c.login)
            login("DR ANA", c.rights);
        ReportRecord = {};
        if (c.signedReport) {
            FillReportFromHeader();
            // The signer's name is what makes this report a signed one; the fields before it are
            // merely filled from the header.
            setField(ReportRecord.Responsible, "DR RUI");
        }
        ViewerMode = c.viewer ? 1 : 0;
        frmLaudo->FormActivate();
        EXPECT_EQ(ReportLocked, c.locked ? 1 : 0);
        for (QWidget *w : std::initializer_list<QWidget *> {
                 frmLaudo->edNExame, frmLaudo->medIdade, frmLaudo->medMeses, frmLaudo->medPeso,
                 frmLaudo->medGramas, frmLaudo->medEstatura, frmLaudo->edMarcapasso,
                 frmLaudo->medDataImplan})
            EXPECT_EQ(static_cast<QLineEdit *>(w)->isReadOnly(), c.locked)
                << w->metaObject()->className();
        for (QPlainTextEdit *m :
             {frmLaudo->mmConCom, frmLaudo->mmDadosClinicos, frmLaudo->mmMedicamentos})
            EXPECT_EQ(m->isReadOnly(), c.locked);
        // The window is not shown here, so the checks ask for the state set on the widgets
        // themselves: isEnabledTo looks no further up than the window, and isHidden, unlike
        // isVisible, does not depend on the window being on screen.
        for (QWidget *w :
             std::initializer_list<QWidget *> {frmLaudo->cbIndicacao, frmLaudo->cbFrases,
                                               frmLaudo->btLerFrase, frmLaudo->btBuscarFrase})
            EXPECT_EQ(w->isEnabledTo(frmLaudo), !c.locked);
        // The signer is picked by hand only when login is off and the report is open. With login
        // on, the combo box gives way to the label stResponsavel.
        EXPECT_EQ(frmLaudo->gbResponsavel->isEnabled(), !c.locked && !c.login);
        // The release button shows for any locked report outside viewer mode, even to a user who
        // may only view. Whether that user may release it is decided when the button is clicked.
        EXPECT_EQ(frmLaudo->sbtLiberaEd->isHidden(), !c.locked || c.viewer);
        EXPECT_EQ(frmLaudo->sbtConcluiLaudo->isHidden(), !c.login);
        EXPECT_EQ(frmLaudo->cbResponsavel->isHidden(), c.login);
        EXPECT_EQ(frmLaudo->stResponsavel->isHidden(), !c.login);
    }
}

TEST_F(ReportWindow, ANewReportShowsTheHeaderAndTheTitlesOfItsLanguage)
{
    // An empty exam date must not stay empty in the report: the record is expected to hold six
    // characters after activation.
    setField(ExamHeader.ExamDate, "");
    setField(ExamHeader.ExamTime, "");
    // 600 characters are more than the report keeps; the memo shows the first 471.
    setField(ExamHeader.Conclusions, std::string(600, 'c'));
    // This setting makes the number read-only although the report itself is open.
    ConfigRecord.ExamNumberLocked = 1;
    frmLaudo->FormActivate();
    EXPECT_EQ(frmLaudo->edNExame->text(), QStringLiteral("77"));
    EXPECT_TRUE(frmLaudo->edNExame->isReadOnly());
    EXPECT_EQ(frmLaudo->edPaciente->text(), QStringLiteral("MARIA"));
    EXPECT_EQ(frmLaudo->mmConCom->toPlainText(), QString(471, u'c'));
    EXPECT_EQ(QByteArray(ReportRecord.ExamDate).size(), 6);
    EXPECT_EQ(frmLaudo->cbTitulo->currentText(), T(587));
    EXPECT_EQ(frmLaudo->cbTitulo->count(), 4);
    EXPECT_EQ(frmLaudo->windowTitle(), T(105));
    // The number of titles follows this field alone: the test does not select another text table,
    // and T() would not notice if it did.
    ConfigRecord.Language = 2;
    frmLaudo->FormActivate();
    EXPECT_EQ(frmLaudo->cbTitulo->count(), 1);
}

// In every language: the stored sex shows whatever language stored it, the captions of a row
// leave room for the field after them, and the latest measures keep their captions legible on
// the panel that stays read-only.
TEST_F(ReportWindow, EveryLanguageShowsTheSexFitsItsCaptionsAndReadsTheMeasures)
{
    struct Sex
    {
        const char *stored;
        int index;
    };
    // The stored words come from three languages, and each must be found whatever language is in
    // use. An empty word selects nothing, hence -1.
    const Sex sexes[] = {{"Masculino", 0}, {"Feminino", 1}, {"Femenino", 1}, {"Male", 0}, {"", -1}};
    // Each row lists its widgets from left to right. The loop below compares neighbours, so a
    // widget added to the window must be put in at its place.
    const std::vector<std::vector<QWidget *>> rows
        = {{frmLaudo->Label45, frmLaudo->cbTitulo},
           {frmLaudo->Label2, frmLaudo->edNExame, frmLaudo->Label1, frmLaudo->edPaciente,
            frmLaudo->Label11, frmLaudo->medData, frmLaudo->Label28, frmLaudo->medHora},
           {frmLaudo->Label44, frmLaudo->cbSexo, frmLaudo->Label29, frmLaudo->medIdade,
            frmLaudo->Label30, frmLaudo->medMeses, frmLaudo->Label35},
           {frmLaudo->Label31, frmLaudo->medPeso, frmLaudo->medGramas, frmLaudo->Label26,
            frmLaudo->medEstatura, frmLaudo->Label33, frmLaudo->edMarcapasso, frmLaudo->Label36,
            frmLaudo->medDataImplan}};
    ReportPrintOptions.PrintLatestMeasures = 1;
    for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(language));
        ConfigRecord.Language = language;
        SelectTextTable(language);
        for (const Sex &sex : sexes) {
            SCOPED_TRACE(sex.stored);
            setField(ExamHeader.Sex, sex.stored);
            // The sex is set in both the header and the report record, so the result does not
            // depend on which of them activation reads.
            setField(ReportRecord.Sex, sex.stored);
            frmLaudo->FormActivate();
            EXPECT_EQ(frmLaudo->cbSexo->currentIndex(), sex.index);
            if (sex.index >= 0) {
                // Texts 110 and 111 of the selected table are the two words, in the order of the
                // combo box, so the shown word is that of the station and not the stored one.
                EXPECT_EQ(frmLaudo->cbSexo->currentText(), uiText(110 + sex.index));
            }
        }
        for (const auto &row : rows) {
            for (std::size_t i = 1; i < row.size(); ++i) {
                // A caption narrower than its size hint would be clipped. The check after it
                // covers the other danger, a caption that runs into its neighbour.
                if (qobject_cast<QLabel *>(row[i - 1])) {
                    EXPECT_GE(row[i - 1]->width(), row[i - 1]->sizeHint().width());
                }
                EXPECT_LE(row[i - 1]->x() + row[i - 1]->width(), row[i]->x())
                    << row[i - 1]->objectName().toStdString() << " "
                    << row[i - 1]->property("text").toString().toStdString();
            }
            EXPECT_LE(row.back()->geometry().right(), row.back()->parentWidget()->width());
        }
        // Captions drawn dark on the silver panel; the panel itself stays disabled.
        EXPECT_FALSE(frmLaudo->pnMedidas1Trecho->isEnabled());
        for (QLabel *caption : {frmLaudo->Label43, frmLaudo->Label41, frmLaudo->Label15}) {
            // grab() paints the label into an image without the window on screen. The darkest
            // pixel is the text: on the scale from 0 to 255 a value under 80 is dark, while the
            // usual grey of a disabled label would be lighter.
            const QImage drawn = caption->grab().toImage();
            int darkest = 255;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    darkest = std::min(darkest, qGray(drawn.pixel(x, y)));
            EXPECT_LT(darkest, 80) << caption->text().toStdString();
        }
        // The values read in the window's text colour, the panel read-only all the same.
        const QPalette app = QApplication::palette();
        // The panel is disabled, so Qt paints these labels with the Disabled colours. That group
        // has to carry the normal text colour for the values to stay readable.
        for (QLabel *v : {frmLaudo->lbSegP, frmLaudo->lbRitmo, frmLaudo->lbSAQRS})
            EXPECT_EQ(v->palette().color(QPalette::Disabled, QPalette::WindowText),
                      app.color(QPalette::Active, QPalette::WindowText));
        // The stretch table's titles show whole.
        const QHeaderView *header = frmLaudo->dbgTrechos->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            const QString title
                = frmLaudo->dsTrechos->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            EXPECT_GT(header->sectionSize(c),
                      header->fontMetrics().horizontalAdvance(title.trimmed()))
                << title.toStdString();
        }
        // If the columns together were wider than the viewport, the table would need a horizontal
        // scroll bar.
        EXPECT_LE(header->length(), frmLaudo->dbgTrechos->viewport()->width());
    }
    ConfigRecord.Language = 0;
    // TearDown clears ConfigRecord but does not select a text table, so the Portuguese one must be
    // put back here for the tests that follow.
    SelectTextTable(0);
}

TEST_F(ReportWindow, EncerrarExameChecksImplantDateAndExamNumber)
{
    frmLaudo->Show();
    struct Case
    {
        const char *name;
        QString number;
        QString pacemaker;
        QString implant;
        bool refused131;
        QWidget *focus;
    };
    // Dates are typed as day, month and year, so 310224 is 31 February 2024. Its case has a valid
    // number, so the date alone causes the refusal with text 226; the other cases fail on the
    // number with text 131.
    std::vector<Case> cases = {
        {"31 February", u"77"_qs, u"DDD"_qs, u"310224"_qs, false, frmLaudo->medDataImplan},
        {"empty number", QString(), QString(), QString(), true, frmLaudo->edNExame},
    };
    // These nine characters are the ones Windows forbids in file names. Each is tried behind a
    // valid digit, so one bad character is enough for a refusal.
    for (const char c : QByteArray("?*\\/:<>|\""))
        cases.push_back({"forbidden character", QStringLiteral("7") + QLatin1Char(c), QString(),
                         QString(), true, frmLaudo->edNExame});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.number.toStdString());
        boxes.clear();
        frmLaudo->edNExame->setText(c.number);
        frmLaudo->edMarcapasso->setText(c.pacemaker);
        frmLaudo->medDataImplan->SetText(c.implant);
        // Reset before the click, so that mrNone afterwards means that this click did not close
        // the window.
        frmLaudo->SetModalResult(mrNone);
        frmLaudo->btOK->click();
        EXPECT_EQ(frmLaudo->ModalResult(), mrNone);
        EXPECT_TRUE(frmLaudo->isVisible());
        EXPECT_EQ(frmLaudo->focusWidget(), c.focus);
        EXPECT_EQ(boxTexts(), QStringList({c.refused131 ? T(131) : T(226)}));
        // The checks come before the save: a refused exam leaves no file behind.
        EXPECT_FALSE(QFile::exists(ReportFilePath));
    }

    // Printing saves what is typed: the column refuses the date and keeps what it held.
    frmLaudo->edNExame->setText(QStringLiteral("77"));
    frmLaudo->edMarcapasso->setText(QStringLiteral("DDD"));
    frmLaudo->medDataImplan->SetText(QStringLiteral("310224"));
    boxes.clear();
    // Unlike btOK, printing does not stop at the bad date. The report file is written, the
    // pacemaker type reaches the table and one document is printed, while DATA_IMPL stays null and
    // text 226 is shown.
    frmLaudo->btImprime->click();
    EXPECT_EQ(testsupport::readFile(ReportFilePath).size(), 3517);
    EXPECT_EQ(fakePrinter->documents.size(), 1U); // and prints the report page
    // The row is looked up again so that the fields read below are certainly those of this exam,
    // wherever the save left the cursor.
    ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame"),
                                           QStringLiteral("240102101530LOCAL001"), false));
    EXPECT_TRUE(MainForm->tbExames->isNull(QStringLiteral("DATA_IMPL")));
    EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("TIPO_MARC")), QStringLiteral("DDD"));
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text, T(226));

    // The file from printing is removed, so its return shows that btOK wrote it.
    QFile::remove(ReportFilePath);
    // 2024 is a leap year, so 29 February is accepted and stored as 29/02/2024.
    frmLaudo->medDataImplan->SetText(QStringLiteral("290224"));
    frmLaudo->mmConCom->setPlainText(QStringLiteral("Normal"));
    frmLaudo->SetModalResult(mrNone);
    frmLaudo->btOK->click();
    EXPECT_EQ(frmLaudo->ModalResult(), mrOk);
    EXPECT_EQ(testsupport::readFile(ReportFilePath).size(), 3517);
    EXPECT_EQ(QByteArray(LastExamNumber), QByteArray("77"));
    ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame"),
                                           QStringLiteral("240102101530LOCAL001"), false));
    EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("CONCLUSOES")),
              QStringLiteral("Normal"));
    EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("DATA_IMPL")),
              QStringLiteral("29/02/2024"));
}

// A report recorded at a station of one language and saved at a station of another keeps the
// pacemaker as its author meant it: the box shows the recording station's word, and saving
// stores that word, never a pacemaker where the box says there is none.
TEST_F(ReportWindow, APacemakerWordOfAnotherLanguageIsSavedAsItsAuthorMeantIt)
{
    // The position in this array is the language number, which lets author be compared with
    // station. The three languages give six pairs that differ, and with two cases each the body
    // runs twelve times.
    const char *const *tables[] = {Tabportu, Tabespan, Tabingle};
    struct Case
    {
        int word; // 71 no, 72 yes
        const char *type;
        const char *shown; // nullptr: the word itself
    };
    // Without a pacemaker the box shows the word for no. With one it shows the type, "DDD", and
    // the word for yes is kept only in the record and the table.
    const Case cases[] = {{71, "", nullptr}, {72, "DDD", "DDD"}};
    for (int author = 0; author < 3; ++author) {
        for (const uint8_t station : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
            if (station == author)
                continue;
            for (const Case &c : cases) {
                const std::string word = tables[author][c.word];
                SCOPED_TRACE(testing::Message() << author << " at " << int(station) << " " << word);
                ConfigRecord.Language = station;
                SelectTextTable(station);
                // The file and the record of the round before must go, so that Show builds the
                // report from the header set below.
                QFile::remove(ReportFilePath);
                ReportRecord = {};
                setField(ExamHeader.Pacemaker, word);
                setField(ExamHeader.PacemakerType, c.type);
                frmLaudo->Show();
                EXPECT_EQ(frmLaudo->edMarcapasso->text(),
                          platform::bytes::fromCp1252(c.shown ? c.shown : word.c_str()));
                // StoreReportFields has to run first: it takes what the window shows into the
                // record, which SaveReport then writes.
                frmLaudo->StoreReportFields();
                ASSERT_TRUE(frmLaudo->SaveReport());
                // The window is hidden so that the next round's Show loads it afresh.
                frmLaudo->Hide();
                EXPECT_EQ(platform::bytes::fieldView(ReportRecord.Pacemaker), word);
                ASSERT_TRUE(MainForm->tbExames->locate(
                    QStringLiteral("IdExame"), QStringLiteral("240102101530LOCAL001"), false));
                EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("MARCAPASSO")),
                          platform::bytes::fromCp1252(word.c_str()));
                EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("TIPO_MARC")),
                          QString::fromLatin1(c.type));
            }
        }
    }
    // The boxes are not cleared between the rounds, so this covers all twelve.
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
    ConfigRecord.Language = 0;
    SelectTextTable(0);
}

// The record has room for ten stretches while the grid reads the table and shows all twelve. The
// titles run from T00 to T11, so the tenth and last one stored is T09. No stretch files are
// written, since listing the rows does not need them.
TEST_F(ReportWindow, TwelveStretchesShowTenStored)
{
    for (int i = 0; i < 12; ++i)
        ASSERT_NO_FATAL_FAILURE(
            addStretch(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')), false));
    ReportPrintOptions = {};
    frmLaudo->FormActivate();
    EXPECT_EQ(ReportRecord.StretchCount, 10);
    EXPECT_EQ(frmLaudo->dsTrechos->rowCount(), 12);
    EXPECT_EQ(frmLaudo->dbgTrechos->height(), 96);
    EXPECT_EQ(QByteArray(ReportRecord.Stretches[9].Title), QByteArray("T09"));
}

TEST_F(ReportWindow, DeletingAndOpeningStretches)
{
    ASSERT_NO_FATAL_FAILURE(addStretch(QStringLiteral("Um"), true));
    ReportPrintOptions.PrintStretchTable = 1;
    // Show reads the options file, so an option that is set only in memory could be overwritten;
    // it is saved first.
    ASSERT_TRUE(reports::saveReportPrintOptions());
    frmLaudo->Show();
    ASSERT_FALSE(frmLaudo->btExcluir->isHidden());
    const QString one = QDir(examFolder()).filePath(QStringLiteral("Um.TEP"));

    // Ctrl+Del in the grid deletes no row.
    QKeyEvent ctrlDel(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
    QCoreApplication::sendEvent(frmLaudo->dbgTrechos, &ctrlDel);
    EXPECT_EQ(MainForm->tbTrechos->rowCount(), 1);

    // No: nothing. Yes: the only stretch goes with its file, and a new capture is asked for.
    answers = {mrNo};
    frmLaudo->SetModalResult(mrNone);
    frmLaudo->btExcluirClick();
    EXPECT_EQ(MainForm->tbTrechos->rowCount(), 1);
    EXPECT_EQ(frmLaudo->ModalResult(), mrNone);
    answers = {mrYes};
    frmLaudo->btExcluirClick();
    EXPECT_EQ(frmLaudo->ModalResult(), mrNo);
    EXPECT_EQ(MainForm->tbTrechos->rowCount(), 0);
    EXPECT_FALSE(QFile::exists(one));

    // One of several: the last one left is read and shown.
    ASSERT_NO_FATAL_FAILURE(addStretch(QStringLiteral("Dois"), true));
    ASSERT_NO_FATAL_FAILURE(addStretch(QStringLiteral("Tres"), true));
    ASSERT_NO_FATAL_FAILURE(addStretch(QStringLiteral("Quatro"), true));
    // Moves to "Dois", so the deletion takes the first of three rows and leaves "Tres" and
    // "Quatro".
    ASSERT_TRUE(MainForm->tbTrechos->first());
    answers = {mrYes};
    frmLaudo->SetModalResult(mrNone);
    // A title that no file carries: finding "Quatro" afterwards proves that the file was read into
    // the header.
    setField(ExamHeader.StretchTitle, "none");
    frmLaudo->btExcluirClick();
    EXPECT_EQ(frmLaudo->ModalResult(), mrYes);
    EXPECT_EQ(MainForm->tbTrechos->rowCount(), 2);
    EXPECT_EQ(QByteArray(ExamHeader.StretchTitle), QByteArray("Quatro"));
    EXPECT_TRUE(store::stretchPathText().endsWith(QStringLiteral("Quatro.TEP")));
    EXPECT_EQ(ReportRecord.StretchCount, 2);

    // Without RightAdmin: text 489, nothing deleted.
    login("DR ANA", RightsAll & ~RightAdmin);
    boxes.clear();
    frmLaudo->btExcluirClick();
    EXPECT_EQ(boxTexts(), QStringList({T(489)}));
    EXPECT_EQ(MainForm->tbTrechos->rowCount(), 2);
}

TEST_F(ReportWindow, AnArquivoLeavingTheStoreOpensNothingAndDeletesNothing)
{
    // The row's path "..\x.TEP" starts from EXAMES and so leads to this file in the root. Because
    // the file exists and is a valid stretch, the refusal cannot come from a missing or unreadable
    // file.
    const QString outside = QDir(root->path()).filePath(QStringLiteral("x.TEP"));
    {
        QString error;
        ASSERT_TRUE(store::writeStretchFile(outside, &error)) << error.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(addStretch(QStringLiteral("Fora"), false, QStringLiteral("..\\x.TEP")));
    ReportPrintOptions.PrintStretchTable = 1;
    ASSERT_TRUE(reports::saveReportPrintOptions());
    frmLaudo->Show();
    ASSERT_TRUE(MainForm->tbTrechos->first());
    setField(ExamHeader.StretchTitle, "kept");
    frmLaudo->SetModalResult(mrNone);
    frmLaudo->btAbrirClick();
    // Opening ends with mrYes even when it is refused; the box and the unchanged title show that
    // nothing was loaded.
    EXPECT_EQ(frmLaudo->ModalResult(), mrYes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(T(19))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(T(20)));
    EXPECT_EQ(QByteArray(ExamHeader.StretchTitle), QByteArray("kept"));

    // Even a confirmed deletion is refused: the file outside stays, and so does the row that names
    // it.
    answers = {mrYes};
    boxes.clear();
    frmLaudo->SetModalResult(mrNone);
    frmLaudo->btExcluirClick();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(MainForm->tbTrechos->rowCount(), 1);
    EXPECT_EQ(frmLaudo->ModalResult(), mrNone);
}

// The corrected value is QT divided by the square root of the RR interval in seconds, which is the
// same as QT times the root of rate / 60. For 75 and 400 that is 400 x 1.118 = 447, and for 120
// and 300 it is 300 x 1.414 = 424. An empty or zero rate has no interval and must give "0".
TEST_F(ReportWindow, LatestMeasuresAndQTc)
{
    struct Case
    {
        const char *rate;
        const char *qt;
        QString qtc;
    } cases[] = {{" 75", "400", u" 447"_qs},
                 {"", "400", u"0"_qs},
                 {"  0", "400", u"0"_qs},
                 {"120", "300", u" 424"_qs}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        setField(ExamHeader.HeartRate, c.rate);
        setField(ExamHeader.QTInterval, c.qt);
        frmLaudo->FormActivate();
        EXPECT_EQ(frmLaudo->lblQTc->text(), c.qtc);
        EXPECT_EQ(frmLaudo->lbSegQT->text(), QString::fromLatin1(c.qt));
    }
}

TEST_F(ReportWindow, MemoLineLimitsCountWrappedLines)
{
    // The window has to be shown because the wrapping depends on the real width of the memos.
    frmLaudo->Show();
    QPlainTextEdit *clinical = frmLaudo->mmDadosClinicos;
    const QString wrapped = QStringLiteral("palavra ").repeated(20).trimmed();
    // An empty text counts as no lines, although the editor's document still holds one empty
    // paragraph.
    ASSERT_EQ(TfrmLaudo::MemoLines(clinical).size(), 0);
    struct Case
    {
        const char *name;
        QString text;
        bool enterTaken;
        // The memo takes four lines. Enter is refused without a box once four are shown, so it
        // works with three at most, while any other key brings the warning only when there are
        // already five.
        bool warned;
    } cases[] = {
        {"three lines", u"a\nb\nc"_qs, true, false},
        {"four lines", u"a\nb\nc\nd"_qs, false, false},
        {"two lines and one wrapped", u"a\nb\n"_qs + wrapped, false, false},
        {"five lines", u"a\nb\nc\nd\ne"_qs, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clinical->setPlainText(c.text);
        clinical->moveCursor(QTextCursor::End);
        boxes.clear();
        typeKey(clinical, Qt::Key_Return, u"\r"_qs);
        EXPECT_EQ(clinical->toPlainText() != c.text, c.enterTaken);
        EXPECT_TRUE(boxes.empty());
        // The text is set again because Enter may have added a line to it.
        clinical->setPlainText(c.text);
        typeKey(clinical, Qt::Key_X, u"x"_qs);
        EXPECT_EQ(boxTexts(), c.warned ? QStringList({T(446)}) : QStringList());
    }
    EXPECT_EQ(TfrmLaudo::MemoLines(clinical).size(), 5);

    // The lines the printed report takes are those the memo shows.
    clinical->setPlainText(u"a\n"_qs + wrapped);
    frmLaudo->mmMedicamentos->setPlainText(u"m1\nm2\nm3\nm4"_qs);
    frmLaudo->mmConCom->clear();
    bool previewShown = false;
    // sbtPrintPreviewClick does not return until the preview is closed, so the closing must be
    // queued beforehand. The timer fires inside the preview's own event loop and records that the
    // window was visible before it cancels it.
    QTimer::singleShot(0, frmReport, [&] {
        previewShown = frmReport->isVisible();
        frmReport->btCancel->click();
    });
    frmLaudo->sbtPrintPreviewClick();
    EXPECT_TRUE(previewShown);
    // The counts stand in the order clinical data, medication, conclusions. The texts share one
    // array with four places for each of the first two, so the medication starts at index 4 and
    // "m3" is at index 6.
    EXPECT_EQ(PrintedReportLines.Counts[0], 3);
    EXPECT_EQ(PrintedReportLines.Texts[0], QStringLiteral("a"));
    // The two parts joined give the whole text back, so the blank at the wrap is not lost.
    EXPECT_EQ(PrintedReportLines.Texts[1] + PrintedReportLines.Texts[2], wrapped);
    EXPECT_EQ(PrintedReportLines.Counts[1], 4);
    EXPECT_EQ(PrintedReportLines.Texts[6], QStringLiteral("m3"));
    EXPECT_EQ(PrintedReportLines.Counts[2], 0);

    // The memos hold their lengths as the record counts them, a line break as two characters.
    frmLaudo->mmMedicamentos->clear();
    // The limit is 188: 100 letters, 2 for the line break and 86 more letters. insertPlainText is
    // used so that the text arrives as typed or pasted text does.
    frmLaudo->mmMedicamentos->insertPlainText(QString(100, u'a') + u'\n' + QString(100, u'b'));
    EXPECT_EQ(frmLaudo->mmMedicamentos->toPlainText(),
              QString(100, u'a') + u'\n' + QString(86, u'b'));
}

TEST_F(ReportWindow, PhrasesGoIntoTheConclusions)
{
    ASSERT_TRUE(QDir().mkpath(place("CONFIG")));
    bool existed = false;
    ASSERT_TRUE(reports::savePhrase(QStringLiteral("norm"), QStringLiteral("Ritmo sinusal\nNormal"),
                                    &existed));
    frmLaudo->Show();
    ASSERT_EQ(frmLaudo->cbFrases->count(), 1);
    frmLaudo->mmConCom->setPlainText(QStringLiteral("Linha 1\nLinha 2\nLinha 3"));
    // The phrase was saved as "norm"; it must be found whatever the case of the typed name.
    frmLaudo->cbFrases->setEditText(QStringLiteral("NORM"));
    typeKey(frmLaudo->cbFrases->lineEdit(), Qt::Key_Return, u"\r"_qs); // Enter inserts
    EXPECT_EQ(frmLaudo->mmConCom->toPlainText(),
              QStringLiteral("Linha 1\nLinha 2\nLinha 3\nRitmo sinusal\nNormal"));
    EXPECT_TRUE(boxes.empty());
    // The memo holds five lines now and the phrase has two, so a second insertion would make
    // seven.
    frmLaudo->btLeFraseClick(); // seven lines: text 617
    EXPECT_EQ(boxTexts(), QStringList({T(617)}));

    // Names that cannot be phrase files, and a phrase that is not there: text 139.
    for (const char *name : {"..\\x", "a/b", "CON", "lpt1", "falta"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        const QString before = frmLaudo->mmConCom->toPlainText();
        frmLaudo->cbFrases->setEditText(QString::fromLatin1(name));
        frmLaudo->btLeFraseClick();
        EXPECT_EQ(boxTexts(), QStringList({T(139)}));
        EXPECT_EQ(frmLaudo->mmConCom->toPlainText(), before);
    }
}

TEST_F(ReportWindow, PrintTogglesWriteTheOptionsFile)
{
    const QString file = QDir(place("CONFIG")).filePath(QStringLiteral("CFGLAUDO.DAT"));
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray("\x01\x00", 2)));
    ReportPrintOptions = {1, 1, 1, 0}; // the two bytes the file lacks keep what they held
    frmLaudo->Show();
    // The bytes stand for clinical data, medication, stretch table and latest measures, in that
    // order. The file's 01 00 replaces the first two, and the 01 00 from memory stays behind them.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(&ReportPrintOptions), 4),
              QByteArray("\x01\x00\x01\x00", 4));
    EXPECT_FALSE(frmLaudo->mmDadosClinicos->isHidden());
    EXPECT_TRUE(frmLaudo->mmMedicamentos->isHidden());
    EXPECT_EQ(frmLaudo->mmMedicamentos->y(), 271);
    EXPECT_FALSE(frmLaudo->dbgTrechos->isHidden());
    struct Step
    {
        QToolButton *image;
        QByteArray file;
    } steps[] = {
        {frmLaudo->imPrintDadCli, QByteArray("\x00\x00\x01\x00", 4)},
        {frmLaudo->imNotPrintMedicam, QByteArray("\x00\x01\x01\x00", 4)},
        {frmLaudo->imNotPrintMedidas1Trecho, QByteArray("\x00\x01\x00\x01", 4)},
        {frmLaudo->imNotPrintTabTrechos, QByteArray("\x00\x01\x01\x00", 4)},
        {frmLaudo->imPrintTabTrechos, QByteArray("\x00\x01\x00\x00", 4)},
        {frmLaudo->imNotPrintDadCli, QByteArray("\x01\x01\x00\x00", 4)},
    };
    for (const Step &s : steps) {
        s.image->click();
        // The file is read after each click, so the toggles must save at once and not when the
        // window closes. The first click also brings the two-byte file to its full four.
        EXPECT_EQ(testsupport::readFile(file), s.file);
    }
    EXPECT_FALSE(frmLaudo->mmMedicamentos->isHidden());
    EXPECT_EQ(frmLaudo->mmMedicamentos->y(), 271);
    EXPECT_TRUE(frmLaudo->dbgTrechos->isHidden());
    EXPECT_TRUE(frmLaudo->pnMedidas1Trecho->isHidden());
    frmLaudo->imPrintDadCli->click();
    // With the clinical data hidden the medication moves up by 80, from 271 to 191, into the freed
    // place.
    EXPECT_EQ(frmLaudo->mmMedicamentos->y(), 191);
}

TEST_F(ReportWindow, ConcludingAndReleasing)
{
    login("DR ANA COM UM NOME DE MAIS DE TRINTA E CINCO LETRAS", RightView | RightReport);
    frmLaudo->Show();
    ASSERT_EQ(ReportLocked, 0);
    answers = {mrYes};
    frmLaudo->sbtConcluiLaudoClick();
    // The field keeps the first 35 characters of the name. The full login name is longer, so a
    // later comparison with the signer has to allow for the cut.
    EXPECT_EQ(QByteArray(ReportRecord.Responsible),
              QByteArray("DR ANA COM UM NOME DE MAIS DE TRINT"));
    EXPECT_EQ(QByteArray(ReportRecord.ResponsibleRegistration), QByteArray("CRM 1234"));
    EXPECT_NE(ReportRecord.ConcludedAt[0], 0);
    // Concluding saves the report by itself; btOK is not clicked.
    EXPECT_EQ(testsupport::readFile(ReportFilePath).size(), 3517);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T(510));

    // Shown again: locked; the signer, whose name is longer than the field, may release it.
    frmLaudo->Hide();
    boxes.clear();
    frmLaudo->Show();
    EXPECT_EQ(ReportLocked, 1);
    EXPECT_FALSE(frmLaudo->sbtLiberaEd->isHidden());
    // The signer releases without any question, and the fields open at once without another Show.
    frmLaudo->sbtLiberaEdClick();
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
    EXPECT_EQ(ReportLocked, 0);
    EXPECT_FALSE(frmLaudo->mmConCom->isReadOnly());

    // Another physician may neither conclude nor release it.
    frmLaudo->Hide();
    // The release did not remove the signature: for the next user the report is locked again.
    // RightsAll does not help, since only the signer passes, and both buttons answer with text
    // 509.
    login("DR RUI", RightsAll);
    frmLaudo->Show();
    frmLaudo->sbtLiberaEdClick();
    frmLaudo->sbtConcluiLaudoClick();
    EXPECT_EQ(boxTexts(), QStringList({T(509), T(509)}));
    EXPECT_EQ(ReportLocked, 1);
    // This user is not the signer either, yet the answer is text 489: the missing right is found
    // before the signer is compared.
    login("DR EXAM", RightView | RightExam);
    boxes.clear();
    frmLaudo->sbtLiberaEdClick();
    frmLaudo->sbtConcluiLaudoClick();
    EXPECT_EQ(boxTexts(), QStringList({T(489), T(489)}));

    // Login off: the release asks the signer's consent; a remote report only at a centre.
    frmLaudo->Hide();
    ConfigRecord.LoginRequired = 0;
    frmLaudo->Show();
    boxes.clear();
    answers = {mrNo};
    frmLaudo->sbtLiberaEdClick();
    ASSERT_EQ(boxes.size(), 1u);
    // The question names the signer as stored, cut to 35 characters. The answer no leaves the
    // report locked.
    EXPECT_EQ(boxes[0].text,
              T(331) + QStringLiteral("DR ANA COM UM NOME DE MAIS DE TRINT ") + T(380));
    EXPECT_EQ(boxes[0].caption, T(379));
    EXPECT_EQ(ReportLocked, 1);
    ReportRecord.RemoteReport = 1;
    boxes.clear();
    // The remote report is refused before the consent is asked for, so text 471 is the only box.
    frmLaudo->sbtLiberaEdClick();
    EXPECT_EQ(boxTexts(), QStringList({T(471)}));
}

TEST_F(ReportWindow, ThePhrasesEditor)
{
    ASSERT_TRUE(QDir().mkpath(place("CONFIG")));
    // Lists the files below the whole root, not just CONFIG, so a file written through a path like
    // "..\x" would be noticed too. Sorting makes two lists comparable, because the iterator
    // promises no order.
    const auto all = [this] {
        QStringList files;
        QDirIterator it(root->path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    };
    frmFrases->Show();
    EXPECT_EQ(frmFrases->windowTitle(), T(87));
    EXPECT_EQ(frmFrases->lbFrases->count(), 0);
    frmFrases->edIdentFrase->setText(QStringLiteral("norm"));
    frmFrases->mmFrase->setPlainText(QStringLiteral("Ritmo sinusal\nNormal"));
    // Saving twice, and then under "NORM", must keep a single phrase: names differ by more than
    // case. The file keeps the spelling of the first save.
    frmFrases->btSalvarClick();
    frmFrases->btSalvarClick();
    frmFrases->edIdentFrase->setText(QStringLiteral("NORM"));
    frmFrases->btSalvarClick();
    EXPECT_EQ(frmFrases->lbFrases->count(), 1);
    const QByteArray stored
        = testsupport::readFile(QDir(place("CONFIG")).filePath(QStringLiteral("norm.FRP")));
    // The file has a fixed size however short the text is: 212 characters and the zero that ends
    // them. Line breaks are stored as two characters.
    EXPECT_EQ(stored.size(), 213);
    EXPECT_TRUE(stored.startsWith("Ritmo sinusal\r\nNormal\0"));

    // Clicking the phrase loaded keeps unsaved edits; another one is read.
    ASSERT_TRUE(reports::savePhrase(QStringLiteral("b"), QStringLiteral("BBB"), nullptr));
    // The phrase was saved behind the editor's back, so the window is shown again to list it. "b"
    // comes before "norm", which gives them rows 0 and 1.
    frmFrases->Hide();
    frmFrases->Show();
    ASSERT_EQ(frmFrases->lbFrases->count(), 2);
    frmFrases->mmFrase->setPlainText(QStringLiteral("editado"));
    frmFrases->lbFrases->setCurrentRow(1); // "norm", the loaded one
    frmFrases->lbFrasesClick();
    EXPECT_EQ(frmFrases->mmFrase->toPlainText(), QStringLiteral("editado"));
    frmFrases->lbFrases->setCurrentRow(0);
    frmFrases->lbFrasesClick();
    // Loading another phrase replaces the unsaved "editado" without a question.
    EXPECT_EQ(frmFrases->mmFrase->toPlainText(), QStringLiteral("BBB"));
    EXPECT_EQ(frmFrases->edIdentFrase->text(), QStringLiteral("b"));

    // Names that are no file names: text 281, nothing written anywhere.
    const QStringList before = all();
    // A name without a file is not among these, since in the editor it simply starts a new phrase.
    for (const char *name : {"..\\x", "a/b", "CON", "lpt1"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        frmFrases->edIdentFrase->setText(QString::fromLatin1(name));
        frmFrases->btSalvarClick();
        EXPECT_EQ(boxTexts(), QStringList({T(281)}));
    }
    EXPECT_EQ(all(), before);
    EXPECT_EQ(frmFrases->lbFrases->count(), 2);

    // Deleting: no question, both fields empty, and the report window no longer finds it.
    boxes.clear();
    frmFrases->lbFrases->clearSelection();
    // With no row selected there is nothing to delete, and text 280 says so.
    frmFrases->lbFrases->setCurrentRow(-1);
    frmFrases->btApagarClick();
    EXPECT_EQ(boxTexts(), QStringList({T(280)}));
    boxes.clear();
    frmFrases->lbFrases->setCurrentRow(1);
    frmFrases->btApagarClick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(frmFrases->edIdentFrase->text().isEmpty());
    EXPECT_TRUE(frmFrases->mmFrase->toPlainText().isEmpty());
    EXPECT_EQ(frmFrases->lbFrases->count(), 1);
    frmFrases->Hide();
    frmLaudo->Show();
    frmLaudo->cbFrases->setEditText(QStringLiteral("norm"));
    frmLaudo->btLeFraseClick();
    EXPECT_EQ(boxTexts(), QStringList({T(139)}));

    // The memo holds 212 characters.
    frmFrases->Show();
    frmFrases->mmFrase->clear();
    // One character more than fits; the last one is dropped so that the ending zero still has its
    // place in the 213 bytes.
    frmFrases->mmFrase->insertPlainText(QString(213, u'z'));
    EXPECT_EQ(frmFrases->mmFrase->toPlainText(), QString(212, u'z'));
}

TEST_F(ReportWindow, AReportThatIsNotWrittenKeepsTheWindowOpen)
{
    frmLaudo->Show();
    frmLaudo->mmConCom->setPlainText(QStringLiteral("Digitado"));
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Open; });
    frmLaudo->SetModalResult(mrNone);
    frmLaudo->btOK->click();
    // The hook is taken out before the first check, because a failed ASSERT leaves the test and
    // would carry the fault into the next ones.
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(frmLaudo->ModalResult(), mrNone);
    EXPECT_TRUE(frmLaudo->isVisible());
    EXPECT_FALSE(QFile::exists(ReportFilePath));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(T(19))) << boxes[0].text.toStdString();
    // What was typed must survive the failed save, so that the user can try again.
    EXPECT_EQ(frmLaudo->mmConCom->toPlainText(), QStringLiteral("Digitado"));
}
