// "Incluir Exames (Entrada)" and "Exportar Exame" on the main window: packages of one exam, the
// count box, receipts, the arrival alert with a fake beeper and pauses, a failing quiet run,
// and the export's states, packages, questions and boxes.
#include "exchange/forms/exchange_commands.h"

#include "exchange/exchange_package.h"
#include "exchange/forms/mail_sender.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/ui/exclamation_beep.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/table_messages.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/stretch_file.h"
#include "tests/store/writers/writer_fixture.h"
#include "tests/support/forms/holding_station.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>

#include <string>
#include <vector>

using platform::bytes::setField;
using platform::ui::mrNo;
using platform::ui::mrYes;

namespace {

// This one id serves as folder name, package base name and IdExame key. It is exactly 20
// characters, twelve digits followed by an eight-character site, so unlike the ids of the alert
// test it needs no '-' padding.
constexpr const char *N = "240102101530LOCAL001";
// The same file name is used in the staging folder, the inbox and the exam store, so one constant
// finds the stretch wherever a test has put it or the import has left it.
const QString Tep = QStringLiteral("0000012034_MARIA SILVA_ECG 2_2.TEP");

// One message box as the hook saw it. The icon and the buttons are dropped, so no test here can
// check them.
struct Asked
{
    QString text;
    QString caption;
};

// Kept outside the fixture because fakeStarter is a plain function and has no fixture to write to.
// SetUp empties it, otherwise starts of an earlier test would be counted.
std::vector<std::string> g_started;

int64_t fakeStarter(const char *program, const char *const argv[])
{
    // Keeps the bare file name and the first argument, for example "vornac.exe rw", so the
    // expectation does not depend on the folder the program is started from. argv must hold an
    // entry after the program name.
    g_started.push_back(QFileInfo(QString::fromLocal8Bit(program)).fileName().toStdString() + " "
                        + argv[1]);
    return -1; // as a failed start: nothing to wait for
}

class ExchangeCommands : public WriterFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp only leaves that function. The wrapper makes
        // this one return too, instead of going on without tables.
        ASSERT_NO_FATAL_FAILURE(WriterFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(openMainFormTables());
        // Tests alter copies of this header, for instance its IdExame, and leave the global
        // ExamHeader as it was.
        base = ExamHeader;
        // These settings are globals, so they are put to known values before each test. With
        // LoginRequired at 0 no test needs a user with rights, except the one that turns it on.
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.LoginRequired = 0;
        QuietImport = 0;
        // Boxes are recorded instead of shown, and answered from the front of the answers list.
        // Once the list is empty the reply is mrOk: with answers = {mrNo} and two boxes, the first
        // gets mrNo and the second mrOk.
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            asked.push_back({text, caption});
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return int(platform::ui::mrOk);
        });
        platform::ui::setExclamationBeepHook([this] { ++beeps; });
        // Stands in for the real waiting, so the alert runs at once. The icon is sampled with
        // isVisibleTo because isVisible would be false for as long as the main window itself is
        // not shown.
        setExchangeAlertPause([this](int ms) {
            pauses.push_back(ms);
            mailShown.push_back(MainForm->imMail->isVisibleTo(MainForm));
        });
        setMailSenderStarter(fakeStarter);
        g_started.clear();
        MailSenderProcess = -1;
    }
    void TearDown() override
    {
        // These hooks capture the fixture, so they must go before it is destroyed; a later beep or
        // pause would otherwise write into a dead object.
        platform::ui::setExclamationBeepHook({});
        setExchangeAlertPause({});
        setMailSenderStarter(nullptr);
        WriterFixture::TearDown();
    }

    QString inbox(const QString &name = {}) const
    {
        return name.isEmpty() ? place("ENTRADA") : QDir(place("ENTRADA")).filePath(name);
    }
    // A package of one stretch of header h, built as a sender builds it, as inbox/name.
    void putPackage(const QString &folder, const QString &fileName, const TExamHeader &h)
    {
        // The folder is staged in the outbox and packed there, and the result is then moved to the
        // inbox under the wanted name. The extension in fileName, .EMG or .ZIP, is thus the
        // caller's choice and not the packer's.
        const QString staging = QDir(place("SAIDA")).filePath(folder);
        QDir().mkpath(staging);
        fillRing(2, 0);
        ASSERT_TRUE(testsupport::writeFile(QDir(staging).filePath(Tep),
                                           store::buildStretchImage(h, SampleRing, 0)));
        QString error;
        const auto tmp = exchange::PackExamFolder(place("SAIDA"), folder, &error);
        // Must come before the dereference below: without a package there is no path to rename,
        // and the packer's own text becomes the failure message.
        ASSERT_TRUE(tmp) << error.toStdString();
        ASSERT_TRUE(QFile::rename(*tmp, inbox(fileName)));
    }
    // Puts an already unpacked exam folder in the inbox. OK.TXT is written after the stretch and
    // holds the folder's name; with complete false it is left out, and the import then leaves the
    // folder alone.
    void putFolder(const QString &folder, const TExamHeader &h, bool complete = true)
    {
        QDir().mkpath(inbox(folder));
        fillRing(1, 0);
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox(folder)).filePath(Tep),
                                           store::buildStretchImage(h, SampleRing, 0)));
        if (complete) {
            ASSERT_TRUE(
                testsupport::writeFile(QDir(inbox(folder)).filePath("OK.TXT"), folder.toLatin1()));
        }
    }
    QStringList states() { return column("Exames.dbf", "ESTADO"); }
    // Returns the named field of the table's rows as text, in row order, so a comparison with a
    // list checks the number of rows as well as their values.
    QStringList column(const char *file, const char *name)
    {
        QStringList out;
        for (const auto &row : rows(file))
            out << row.at(QString::fromLatin1(name));
        return out;
    }
    QStringList captions() const
    {
        QStringList out;
        for (const Asked &a : asked)
            out << a.caption;
        return out;
    }

    TExamHeader base {};
    std::vector<Asked> asked;
    // Replies for the coming boxes, used up from the front. A test that expects several boxes must
    // list the replies in the order the boxes appear.
    std::vector<int> answers;
    int beeps = 0;
    std::vector<int> pauses;
    // Filled together with pauses, so entry i tells whether the icon was showing during pause i.
    std::vector<bool> mailShown; // imMail at each pause
};

} // namespace

TEST_F(ExchangeCommands, EmergencyAndOrdinaryPackagesOfOneExamMakeOneEmergencyFolder)
{
    // Both packages carry the same exam id, so the run must count 1, not 2, and leave one Exames
    // row and one Trechos row.
    ConfigRecord.ReportingCentre = 1;
    ASSERT_NO_FATAL_FAILURE(putPackage(N, QString(N) + ".EMG", base));
    ASSERT_NO_FATAL_FAILURE(putPackage(N, QString(N) + ".ZIP", base));
    MainForm->miIncluirExamesClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("1 ") + uiText(455));
    EXPECT_EQ(asked[0].caption, uiText(30));
    // 0x8002 is state 2 with the 0x8000 bit, which marks an emergency. The mark must hold although
    // an ordinary .ZIP of the same exam arrived as well.
    EXPECT_EQ(states(), QStringList {QString::number(0x8002)});
    EXPECT_EQ(column("Trechos.dbf", "TITULO"), QStringList {"ECG 2"});
    EXPECT_TRUE(QDir(inbox()).isEmpty());
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    EXPECT_EQ(MaintenanceCountdown, 60);
}

TEST_F(ExchangeCommands, AnEmptyInboxCountsZeroAndAnIncompleteFolderIsUntouched)
{
    putFolder(N, base, false);
    MainForm->miIncluirExamesClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("0 ") + uiText(455));
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(N)).filePath(Tep)));
    EXPECT_TRUE(states().isEmpty());
    // No pause means the arrival alert did not run, as nothing was registered.
    EXPECT_EQ(pauses.size(), 0u);
}

// Another station stopped while it holds the patients and exams tables: the main window's
// activation (its patient count) and "Incluir Exames (Entrada)" each wait for the tables once at
// most, the import's box says why a folder was not registered, and the patients grid keeps its
// rows whatever the import met (also once the station went on).
TEST_F(ExchangeCommands, AStoppedStationCostsACommandItsPatienceOnceAndTheGridKeepsItsRows)
{
    for (const char *name : {"ANA LIMA", "BRUNO REIS"}) {
        qint32 key = 0;
        ASSERT_TRUE(store::appendPatientRow(tbPacientes, &key));
        ASSERT_TRUE(tbPacientes.setFieldText(QStringLiteral("Nome"), QString::fromLatin1(name)));
        ASSERT_TRUE(tbPacientes.post()) << tbPacientes.lastError().toStdString();
    }
    ConfigRecord.NetworkMode = 1;
    // Holds for the rest of the test, since it lasts as long as this object does.
    const platform::dbase::LockPatience patience(500); // a command's patience, shortened
    FirstActivation = 0;
    MainForm->show();
    QApplication::processEvents();
    const QAbstractItemModel &grid = *MainForm->dbgPacientes->model();
    // The model must have loaded both patients before a station takes the tables; the later row
    // counts build on these two.
    ASSERT_EQ(grid.rowCount(), 2);
    // The text expected at the end of the box's second line. It names Pacientes.dbf although the
    // station holds Exames too, so the patients table is the one the import reports.
    const QString held = tableMessage(platform::dbase::DbaseErrorKind::OpenElsewhere,
                                      QStringLiteral("Pacientes.dbf"), place("DADOS"), QString());
    struct Case
    {
        const char *what;
        bool folder; // a complete folder waits in the inbox
        bool import; // else the activation
        const char *search; // the patients page's name search ("" none)
        int waits;
        QString told; // the first line of the box ("" none)
    };
    // The empty inbox costs no wait because there is no folder to register. A complete folder
    // costs one wait, not two, although two tables are held.
    const Case cases[] = {
        {"activation", false, false, "", 1, QString()},
        {"empty inbox", false, true, "", 0, QStringLiteral("0 ") + uiText(455)},
        {"a complete folder", true, true, "", 1, uiText(454)},
        {"a complete folder, a name searched", true, true, "BRUNO", 1, uiText(454)},
    };
    // Patients in the table, one more after each case because the station adds one: 2, 3, 4, 5 and
    // finally 6. A search for BRUNO shows a single row whatever this total is.
    int rows = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder) {
            ASSERT_NO_FATAL_FAILURE(putFolder(N, base));
        }
        // With signals blocked, setting the text does not set off the field's own handlers. The
        // filter is applied once, by the call below, while the tables are still free.
        MainForm->edBuscaNome->blockSignals(true);
        MainForm->edBuscaNome->setText(QString::fromLatin1(c.search));
        MainForm->edBuscaNome->blockSignals(false);
        MainForm->ApplyPatientFilter();
        const int shown = grid.rowCount();
        asked.clear();
        {
            testsupport::HoldingStation station(
                QStringLiteral(STATION_WORKER), place("DADOS"),
                {QStringLiteral("Pacientes"), QStringLiteral("Exames")});
            // The station must really hold the tables before it is stopped; stopped earlier, it
            // would block nothing and the wait counts would mean nothing.
            ASSERT_TRUE(station.holds()) << station.worker.readAllStandardError().toStdString();
            ASSERT_TRUE(station.stop());
            if (c.import)
                MainForm->miIncluirExamesClick();
            else
                MainForm->FormActivate();
            EXPECT_EQ(station.waits, c.waits);
            QApplication::processEvents();
            // The grid keeps its rows, and the search the words that chose them.
            EXPECT_EQ(grid.rowCount(), *c.search ? 1 : rows);
            // Compares with the count taken before the station came, so the command may neither
            // empty the grid nor drop the search while the tables are out of reach.
            EXPECT_EQ(grid.rowCount(), shown);
            EXPECT_EQ(MainForm->edBuscaNome->text().toStdString(), c.search);
            EXPECT_EQ(MainForm->tbPacientes->isFiltered(), *c.search != '\0');
            if (c.told.isEmpty()) {
                EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
            } else {
                ASSERT_EQ(asked.size(), 1u);
                // The first line says what happened and the second ends with the reason for the
                // folder. The empty inbox has only its count, so the second line is checked just
                // for cases with a folder.
                const QStringList lines = asked[0].text.split(u'\n');
                EXPECT_EQ(lines.front(), c.told);
                if (c.folder) {
                    EXPECT_TRUE(lines.size() >= 2 && lines[1].endsWith(held))
                        << asked[0].text.toStdString();
                }
            }
            // Let go before the refresh below, which needs the tables free to read the new row.
            station.letGo();
        }
        if (c.folder) {
            EXPECT_TRUE(QFileInfo::exists(QDir(inbox(N)).filePath("OK.TXT")))
                << "the folder waits for the next run";
        }
        // Once the station went on, the refresh shows the rows of now (the station added one).
        ++rows;
        MainForm->sbtAtualizarClick();
        QApplication::processEvents();
        EXPECT_EQ(grid.rowCount(), *c.search ? 1 : rows);
    }
}

TEST_F(ExchangeCommands, WithoutTheRightNothingIsImported)
{
    ConfigRecord.LoginRequired = 1;
    // Leaves the user with the viewing right only, so the menu command must answer with text 489
    // and leave the folder's marker in place.
    CurrentUser.Rights = RightView;
    putFolder(N, base);
    MainForm->miIncluirExamesClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, uiText(489));
    EXPECT_TRUE(QFileInfo::exists(QDir(inbox(N)).filePath("OK.TXT")));
    // A quiet run has no rights check.
    QuietImport = 1;
    MainForm->miIncluirExamesClick();
    EXPECT_EQ(QuietImport, 0);
    // The quiet run takes the very folder that the menu command refused above, which shows that
    // the refusal changed nothing in the inbox.
    EXPECT_EQ(states().size(), 1);
    ConfigRecord.LoginRequired = 0;
}

TEST_F(ExchangeCommands, ReceiptsConcludeOnACentreAndAwaitTheReportElsewhere)
{
    ASSERT_TRUE(tbPacientes.appendRecord({1, "MARIA SILVA"}));
    // The same receipt on an exam in state 1 leads to 0 on a reporting centre and to 2 elsewhere.
    for (const bool centre : {false, true}) {
        ConfigRecord.ReportingCentre = centre;
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        ASSERT_TRUE(exams.appendRecord({N}));
        // The appended record carries only the id, so the cursor goes back to that last row to set
        // the patient link and the starting state.
        ASSERT_TRUE(exams.last() && exams.edit() && exams.setFieldInt("IdPaciente", 1)
                    && exams.setFieldInt("ESTADO", 1) && exams.post());
        // The receipt is an empty file: the exam it stands for is known from its name alone.
        ASSERT_TRUE(testsupport::writeFile(inbox(QString(N) + ".CFM"), {}));
        MainForm->miIncluirExamesClick();
        EXPECT_EQ(states().last(), centre ? "0" : "2");
        // Removes this pass's exam so that the next pass appends the same id to a table without
        // it.
        ASSERT_TRUE(exams.last() && exams.remove());
    }
}

TEST_F(ExchangeCommands, TheArrivalAlertByModeSoundAndEmergency)
{
    struct Alert
    {
        uint8_t mode;
        uint8_t sound;
        bool emergency;
        int beeps;
        bool blinks;
    };
    // Modes 1 to 3 blink, 0 and 5 do not, and without the blink there is no beep either. Within
    // modes 1 to 3, sound 0 is silent, 1 beeps, and 2 beeps only for an emergency: {1, 2, false}
    // gives 0 beeps and {1, 2, true} gives 1.
    const Alert table[] = {
        {1, 0, false, 0, true}, {1, 1, false, 1, true}, {1, 2, false, 0, true},
        {1, 2, true, 1, true},  {2, 1, true, 1, true},  {3, 2, true, 1, true},
        {3, 0, true, 0, true},  {0, 1, true, 0, false}, {5, 2, true, 0, false},
    };
    int n = 0;
    for (const Alert &a : table) {
        SCOPED_TRACE(testing::Message() << "mode " << int(a.mode) << " sound " << int(a.sound)
                                        << " emergency " << a.emergency);
        ConfigRecord.TelemedMode = a.mode;
        ConfigRecord.AlertSound = a.sound;
        TExamHeader h = base;
        // Each row gets its own exam, so no import meets one already registered. For n = 0 the id
        // is "250101120000ALERT", 17 characters, and the folder name adds "---" to reach 20; the
        // header keeps the unpadded id.
        const QString id = QStringLiteral("2501011200%1ALERT").arg(n++, 2, 10, QChar('0'));
        setField(h.IdExame, id.toStdString());
        const QString folder = id.leftJustified(20, u'-');
        ASSERT_NO_FATAL_FAILURE(putPackage(folder, folder + (a.emergency ? ".EMG" : ".ZIP"), h));
        beeps = 0;
        pauses.clear();
        mailShown.clear();
        // The icons start opposite to what the alert leaves behind, so a row cannot pass on what
        // the previous one left on the window.
        MainForm->imMail->hide();
        MainForm->imNotMail->show();
        MainForm->imExIn->hide();
        QuietImport = 1;
        MainForm->miIncluirExamesClick();
        EXPECT_EQ(QuietImport, 0);
        EXPECT_EQ(beeps, a.beeps);
        if (a.blinks) {
            // The icon goes on, off, on, off and on again, four pauses of 700 and a last one of
            // 1000, and so ends visible. With real waiting this would take 3.8 seconds per
            // arrival.
            EXPECT_EQ(pauses, (std::vector<int> {700, 700, 700, 700, 1000}));
            EXPECT_EQ(mailShown, (std::vector<bool> {true, false, true, false, true}));
            EXPECT_TRUE(MainForm->imExIn->isVisibleTo(MainForm));
            EXPECT_TRUE(MainForm->imMail->isVisibleTo(MainForm));
            EXPECT_FALSE(MainForm->imNotMail->isVisibleTo(MainForm));
            EXPECT_EQ(OutboxBlink, 1);
            EXPECT_EQ(MainForm->stRodape->currentMessage(), "MARIA SILVA"); // quiet, a station
        } else {
            EXPECT_TRUE(pauses.empty());
            EXPECT_FALSE(MainForm->imExIn->isVisibleTo(MainForm));
        }
    }
    EXPECT_TRUE(asked.empty()); // quiet runs show nothing
}

TEST_F(ExchangeCommands, AFailingQuietRegistrationIsLoggedAndItsFolderWaitsComplete)
{
    // Two folders are needed to show that a failure on the first does not keep the second from
    // being tried.
    const QString first = "250101120000AAAA----";
    const QString second = "250101120000BBBB----";
    TExamHeader h = base;
    setField(h.IdExame, "250101120000AAAA");
    putFolder(first, h);
    setField(h.IdExame, "250101120000BBBB");
    putFolder(second, h);
    // The store cannot take any stretch.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Rename; });
    QuietImport = 1;
    MainForm->miIncluirExamesClick();
    // Lifted as soon as the command returns, so that the fault touches nothing but the import's
    // own writes.
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(QuietImport, 0);
    EXPECT_TRUE(asked.empty());
    // Each folder is logged and keeps its marker for the next run.
    const QStringList log = logLines("FALHAREDE.LOG");
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(first)) << log[0].toStdString();
    EXPECT_TRUE(log[1].contains(second)) << log[1].toStdString();
    for (const QString &n : {first, second}) {
        EXPECT_TRUE(QFileInfo::exists(QDir(inbox(n)).filePath(Tep)));
        EXPECT_TRUE(QFileInfo::exists(QDir(inbox(n)).filePath("OK.TXT")));
    }
    // A stretch that could not be stored must not leave an exam row behind, or the table would
    // name an exam without its file.
    EXPECT_TRUE(states().isEmpty());

    // The same failure from the menu says so.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Rename; });
    MainForm->miIncluirExamesClick();
    platform::fs::setWriteFaultHook({});
    // Two folders failed, yet the menu run reports them in a single box.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith(uiText(454)));
    EXPECT_EQ(asked[0].caption, uiText(16));

    // With the store writable again, both are taken.
    QuietImport = 1;
    MainForm->miIncluirExamesClick();
    // Both folders register from what the failed runs left in the inbox; nothing is put there
    // again. They leave the inbox only now that their rows exist.
    EXPECT_EQ(states().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(inbox(first)));
    EXPECT_FALSE(QFileInfo::exists(inbox(second)));
}

// ---- Export ------------------------------------------------------------------------------------

namespace {

// Adds a stored, selected exam to the import fixture. SetUp does not create it, so a test must
// call storeExam before it exports.
class Export : public ExchangeCommands
{
protected:
    // The fixture exam stored with one stretch and its rows, selected on the exams page.
    void storeExam()
    {
        QDir().mkpath(QDir(place("EXAMES")).filePath(N));
        fillRing(1, 0);
        ASSERT_TRUE(testsupport::writeFile(QDir(QDir(place("EXAMES")).filePath(N)).filePath(Tep),
                                           store::buildStretchImage(base, SampleRing, 0)));
        ASSERT_TRUE(MainForm->tbPacientes->appendRecord({1, "MARIA SILVA"}));
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        ASSERT_TRUE(exams.appendRecord({N}));
        // State 2 is the starting point of the export tests; a later 2 therefore means that the
        // export left the state alone.
        ASSERT_TRUE(exams.first() && exams.edit() && exams.setFieldInt("IdPaciente", 1)
                    && exams.setFieldInt("ESTADO", 2) && exams.post());
        platform::dbase::Cursor stretches;
        store::setUpTrechos(stretches);
        ASSERT_TRUE(stretches.setDatabaseFolder(place("DADOS")) && stretches.open());
        // Values go in by field position: the title, blank fields, the stretch's path below EXAMES
        // with a backslash between folder and file, and the exam id that ties the row to its exam.
        ASSERT_TRUE(stretches.appendRecord(
            {"ECG 2", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, QString(N) + "\\" + Tep, N}));
        MainForm->sbBuscaExClick();
        // Done last, when the rows exist: the export works on the exam selected on this page.
        ASSERT_TRUE(MainForm->tbExames->locate("IdExame", N, true));
    }
    QString outbox(const QString &name) const { return QDir(place("SAIDA")).filePath(name); }
};

} // namespace

TEST_F(Export, StatesPackagesQuestionsAndBoxes)
{
    struct Row
    {
        bool sender;
        bool centre;
        int answer; // to the emergency question, when asked
        const char *state;
        const char *extension;
        bool asks;
    };
    // Without the mail sender the state stays 2 and nothing is asked. With it, a centre goes to 4
    // unasked, while another site is asked about an emergency: Yes gives 32769, which is 1 plus
    // the 0x8000 bit, and .EMG; No gives 1 and .ZIP.
    const Row table[] = {
        {false, false, mrYes, "2", ".ZIP", false},   {false, true, mrYes, "2", ".ZIP", false},
        {true, false, mrYes, "32769", ".EMG", true}, {true, false, mrNo, "1", ".ZIP", true},
        {true, true, mrYes, "4", ".ZIP", false},
    };
    ASSERT_NO_FATAL_FAILURE(storeExam());
    for (const Row &r : table) {
        SCOPED_TRACE(testing::Message()
                     << "sender " << r.sender << " centre " << r.centre << " answer " << r.answer);
        ConfigRecord.MailSenderEnabled = r.sender;
        ConfigRecord.ReportingCentre = r.centre;
        asked.clear();
        // In rows where the emergency question is not asked, this reply goes to the first other
        // box instead.
        answers = {r.answer};
        g_started.clear();
        MainForm->sbExportarExClick();
        EXPECT_EQ(states(), QStringList {r.state});
        const QString package = outbox(QString(N) + r.extension);
        EXPECT_TRUE(QFileInfo::exists(package)) << package.toStdString();
        EXPECT_FALSE(QFileInfo::exists(outbox(N))); // only the package stays
        const QStringList shown = captions();
        EXPECT_EQ(shown.contains(uiText(30)), r.asks);
        if (r.asks) {
            EXPECT_EQ(asked[0].text, QStringLiteral("Exame de emerg\u00eancia?)"));
        }
        if (r.sender) {
            // The program depends on the site, vornac.exe on a centre and vornap.exe elsewhere.
            // With a sender enabled the box naming the copied package must not appear, even though
            // the fake start reports a failure.
            EXPECT_EQ(g_started,
                      std::vector<std::string> {r.centre ? "vornac.exe rw" : "vornap.exe rw"});
            EXPECT_FALSE(
                shown.contains(QStringLiteral("Exame copiado para a pasta de sa\u00edda")));
        } else {
            EXPECT_TRUE(g_started.empty());
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back().caption,
                      QStringLiteral("Exame copiado para a pasta de sa\u00edda"));
            EXPECT_EQ(asked.back().text, package);
        }
        // Several rows produce the same .ZIP name. A package left here would bring up the replace
        // question in the next row and use up its answer.
        QFile::remove(package);
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        // Puts the state back to 2, so that each row starts from the same exam and not from the
        // previous row's result.
        ASSERT_TRUE(exams.first() && exams.edit() && exams.setFieldInt("ESTADO", 2)
                    && exams.post());
    }
}

TEST_F(Export, ASecondExportAsksBeforeReplacingAndNoKeepsTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(storeExam());
    MainForm->sbExportarExClick();
    const QByteArray first = testsupport::readFile(outbox(QString(N) + ".ZIP"));
    ASSERT_FALSE(first.isEmpty());
    asked.clear();
    // Only the replace question gets this No; the box after it, which names the waiting package,
    // is answered with mrOk.
    answers = {mrNo};
    MainForm->sbExportarExClick();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, uiText(541));
    EXPECT_EQ(asked[0].caption, uiText(30));
    // The box names where the new package waits.
    EXPECT_EQ(asked[1].text, outbox(QString(N) + ".TMP"));
    // Compares the bytes and not just the presence of the file, since a replaced package would
    // have the same name.
    EXPECT_EQ(testsupport::readFile(outbox(QString(N) + ".ZIP")), first);
    EXPECT_TRUE(QFileInfo::exists(outbox(QString(N) + ".TMP")));

    // Yes replaces it.
    asked.clear();
    answers = {mrYes};
    MainForm->sbExportarExClick();
    EXPECT_TRUE(QFileInfo::exists(outbox(QString(N) + ".ZIP")));
    // The .TMP left by the refused export must be gone as well, so a waiting package does not
    // outlive the replacement.
    EXPECT_FALSE(QFileInfo::exists(outbox(QString(N) + ".TMP")));
}

TEST_F(Export, NothingOnThePatientsPageOrWithoutAFolder)
{
    ASSERT_NO_FATAL_FAILURE(storeExam());
    // The exam stays stored, but the patients page is in front, so the export must do nothing: no
    // box and no file in the outbox.
    MainForm->sbBuscaPacClick();
    MainForm->sbExportarExClick();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(QDir(place("SAIDA")).isEmpty());

    // A copy that fails names the folder under text 137.
    MainForm->sbBuscaExClick();
    ASSERT_TRUE(MainForm->tbExames->locate("IdExame", N, true));
    ConfigRecord.WebShare = 1;
    ConfigRecord.ReportingCentre = 1; // the site folder "LOCAL001" is missing
    MainForm->sbExportarExClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith(N)) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].caption, uiText(137));
    // A failed copy must not move the exam on; it stays in state 2 and can be exported again.
    EXPECT_EQ(states(), QStringList {"2"});
    ConfigRecord.WebShare = 0;
}
