// The pieces of the open-exam and stretch-viewing roads: the messages of a stretch not read, the
// cursors of a stretch read, the kept path, the exam states of a reporting centre, the stretch
// an exam opens on, and the lock file that keeps two stations from opening one exam, raced by
// two processes.
#include "acquisition/open_exam.h"

#include "platform/dbase/cursor.h"
#include "platform/fs/lock_file.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_analysis_state.h"
#include "store/sample_ring.h"
#include "store/stretch_save.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <array>
#include <cstring>

#include <gtest/gtest.h>

using acquisition::ExamLock;

TEST(OpenExam, StretchReadMessages)
{
    const QString path = QStringLiteral("/dados/x.TEP");
    const QString notOpened
        = QStringLiteral("O arquivo: \n/dados/x.TEP n\u00e3o p\u00f4de ser aberto!");
    const QString tagOrHeader = QStringLiteral("Erro na leitura do arquivo /dados/x.TEP");
    const QString samples = QStringLiteral("Erro na leitura do arquivo:\n/dados/x.TEP!");
    const struct
    {
        store::StretchError error;
        QString text;
    } cases[] = {
        {store::StretchError::None, QString()},
        {store::StretchError::CannotOpen, notOpened},
        {store::StretchError::ShortTag, tagOrHeader},
        {store::StretchError::ShortHeader, tagOrHeader},
        {store::StretchError::ForeignTag, QStringLiteral("Arquivo inv\u00e1lido!")},
        {store::StretchError::ShortSamples, samples},
        {store::StretchError::ShortStatus, samples},
    };
    for (const auto &c : cases)
        EXPECT_EQ(acquisition::StretchReadMessage(c.error, path), c.text) << int(c.error);
}

TEST(OpenExam, CursorsOfAStretchRead)
{
    constexpr int16_t U = CursorUnset;
    const struct
    {
        std::array<int16_t, 6> positions;
        int16_t count;
        uint8_t enabled;
        std::array<int16_t, 6> kept;
    } cases[] = {
        {{U, U, U, U, U, U}, 0, 1, {U, U, U, U, U, U}},
        {{100, 200, U, U, U, U}, 2, 1, {100, 200, U, U, U, U}},
        {{100, U, 300, U, U, U}, 1, 1, {100, U, 300, U, U, U}}, // only the leading ones count
        {{1, 2, 3, 4, 5, 13439}, 6, 0, {1, 2, 3, 4, 5, 13439}}, // all six: no seventh
        {{0, 13440, U, U, U, U}, 1, 1, {0, U, U, U, U, U}}, // outside the ring: unplaced
        {{-5, 100, U, U, U, U}, 0, 1, {U, 100, U, U, U, U}},
    };
    for (const auto &c : cases) {
        std::copy(c.positions.begin(), c.positions.end(), CursorPositions);
        CursorCount = 99;
        CursorsEnabled = 7;
        acquisition::TakeStretchCursors();
        EXPECT_EQ(CursorCount, c.count) << c.positions[0] << ' ' << c.positions[1];
        EXPECT_EQ(CursorsEnabled, c.enabled) << c.positions[0];
        EXPECT_TRUE(std::equal(c.kept.begin(), c.kept.end(), CursorPositions)) << c.positions[0];
    }
}

TEST(OpenExam, KeptStretchPath)
{
    store::setStretchPath(QStringLiteral("/before"));
    EXPECT_TRUE(acquisition::KeepStretchPath(QStringLiteral("/dados/Jos\u00e9/x.TEP")));
    EXPECT_EQ(store::stretchPathText(), QStringLiteral("/dados/Jos\u00e9/x.TEP"));
    // Refused, StretchPath unchanged: a character Windows-1252 lacks, a path the field would
    // cut, an empty one.
    const QString refused[] = {
        QStringLiteral("/dados/\u0141\u00f3d\u017a/x.TEP"),
        QStringLiteral("/") + QString(int(sizeof StretchPath) - 1, u'a'),
        QString(),
    };
    for (const QString &path : refused) {
        EXPECT_FALSE(acquisition::KeepStretchPath(path)) << path.left(40).toStdString();
        EXPECT_EQ(store::stretchPathText(), QStringLiteral("/dados/Jos\u00e9/x.TEP"));
    }
    EXPECT_TRUE(acquisition::KeepStretchPath(QStringLiteral("/")
                                             + QString(int(sizeof StretchPath) - 2, u'a')));
}

TEST(OpenExam, ArquivoFolderNames)
{
    EXPECT_EQ(acquisition::ArquivoFolderName(QStringLiteral("2401021015----------\\a.TEP")),
              QStringLiteral("2401021015----------"));
    EXPECT_EQ(acquisition::ArquivoFolderName(QStringLiteral("f/a\\b.TEP")), QStringLiteral("f"));
    EXPECT_EQ(acquisition::ArquivoFolderName(QStringLiteral("a.TEP")), QStringLiteral("a.TEP"));
}

TEST(OpenExam, ReportingCentreStates)
{
    using store::stateAfterAnalysis;
    using store::stateInAnalysis;
    const struct
    {
        std::optional<qint64> before;
        qint64 open;
    } opened[] = {{std::nullopt, 3}, {0, 3},           {1, 3},           {2, 3},          {4, 3},
                  {5555, 3},         {0x8000, 0x8003}, {0x8002, 0x8003}, {0x8003, 0x8003}};
    for (const auto &c : opened)
        EXPECT_EQ(stateInAnalysis(c.before), c.open) << c.before.value_or(-1);
    const struct
    {
        std::optional<qint64> open;
        bool responsible;
        std::optional<qint64> after;
    } closed[] = {
        {0x8003, false, 0x8002},
        {0x8003, true, 0x8000},
        {3, false, 2},
        {3, true, 0},
        {2, true, std::nullopt},
        {0x8002, true, std::nullopt},
        {std::nullopt, true, std::nullopt},
    };
    for (const auto &c : closed)
        EXPECT_EQ(stateAfterAnalysis(c.open, c.responsible), c.after)
            << c.open.value_or(-1) << ' ' << c.responsible;
}

namespace {

class OpenExamTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        for (const auto *schema : store::allSchemas())
            ASSERT_TRUE(platform::dbase::createTable(root.path(), *schema, &error))
                << error.toStdString();
        store::setUpExames(exames);
        store::setUpTrechos(trechos);
        ASSERT_TRUE(exames.setDatabaseFolder(root.path()));
        ASSERT_TRUE(trechos.setDatabaseFolder(root.path()));
        ASSERT_TRUE(exames.open());
        ASSERT_TRUE(trechos.open());
    }

    void addStretch(const QString &title, const QString &qrs)
    {
        ASSERT_TRUE(trechos.append());
        ASSERT_TRUE(trechos.setFieldText(QStringLiteral("TITULO"), title));
        ASSERT_TRUE(trechos.setFieldText(QStringLiteral("SEGTO_QRS"), qrs));
        ASSERT_TRUE(trechos.setFieldText(QStringLiteral("IdExame"), QStringLiteral("E1")));
        ASSERT_TRUE(trechos.post()) << trechos.lastError().toStdString();
    }

    void addExam(const QString &id, qint64 patient, std::optional<qint64> state,
                 const QString &responsible = {})
    {
        ASSERT_TRUE(exames.append());
        ASSERT_TRUE(exames.setFieldText(QStringLiteral("IdExame"), id));
        ASSERT_TRUE(exames.setFieldInt(QStringLiteral("IdPaciente"), patient));
        if (state) {
            ASSERT_TRUE(exames.setFieldInt(QStringLiteral("ESTADO"), *state));
        }
        ASSERT_TRUE(exames.setFieldText(QStringLiteral("RESPONSAV"), responsible));
        ASSERT_TRUE(exames.post()) << exames.lastError().toStdString();
    }

    std::optional<qint64> stateOf(qint64 patient)
    {
        exames.first();
        EXPECT_TRUE(exames.locate(QStringLiteral("IdPaciente"), patient, true));
        return exames.fieldInt(QStringLiteral("ESTADO"));
    }

    testsupport::TempRoot root;
    platform::dbase::Cursor exames;
    platform::dbase::Cursor trechos;
};

} // namespace

TEST_F(OpenExamTables, TheStretchAnExamOpensOn)
{
    // SEGTO_QRS on none of three, on the second, on all: the last, the second, the first.
    const struct
    {
        QString qrs[3];
        QString opened;
    } cases[] = {
        {{{}, {}, {}}, QStringLiteral("C")},
        {{{}, QStringLiteral("80"), {}}, QStringLiteral("B")},
        {{QStringLiteral("90"), QStringLiteral("80"), QStringLiteral("70")}, QStringLiteral("A")},
    };
    for (const auto &c : cases) {
        for (trechos.first(); !trechos.isEmpty();)
            ASSERT_TRUE(trechos.remove());
        addStretch(QStringLiteral("A"), c.qrs[0]);
        addStretch(QStringLiteral("B"), c.qrs[1]);
        addStretch(QStringLiteral("C"), c.qrs[2]);
        trechos.last();
        acquisition::ChooseStretchRow(trechos);
        EXPECT_EQ(trechos.fieldText(QStringLiteral("TITULO")), c.opened);
    }
}

TEST_F(OpenExamTables, StateStepsEditOnlyTheSelectedRow)
{
    // Two rows of one IdExame (two patients): only the row of the key changes.
    addExam(QStringLiteral("E1"), 1, 0x8002);
    addExam(QStringLiteral("E1"), 2, 0x8002);
    const acquisition::ExamRowKey key {QStringLiteral("e1"), 2};
    QString error;
    ASSERT_TRUE(acquisition::MarkExamOpened(exames, key, true, &error)) << error.toStdString();
    EXPECT_EQ(stateOf(1), 0x8002);
    EXPECT_EQ(stateOf(2), 0x8003);
    ASSERT_TRUE(acquisition::MarkExamClosed(exames, key, true, &error)) << error.toStdString();
    EXPECT_EQ(stateOf(1), 0x8002);
    EXPECT_EQ(stateOf(2), 0x8002);

    // A capture station posts the row as it is, and lets it go untouched.
    ASSERT_TRUE(acquisition::MarkExamOpened(exames, key, false, &error));
    EXPECT_EQ(stateOf(2), 0x8002);
    ASSERT_TRUE(acquisition::MarkExamClosed(exames, key, false, &error));
    EXPECT_EQ(stateOf(2), 0x8002);

    // A row that went away is reported.
    EXPECT_FALSE(acquisition::MarkExamOpened(exames, {QStringLiteral("E9"), 2}, true, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ExamLockFile, TakeBusyReleaseAndForeignLocks)
{
    testsupport::TempRoot root;
    const QString folder = root.file(QStringLiteral("2401021015----------"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("OCUPADO.TXT"));
    {
        ExamLock lock;
        EXPECT_EQ(lock.take(folder, "2401021015----------"), ExamLock::Outcome::Taken);
        // The first 20 characters of "<folder>\OCUPADO.TXT": the folder name.
        EXPECT_EQ(testsupport::readFile(file), QByteArray("2401021015----------"));
        ExamLock other;
        EXPECT_EQ(other.take(folder, "2401021015----------"), ExamLock::Outcome::Busy);
        EXPECT_TRUE(other.release()); // it made nothing, so it deletes nothing
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(lock.release());
        EXPECT_FALSE(QFile::exists(file));
    }
    {
        // A short folder name gives the start of the relative path.
        ExamLock lock;
        EXPECT_EQ(lock.take(folder, "AB"), ExamLock::Outcome::Taken);
        EXPECT_EQ(testsupport::readFile(file), QByteArray("AB\\OCUPADO.TXT"));
    } // the guard deletes it
    EXPECT_FALSE(QFile::exists(file));

    {
        // Another station released the exam ("Desocupar") while it was open here: nothing is
        // left to delete, and that is no error.
        ExamLock lock;
        EXPECT_EQ(lock.take(folder, "2401021015----------"), ExamLock::Outcome::Taken);
        ASSERT_TRUE(QFile::remove(file));
        QString error;
        EXPECT_TRUE(lock.release(&error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(lock.held());
    }

    // Another station's lock is never deleted, nor one behind a link.
    ASSERT_TRUE(testsupport::writeFile(file, "someone else"));
    {
        ExamLock lock;
        EXPECT_EQ(lock.take(folder, "2401021015----------"), ExamLock::Outcome::Busy);
    }
    EXPECT_EQ(testsupport::readFile(file), QByteArray("someone else"));
    ASSERT_TRUE(QFile::remove(file));
    const QString outside = root.file(QStringLiteral("outside.txt"));
    ASSERT_TRUE(QFile::link(outside, file)); // a dangling link
    {
        ExamLock lock;
        EXPECT_EQ(lock.take(folder, "2401021015----------"), ExamLock::Outcome::Busy);
    }
    EXPECT_FALSE(QFile::exists(outside));
    ASSERT_TRUE(QFile::remove(file));

    // A folder that is not there: no lock, and nothing to delete later.
    ExamLock missing;
    QString error;
    EXPECT_EQ(missing.take(root.file(QStringLiteral("none")), "none", &error),
              ExamLock::Outcome::NotTaken);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(missing.held());
    EXPECT_TRUE(missing.release());
}

TEST(ExamLockFile, ALockTakenAfterDesocuparSurvivesTheFirstStationsEnd)
{
    // Station A has the exam open; station N2 finds it busy, runs "Desocupar" (the file goes)
    // and opens the exam with a lock of its own, alike in content and, as file systems reuse a
    // freed inode at once, often in inode too. A's end of review leaves N2's lock in place.
    testsupport::TempRoot root;
    const QString name = QStringLiteral("2401021015----------");
    const QString folder = root.file(name);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("OCUPADO.TXT"));
    const QString state = root.file(QStringLiteral("state.") + name);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(state);
        QFile::remove(root.file(QStringLiteral("release")));
        QProcess a;
        a.start(QStringLiteral(EXAM_LOCK_WORKER), {QStringLiteral("hold"), folder, name});
        ASSERT_TRUE(a.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (testsupport::readFile(state) != "taken" && waited.elapsed() < 30000
               && a.state() == QProcess::Running)
            QThread::usleep(500);
        ASSERT_EQ(testsupport::readFile(state), QByteArray("taken"))
            << a.readAllStandardError().toStdString();
        ExamLock n2;
        EXPECT_EQ(n2.take(folder, name.toLatin1()), ExamLock::Outcome::Busy);
        ASSERT_TRUE(QFile::remove(file)); // "Desocupar"
        ASSERT_EQ(n2.take(folder, name.toLatin1()), ExamLock::Outcome::Taken);
        ASSERT_TRUE(testsupport::writeFile(root.file(QStringLiteral("release")), {}));
        ASSERT_TRUE(a.waitForFinished(60000));
        EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
        EXPECT_EQ(testsupport::readFile(state), QByteArray("released"));
        // N2's lock is still there: A can no longer open the exam while N2 has it.
        EXPECT_EQ(testsupport::readFile(file), name.toLatin1());
        ExamLock againA;
        EXPECT_EQ(againA.take(folder, name.toLatin1()), ExamLock::Outcome::Busy);
        EXPECT_TRUE(n2.release());
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST(ExamLockFile, TwoProcessesRacingHaveOneWinnerARound)
{
    testsupport::TempRoot root;
    constexpr int Rounds = 500;
    const QDir folder(root.path());
    for (int r = 0; r < Rounds; ++r)
        ASSERT_TRUE(folder.mkdir(QStringLiteral("r%1").arg(r, 3, 10, QChar(u'0'))));
    QProcess a, b;
    a.start(QStringLiteral(EXAM_LOCK_WORKER),
            {root.path(), QString::number(Rounds), QStringLiteral("a")});
    b.start(QStringLiteral(EXAM_LOCK_WORKER),
            {root.path(), QString::number(Rounds), QStringLiteral("b")});
    ASSERT_TRUE(a.waitForStarted());
    ASSERT_TRUE(b.waitForStarted());
    ASSERT_TRUE(testsupport::writeFile(folder.filePath(QStringLiteral("go")), {}));
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    QSet<int> wonByA, wonByB;
    for (const QByteArray &line : a.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            wonByA.insert(line.toInt());
    for (const QByteArray &line : b.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            wonByB.insert(line.toInt());
    EXPECT_TRUE(QSet<int>(wonByA).intersect(wonByB).isEmpty());
    EXPECT_EQ(wonByA.size() + wonByB.size(), Rounds);
    // Both released what they won.
    for (int r = 0; r < Rounds; ++r)
        EXPECT_FALSE(QFile::exists(
            folder.filePath(QStringLiteral("r%1/OCUPADO.TXT").arg(r, 3, 10, QChar(u'0')))))
            << r;
}
