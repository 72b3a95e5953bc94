#include "platform/fs/fs.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace platform::fs;

TEST(CheckedJoin, HostileNames)
{
    testsupport::TempRoot root;
    const QString base = root.path();
    struct Case
    {
        const char *name;
        const char *expected;
    }; // nullptr = refused
    const Case cases[] = {
        {"OK.TXT", "OK.TXT"},
        {"0000012034_MARIA SILVA_ECG 2_2.TEP", "0000012034_MARIA SILVA_ECG 2_2.TEP"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/b", nullptr},
        {"a\\b", nullptr},
        {"/etc/passwd", nullptr},
        {"C:evil", nullptr},
        {"Ana: \"x\"?*", "Ana_ _x___"},
        {"tab\there", "tab_here"},
        {"..hidden", "..hidden"},
        {"EST.&1", "EST.&1"},
    };
    for (const Case &c : cases) {
        const auto got = checkedJoin(base, QString::fromUtf8(c.name));
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, joinPath(base, QString::fromUtf8(c.expected))) << c.name;
        EXPECT_EQ(QFileInfo(*got).absolutePath(), QFileInfo(base).absoluteFilePath()) << c.name;
    }
    EXPECT_FALSE(checkedJoin(base, QString(QChar(0)) + "x").has_value());
}

TEST(Paths, JoinUsesOneSeparator)
{
    EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/", "b"), "/b");
}

TEST(Masks, CaseInsensitive)
{
    struct Case
    {
        const char *mask, *name;
        bool match;
    };
    const Case cases[] = {{"*.DBF", "Pacientes.dbf", true},
                          {"*.dbf", "Pacientes.dbt", false},
                          {"ECG??GC.AMS", "ecg07gc.ams", true},
                          {"ECG??GC.AMS", "ECG7GC.AMS", false},
                          {"*", "", true},
                          {"*.*", "OK.TXT", true},
                          {"A*B*C", "aXXbYYc", true},
                          {"A*B*C", "aXXbYY", false},
                          {"*.CFM", "x.cfm.zip", false}};
    for (const Case &c : cases)
        EXPECT_EQ(matchesMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(Folders, DataRootAndOneLevelCreate)
{
    testsupport::TempRoot root;
    QString error;
    ASSERT_TRUE(createDataRootFolders(&error)) << error.toStdString();
    for (const char *f : {"CONFIG", "DADOS", "GRAVACOES", "EXAMES", "ENTRADA", "SAIDA", "TEMPREDE"})
        EXPECT_TRUE(QFileInfo(root.file(f)).isDir()) << f;
    EXPECT_FALSE(makeFolder(root.file("missing/child"), &error));
    EXPECT_FALSE(QFileInfo::exists(root.file("missing")));
    EXPECT_TRUE(makeFolder(root.file("child"), &error));

    ASSERT_TRUE(testsupport::writeFile(root.file("DADOS/Pacientes.dbf"), "x"));
    EXPECT_EQ(findExisting(root.file("DADOS"), "PACIENTES.DBF"), root.file("DADOS/Pacientes.dbf"));
    EXPECT_FALSE(findExisting(root.file("DADOS"), "Exames.dbf").has_value());
    EXPECT_EQ(listMatching(root.file("DADOS"), "*.DBF"), QStringList {"Pacientes.dbf"});
}

TEST(AtomicWrite, FailureAtEachStepKeepsTheOldFile)
{
    testsupport::TempRoot root;
    const QString path = root.file("TALMO.DAT");
    ASSERT_TRUE(testsupport::writeFile(path, "old contents"));
    for (WriteStep failing : {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Sync,
                              WriteStep::Rename}) {
        setWriteFaultHook([failing](WriteStep s) { return s != failing; });
        QString error;
        EXPECT_FALSE(atomicWriteFile(path, "new", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testsupport::readFile(path), QByteArray("old contents"));
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList {"TALMO.DAT"})
            << "no temporary file is left";
    }
    setWriteFaultHook({});
    QString error;
    ASSERT_TRUE(atomicWriteFile(path, "new", &error));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("new"));
}

TEST(Logs, LineFormatAndAppend)
{
    testsupport::TempRoot root;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(formatLogLine(when, "Falha"), QByteArray("04/03/2026 05:06:07 Falha\r\n"));
    ASSERT_TRUE(appendLog("FALHABD.LOG", QList<QByteArray> {"Erro", "Arquivo: X.TEP"}));
    ASSERT_TRUE(appendLog("FALHABD.LOG", QByteArray("Outro")));
    const QByteArray log = testsupport::readFile(root.file("FALHABD.LOG"));
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(" Erro\r"));
    EXPECT_EQ(lines[0].size(), 25);
    EXPECT_EQ(lines[1], QByteArray("Arquivo: X.TEP\r"));
    EXPECT_TRUE(lines[2].endsWith(" Outro\r"));
}

TEST(Files, CopyFileIsWholeOrNothing)
{
    testsupport::TempRoot root;
    const QString source = root.file("A.AMS");
    const QString target = root.file("B.AMS");
    QByteArray bytes((5 << 20) / 2, '\0'); // three pieces
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + i / 977);
    ASSERT_TRUE(testsupport::writeFile(source, bytes));
    ASSERT_TRUE(testsupport::writeFile(target, "previous"));
    for (const WriteStep failing : {WriteStep::Open, WriteStep::Write, WriteStep::Flush,
                                    WriteStep::Sync, WriteStep::Rename}) {
        SCOPED_TRACE(int(failing));
        int writes = 0;
        // A write fails at the second piece; every other step at its first.
        setWriteFaultHook(
            [&](WriteStep s) { return s != failing || (s == WriteStep::Write && ++writes < 2); });
        QString error;
        EXPECT_FALSE(copyFile(source, target, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testsupport::readFile(target), QByteArray("previous"));
        EXPECT_EQ(testsupport::readFile(source), bytes);
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList({"A.AMS", "B.AMS"}));
    }
    setWriteFaultHook({});
    QString error;
    ASSERT_TRUE(copyFile(source, target, &error)) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(target), bytes);
    EXPECT_FALSE(copyFile(root.file("MISSING"), target, &error));
    EXPECT_TRUE(error.contains("MISSING"));
    EXPECT_FALSE(copyFile(root.path(), target, &error)) << "a folder is no file";
}
