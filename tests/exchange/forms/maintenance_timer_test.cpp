// Ticks of the maintenance timer driven with a fake main window: the outbox count and the blink,
// the cycle's routes, failures in the log, re-entry, and the check for exams awaiting a report
// over real tables whose list cursors must stay as they are.
#include "exchange/forms/maintenance_timer.h"

#include "exchange/forms/mail_sender.h"
#include "exchange/maintenance_checks.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/ui/process_wait.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/text_table.h"
#include "store/database_tables.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Icon = MaintenanceHost::Icon;

// Decodes entry n of Tabportu, the table SetUp selects with SelectTextTable(0), so an expected
// status text comes from the same table as the shown one instead of being typed out again.
QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

QString place(const QString &name)
{
    return platform::fs::dataPath(name);
}

// Stands in for the main window: it counts or stores each request of a tick and gives scripted
// answers through nextPid, importError and refreshError. A fresh FakeWindow {} has null table
// pointers, so a test that reaches the exam check must set patients and exams again after such a
// reset.
class FakeWindow final : public MaintenanceHost
{
public:
    bool iconVisible(Icon icon) const override
    {
        // An icon that was never set is absent from the map and reads as hidden, so a test lists
        // just the icons it starts with.
        const auto it = icons.find(icon);
        return it != icons.end() && it->second;
    }
    void setIconVisible(Icon icon, bool visible) override { icons[icon] = visible; }
    QString statusText() const override { return status; }
    void setStatusText(const QString &text) override { status = text; }
    void setStatusYellow() override { ++yellow; }
    void setBusyCursor(bool busy) override
    {
        // Kept as a depth, not a flag: a missing release leaves cursorDepth above 0, and a nested
        // busy section shows as maxCursorDepth above 1.
        cursorDepth += busy ? 1 : -1;
        maxCursorDepth = std::max(maxCursorDepth, cursorDepth);
    }
    // Passes on the real platform state, so the test that runs pausePainting exercises the true
    // re-entry check and not a scripted one.
    bool insideWait() const override { return platform::ui::insidePaintingWait(); }
    int64_t startMailSender() override
    {
        ++starts;
        return nextPid;
    }
    void awaitMailSender(int64_t pid) override { awaited.push_back(pid); }
    bool importInbox(QString *error) override
    {
        ++imports;
        // Both flags are noted before QuietImport is cleared below; read afterwards, quietSeen
        // would be 0 whatever the cycle had set.
        quietSeen = QuietImport;
        busySeen = MaintenanceBusy;
        QuietImport = 0; // as the import clears it
        // The hook runs before importError is copied out, so it can decide the result of this very
        // import, as the held-table test does.
        if (duringImport)
            duringImport();
        *error = importError;
        return importError.isEmpty();
    }
    bool refreshLists(QString *error) override
    {
        ++refreshes;
        *error = refreshError;
        return refreshError.isEmpty();
    }
    // Dereferences a pointer that SetUp or the test must have set; it is null in a freshly
    // assigned window.
    const platform::dbase::Cursor &patientsTable() const override { return *patients; }
    const platform::dbase::Cursor &examsTable() const override { return *exams; }

    std::map<Icon, bool> icons;
    QString status;
    int yellow = 0;
    int cursorDepth = 0;
    int maxCursorDepth = 0;
    int starts = 0;
    int64_t nextPid = 4242;
    std::vector<int64_t> awaited;
    int imports = 0;
    int refreshes = 0;
    uint8_t quietSeen = 0;
    uint8_t busySeen = 0;
    QString importError;
    QString refreshError;
    std::function<void()> duringImport;
    platform::dbase::Cursor *patients = nullptr;
    platform::dbase::Cursor *exams = nullptr;
};

// One exam for makeTables. A null number or responsible leaves its column unset, while "" writes
// an empty text; the alert cases use both forms for an exam without a report.
struct ExamRow
{
    const char *id;
    const char *number; // EXAME_N; nullptr: none
    const char *responsible; // RESPONSAV; nullptr: none
    int patient;
    int state;
};

// Gives each test a temporary data root, the settings and the process-wide maintenance variables
// in a known state, and two cursors that stay closed until makeTables opens them. The variables
// outlive a test, so SetUp sets them and TearDown clears those that could disturb a later suite.
class MaintenanceTimer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        // Cleared before the load, so no setting of an earlier test lingers in a field the load
        // leaves alone.
        ConfigRecord = {};
        LoadConfigRecord(root->path());
        SelectTextTable(0);
        // Must follow LoadConfigRecord, which fills the same record and could replace the folder.
        setOutbox(place("SAIDA"));
        ConfigRecord.TelemedMode = 1;
        // With no reporting centre the cycle skips the exam check, which lets many tests run a
        // whole cycle without making tables.
        ConfigRecord.ReportingCentre = 0;
        MaintenanceCountdown = 60;
        MaintenanceGuard = 0;
        MaintenanceBusy = 0;
        QuietImport = 0;
        ReportsAwaiting = 0;
        OutboxBlink = 0;
        MailSenderProcess = -1;
        store::setUpPacientes(patients);
        store::setUpExames(exams);
        window.patients = &patients;
        window.exams = &exams;
    }
    // The cursors are closed while their files still exist; the root goes last.
    void TearDown() override
    {
        patients.close();
        exams.close();
        ConfigRecord = {};
        MaintenanceCountdown = 0;
        MailSenderProcess = -1;
        OutboxBlink = 0;
        ReportsAwaiting = 0;
        root.reset();
    }

    static void setOutbox(const QString &folder)
    {
        const QByteArray bytes = platform::bytes::toCp1252(folder);
        platform::bytes::setField(ConfigRecord.OutboxDir,
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    // The content is two bytes and no real archive: the count under test goes by the file name.
    // The assertion returns from this helper alone, hence ASSERT_NO_FATAL_FAILURE at its callers.
    static void put(const QString &name)
    {
        ASSERT_TRUE(testsupport::writeFile(QDir(place("SAIDA")).filePath(name), "PK"));
    }
    // The tables with patients 1 and 2 and the rows; the list cursors open as the patients
    // page has them: exams linked to the patients and filtered on external exams.
    void makeTables(const std::vector<ExamRow> &rows)
    {
        const QString folder = place("DADOS");
        QString error;
        for (const platform::dbase::TableSchema *schema : store::allSchemas())
            ASSERT_TRUE(platform::dbase::createTable(folder, *schema, &error))
                << error.toStdString();
        ASSERT_TRUE(patients.setDatabaseFolder(folder) && patients.open());
        for (int key : {1, 2})
            ASSERT_TRUE(patients.appendRecord({key, QStringLiteral("PACIENTE %1").arg(key)}));
        ASSERT_TRUE(exams.setDatabaseFolder(folder) && exams.open());
        for (const ExamRow &r : rows) {
            // Twenty null columns, of which at most five are filled: 0 the exam key, 1 its number,
            // 13 the responsible, 15 the patient and 18 the state. The positions must follow the
            // Exames column order.
            QVariantList row(20);
            row[0] = QString::fromLatin1(r.id);
            if (r.number)
                row[1] = QString::fromLatin1(r.number);
            if (r.responsible)
                row[13] = QString::fromLatin1(r.responsible);
            row[15] = r.patient;
            row[18] = r.state;
            ASSERT_TRUE(exams.appendRecord(row)) << exams.lastError().toStdString();
        }
        // From here the list shows the exams of the current patient alone, and the filter hides
        // those of state 5555. An exam check that read through this cursor as it stands would miss
        // all the others.
        ASSERT_TRUE(exams.setMaster(&patients, QStringLiteral("IdPaciente")));
        ASSERT_TRUE(exams.setFilter(QStringLiteral("ESTADO <> 5555")));
        ASSERT_TRUE(exams.setFiltered(true));
        // Leaves the list on patient 2, so an exam of patient 1 is out of its sight and a moved
        // patients cursor is noticed afterwards.
        ASSERT_TRUE(patients.locate(QStringLiteral("IdPaciente"), 2, false));
    }
    // Ticks until the countdown has run down to value (one tick per second of the timer).
    void tickTo(int value)
    {
        // The value must be at least 1: the tick at 1 runs the cycle and puts 60 back, so a wait
        // for 0 would not end. From 60 down to 1 takes 59 ticks and runs no cycle.
        while (MaintenanceCountdown > value)
            MaintenanceTick(window);
    }
    QByteArray log() const { return testsupport::readFile(root->file("FALHAREDE.LOG")); }

    // Declared before the cursors, so it is destroyed after them; exams, linked to patients as its
    // master, likewise goes before patients.
    std::unique_ptr<testsupport::TempRoot> root;
    platform::dbase::Cursor patients;
    platform::dbase::Cursor exams;
    FakeWindow window;
};

TEST(OutboxPackages, OnlyZipFilesAtTheTopCountWhateverTheirCase)
{
    testsupport::TempRoot root;
    const QString outbox = root.file("SAIDA");
    EXPECT_EQ(exchange::CountOutboxPackages(outbox), 0) << "a missing outbox counts none";
    ASSERT_TRUE(QDir().mkpath(outbox + "/SITE01"));
    ASSERT_TRUE(QDir().mkpath(outbox + "/PASTA.ZIP"));
    for (const char *name :
         {"A.ZIP", "b.zip", "C.Zip", "D.EMG", "E.TMP", "F.ZIPX", "SITE01/G.ZIP", ".H.ZIP"})
        ASSERT_TRUE(testsupport::writeFile(QDir(outbox).filePath(QString::fromLatin1(name)), "x"));
    // The four are A.ZIP, b.zip, C.Zip and the hidden .H.ZIP. Left out are the folder PASTA.ZIP,
    // G.ZIP one level down, and the names ending in EMG, TMP and ZIPX.
    EXPECT_EQ(exchange::CountOutboxPackages(outbox), 4);
    EXPECT_EQ(exchange::CountOutboxPackages(QString()), 0);
}

TEST_F(MaintenanceTimer, AutomaticModeCountsTheOutboxAtThirtyOneAndOne)
{
    // Three packages and one file of another ending, so the text must say 3 and not 4.
    for (const char *name : {"0000000001A.ZIP", "0000000002A.ZIP", "0000000003A.ZIP", "X.EMG"})
        ASSERT_NO_FATAL_FAILURE(put(QString::fromLatin1(name)));
    const QString three = QStringLiteral("Existe(m) 3 exame(s) na pasta de sa\u00edda!");
    window.icons[Icon::NotMOut] = true;
    struct Row
    {
        int countdown;
        bool counted;
    };
    // Each countdown is set by hand, and the tick judges the value it finds before lowering it: 31
    // and 1 count, while their neighbours 32, 30 and 2 do not.
    for (const Row row : {Row {33, false}, Row {32, false}, Row {31, true}, Row {30, false},
                          Row {2, false}, Row {1, true}}) {
        SCOPED_TRACE(row.countdown);
        window.status.clear();
        // Back to the empty-outbox icons, or those shown by the count at 31 would still be there
        // for the row at 30.
        window.icons = {{Icon::NotMOut, true}};
        MaintenanceCountdown = row.countdown;
        MaintenanceTick(window);
        EXPECT_EQ(window.status, row.counted ? three : QString());
        EXPECT_EQ(window.iconVisible(Icon::ExOut), row.counted);
        EXPECT_EQ(window.iconVisible(Icon::MailOut), row.counted);
        EXPECT_EQ(window.iconVisible(Icon::NotMOut), !row.counted);
    }
    EXPECT_EQ(MaintenanceCountdown, 60) << "countdown 1 ran the cycle";

    // Another mode never counts.
    ConfigRecord.TelemedMode = 3;
    window.status.clear();
    MaintenanceCountdown = 31;
    MaintenanceTick(window);
    EXPECT_TRUE(window.status.isEmpty());
}

// The blink needs a count that found packages followed by one that finds none. The first count, at
// 31, shows the icon; the file is then deleted and the count at 1 starts the blink.
TEST_F(MaintenanceTimer, AnEmptiedOutboxBlinksFiveStepsAndSaysTheTransferIsDone)
{
    ASSERT_NO_FATAL_FAILURE(put(QStringLiteral("0000000001A.ZIP")));
    MaintenanceCountdown = 32;
    // Two ticks: the one at 32 does nothing to the outbox, the one at 31 counts the package.
    tickTo(30); // the count at 31
    ASSERT_TRUE(window.iconVisible(Icon::ExOut));
    ASSERT_TRUE(window.status.startsWith(T(523)));
    ASSERT_TRUE(QFile::remove(QDir(place("SAIDA")).filePath("0000000001A.ZIP")));
    MaintenanceCountdown = 1; // brought forward, as after a sender's end
    MaintenanceTick(window);
    // The counting tick sets the five steps but takes none of them; the loop below takes one per
    // tick.
    EXPECT_EQ(OutboxBlink, 5);
    EXPECT_EQ(window.status, T(479));
    std::vector<bool> shown;
    for (int step = 0; step < 5; ++step) {
        MaintenanceTick(window);
        shown.push_back(window.iconVisible(Icon::ExOut));
        if (step < 4) {
            EXPECT_EQ(window.status, T(479)) << step;
        }
    }
    // OutboxBlink runs 5, 4, 3, 2, 1: the icon is hidden at the odd values and shown at the even
    // ones, so the last step leaves it hidden. That step also clears the text and restores the
    // empty-outbox icon.
    EXPECT_EQ(shown, (std::vector<bool> {false, true, false, true, false}));
    EXPECT_EQ(OutboxBlink, 0);
    EXPECT_FALSE(window.iconVisible(Icon::MailOut));
    EXPECT_TRUE(window.iconVisible(Icon::NotMOut));
    EXPECT_TRUE(window.status.isEmpty());
    MaintenanceTick(window);
    EXPECT_FALSE(window.iconVisible(Icon::ExOut)) << "no new blink without packages";
}

// In on-demand mode nothing counts the outbox again to clear a shown icon, so the parity of the
// countdown does it: the tick at 40 keeps the icon and the tick at 39 removes it.
TEST_F(MaintenanceTimer, OutsideAutomaticModeTheIconGoesAtAnOddCount)
{
    ConfigRecord.TelemedMode = 3;
    window.icons = {{Icon::ExOut, true}, {Icon::MailOut, true}};
    MaintenanceCountdown = 40; // even: stays
    MaintenanceTick(window);
    EXPECT_TRUE(window.iconVisible(Icon::ExOut));
    MaintenanceTick(window); // 39
    EXPECT_FALSE(window.iconVisible(Icon::ExOut));
    EXPECT_FALSE(window.iconVisible(Icon::MailOut));
    EXPECT_TRUE(window.iconVisible(Icon::NotMOut));
}

TEST_F(MaintenanceTimer, TheCycleTakesTheRouteOfTheSettings)
{
    struct Row
    {
        const char *what;
        uint8_t network, networkImport, mode, sender;
        int imports, refreshes, starts;
    };
    // Columns: network, importing computer, mode, sender enabled, then the expected imports,
    // refreshes and sender starts. On a network the importing computer imports even with
    // telemedicine off, another computer just refreshes its lists, and neither starts a sender
    // although it is enabled.
    const Row rows[] = {
        {"telemedicine off, local", 0, 1, TelemedOffValue, 1, 0, 0, 0},
        {"on demand, local", 0, 0, 3, 0, 1, 0, 0},
        {"on demand, local, sender enabled", 0, 0, 3, 1, 1, 0, 1},
        {"network, importing computer", 1, 1, TelemedOffValue, 1, 1, 0, 0},
        {"network, other computer", 1, 0, 1, 1, 0, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        window = FakeWindow {};
        // Without this the process number left by the row that starts a sender would make the next
        // local cycle wait for it.
        MailSenderProcess = -1;
        ConfigRecord.NetworkMode = row.network;
        ConfigRecord.NetworkImport = row.networkImport;
        ConfigRecord.TelemedMode = row.mode;
        ConfigRecord.MailSenderEnabled = row.sender;
        MaintenanceCountdown = 1;
        MaintenanceTick(window);
        EXPECT_EQ(window.imports, row.imports);
        EXPECT_EQ(window.refreshes, row.refreshes);
        EXPECT_EQ(window.starts, row.starts);
        EXPECT_TRUE(window.awaited.empty());
        if (row.imports) {
            // Seen from inside the import: the cycle had marked itself busy and asked for a quiet
            // run before it called the window.
            EXPECT_EQ(window.quietSeen, 1);
            EXPECT_EQ(window.busySeen, 1);
        }
        EXPECT_EQ(MaintenanceCountdown, 60);
        // Holds for the first row too, where the cycle neither imports nor refreshes: the busy
        // cursor is set and released once in any route.
        EXPECT_EQ(window.maxCursorDepth, 1);
        EXPECT_EQ(window.cursorDepth, 0);
        EXPECT_EQ(MaintenanceBusy, 0);
        EXPECT_EQ(MaintenanceGuard, 0);
        EXPECT_TRUE(log().isEmpty());
    }
    // The started sender is waited for at the next cycle, which starts none.
    ASSERT_EQ(MailSenderProcess, -1);
    // MailSenderEnabled is still 1 from the last row above; together with local operation and mode
    // 3 that is what makes this cycle start a sender.
    ConfigRecord.NetworkMode = 0;
    ConfigRecord.TelemedMode = 3;
    window = FakeWindow {};
    MaintenanceCountdown = 1;
    MaintenanceTick(window);
    EXPECT_EQ(MailSenderProcess, 4242);
    MaintenanceCountdown = 1;
    MaintenanceTick(window);
    EXPECT_EQ(window.starts, 1);
    // The second cycle hands 4242 to the wait and resets the handle instead of starting another
    // sender, so starts stays at 1 while the import runs as usual.
    EXPECT_EQ(window.awaited, (std::vector<int64_t> {4242}));
    EXPECT_EQ(MailSenderProcess, -1);
    EXPECT_EQ(window.imports, 2);
    EXPECT_EQ(MaintenanceCountdown, 60) << "the sender step leaves the countdown alone";
}

TEST_F(MaintenanceTimer, AFailedCycleLeavesOneLogLineAndTheTimerGoesOn)
{
    // The pattern has no multiline option, so its anchors span the whole log: a second line, or a
    // line without CR LF, fails the match.
    const QString format = QStringLiteral(
        "^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d Falha ao atualizar BD \\(timer\\): %1\r\n$");
    struct Row
    {
        const char *what;
        uint8_t network;
        const char *importError;
        const char *refreshError;
        const char *logged;
    };
    const Row rows[] = {
        {"import", 0, "ENTRADA: disco ausente", "", "ENTRADA: disco ausente"},
        {"refresh", 1, "", "Exames.dbf: lido em parte", "Exames.dbf: lido em parte"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The log is appended to across rows, so it is removed first; otherwise the second row
        // would find two lines.
        ASSERT_TRUE(!QFile::exists(root->file("FALHAREDE.LOG"))
                    || QFile::remove(root->file("FALHAREDE.LOG")));
        window = FakeWindow {};
        // Network 0 takes the import route and network 1, with NetworkImport 0, the refresh route,
        // so each row meets the failure it scripts.
        ConfigRecord.NetworkMode = row.network;
        ConfigRecord.NetworkImport = 0;
        ConfigRecord.TelemedMode = 3;
        window.importError = QString::fromLatin1(row.importError);
        window.refreshError = QString::fromLatin1(row.refreshError);
        MaintenanceCountdown = 1;
        MaintenanceTick(window);
        const QString logged = QString::fromLatin1(log());
        // Escaped because a reason holds characters with a meaning in a pattern, such as the dot
        // of "Exames.dbf".
        const QRegularExpression line(
            format.arg(QRegularExpression::escape(QString::fromLatin1(row.logged))));
        EXPECT_TRUE(line.match(logged).hasMatch()) << logged.toStdString();
        EXPECT_EQ(MaintenanceBusy, 0);
        EXPECT_EQ(MaintenanceGuard, 0);
        EXPECT_EQ(window.cursorDepth, 0);
        EXPECT_EQ(MaintenanceCountdown, 60);
        // The next tick runs; the next cycle comes 60 ticks later.
        MaintenanceTick(window);
        EXPECT_EQ(MaintenanceCountdown, 59);
        // The sum serves both rows, since each route raises just one of the two counters. From 59
        // the 58 ticks down to 1 must not change it; the tick at 1 adds one.
        const int cycles = window.imports + window.refreshes;
        tickTo(1);
        EXPECT_EQ(window.imports + window.refreshes, cycles);
        MaintenanceTick(window);
        EXPECT_EQ(window.imports + window.refreshes, cycles + 1);
    }
}

// The cycle tries its tables about a second: a table another station holds fails the minute's
// import without a log line (a busy try is no failed cycle), and the next minute's goes on.
TEST_F(MaintenanceTimer, ACycleThatFindsATableHeldElsewhereTriesAgainNextMinuteWithoutAWord)
{
    ASSERT_NO_FATAL_FAILURE(makeTables({}));
    const QByteArray table = QFile::encodeName(QDir(place("DADOS")).filePath("Pacientes.dbf"));
    // Another station's write hold: a lock of another open file description.
    const int other = ::open(table.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock fl
    { };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // This one byte must overlap what WriteHold locks on the table; elsewhere the hold would be
    // granted and the import would not fail.
    fl.l_start = 0x7FFFFFF0;
    fl.l_len = 1;
    // An open-file-description lock conflicts with other descriptors even inside one process,
    // which lets the test play the other station itself; a classic record lock would not. The call
    // needs l_pid to be 0, hence the zeroed structure.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
    ConfigRecord.NetworkMode = 0;
    ConfigRecord.TelemedMode = 3;
    int patience = 0;
    // Runs in the middle of the cycle, where it reads the patience in force and tries a real write
    // hold. The hold's own error becomes the result of this import.
    window.duringImport = [&] {
        patience = platform::dbase::lockPatienceMs();
        const platform::dbase::Cursor::WriteHold hold(patients);
        window.importError = hold.held() ? QString() : hold.error();
    };
    MaintenanceCountdown = 1;
    MaintenanceTick(window);
    EXPECT_EQ(patience, platform::dbase::BackgroundLockPatienceMs);
    EXPECT_TRUE(window.importError.contains(QStringLiteral("Pacientes.dbf")))
        << window.importError.toStdString();
    // The import did return false here, so an empty log shows that a lock timeout is told apart
    // from the failures that are logged.
    EXPECT_TRUE(log().isEmpty()) << log().toStdString();
    EXPECT_EQ(platform::dbase::lockPatienceMs(), platform::dbase::CommandLockPatienceMs)
        << "a user's command waits longer";
    EXPECT_EQ(MaintenanceCountdown, 60);
    ::close(other); // the other station ends
    tickTo(1);
    MaintenanceTick(window);
    // With the lock gone the same hook gets its hold and empties importError, so the second import
    // succeeds.
    EXPECT_EQ(window.imports, 2);
    EXPECT_TRUE(window.importError.isEmpty()) << window.importError.toStdString();
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(MaintenanceTimer, ATickInsideARunningOneOrAPumpingPauseReturnsAtOnce)
{
    ConfigRecord.TelemedMode = 3;
    int innerCountdown = -1;
    window.duringImport = [&] {
        MaintenanceTick(window); // a timer event handled inside the import's pauses
        innerCountdown = MaintenanceCountdown;
    };
    MaintenanceCountdown = 1;
    MaintenanceTick(window);
    // The outer tick restores 60 before it imports. Had the inner tick not returned at once, it
    // would have lowered that to 59 or started another import.
    EXPECT_EQ(innerCountdown, 60);
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_EQ(window.imports, 1);

    // Another command's pause pumps events: the timer's ticks there do nothing.
    window.duringImport = {};
    QTimer timer;
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++fired;
        MaintenanceTick(window);
    });
    timer.start(5);
    MaintenanceCountdown = 20;
    // The pause handles events for 60 ms while the timer is due every 5 ms, so several ticks
    // should arrive inside it.
    platform::ui::pausePainting(60);
    timer.stop();
    // Proves that ticks did arrive; without it an unchanged countdown of 20 could just mean that
    // the timer never fired.
    EXPECT_GT(fired, 0);
    EXPECT_EQ(MaintenanceCountdown, 20);
    EXPECT_FALSE(platform::ui::insidePaintingWait());
    MaintenanceTick(window);
    EXPECT_EQ(MaintenanceCountdown, 19);
}

TEST_F(MaintenanceTimer, ACentreIsAlertedOfExamsAwaitingAReport)
{
    ConfigRecord.ReportingCentre = 1;
    struct Case
    {
        const char *what;
        std::vector<ExamRow> rows;
        bool awaiting;
    };
    // The list stands on patient 2 and hides state 5555, so the third case (patient 1) and the
    // fourth (patient 1, state 5555) are invisible in it. The check has to look past the link and
    // the filter to find them.
    const Case cases[] = {
        {"all reported", {{"000000000001LOCAL001", "1", "DR A", 1, 0}}, false},
        {"one unreported",
         {{"000000000001LOCAL001", "1", "DR A", 1, 0},
          {"000000000002LOCAL001", "2", nullptr, 2, 2}},
         true},
        {"one unreported without a number",
         {{"000000000001LOCAL001", "1", "DR A", 2, 0}, {"000000000002LOCAL001", nullptr, "", 1, 2}},
         true},
        {"an unreported external exam", {{"000000000003LOCAL001", "3", nullptr, 1, 5555}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Closed before the folder is deleted under them; makeTables then creates the files anew
        // and opens both cursors again.
        patients.close();
        exams.close();
        ASSERT_TRUE(QDir(place("DADOS")).removeRecursively() && QDir().mkpath(place("DADOS")));
        ASSERT_NO_FATAL_FAILURE(makeTables(c.rows));
        window = FakeWindow {};
        window.patients = &patients;
        window.exams = &exams;
        window.icons = {{Icon::NotMail, true}};
        ReportsAwaiting = 0;
        // Taken before the tick, to show that the check leaves the list on the row where it found
        // it.
        const QString row = exams.fieldText(QStringLiteral("IdExame"));
        MaintenanceCountdown = 1;
        MaintenanceTick(window);
        EXPECT_TRUE(log().isEmpty()) << log().toStdString();
        EXPECT_EQ(ReportsAwaiting, c.awaiting ? 1 : 0);
        EXPECT_EQ(window.status, c.awaiting ? T(466) : QString());
        EXPECT_EQ(window.iconVisible(Icon::Mail), c.awaiting);
        EXPECT_EQ(window.iconVisible(Icon::NotMail), !c.awaiting);
        EXPECT_EQ(window.yellow, c.awaiting ? 1 : 0);
        EXPECT_EQ(window.refreshes, 1);
        EXPECT_EQ(window.imports, 1);
        // The lists are as they were.
        EXPECT_EQ(exams.master(), &patients);
        EXPECT_EQ(exams.masterFields(), QStringLiteral("IdPaciente"));
        EXPECT_EQ(exams.filter(), QStringLiteral("ESTADO <> 5555"));
        EXPECT_TRUE(exams.isFiltered());
        EXPECT_EQ(exams.fieldText(QStringLiteral("IdExame")), row);
        EXPECT_EQ(patients.fieldInt(QStringLiteral("IdPaciente")), 2);
        // Yellow again on every tick until the "Sem Laudo" filter clears the alert.
        MaintenanceTick(window);
        MaintenanceTick(window);
        // One from the cycle and one from each of the two ticks after it. Once ReportsAwaiting is
        // 0 the next tick adds none, so the number stays at 3.
        EXPECT_EQ(window.yellow, c.awaiting ? 3 : 0);
        ReportsAwaiting = 0;
        MaintenanceTick(window);
        EXPECT_EQ(window.yellow, c.awaiting ? 3 : 0);
    }

    // Only a centre in automatic mode checks.
    for (const auto &[centre, mode] : {std::pair {0, 1}, std::pair {1, 3}}) {
        // The tables still hold the unreported exam of the last case, so it is the settings alone
        // that keep the alert away: first no centre, then a centre in on-demand mode.
        ConfigRecord.ReportingCentre = uint8_t(centre);
        ConfigRecord.TelemedMode = uint8_t(mode);
        window = FakeWindow {};
        window.patients = &patients;
        window.exams = &exams;
        MaintenanceCountdown = 1;
        MaintenanceTick(window);
        EXPECT_EQ(ReportsAwaiting, 0);
        EXPECT_EQ(window.refreshes, 0);
    }
}

TEST_F(MaintenanceTimer, AFailedCheckIsLoggedAndLeavesTheListsAlone)
{
    ConfigRecord.ReportingCentre = 1;
    // Both exams belong to patient 2, so the list has a second row to stand on; a cursor sent back
    // to the first row would be noticed.
    ASSERT_NO_FATAL_FAILURE(makeTables({{"000000000001LOCAL001", "1", "DR A", 2, 0},
                                        {"000000000002LOCAL001", "2", nullptr, 2, 2}}));
    ASSERT_TRUE(exams.next());
    const QString row = exams.fieldText(QStringLiteral("IdExame"));
    // Another station left a broken exams table behind.
    ASSERT_TRUE(testsupport::writeFile(QDir(place("DADOS")).filePath("Exames.dbf"), "broken"));
    MaintenanceCountdown = 1;
    MaintenanceTick(window);
    const QByteArray logged = log();
    EXPECT_EQ(logged.count("Falha ao atualizar BD (timer): "), 1) << logged.toStdString();
    EXPECT_TRUE(logged.endsWith("\r\n"));
    EXPECT_EQ(window.refreshes, 0) << "the cycle ends at the failed step";
    EXPECT_EQ(ReportsAwaiting, 0);
    EXPECT_EQ(MaintenanceBusy, 0);
    EXPECT_EQ(MaintenanceGuard, 0);
    EXPECT_EQ(window.cursorDepth, 0);
    EXPECT_EQ(exams.master(), &patients);
    EXPECT_EQ(exams.filter(), QStringLiteral("ESTADO <> 5555"));
    EXPECT_TRUE(exams.isFiltered());
    // The list still gives the text of its second row, although the file on disk is no longer a
    // table.
    EXPECT_EQ(exams.fieldText(QStringLiteral("IdExame")), row);
}

// The main window's own side: its status bar, icons and tables, and the "Sem Laudo" filter
// that ends the alert.
TEST_F(MaintenanceTimer, TheMainWindowCountsAndAlertsUntilSemLaudo)
{
    ConfigRecord.ReportingCentre = 1;
    ASSERT_NO_FATAL_FAILURE(makeTables({{"000000000001LOCAL001", "1", nullptr, 1, 2}}));
    // The form brings cursors of its own; the fixture's have done their work once the files exist.
    patients.close();
    exams.close();
    ASSERT_TRUE(SaveConfigRecord(nullptr));
    const auto forms = testsupport::createForms();
    TMainForm &form = *MainForm;
    form.PointTablesAtDatabaseDir();
    QString error;
    ASSERT_TRUE(form.OpenTables(&error)) << error.toStdString();
    for (const char *name : {"0000000001A.ZIP", "0000000002A.ZIP"})
        ASSERT_NO_FATAL_FAILURE(put(QString::fromLatin1(name)));
    MaintenanceCountdown = 31;
    // Calls the timer's slot directly, so the test does not wait for real seconds.
    form.tmrAtualizaTimer();
    EXPECT_EQ(form.stRodape->currentMessage(),
              QStringLiteral("Existe(m) 2 exame(s) na pasta de sa\u00edda!"));
    // isHidden asks for the icon's own flag; isVisible would also depend on the window being on
    // screen, and this test does not show it.
    EXPECT_FALSE(form.imExOut->isHidden());
    EXPECT_TRUE(form.imNotMOut->isHidden());

    MaintenanceCountdown = 1;
    form.tmrAtualizaTimer();
    EXPECT_EQ(ReportsAwaiting, 1);
    EXPECT_EQ(form.stRodape->currentMessage(), T(466));
    EXPECT_TRUE(form.stRodape->styleSheet().contains(QStringLiteral("yellow")));
    EXPECT_FALSE(form.imMail->isHidden());
    EXPECT_TRUE(log().isEmpty()) << log().toStdString();
    // Wiped by hand, so the yellow found after the next tick must have been set by that tick and
    // not left over.
    form.stRodape->setStyleSheet(QString());
    form.tmrAtualizaTimer();
    EXPECT_TRUE(form.stRodape->styleSheet().contains(QStringLiteral("yellow")));
    // The patient count in the alert's place takes the face colour, on the next ticks too; the
    // alert's text brings the yellow back.
    form.stRodape->showMessage(QStringLiteral("Existem 3 pacientes cadastrados"));
    EXPECT_TRUE(form.stRodape->styleSheet().isEmpty());
    form.tmrAtualizaTimer();
    EXPECT_TRUE(form.stRodape->styleSheet().isEmpty());
    // Another message takes the colour away but does not end the alert; that is why the alert's
    // text can bring the yellow back.
    EXPECT_EQ(ReportsAwaiting, 1);
    form.stRodape->showMessage(T(466));
    EXPECT_TRUE(form.stRodape->styleSheet().contains(QStringLiteral("yellow")));

    form.sbBuscaExClick();
    form.sbSemLaudoClick();
    // Choosing the filter resets the flag as well as the colour, so the tick that follows has no
    // reason to paint the bar again.
    EXPECT_EQ(ReportsAwaiting, 0);
    EXPECT_TRUE(form.stRodape->styleSheet().isEmpty());
    form.tmrAtualizaTimer();
    EXPECT_TRUE(form.stRodape->styleSheet().isEmpty());
    // TearDown closes the fixture's cursors and not these, so they are closed here, before the
    // data root is removed.
    for (auto *t : {form.tbPacientes, form.tbExames, form.tbTrechos, form.tbUsers})
        t->close();
}

} // namespace
