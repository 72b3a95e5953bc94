// The session backup: the table files replaced and the exam folders the backup lacks added, the
// count shown, and the refusals and failures that stop it with its message.
#include "platform/fs/fs.h"
#include "platform/fs/write_seam.h"
#include "shell/config_record.h"
#include "shell/forms/frm_backup.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <sys/time.h>

namespace fs = platform::fs;

namespace {

class SessionBackup : public WriterFixture
{
protected:
    void SetUp() override
    {
        WriterFixture::SetUp();
        backup = QDir(root.path()).filePath("BACKUP");
        ASSERT_TRUE(QDir().mkpath(backup));
        setFolder(ConfigRecord.BackupDir, backup);
        setFolder(ConfigRecord.DatabaseDir, place("DADOS"));
        setFolder(ConfigRecord.ExamDir, place("EXAMES"));
        // A table file written by another program, in its own letter case.
        ASSERT_TRUE(QFile::copy(QDir(place("DADOS")).filePath("Pacientes.dbf"),
                                QDir(place("DADOS")).filePath("pacientes.DBF")));
        addExam("E1",
                {{"1_ANA_ECG 1_1.TEP", QByteArray(5000, '\x11')},
                 {"1_ANA.REP", QByteArray(300, '\x12')}});
        addExam("E2", {{"2_BIA_ECG 1_1.TEP", QByteArray(7000, '\x21')}});
    }

    void addExam(const QString &name, const std::map<QString, QByteArray> &files)
    {
        const QString dir = QDir(place("EXAMES")).filePath(name);
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto &[file, bytes] : files)
            ASSERT_TRUE(testsupport::writeFile(QDir(dir).filePath(file), bytes));
    }

    // The table files of the database folder, as the backup takes them.
    QStringList tableFiles() const
    {
        QStringList names;
        for (const char *mask : {"*.DBF", "*.DBT", "*.MDX"})
            names += fs::listMatching(place("DADOS"), QString::fromLatin1(mask));
        return names;
    }

    void expectTablesCopied() const
    {
        for (const QString &name : tableFiles())
            EXPECT_EQ(testsupport::readFile(QDir(backup).filePath(name)),
                      testsupport::readFile(QDir(place("DADOS")).filePath(name)))
                << name.toStdString();
    }

    QStringList backupEntries() const
    {
        return QDir(backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const ShownMessage &m : messages)
            texts << m.caption + u'|' + m.text;
        return texts;
    }

    static QString incomplete() { return uiText(16) + u'|' + uiText(304); }

    QString backup;
};

} // namespace

TEST_F(SessionBackup, FirstRunCopiesAllAndTheNextAddsWhatIsNew)
{
    const QStringList tableNames = tableFiles();
    ASSERT_GE(tableNames.size(), 6); // four tables, the exams' memo file and "pacientes.DBF"
    ASSERT_TRUE(tableNames.contains("pacientes.DBF"));
    RunSessionBackup();
    EXPECT_TRUE(messages.empty()) << messageTexts().join('\n').toStdString();
    EXPECT_FALSE(frmBackup->isVisible());
    EXPECT_EQ(frmBackup->pnCount->text(), QString::number(tableNames.size() + 2));
    expectTablesCopied();
    for (const char *file : {"E1/1_ANA_ECG 1_1.TEP", "E1/1_ANA.REP", "E2/2_BIA_ECG 1_1.TEP"})
        EXPECT_EQ(testsupport::readFile(QDir(backup).filePath(file)),
                  testsupport::readFile(QDir(place("EXAMES")).filePath(file)))
            << file;

    // Since then: a table changed, a stretch added to a copied exam, a new exam, a plain file.
    ASSERT_TRUE(testsupport::writeFile(QDir(place("DADOS")).filePath("pacientes.DBF"),
                                       QByteArray(700, '\x55')));
    addExam("E1", {{"1_ANA_ECG 2_2.TEP", QByteArray(900, '\x13')}});
    addExam("E3", {{"3_CID_ECG 1_1.TEP", QByteArray(800, '\x31')}});
    ASSERT_TRUE(testsupport::writeFile(QDir(place("EXAMES")).filePath("NOTA.TXT"), "x"));
    RunSessionBackup();
    EXPECT_TRUE(messages.empty());
    // The tables, E1 for its new stretch, E3 and the plain file.
    EXPECT_EQ(frmBackup->pnCount->text(), QString::number(tableNames.size() + 3));
    expectTablesCopied();
    EXPECT_EQ(testsupport::readFile(QDir(backup).filePath("E1/1_ANA_ECG 2_2.TEP")),
              QByteArray(900, '\x13'));
    EXPECT_TRUE(QFileInfo::exists(QDir(backup).filePath("E3/3_CID_ECG 1_1.TEP")));
    EXPECT_TRUE(QFileInfo(QDir(backup).filePath("NOTA.TXT")).isDir());
}

TEST_F(SessionBackup, AFailedCopyStopsWithItsMessageAndLeavesNoPartialExamFolder)
{
    // The second file of the first exam folder fails (each small file is one write).
    const int failAt = int(tableFiles().size()) + 2;
    int writes = 0;
    fs::setWriteFaultHook(
        [&](fs::WriteStep step) { return step != fs::WriteStep::Write || ++writes != failAt; });
    RunSessionBackup();
    fs::setWriteFaultHook({});
    EXPECT_EQ(messageTexts(), QStringList {incomplete()});
    EXPECT_FALSE(frmBackup->isVisible());
    EXPECT_EQ(frmBackup->pnCount->text(), QString::number(tableFiles().size()));
    QStringList expected = tableFiles();
    expected.sort();
    EXPECT_EQ(backupEntries(), expected); // no "E1", finished or not

    messages.clear();
    RunSessionBackup();
    EXPECT_TRUE(messages.empty());
    for (const char *file : {"E1/1_ANA_ECG 1_1.TEP", "E1/1_ANA.REP", "E2/2_BIA_ECG 1_1.TEP"})
        EXPECT_TRUE(QFileInfo::exists(QDir(backup).filePath(file))) << file;
}

TEST_F(SessionBackup, FoldersThatCannotServeAreRefusedBeforeAnyCopy)
{
    const QString database = place("DADOS");
    const struct
    {
        const char *what;
        QString backupDir;
        QString databaseDir;
        QString examDir;
    } cases[] = {
        {"no backup folder set", QString(), database, place("EXAMES")},
        {"a missing backup folder", QDir(root.path()).filePath("NADA"), database, place("EXAMES")},
        {"the database folder itself", database, database, place("EXAMES")},
        {"the database folder with a separator", database + "/", database, place("EXAMES")},
        {"a missing database folder", backup, QDir(root.path()).filePath("NADA"), place("EXAMES")},
        {"a missing exam store", backup, database, QDir(root.path()).filePath("NADA")},
    };
    std::map<QString, QByteArray> before;
    for (const QString &name : tableFiles())
        before[name] = testsupport::readFile(QDir(database).filePath(name));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        setFolder(ConfigRecord.BackupDir, c.backupDir);
        setFolder(ConfigRecord.DatabaseDir, c.databaseDir);
        setFolder(ConfigRecord.ExamDir, c.examDir);
        RunSessionBackup();
        EXPECT_EQ(messageTexts(), QStringList {incomplete()});
        EXPECT_FALSE(frmBackup->isVisible());
        EXPECT_EQ(frmBackup->pnCount->text(), "0");
        EXPECT_TRUE(backupEntries().isEmpty());
        for (const auto &[name, bytes] : before)
            EXPECT_EQ(testsupport::readFile(QDir(database).filePath(name)), bytes)
                << name.toStdString();
    }
}

TEST_F(SessionBackup, EmptyFoldersCopyNothing)
{
    const QString empty = QDir(root.path()).filePath("VAZIO");
    const QString emptyStore = QDir(root.path()).filePath("VAZIO2");
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(emptyStore));
    setFolder(ConfigRecord.DatabaseDir, empty);
    setFolder(ConfigRecord.ExamDir, emptyStore);
    RunSessionBackup();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(frmBackup->pnCount->text(), "0");
    EXPECT_TRUE(backupEntries().isEmpty());
}

TEST_F(SessionBackup, AReportWrittenAfterTheBackupReachesTheBackedUpExam)
{
    RunSessionBackup();
    ASSERT_TRUE(messages.empty());
    const int tableCount = int(tableFiles().size());
    const QString e2Copy = QDir(backup).filePath("E2/2_BIA_ECG 1_1.TEP");
    const QDateTime e2Time = QFileInfo(e2Copy).lastModified();
    // Since then E1 got a report and its report was written again (same size, newer).
    addExam("E1", {{"1_ANA_LIVRE.RTF", QByteArray(400, '\x14')}});
    const QString report = QDir(place("EXAMES")).filePath("E1/1_ANA.REP");
    ASSERT_TRUE(testsupport::writeFile(report, QByteArray(300, '\x15')));
    RunSessionBackup();
    EXPECT_TRUE(messages.empty()) << messageTexts().join('\n').toStdString();
    EXPECT_EQ(frmBackup->pnCount->text(), QString::number(tableCount + 1)); // E1 only
    EXPECT_EQ(testsupport::readFile(QDir(backup).filePath("E1/1_ANA_LIVRE.RTF")),
              QByteArray(400, '\x14'));
    EXPECT_EQ(testsupport::readFile(QDir(backup).filePath("E1/1_ANA.REP")),
              QByteArray(300, '\x15'));
    EXPECT_EQ(QFileInfo(e2Copy).lastModified(), e2Time); // not copied again
    // Nothing new: only the tables.
    RunSessionBackup();
    EXPECT_EQ(frmBackup->pnCount->text(), QString::number(tableCount));
}

TEST_F(SessionBackup, ALinkInTheBackupIsReportedAndNotFollowed)
{
    const QString elsewhere = QDir(root.path()).filePath("OUTRO");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(backup).filePath("E2")));
    RunSessionBackup();
    EXPECT_EQ(messageTexts(), QStringList {incomplete()});
    EXPECT_EQ(frmBackup->pnCount->text(), QString::number(tableFiles().size() + 1)); // E1
    EXPECT_TRUE(QFileInfo::exists(QDir(backup).filePath("E1/1_ANA.REP")));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(backup).filePath("E2")).isSymLink());
}

TEST_F(SessionBackup, AKilledBackupLeavesNoUnfinishedCopyForGood)
{
    // Killed while the first exam's second file is copied (each small file is one write).
    QProcess worker;
    worker.start(QStringLiteral(STORE_WORKER),
                 {QStringLiteral("backup"), backup, place("DADOS"), place("EXAMES"),
                  QStringLiteral("write:%1").arg(tableFiles().size() + 2)});
    ASSERT_TRUE(worker.waitForFinished(120000));
    ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit) << worker.readAllStandardError().data();
    const auto unfinished = [&] {
        return QDir(backup).entryList({QStringLiteral("*.tmp~")},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList left = unfinished();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith("E1.")) << left[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(backup).filePath("E1")));

    // The rerun copies the exam whole; the copy it left, still fresh, may be another
    // station's backup at work and stays.
    RunSessionBackup();
    EXPECT_TRUE(messages.empty()) << messageTexts().join('\n').toStdString();
    for (const char *file : {"E1/1_ANA_ECG 1_1.TEP", "E1/1_ANA.REP", "E2/2_BIA_ECG 1_1.TEP"})
        EXPECT_EQ(testsupport::readFile(QDir(backup).filePath(file)),
                  testsupport::readFile(QDir(place("EXAMES")).filePath(file)))
            << file;
    EXPECT_EQ(unfinished(), left);
    // A quarter of an hour unchanged: the next backup removes it.
    const QString stale = QDir(backup).filePath(left[0]);
    const QDateTime old = QDateTime::currentDateTime().addSecs(-16 * 60);
    for (const QString &name : QDir(stale).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(stale).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const struct timeval times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(stale).constData(), times), 0);
    RunSessionBackup();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(unfinished(), QStringList());
}

// The age of an unfinished exam copy in the backup folder is told by the backup folder's clock
// (the time a file this station writes there gets), not by this station's: a share whose clock
// runs 20 minutes behind this station's (or ahead of it) keeps a copy another station is making
// and removes one a stopped backup left a quarter of an hour ago.
TEST_F(SessionBackup, AnUnfinishedCopyIsAgedByTheBackupFoldersClock)
{
    for (const int offsetMinutes : {-20, 20}) {
        SCOPED_TRACE(offsetMinutes);
        const QDateTime shareNow = QDateTime::currentDateTime().addSecs(offsetMinutes * 60);
        // The share stamps every file written there with its own time.
        const auto stamp = [](const QString &path, const QDateTime &time) {
            const struct timeval times[2]
                = {{time.toSecsSinceEpoch(), 0}, {time.toSecsSinceEpoch(), 0}};
            return ::utimes(QFile::encodeName(path).constData(), times) == 0;
        };
        fs::setWritePathFaultHook([&](fs::WriteStep step, const QString &path) {
            if (step == fs::WriteStep::Sync && path.startsWith(backup)
                && QFileInfo(path).fileName().startsWith(QStringLiteral(".talmo-now-"))) {
                EXPECT_TRUE(stamp(path, shareNow));
            }
            return true;
        });
        const QString fresh = QDir(backup).filePath(QStringLiteral("E1.0123abcd.tmp~"));
        const QString stale = QDir(backup).filePath(QStringLiteral("E2.89abcdef.tmp~"));
        for (const auto &[folder, time] :
             {std::pair {fresh, shareNow}, std::pair {stale, shareNow.addSecs(-16 * 60)}}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file = QDir(folder).filePath(QStringLiteral("1_ANA.REP"));
            ASSERT_TRUE(testsupport::writeFile(file, "part"));
            ASSERT_TRUE(stamp(file, time));
            ASSERT_TRUE(stamp(folder, time));
        }
        RunSessionBackup();
        fs::setWritePathFaultHook({});
        EXPECT_TRUE(messages.empty()) << messageTexts().join('\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(fresh)) << "another station's copy at work stays";
        EXPECT_FALSE(QFileInfo::exists(stale)) << "a stopped one's goes";
        QDir(fresh).removeRecursively();
        QDir(stale).removeRecursively();
    }
}
