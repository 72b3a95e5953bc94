// New tables put in place as one set on a database folder that every station shares: two
// replacements at once, an opener while another station moves the set, a staging folder that
// holds anything a station may have planted, the order of syncs and renames, and a set whose
// writes failed.
#include "platform/dbase/table.h"

#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/staged_tables.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_seam.h"
#include "platform/fs/write_seam.h"
#include "shell/config_record.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/stretch_file.h"
#include "store/table_rebuild.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using platform::bytes::setField;
using platform::dbase::Cursor;
using platform::dbase::DbaseErrorKind;
namespace fs = platform::fs;

namespace {

// The number of stretch files, each with a patient of its own. A complete set therefore has 40
// rows in Pacientes.dbf, and patients() shows at once whether a table is old, new or cut short.
constexpr int Exams = 40;

// n gives the patient, 7 being "PACIENTE 007", and the day in the key, n % 28 + 1. Days run from
// 01 to 28, so files 0 and 28 share the key 240101101530LOCAL001 while their patients differ, and
// the patients still number 40.
QByteArray stretchBytes(int n)
{
    TExamHeader h {};
    setField(h.PatientName, qPrintable(QStringLiteral("PACIENTE %1").arg(n, 3, 10, QChar(u'0'))));
    setField(
        h.IdExame,
        qPrintable(QStringLiteral("2401%1101530LOCAL001").arg(n % 28 + 1, 2, 10, QChar(u'0'))));
    setField(h.ExamDate, "020124");
    setField(h.ExamTime, "10:15");
    setField(h.StretchTitle, "ECG");
    QByteArray bytes(4, '\0');
    platform::bytes::putLe32(bytes.data(), StretchMagicCurrent);
    // The header follows the four bytes of the tag directly, and the file ends there without
    // samples.
    return bytes + QByteArray(reinterpret_cast<const char *>(&h), qsizetype(ExamHeaderSize));
}

// rebuild() replaces the tables within this process, startPaused() drives a second process that
// stops at a named point, and patients() tells which set a folder holds. Between them the tests
// play several stations working on one folder.
class TableSet : public WriterFixture
{
protected:
    void SetUp() override
    {
        WriterFixture::SetUp();
        // The fixture's cursors stay closed: a replacement needs the tables free, and the tests
        // open their own cursors, mostly through patients().
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            c->close();
        for (int n = 0; n < Exams; ++n) {
            // The folders run from E000 to E039, one S.TEP in each.
            const QString path
                = QDir(place("EXAMES"))
                      .filePath(QStringLiteral("E%1/S.TEP").arg(n, 3, 10, QChar(u'0')));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(testsupport::writeFile(path, stretchBytes(n)));
        }
    }

    QString db() const { return place("DADOS"); }
    QString dbFile(const QString &name) const { return QDir(db()).filePath(name); }

    // A rebuild of folder from the fixture's store, in this process.
    bool rebuild(const QString &folder, QString *error, bool *held = nullptr)
    {
        // Callers may pass nullptr for error. The steps below write their reason through it, so it
        // gets something to point at.
        QString ignored;
        if (!error)
            error = &ignored;
        store::NewTables fresh;
        bool heldElsewhere = false;
        // The && stops at the first failure: a refused begin() starts no walk, and a failed walk
        // does not reach commit().
        const bool done = fresh.begin(folder, error, &heldElsewhere)
            && store::RegisterExamStore(place("EXAMES"), fresh.tables(), {}, error)
            && fresh.commit(error);
        // Written after failure as well as success, so that a caller can tell a folder in use from
        // another error.
        if (held)
            *held = heldElsewhere;
        return done;
    }

    // The patients' rows of folder, or -1 when the table does not open (why in lastOpenError).
    int patients(const QString &folder)
    {
        Cursor c;
        store::setUpPacientes(c);
        // This open does more than read: it also deals with a staged set found in the folder,
        // finishing its move or setting it aside. Calling patients() can therefore change what
        // lies there.
        if (!c.setDatabaseFolder(folder) || !c.open()) {
            // Copied out because the cursor ends with this method. A later success does not clear
            // them, so they tell of the last open that failed.
            lastOpenError = c.lastError();
            lastOpenKind = c.lastErrorKind();
            return -1;
        }
        return c.rowCount();
    }

    QString lastOpenError;
    DbaseErrorKind lastOpenKind = DbaseErrorKind::Other;
};

// Starts the store worker's paused rebuild and waits for its pause line.
bool startPaused(QProcess &worker, const QStringList &args, const QByteArray &line)
{
    // When this returns true, the worker stands at its pause and keeps its locks until the caller
    // writes a newline. The pause line has been read here, so a later read of its output gives
    // just "done".
    worker.start(QStringLiteral(STORE_WORKER), args);
    if (!worker.waitForReadyRead(120000))
        return false;
    return worker.readLine().trimmed() == line;
}

} // namespace

// The first worker pauses after begin(), with the lock held and its tables still to be filled.
// Other replacements must be refused there and then; if they shared the staging folder, rows of
// two walks could end up in one table.
TEST_F(TableSet, TwoReplacementsOfOneFolderNeverMixTheirRows)
{
    // An empty database folder: no table to lock, the first start or a conversion.
    const QString empty = QDir(root.path()).filePath(QStringLiteral("VAZIO"));
    ASSERT_TRUE(QDir().mkpath(empty));
    QProcess first;
    ASSERT_TRUE(startPaused(
        first, {QStringLiteral("rebuild"), empty, place("EXAMES"), QStringLiteral("pause:begun")},
        "begun"))
        << first.readAllStandardError().data();

    // While it fills its set, another station's replacement and this one's are refused.
    QProcess second;
    // It is given the same pause but does not come to it: the process ends although no newline is
    // sent to it.
    second.start(
        QStringLiteral(STORE_WORKER),
        {QStringLiteral("rebuild"), empty, place("EXAMES"), QStringLiteral("pause:begun")});
    ASSERT_TRUE(second.waitForFinished(120000));
    // The worker exits with 4 when it is refused and with 0 when it is done.
    EXPECT_EQ(second.exitCode(), 4) << second.readAllStandardError().data();
    QString error;
    bool held = false;
    // The same refusal met within this process; held tells it from a walk or commit that failed.
    EXPECT_FALSE(rebuild(empty, &error, &held));
    EXPECT_TRUE(held);
    EXPECT_TRUE(error.contains(QStringLiteral("another station"))) << error.toStdString();
    EXPECT_TRUE(platform::dbase::hasStagedTables(empty)); // the first run's set untouched

    // The first one then reports success with all its rows in place.
    first.write("\n");
    // The newline ends the pause, and the first worker goes on to fill and commit its set.
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().data();
    EXPECT_EQ(first.readAllStandardOutput().trimmed(), QByteArray("done"));
    EXPECT_EQ(patients(empty), Exams) << lastOpenError.toStdString();

    // Its lock died with it: the next replacement goes through, whole too.
    EXPECT_TRUE(rebuild(empty, &error)) << error.toStdString();
    EXPECT_EQ(patients(empty), Exams);
    EXPECT_FALSE(platform::dbase::hasStagedTables(empty));
}

// The worker stops in the middle of the move, with the set half in place. An open at that moment
// could join new exams to old patients, so it is refused with BeingRemade. It also must not finish
// the move itself, as it would for a station that died.
TEST_F(TableSet, AnOpenerWhileAnotherStationMovesTheSetIsRefusedAndTheMoverSucceeds)
{
    // The old tables exist and are empty: 0 rows now and 40 at the end tell the two sets apart.
    ASSERT_EQ(patients(db()), 0) << lastOpenError.toStdString();
    QProcess mover;
    ASSERT_TRUE(startPaused(
        mover, {QStringLiteral("rebuild"), db(), place("EXAMES"), QStringLiteral("pause:moving")},
        "moving"))
        << mover.readAllStandardError().data();
    // Exames.dbf is the new one already, the rest is old: no table of the folder opens.
    for (const char *name : {"Exames.dbf", "Pacientes.dbf", "Trechos.dbf"}) {
        SCOPED_TRACE(name);
        Cursor c;
        c.setTableName(QString::fromLatin1(name));
        ASSERT_TRUE(c.setDatabaseFolder(db()));
        EXPECT_FALSE(c.open());
        EXPECT_EQ(c.lastErrorKind(), DbaseErrorKind::BeingRemade) << c.lastError().toStdString();
        // The error names the table that was asked for, whichever one is being moved.
        EXPECT_EQ(c.lastErrorFile(), QString::fromLatin1(name));
    }
    mover.write("\n");
    mover.closeWriteChannel();
    ASSERT_TRUE(mover.waitForFinished(120000));
    // The three refused opens have not disturbed the move.
    EXPECT_EQ(mover.exitCode(), 0) << mover.readAllStandardError().data();
    EXPECT_EQ(mover.readAllStandardOutput().trimmed(), QByteArray("done"));
    EXPECT_EQ(patients(db()), Exams) << lastOpenError.toStdString();
    EXPECT_FALSE(platform::dbase::hasStagedTables(db()));
}

// A crash may come between any two steps. The tables are synced before a list names them, and the
// list is synced before the first rename. A list found after a crash therefore names whole files,
// and the next open can finish the move from it.
TEST_F(TableSet, TheListIsOnDiskBeforeTheFirstMove)
{
    // The steps of the commit through the file seam, each with the path it names: the files and
    // their folder synced, the list written and renamed into place, its folder synced, only
    // then the tables moved, and the database folder synced at the end.
    store::NewTables fresh;
    QString error;
    bool held = false;
    QStringList steps;
    fs::setWritePathFaultHook([&](fs::WriteStep s, const QString &path) {
        // Indexed by the value of the WriteStep, so the names have to stand in the order of that
        // enumeration.
        static const char *const names[] = {"open", "write", "flush", "sync", "rename"};
        // Paths are given relative to the database folder, which itself reads ".".
        steps << QString::fromLatin1(names[int(s)]) + u' ' + QDir(db()).relativeFilePath(path);
        // true lets the step go ahead: this hook records and makes nothing fail.
        return true;
    });
    ASSERT_TRUE(fresh.begin(db(), &error, &held)) << error.toStdString();
    // The staging folder made and the database folder synced before its tables are made.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), QStringLiteral("sync ."));
    // The steps of begin() are dropped so that the list holds those of the commit alone. No walk
    // comes between, so the files moved are tables without rows.
    steps.clear();
    ASSERT_TRUE(fresh.commit(&error)) << error.toStdString();
    // The hook writes into steps, which is destroyed before fresh. Taken out here, it cannot be
    // called for anything done while fresh goes away.
    fs::setWritePathFaultHook({});
    // Exames.dbf, Exames.dbt, Pacientes.dbf, Trechos.dbf (Users.dbf stays).
    const QStringList expected {
        "sync TABELAS-NOVAS.tmp~/Exames.dbf",
        "sync TABELAS-NOVAS.tmp~/Exames.dbt",
        "sync TABELAS-NOVAS.tmp~/Pacientes.dbf",
        "sync TABELAS-NOVAS.tmp~/Trechos.dbf",
        "sync TABELAS-NOVAS.tmp~",
        "open TABELAS-NOVAS.tmp~/MOVER.LST",
        "write TABELAS-NOVAS.tmp~/MOVER.LST",
        "flush TABELAS-NOVAS.tmp~/MOVER.LST",
        "sync TABELAS-NOVAS.tmp~/MOVER.LST",
        "rename TABELAS-NOVAS.tmp~/MOVER.LST",
        "sync TABELAS-NOVAS.tmp~",
        "rename Exames.dbf",
        "rename Exames.dbt",
        "rename Pacientes.dbf",
        "rename Trechos.dbf",
        "sync .",
    };
    // Joined into one text, so that a failure shows both sequences whole.
    EXPECT_EQ(steps.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(TableSet, ASetWithAFailedWriteIsNeverPutInPlace)
{
    // Fills the old tables with the 40 patients first, so that a set cut short would show as a
    // change in the bytes read next.
    ASSERT_TRUE(rebuild(db(), nullptr));
    const QByteArray before = testsupport::readFile(dbFile(QStringLiteral("Pacientes.dbf")));
    store::NewTables fresh;
    QString error;
    bool held = false;
    ASSERT_TRUE(fresh.begin(db(), &error, &held)) << error.toStdString();
    // A write fails: the walk stops, and the tables tell that a write failed.
    int writes = 0;
    // The third write reports a failure and the others go through.
    platform::dbase::setTableWriteFaultHook([&] { return ++writes != 3; });
    const bool walked = store::RegisterExamStore(place("EXAMES"), fresh.tables(), {}, &error);
    // Lifted before commit() on purpose: the refusal then has to come from the failure the tables
    // remember, not from a new one.
    platform::dbase::setTableWriteFaultHook({});
    EXPECT_FALSE(walked);
    EXPECT_TRUE(store::tablesWriteFailed(fresh.tables()));
    // Even a caller that goes on to commit gets a refusal, and the old tables stay.
    EXPECT_FALSE(fresh.commit(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("write"))) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(dbFile(QStringLiteral("Pacientes.dbf"))), before);
}

// Each case puts something odd in the place of the staged set, opens the tables and then rebuilds.
// The opens have to go by the files in the folder, the rebuild has to succeed, and files outside
// the set keep their bytes. What was in the way ends up under a name starting with
// TABELAS-RECUSADAS-.
TEST_F(TableSet, APlantedStagingFolderIsSetAsideAndNothingOutsideTheSetChanges)
{
    ASSERT_TRUE(rebuild(db(), nullptr));
    const QString outside = QDir(root.path()).filePath(QStringLiteral("FORA"));
    const QString staged = platform::dbase::stagedTablesPath(db());
    const QString list = QDir(staged).filePath(QStringLiteral("MOVER.LST"));
    // The four names of a proper list, in the order in which commit() moves them. The cases use it
    // as it is or add to it, so that the oddity lies in one place at a time.
    const QString setList = QStringLiteral("Exames.dbf\nExames.dbt\nPacientes.dbf\nTrechos.dbf\n");
    const auto write = [](const QString &path, const QByteArray &bytes) {
        return QDir().mkpath(QFileInfo(path).path()) && testsupport::writeFile(path, bytes);
    };
    // A whole set of valid tables somewhere, copied from the folder's own.
    const auto copySet = [&](const QString &to) {
        // QFile::copy() does not overwrite. A name left over from an earlier case makes this
        // false, and the ASSERT on plant() reports it.
        bool ok = QDir().mkpath(to);
        for (const char *name : {"Exames.dbf", "Exames.dbt", "Pacientes.dbf", "Trechos.dbf"})
            ok = ok && QFile::copy(dbFile(QString::fromLatin1(name)), QDir(to).filePath(name));
        return ok;
    };
    const auto link = [](const QString &target, const QString &at) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData())
            == 0;
    };
    const struct
    {
        const char *what;
        std::function<bool()> plant;
        // Set for the case in which a folder stands in the place of Trechos.dbf; that table can be
        // neither opened nor replaced until the folder is gone.
        bool targetFolder = false;
    } cases[] = {
        {"a staging folder that is a link",
         [&] {
             // The list and the tables are all in order here; just the folder itself is reached
             // through a link.
             return copySet(QDir(outside).filePath(QStringLiteral("set")))
                 && write(QDir(outside).filePath(QStringLiteral("set/MOVER.LST")), setList.toUtf8())
                 && link(QDir(outside).filePath(QStringLiteral("set")), staged);
         }},
        {"sources that are links",
         [&] {
             // The other way round: a folder and a list in order, with each of the four tables a
             // link to a file outside.
             bool ok
                 = copySet(QDir(outside).filePath(QStringLiteral("set"))) && QDir().mkpath(staged);
             for (const char *name : {"Exames.dbf", "Exames.dbt", "Pacientes.dbf", "Trechos.dbf"})
                 ok = ok
                     && link(QDir(outside).filePath(QStringLiteral("set/") + QLatin1String(name)),
                             QDir(staged).filePath(QLatin1String(name)));
             return ok && write(list, setList.toUtf8());
         }},
        {"a staged Users.dbf and a log file",
         [&] {
             // Neither file belongs to the exam set. Moving them by the list would put "not the
             // users" in the place of the user table.
             return copySet(staged)
                 && write(QDir(staged).filePath(QStringLiteral("Users.dbf")), "not the users")
                 && write(QDir(staged).filePath(QStringLiteral("FALHABD.LOG")), "log")
                 && write(list, (setList + QStringLiteral("Users.dbf\nFALHABD.LOG\n")).toUtf8());
         }},
        {"a listed foreign table",
         [&] {
             // The folder has a Vendas.dbf and an index of its own. Following the list would
             // replace "sales" with "other sales" and leave an index that no longer fits.
             return copySet(staged) && write(dbFile(QStringLiteral("Vendas.dbf")), "sales")
                 && write(dbFile(QStringLiteral("Vendas.mdx")), "sales index")
                 && write(QDir(staged).filePath(QStringLiteral("Vendas.dbf")), "other sales")
                 && write(list, (setList + QStringLiteral("Vendas.dbf\n")).toUtf8());
         }},
        {"names with ..",
         [&] {
             // Both separators are tried, since a backslash is an ordinary character in a file
             // name here but separates folders on Windows.
             return copySet(staged) && write(QDir(outside).filePath(QStringLiteral("x.dbf")), "x")
                 && write(list,
                          (setList + QStringLiteral("../FORA/x.dbf\n..\\FORA\\x.dbf\n..\n"))
                              .toUtf8());
         }},
        {"a pipe for the list",
         [&] {
             // Opening a pipe for reading waits until someone opens it for writing, which nobody
             // does here; the time limit on the opens would show it.
             return copySet(staged) && ::mkfifo(QFile::encodeName(list).constData(), 0666) == 0;
         }},
        {"a sparse list of 400 MB",
         [&] {
             // The list begins with the right names, and resize() extends it without writing, up
             // to 400 << 20 = 419430400 bytes. Reading it whole would cost time and memory.
             if (!copySet(staged) || !write(list, setList.toUtf8()))
                 return false;
             QFile f(list);
             return f.resize(qint64(400) << 20);
         }},
        {"a staging name that is a file", [&] { return write(staged, "not a folder"); }},
        {"a listed target that is a folder",
         [&] {
             // The table itself is kept outside the folder as Trechos.keep, to be put back later.
             // What is parked for its path is dropped before the file moves away.
             platform::dbase::Table::dropParked(dbFile(QStringLiteral("Trechos.dbf")));
             return copySet(staged) && write(list, setList.toUtf8())
                 && QFile::rename(dbFile(QStringLiteral("Trechos.dbf")),
                                  QDir(root.path()).filePath(QStringLiteral("Trechos.keep")))
                 && QDir().mkpath(dbFile(QStringLiteral("Trechos.dbf")));
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        // Every file but the set's own tables, byte for byte (the users too).
        const auto others = [&] {
            // In the database folder the four tables are left out, since a rebuild changes them,
            // and so are names starting with TABELAS-, such as the lock file and what is set
            // aside. In the two folders outside, each file counts.
            std::map<QString, QByteArray> out;
            for (const QString &dir :
                 {db(), outside, QDir(outside).filePath(QStringLiteral("set"))}) {
                for (const QString &name : QDir(dir).entryList(QDir::Files)) {
                    if (dir != db()
                        || (!name.startsWith(QStringLiteral("TABELAS-"))
                            && !QStringList {"Exames.dbf", "Exames.dbt", "Pacientes.dbf",
                                             "Trechos.dbf"}
                                    .contains(name)))
                        out[QDir(dir).filePath(name)]
                            = testsupport::readFile(QDir(dir).filePath(name));
                }
            }
            return out;
        };
        // Taken after plant(), so that the files a case adds outside the set are compared too.
        const auto before = others();
        const QByteArray oldPatients
            = testsupport::readFile(dbFile(QStringLiteral("Pacientes.dbf")));
        // Each table of the folder opens at once on its old file.
        for (const char *name : {"Pacientes.dbf", "Exames.dbf", "Trechos.dbf", "Users.dbf"}) {
            if (c.targetFolder && QByteArray(name) == "Trechos.dbf")
                continue;
            SCOPED_TRACE(name);
            Cursor t;
            t.setTableName(QString::fromLatin1(name));
            ASSERT_TRUE(t.setDatabaseFolder(db()));
            QElapsedTimer clock;
            clock.start();
            EXPECT_TRUE(t.open()) << t.lastError().toStdString();
            // One second is far more than an open needs, but a wait on the pipe would exceed it.
            EXPECT_LT(clock.elapsed(), 1000);
        }
        EXPECT_EQ(testsupport::readFile(dbFile(QStringLiteral("Pacientes.dbf"))), oldPatients);
        EXPECT_EQ(patients(db()), Exams);
        EXPECT_EQ(others(), before);
        if (c.targetFolder) {
            // A rebuild cannot put its set where a folder stands: it says so, no success.
            QString error;
            EXPECT_FALSE(rebuild(db(), &error));
            EXPECT_FALSE(error.isEmpty());
            // The folder makes way for the kept table, because the rebuild that follows must
            // succeed in this case like in the others.
            ASSERT_TRUE(QDir(dbFile(QStringLiteral("Trechos.dbf"))).removeRecursively());
            ASSERT_TRUE(QFile::rename(QDir(root.path()).filePath(QStringLiteral("Trechos.keep")),
                                      dbFile(QStringLiteral("Trechos.dbf"))));
        }
        // The next rebuild goes through, and still leaves everything else alone.
        QString error;
        EXPECT_TRUE(rebuild(db(), &error)) << error.toStdString();
        EXPECT_EQ(patients(db()), Exams);
        auto after = others();
        EXPECT_EQ(after, before);
        // What was planted lies aside under a name of its own, told once in the log.
        EXPECT_FALSE(QFileInfo::exists(staged) || QFileInfo(staged).isSymLink());
        // QDir::System adds pipes and links without a target, which AllEntries alone does not
        // list.
        EXPECT_FALSE(
            QDir(db())
                .entryList({QStringLiteral("TABELAS-RECUSADAS-*")}, QDir::AllEntries | QDir::System)
                .isEmpty());
        EXPECT_FALSE(logLines("FALHABD.LOG").filter(QStringLiteral("Tabelas novas")).isEmpty());
        // Clean up for the next case.
        for (const QString &aside : QDir(db()).entryList({QStringLiteral("TABELAS-RECUSADAS-*")},
                                                         QDir::AllEntries | QDir::System)) {
            const QString path = dbFile(aside);
            // Links are asked about before folders: remove() takes away the link itself, while the
            // recursive removal is meant for a folder that really lies here.
            if (QFileInfo(path).isSymLink() || QFileInfo(path).isFile())
                QFile::remove(path);
            else
                QDir(path).removeRecursively();
        }
        // copySet() needs an empty place, and the next case must not find the Vendas files as its
        // own.
        QDir(outside).removeRecursively();
        QFile::remove(dbFile(QStringLiteral("Vendas.dbf")));
        QFile::remove(dbFile(QStringLiteral("Vendas.mdx")));
    }
}

// Each case gives a part of the sentence expected in one language. The last argument, "engine",
// stands where the table engine's own words go.
TEST_F(TableSet, TheTableEnginesDailyMessagesNameTheFileInTheChosenLanguage)
{
    const struct
    {
        DbaseErrorKind kind;
        int language; // 0 Portuguese, 1 Spanish, 2 English
        const char *said;
    } cases[] = {
        {DbaseErrorKind::NotFound, 0, "não foi encontrada na pasta do banco de dados /d"},
        {DbaseErrorKind::NotFound, 1,
         "No se encontró la tabla Pacientes.dbf en la carpeta de la base de datos /d"},
        {DbaseErrorKind::NotFound, 2, "was not found in the database folder /d"},
        {DbaseErrorKind::OpenElsewhere, 0, "está aberta em outra estação"},
        {DbaseErrorKind::OpenElsewhere, 1, "está abierta en otra estación"},
        {DbaseErrorKind::BeingRemade, 0, "sendo criadas de novo em outra estação"},
        {DbaseErrorKind::BeingRemade, 1, "Otra estación está volviendo a crear las tablas"},
        {DbaseErrorKind::BeingRemade, 2, "Another station is rebuilding the tables"},
        {DbaseErrorKind::NoRoom, 0, "Não há espaço livre no disco"},
        {DbaseErrorKind::NoRoom, 1, "No hay espacio libre en el disco"},
        {DbaseErrorKind::ReadOnly, 0, "é somente leitura"},
        {DbaseErrorKind::ReadOnly, 1, "es de solo lectura"},
        {DbaseErrorKind::ReadOnly, 2, "is read-only"},
    };
    // The language is global to the program: it is kept here and put back after the loop, or later
    // messages would come out in the language of the last case.
    const uint8_t language = ConfigRecord.Language;
    for (const auto &c : cases) {
        // Set before the call, since tableMessage() is given no language and goes by this record.
        ConfigRecord.Language = uint8_t(c.language);
        const QString text = tableMessage(c.kind, QStringLiteral("Pacientes.dbf"),
                                          QStringLiteral("/d"), QStringLiteral("engine"));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Pacientes.dbf"))) << text.toStdString();
    }
    // The whole sentences compared below are Portuguese, so they rest on the fixture having
    // language 0.
    ConfigRecord.Language = language;
    // Any other failure is worded too: the engine's own text stays in the logs.
    EXPECT_EQ(tableMessage(DbaseErrorKind::Other, QStringLiteral("Pacientes.dbf"),
                           QStringLiteral("/d"), QStringLiteral("engine")),
              QStringLiteral("Não foi possível usar a tabela Pacientes.dbf."));

    // What the engine says of a missing table reaches the user that way.
    const QString empty = QDir(root.path()).filePath(QStringLiteral("VAZIO"));
    ASSERT_TRUE(QDir().mkpath(empty));
    Cursor c;
    store::setUpPacientes(c);
    ASSERT_TRUE(c.setDatabaseFolder(empty));
    EXPECT_FALSE(c.open());
    EXPECT_EQ(c.lastErrorKind(), DbaseErrorKind::NotFound);
    // The form that takes a cursor finds the kind of error, the table and the folder by itself.
    EXPECT_EQ(tableMessage(c),
              QStringLiteral("A tabela Pacientes.dbf não foi encontrada na pasta do banco de "
                             "dados %1.")
                  .arg(empty));
}

// The lock file has a fixed name that something else may occupy. Each case puts a link, a pipe or
// a folder there. The rebuild has to move it aside, make a plain lock file and go through.
TEST_F(TableSet, APlantAtTheLockFileIsSetAsideAndLoggedAndTheRebuildGoesThrough)
{
    const QString lockPath = dbFile(QString::fromLatin1(platform::dbase::TableSetLockFile));
    const QString outside = QDir(root.path()).filePath(QStringLiteral("FORA.lck"));
    const auto link = [&](const QString &target) {
        return ::symlink(QFile::encodeName(target).constData(),
                         QFile::encodeName(lockPath).constData())
            == 0;
    };
    const struct
    {
        const char *what;
        std::function<bool()> plant;
    } cases[] = {
        {"a link to a file elsewhere",
         [&] { return testsupport::writeFile(outside, "kept") && link(outside); }},
        {"a dangling link",
         [&] { return link(QDir(root.path()).filePath(QStringLiteral("NADA"))); }},
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(lockPath).constData(), 0666) == 0; }},
        {"a folder", [&] { return QDir().mkpath(lockPath); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The rebuild of the previous case left a lock file. It has to go first, because neither a
        // link nor a pipe can be made at a name that exists.
        QFile::remove(lockPath);
        // The log starts anew in each case, so that exactly one line can be expected for one
        // plant.
        QFile::remove(place("FALHABD.LOG"));
        ASSERT_TRUE(c.plant());
        QString error;
        EXPECT_TRUE(rebuild(db(), &error)) << error.toStdString();
        EXPECT_EQ(patients(db()), Exams);
        // The plant lies aside, told once in the log; a link's target is never touched.
        const QStringList aside = QDir(db()).entryList(
            {QStringLiteral("TABELAS-NOVAS.lck.*.recusado")}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
        const QStringList logged = logLines("FALHABD.LOG");
        // An ASSERT because front() is called on the filtered list next.
        ASSERT_EQ(logged.filter(QStringLiteral("Trava das tabelas")).size(), 1)
            << logged.join(u'\n').toStdString();
        EXPECT_TRUE(
            logged.filter(QStringLiteral("Trava das tabelas")).front().contains(aside.value(0)));
        // isSymLink() is asked separately, since isFile() follows a link and would accept one that
        // leads to a plain file.
        EXPECT_TRUE(QFileInfo(lockPath).isFile() && !QFileInfo(lockPath).isSymLink());
        // The file comes from the first case and is not removed afterwards, so the later cases
        // check its bytes again.
        if (QFileInfo::exists(outside)) {
            EXPECT_EQ(testsupport::readFile(outside), QByteArray("kept"));
        }
        for (const QString &name : aside) {
            // A link to a folder also answers isDir(), so it is excluded here and removed as a
            // mere name.
            if (QFileInfo(dbFile(name)).isDir() && !QFileInfo(dbFile(name)).isSymLink())
                QDir(dbFile(name)).removeRecursively();
            else
                QFile::remove(dbFile(name));
        }
    }
}

// The lock has to go by the folder and not by the way its path is written. Otherwise two stations
// that reach one folder by different paths could both replace its tables at once.
TEST_F(TableSet, TwoSpellingsOfOneFolderAreOneLock)
{
    const QString viaLink = QDir(root.path()).filePath(QStringLiteral("ATALHO"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(db()).constData(), QFile::encodeName(viaLink).constData()), 0);
    for (const QString &other : {viaLink, db() + QStringLiteral("/./"),
                                 QDir(root.path()).filePath(QStringLiteral("ATALHO/../DADOS"))}) {
        SCOPED_TRACE(other.toStdString());
        platform::dbase::TableSetLock first;
        QString error;
        ASSERT_TRUE(first.acquire(db(), &error)) << error.toStdString();
        EXPECT_TRUE(first.holds(other));
        platform::dbase::TableSetLock second;
        // Both locks belong to one process, and still the second is refused and reports the folder
        // as held elsewhere.
        EXPECT_FALSE(second.acquire(other, &error));
        EXPECT_TRUE(second.heldElsewhere());
        first.release();
        // After release() the other spelling gets the lock, and it then counts for the first
        // spelling too.
        EXPECT_TRUE(second.acquire(other, &error)) << error.toStdString();
        EXPECT_TRUE(second.holds(db()));
    }
}

// A share whose lock calls fail (its lock manager down, no locks at all): the open of a table,
// the replacement lock of its files and the folder's table-set lock each say the share gives no
// locks, never that another station is at work, and leave nothing behind, run after run.
TEST_F(TableSet, AShareWithoutLocksIsToldSoAtEveryTableLockAndLeavesNothing)
{
    const QStringList three {QStringLiteral("Pacientes.dbf"), QStringLiteral("Exames.dbf"),
                             QStringLiteral("Trechos.dbf")};
    {
        // The lock file exists from the first replacement on; it is no leftover.
        platform::dbase::TableSetLock made;
        QString error;
        ASSERT_TRUE(made.acquire(db(), &error)) << error.toStdString();
    }
    // Taken after the lock file was made, with hidden and special entries included, so that a
    // stray file of a failed attempt cannot go unseen.
    const QStringList before = QDir(db()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot);
    const uint8_t language = ConfigRecord.Language;
    // Accepts the wording in either of the two languages that the runs below alternate between.
    const auto said = [](const QString &text) {
        return text.contains(QStringLiteral("gives no locks"))
            || text.contains(QStringLiteral("no ofrece bloqueos"));
    };
    for (const int code : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(code);
        // Repeated with the same error, so that anything a refused attempt leaves behind could
        // show in the next one.
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            ConfigRecord.Language = uint8_t(1 + run % 2); // Spanish, English
            fs::setLockFaultHook([code](const QString &) { return code; });
            // Its destructor clears the hook on each way out of the run. Declared before the
            // locks, it is destroyed after them, so they are let go while lock calls still fail.
            struct Lifted
            {
                ~Lifted() { fs::setLockFaultHook({}); }
            } lifted;

            EXPECT_EQ(patients(db()), -1);
            EXPECT_EQ(lastOpenKind, DbaseErrorKind::NoLocks) << lastOpenError.toStdString();
            EXPECT_TRUE(said(
                tableMessage(lastOpenKind, QStringLiteral("Pacientes.dbf"), db(), lastOpenError)));

            platform::dbase::TableReplacementLock replacing;
            QString error;
            EXPECT_FALSE(replacing.acquire(db(), three, &error));
            EXPECT_EQ(replacing.failure().kind, DbaseErrorKind::NoLocks) << error.toStdString();
            // No table is named as busy, since none is in use.
            EXPECT_TRUE(replacing.busyFile().isEmpty());
            EXPECT_TRUE(said(failureMessage(replacing.failure())));

            platform::dbase::TableSetLock set;
            EXPECT_FALSE(set.acquire(db(), &error));
            EXPECT_FALSE(set.heldElsewhere()) << error.toStdString();
            EXPECT_EQ(set.failure().kind, DbaseErrorKind::NoLocks);

            // Each lock of a rebuild is refused as the share's, worded by its kind.
            store::NewTables fresh;
            bool heldElsewhere = false;
            EXPECT_FALSE(fresh.begin(db(), &error, &heldElsewhere));
            // True although no station holds anything: begin() sets the flag for this refusal too.
            // refusal() gives the cause, and the message has to be worded from that.
            EXPECT_TRUE(heldElsewhere);
            EXPECT_EQ(fresh.refusal(), DbaseErrorKind::NoLocks);
            const QString told = tableMessage(fresh.refusal(), fresh.refusedFile(), db(), error);
            EXPECT_TRUE(said(told)) << told.toStdString();
            // Neither language may speak of a station here: the user would wait for someone to
            // finish when the share itself is at fault.
            EXPECT_FALSE(told.contains(QStringLiteral("station")) || told.contains(u"estación"))
                << told.toStdString();
        }
        // Nothing of the attempts is left: no file, no mark that keeps a replacement away.
        EXPECT_EQ(QDir(db()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                       | QDir::NoDotAndDotDot),
                  before);
        platform::dbase::TableReplacementLock replacing;
        QString error;
        EXPECT_TRUE(replacing.acquire(db(), three, &error)) << error.toStdString();
        replacing.release();
        platform::dbase::TableSetLock set;
        EXPECT_TRUE(set.acquire(db(), &error)) << error.toStdString();
        set.release();
        // 0 and not -1: the table opens again now that the hook is gone, and none of the refused
        // attempts has put rows in it.
        EXPECT_EQ(patients(db()), 0) << lastOpenError.toStdString();
    }
    ConfigRecord.Language = language;
}
