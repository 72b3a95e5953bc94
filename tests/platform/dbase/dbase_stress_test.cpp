// Two stations share one database folder: two processes append patients with the next-key rule
// at the same time; a process killed while appending leaves every earlier row intact.
#include "store/database_tables.h"
#include "tests/support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <set>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// The caller owns the returned process; both tests that use it put it in a unique_ptr. A failed
// start is noted with EXPECT_TRUE, since gtest's ASSERT macros can't be used in a function that
// returns a value, so the pointer comes back even then.
QProcess *startWorker(const QString &dir, int count, const QString &tag)
{
    auto *p = new QProcess;
    p->start(QStringLiteral(DBASE_WORKER),
             {QStringLiteral("append"), dir, QString::number(count), tag});
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

} // namespace

TEST(DbaseStress, TwoStationsAppendWithTheNextKey)
{
    QTemporaryDir dir;
    Cursor tb;
    store::setUpPacientes(tb);
    tb.setDatabaseFolder(dir.path());
    // The table must exist before the workers start, because they only open it and exit with 1 if
    // that fails.
    ASSERT_TRUE(tb.createTable());
    const int each = 2000;
    // Both workers are started before either is waited for, so their appends overlap.
    std::unique_ptr<QProcess> a(startWorker(dir.path(), each, QStringLiteral("A")));
    std::unique_ptr<QProcess> b(startWorker(dir.path(), each, QStringLiteral("B")));
    for (QProcess *p : {a.get(), b.get()}) {
        ASSERT_TRUE(p->waitForFinished(240000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    ASSERT_TRUE(tb.open()) << tb.lastError().toStdString();
    ASSERT_EQ(tb.rowCount(), 2 * each);
    std::set<qint64> keys;
    std::set<QString> names;
    for (tb.first(); !tb.eof(); tb.next()) {
        // A row without a key goes in as -1, which would then be the smallest key and fail the
        // check for 1 below.
        keys.insert(tb.fieldInt(QStringLiteral("IdPaciente")).value_or(-1));
        names.insert(tb.fieldText(QStringLiteral("Nome")));
        EXPECT_EQ(tb.fieldText(QStringLiteral("DataNascimento")), QStringLiteral("05/03/1950"));
    }
    // The three key checks work together: 4000 different whole numbers with 1 as the smallest and
    // 4000 as the largest leave no gap.
    EXPECT_EQ(keys.size(), std::size_t(2 * each)) << "no key repeats";
    EXPECT_EQ(*keys.begin(), 1);
    EXPECT_EQ(*keys.rbegin(), 2 * each);
    // The workers name their rows A-0 to A-1999 and B-0 to B-1999, so a row overwritten by the
    // other station would make this set smaller.
    EXPECT_EQ(names.size(), std::size_t(2 * each)) << "every row is present";

    QProcess py;
    // The outside reader prints the number of rows and of different keys, here "4000 4000".
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
                             "r=list(t); print(len(r), len(set(x['IDPACIENTE'] for x in r)))"),
              dir.filePath(QStringLiteral("Pacientes.dbf"))});
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(py.readAllStandardOutput().trimmed(),
              QByteArray::number(2 * each) + ' ' + QByteArray::number(2 * each));
}

TEST(DbaseStress, KilledWhileAppendingLeavesEarlierRowsIntact)
{
    QTemporaryDir dir;
    Cursor tb;
    store::setUpPacientes(tb);
    tb.setDatabaseFolder(dir.path());
    ASSERT_TRUE(tb.createTable());
    // The count is far above the 300 rows waited for, so that the worker is still appending when
    // it is killed.
    std::unique_ptr<QProcess> p(startWorker(dir.path(), 1000000, QStringLiteral("K")));
    // Wait until a few hundred rows are in, then kill the station mid-append.
    ASSERT_TRUE(tb.open());
    // The wait ends after 2000 rounds of 5 ms even if the rows never come; the check for at least
    // 300 rows then fails further down. The refresh in each round lets this cursor see rows the
    // other process added.
    for (int i = 0; i < 2000 && tb.rowCount() < 300; ++i) {
        QThread::msleep(5);
        ASSERT_TRUE(tb.refresh());
    }
    ::kill(pid_t(p->processId()), SIGKILL);
    // The worker must be gone before the table is opened again, or the row count could still grow
    // during the checks.
    ASSERT_TRUE(p->waitForFinished(10000));
    tb.close();

    // A new cursor reads the table from the file, with nothing carried over from the one used
    // while polling.
    Cursor after;
    store::setUpPacientes(after);
    after.setDatabaseFolder(dir.path());
    ASSERT_TRUE(after.open()) << after.lastError().toStdString();
    const int n = after.rowCount();
    EXPECT_GE(n, 300);
    int i = 0;
    for (after.first(); !after.eof(); after.next(), ++i) {
        // Keys start at 1 and the worker's name counter at 0, so the row at index 299 must hold
        // key 300 and name K-299.
        EXPECT_EQ(after.fieldInt(QStringLiteral("IdPaciente")), i + 1);
        EXPECT_EQ(after.fieldText(QStringLiteral("Nome")), QStringLiteral("K-%1").arg(i));
    }
    EXPECT_EQ(i, n);
    // The table takes rows again after the crash.
    qint32 key = 0;
    ASSERT_TRUE(store::appendPatientRow(after, &key));
    // The rows hold keys 1 to n, so the next key is n + 1.
    EXPECT_EQ(key, n + 1);
    ASSERT_TRUE(after.post());
}

// A station killed between writing a record and counting it leaves the record past the counted
// rows, where outside readers would read it; the next writer cuts it under the lock, notes it
// in the log, and the table reads right everywhere.
TEST(DbaseStress, KilledBetweenRecordAndCountIsRepairedByTheNextWriter)
{
    // FALHABD.LOG is read from this root at the end.
    testsupport::TempRoot root;
    QTemporaryDir dir;
    Cursor tb;
    store::setUpPacientes(tb);
    tb.setDatabaseFolder(dir.path());
    ASSERT_TRUE(tb.createTable());
    ASSERT_TRUE(tb.open());
    qint32 key = 0;
    for (const char *name : {"ANA", "BIA"}) {
        ASSERT_TRUE(store::appendPatientRow(tb, &key));
        ASSERT_TRUE(tb.setFieldText(QStringLiteral("Nome"), QString::fromLatin1(name)));
        ASSERT_TRUE(tb.post()) << tb.lastError().toStdString();
    }
    const QString path = dir.filePath(QStringLiteral("Pacientes.dbf"));
    // The size with two counted rows is the base for both later size checks.
    const qint64 sizeBefore = QFileInfo(path).size();

    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("die-between"), dir.path(), QStringLiteral("HALF")});
    ASSERT_TRUE(worker.waitForFinished(60000));
    // The worker kills itself with SIGKILL at its second write. A normal exit would mean that the
    // kill did not strike or that an earlier step failed.
    ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit)
        << worker.readAllStandardError().toStdString();
    EXPECT_GT(QFileInfo(path).size(), sizeBefore) << "the record was written, not counted";

    const auto dbfreadNames = [&] {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import dbfread,sys; "
                                 "print(','.join(r['NOME'] for r in dbfread.DBF(sys.argv[1])))"),
                  path});
        EXPECT_TRUE(py.waitForFinished(60000));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        return py.readAllStandardOutput().trimmed();
    };
    ASSERT_TRUE(tb.refresh());
    EXPECT_EQ(tb.rowCount(), 2) << "the uncounted record is no row";

    ASSERT_TRUE(store::appendPatientRow(tb, &key));
    // The uncounted record does not use up a key: two rows are counted, so the new one gets 3.
    EXPECT_EQ(key, 3);
    ASSERT_TRUE(tb.setFieldText(QStringLiteral("Nome"), QStringLiteral("CAU")));
    ASSERT_TRUE(tb.post()) << tb.lastError().toStdString();
    EXPECT_EQ(dbfreadNames(), QByteArray("ANA,BIA,CAU"));
    const QByteArray header = testsupport::readFile(path).left(12);
    // The record length is stored low byte first: bytes 44 and 1 give 44 + 256 = 300. The uchar
    // casts keep bytes above 127 from turning negative where char is signed.
    const int recordLength = int(uchar(header[10])) | int(uchar(header[11])) << 8;
    // Growth by one record, not two, shows that the leftover was cut before the new row went in.
    EXPECT_EQ(QFileInfo(path).size(), sizeBefore + recordLength);
    const QList<QByteArray> log = testsupport::readFile(root.file("FALHABD.LOG")).split('\n');
    // One event is two lines, each ended by a newline, so the split gives a third, empty piece.
    ASSERT_EQ(log.size(), 3) << "one event";
    EXPECT_TRUE(log[0].contains("Linha incompleta removida"));
    EXPECT_TRUE(log[1].startsWith("Arquivo: ") && log[1].contains("Pacientes.dbf"));
}
