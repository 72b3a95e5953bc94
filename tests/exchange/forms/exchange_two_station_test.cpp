// Two stations exchanging one exam through their outboxes and inboxes, each step a process of
// its own: A (a capture station) and B (its reporting centre), automatic telemedicine with the
// e-mail sender enabled, tools/fakesender standing in for the senders. The exam's state on both
// sides after each step, and the stretch and the report as they arrive.
#include "platform/dbase/cursor.h"
#include "reports/report_record.h"
#include "store/database_tables.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Station
{
    QString root;
    QString peerInbox;
    QString workFolder; // holds "vornac.exe" and "vornap.exe"
};

class TwoStations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        a = make("A", "B");
        b = make("B", "A");
    }

    Station make(const char *name, const char *peer) const
    {
        Station s;
        s.root = dir.filePath(QStringLiteral("root") + name);
        s.peerInbox = QDir(dir.filePath(QStringLiteral("root") + peer)).filePath("ENTRADA");
        s.workFolder = dir.filePath(QStringLiteral("work") + name);
        QDir().mkpath(s.workFolder);
        for (const char *sender : {"vornac.exe", "vornap.exe"})
            EXPECT_TRUE(QFile::link(QStringLiteral(FAKESENDER),
                                    QDir(s.workFolder).filePath(QString::fromLatin1(sender))));
        return s;
    }

    // One step in a process of its own; its message boxes and errors in the failure text.
    testing::AssertionResult step(const Station &s, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALMO_ROOT"), s.root);
        env.insert(QStringLiteral("TALMO_PEER_INBOX"), s.peerInbox);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(s.workFolder);
        p.start(QStringLiteral(STATION_WORKER), args);
        if (!p.waitForFinished(120000))
            return testing::AssertionFailure() << args.join(' ').toStdString() << " hangs";
        const QByteArray err = p.readAllStandardError();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return testing::AssertionFailure()
                << args.join(' ').toStdString() << " ended with " << p.exitCode() << ":\n"
                << err.toStdString();
        return testing::AssertionSuccess();
    }

    // ESTADO of the station's exam rows.
    static QStringList states(const Station &s)
    {
        platform::dbase::Cursor c;
        store::setUpExames(c);
        c.setDatabaseFolder(QDir(s.root).filePath("DADOS"));
        QStringList out;
        if (!c.open())
            return {c.lastError()};
        for (c.first(); !c.isEmpty() && !c.eof(); c.next())
            out << c.fieldText(QStringLiteral("ESTADO"));
        return out;
    }

    static QString examFolder(const Station &s)
    {
        const QStringList folders
            = QDir(QDir(s.root).filePath("EXAMES")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return folders.size() == 1 ? QDir(QDir(s.root).filePath("EXAMES")).filePath(folders[0])
                                   : QString();
    }
    static QByteArray onlyFile(const QString &folder, const char *mask)
    {
        const QStringList files = QDir(folder).entryList({QString::fromLatin1(mask)}, QDir::Files);
        return files.size() == 1 ? testsupport::readFile(QDir(folder).filePath(files[0]))
                                 : QByteArray();
    }

    QTemporaryDir dir;
    Station a, b;
};

} // namespace

TEST_F(TwoStations, OneExamThereAndItsReportBack)
{
    ASSERT_TRUE(step(a, {"setup", "0", "ESTA"}));
    ASSERT_TRUE(step(b, {"setup", "1", "CENTRO"}));

    // A captures: packed, sending; the sender carries it to B and leaves A its receipt.
    ASSERT_TRUE(step(a, {"capture"}));
    EXPECT_EQ(states(a), QStringList {"1"});
    EXPECT_EQ(QDir(a.peerInbox).entryList(QDir::Files), QStringList {"240102101530ESTA----.ZIP"});
    EXPECT_EQ(QDir(b.peerInbox).entryList(QDir::Files), QStringList {"240102101530ESTA----.CFM"});
    EXPECT_TRUE(QDir(QDir(a.root).filePath("SAIDA")).isEmpty());

    // B imports: awaiting its report; the stretch arrived byte for byte.
    ASSERT_TRUE(step(b, {"import"}));
    EXPECT_EQ(states(b), QStringList {"2"});
    const QByteArray sent = onlyFile(examFolder(a), "*.TEP");
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(testsupport::hexDiff(sent, onlyFile(examFolder(b), "*.TEP")), "");

    // A's receipt: awaiting the report there too.
    ASSERT_TRUE(step(a, {"import"}));
    EXPECT_EQ(states(a), QStringList {"2"});

    // B concludes and exports: report sent.
    ASSERT_TRUE(step(b, {"conclude"}));
    EXPECT_EQ(states(b), QStringList {"4"});

    // A imports the report: concluded, the report made elsewhere.
    ASSERT_TRUE(step(a, {"import"}));
    EXPECT_EQ(states(a), QStringList {"0"});
    const QByteArray report = onlyFile(examFolder(a), "*.REP");
    ASSERT_EQ(report.size(), qsizetype(ReportRecordSize));
    EXPECT_EQ(report.at(qsizetype(offsetof(TReportRecord, RemoteReport))), 1);
    EXPECT_EQ(testsupport::hexDiff(sent, onlyFile(examFolder(a), "*.TEP")), "");

    // B's receipt: concluded.
    ASSERT_TRUE(step(b, {"import"}));
    EXPECT_EQ(states(b), QStringList {"0"});
    EXPECT_TRUE(QDir(QDir(a.root).filePath("ENTRADA")).isEmpty());
    EXPECT_TRUE(QDir(QDir(b.root).filePath("ENTRADA")).isEmpty());
}
