// Recording folders and exam folders copied between the five places of a station: every byte
// kept (compared file by file), replace rules, refused names, injected failures, progress.
#include "store/folder_copies.h"

#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "tests/store/writers/mixed_folder.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <functional>

#include <unistd.h>

using namespace store;
namespace fs = platform::fs;

namespace {

constexpr const char *Name = "240102101530LOCAL001";

class FolderCopies : public WriterFixture
{
protected:
    // A recording of 17 files with contents of their own; one lead file spans several copy
    // pieces.
    std::map<QString, QByteArray> makeRecording(const QString &placeDir, const QString &name = Name)
    {
        std::map<QString, QByteArray> files;
        const QString dir = QDir(placeDir).filePath(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        QRandomGenerator random(7);
        int i = 0;
        for (const QString &file : recordingCopyOrder()) {
            QByteArray bytes(i == 5 ? (3 << 20) / 2 : 1000 + 37 * i, '\0');
            for (char &b : bytes)
                b = char(random.generate());
            files[file] = bytes;
            EXPECT_TRUE(testsupport::writeFile(QDir(dir).filePath(file), bytes));
            ++i;
        }
        return files;
    }

    static void expectSame(const std::map<QString, QByteArray> &files, const QString &dir)
    {
        for (const auto &[file, bytes] : files) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(testsupport::hexDiff(bytes, testsupport::readFile(QDir(dir).filePath(file))),
                      "");
        }
    }

    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

struct CopyCase
{
    const char *what;
    const char *from;
    const char *to;
    std::function<bool(const QString &, QString *)> copy;
    bool removesSource;
};

const CopyCase copyCases[] = {
    {"local to fallback", "GRAVACOES", "TEMPREDE",
     [](const QString &n, QString *e) { return CopyRecordingLocalToFallback(n, e); }, false},
    {"store to local", "EXAMES", "GRAVACOES",
     [](const QString &n, QString *e) { return CopyRecordingStoreToLocal(n, {}, e); }, false},
    {"fallback to store", "TEMPREDE", "EXAMES",
     [](const QString &n, QString *e) { return CopyRecordingFallbackToStore(n, {}, e); }, false},
    {"local to store", "GRAVACOES", "EXAMES",
     [](const QString &n, QString *e) { return CopyRecordingLocalToStore(n, e); }, false},
    {"store to outbox", "EXAMES", "SAIDA",
     [](const QString &n, QString *e) { return CopyRecordingStoreToOutbox(n, e); }, false},
    {"inbox to store", "ENTRADA", "EXAMES",
     [](const QString &n, QString *e) { return MoveRecordingInboxToStore(n, e); }, true},
};

} // namespace

TEST_F(FolderCopies, EveryCopyKeepsEveryByteAndReplacesTheTargetsFiles)
{
    for (const CopyCase &c : copyCases) {
        SCOPED_TRACE(c.what);
        const QString from = QDir(place(c.from)).filePath(Name);
        const QString to = QDir(place(c.to)).filePath(Name);
        QDir(from).removeRecursively();
        QDir(to).removeRecursively();
        const auto files = makeRecording(place(c.from));
        // An older recording of the same name and a file of its own in the target.
        ASSERT_TRUE(QDir().mkpath(to));
        ASSERT_TRUE(testsupport::writeFile(QDir(to).filePath("ECG03GC.AMS"), "old"));
        ASSERT_TRUE(testsupport::writeFile(QDir(to).filePath("LAUDO.REP"), "report"));
        QString error;
        ASSERT_TRUE(c.copy(QString::fromLatin1(Name), &error)) << error.toStdString();
        expectSame(files, to);
        EXPECT_EQ(testsupport::readFile(QDir(to).filePath("LAUDO.REP")), QByteArray("report"));
        EXPECT_EQ(entries(to).size(), RecordingFileCount + 1) << "no temporary file left";
        if (c.removesSource)
            EXPECT_FALSE(QFileInfo::exists(from));
        else
            expectSame(files, from);
    }
}

TEST_F(FolderCopies, ACopyStopsAtTheFirstMissingFileAndMakesOnlyTheLastFolder)
{
    const auto files = makeRecording(place("GRAVACOES"));
    QFile::remove(QDir(place("GRAVACOES")).filePath(QString::fromLatin1(Name) + "/ECG12GC.AMS"));
    QString error;
    EXPECT_FALSE(CopyRecordingLocalToStore(QString::fromLatin1(Name), &error));
    EXPECT_TRUE(error.contains("ECG12GC.AMS")) << error.toStdString();
    EXPECT_EQ(entries(QDir(place("EXAMES")).filePath(Name)).size(), 16);

    // The inbox move needs the exam's folder in the store and leaves the inbox as it was.
    makeRecording(place("ENTRADA"));
    QDir(QDir(place("EXAMES")).filePath(Name)).removeRecursively();
    EXPECT_FALSE(MoveRecordingInboxToStore(QString::fromLatin1(Name)));
    EXPECT_EQ(entries(QDir(place("ENTRADA")).filePath(Name)).size(), RecordingFileCount);
    EXPECT_FALSE(QFileInfo::exists(QDir(place("EXAMES")).filePath(Name)));

    // A store that is not there (an unplugged network folder) is never made on this disk.
    const QString missing = QDir(root.path()).filePath("REDE/EXAMES");
    setFolder(ConfigRecord.ExamDir, missing);
    EXPECT_FALSE(CopyRecordingLocalToStore(QString::fromLatin1(Name)));
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("REDE")));
}

TEST_F(FolderCopies, AFailureInTheMiddleLeavesTheSourceWhole)
{
    const auto files = makeRecording(place("GRAVACOES"));
    // Fail the sixth file's temporary file, then, separately, a piece in the middle of the big
    // lead file (the sixth file is ECG01GC.AMS, 1.5 MB: two pieces).
    for (const auto step : {fs::WriteStep::Open, fs::WriteStep::Write}) {
        SCOPED_TRACE(int(step));
        QDir(QDir(place("EXAMES")).filePath(Name)).removeRecursively();
        int seen = 0;
        const int failAt = step == fs::WriteStep::Open ? 6 : 7; // writes: 5 files, then piece 2
        fs::setWriteFaultHook([&](fs::WriteStep s) { return s != step || ++seen != failAt; });
        QString error;
        EXPECT_FALSE(CopyRecordingLocalToStore(QString::fromLatin1(Name), &error));
        fs::setWriteFaultHook({});
        EXPECT_FALSE(error.isEmpty());
        expectSame(files, QDir(place("GRAVACOES")).filePath(Name));
        const QStringList copied = entries(QDir(place("EXAMES")).filePath(Name));
        EXPECT_EQ(copied,
                  QStringList(
                      {"BLOCOGC.INT", "CAD01GC.ASC", "ECG00GC.AMS", "MARCAGC.INT", "TEXTOGC.ASC"}))
            << "the five files before it, no partial sixth, no temporary file";
    }
}

TEST_F(FolderCopies, HostileFolderNamesAreRefused)
{
    makeRecording(place("GRAVACOES"));
    const QString before = QDir(root.path()).entryList().join(',');
    for (const char *name : {"", ".", "..", "../EXAMES", "a/b", "..\\x", "/tmp/x"}) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(CopyRecordingLocalToStore(QString::fromLatin1(name), &error));
        EXPECT_FALSE(CopyRecordingLocalToFallback(QString::fromLatin1(name)));
        EXPECT_FALSE(BackupExamDir(QString::fromLatin1(name)));
        EXPECT_FALSE(CopyExamDirToOutbox(QString::fromLatin1(name), {}, {}));
        EXPECT_EQ(DeleteRecordingDir(QString::fromLatin1(name)), 0);
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(QDir(root.path()).entryList().join(','), before);
    EXPECT_EQ(entries(QDir(place("GRAVACOES")).filePath(Name)).size(), RecordingFileCount);
}

TEST_F(FolderCopies, TheNetworkNoticeBarFollowsTheCopy)
{
    makeRecording(place("TEMPREDE"));
    std::vector<int> positions;
    ASSERT_TRUE(CopyRecordingFallbackToStore(QString::fromLatin1(Name),
                                             [&](int p) { positions.push_back(p); }));
    std::vector<int> expected {9};
    for (int n = 0; n < 13; ++n)
        expected.push_back(7 * n + 16);
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(positions.back(), 100);

    positions.clear();
    QFile::remove(QDir(place("TEMPREDE")).filePath(QString::fromLatin1(Name) + "/ECG05GC.AMS"));
    EXPECT_FALSE(CopyRecordingFallbackToStore(QString::fromLatin1(Name),
                                              [&](int p) { positions.push_back(p); }));
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 44);
}

TEST_F(FolderCopies, AConfiguredFolderWithOrWithoutItsSeparatorGivesOneSeparator)
{
    const auto files = makeRecording(place("GRAVACOES"));
    for (const QString &dir : {place("EXAMES"), place("EXAMES") + QDir::separator()}) {
        setFolder(ConfigRecord.ExamDir, dir);
        QDir(QDir(place("EXAMES")).filePath(Name)).removeRecursively();
        ASSERT_TRUE(CopyRecordingLocalToStore(QString::fromLatin1(Name)));
        expectSame(files, QDir(place("EXAMES")).filePath(Name));
    }
}

TEST_F(FolderCopies, OutboxSiteSubFolder)
{
    struct Case
    {
        const char *name;
        uint8_t webShare, centre;
        const char *expected; // relative to the outbox; empty = the outbox itself
    };
    const Case cases[] = {
        {"131205143812CLINIC1-", 1, 1, "CLINIC1"},
        {"1312051438----------", 1, 1, ""},
        {"131205143812CLINIC1-", 1, 0, ""},
        {"131205143812CLINIC1-", 0, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord.WebShare = c.webShare;
        ConfigRecord.ReportingCentre = c.centre;
        const auto folder = outboxSiteFolder(QString::fromLatin1(c.name));
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(QDir::cleanPath(*folder),
                  QDir::cleanPath(QDir(place("SAIDA")).filePath(c.expected)));
    }
    // A site folder that the station was not set up with is not made: the copy fails.
    ConfigRecord.WebShare = ConfigRecord.ReportingCentre = 1;
    const QString clinic = QStringLiteral("131205143812CLINIC1-");
    const auto files = makeRecording(place("EXAMES"), clinic);
    EXPECT_FALSE(CopyRecordingStoreToOutbox(clinic));
    EXPECT_FALSE(CopyExamDirToOutbox(clinic, {}, {}));
    EXPECT_FALSE(QFileInfo::exists(QDir(place("SAIDA")).filePath("CLINIC1")));
    ASSERT_TRUE(QDir(place("SAIDA")).mkdir("CLINIC1"));
    ASSERT_TRUE(CopyRecordingStoreToOutbox(clinic));
    expectSame(files, QDir(place("SAIDA")).filePath("CLINIC1/" + clinic));
}

TEST_F(FolderCopies, DeletesRemoveTheRecordingFilesThenTheFolder)
{
    makeRecording(place("GRAVACOES"));
    EXPECT_EQ(DeleteRecordingDir(QString::fromLatin1(Name)), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(place("GRAVACOES")).filePath(Name)));
    EXPECT_EQ(DeleteRecordingDir(QString::fromLatin1(Name)), 0) << "missing folder";

    makeRecording(place("TEMPREDE"));
    const QString fallback = QDir(place("TEMPREDE")).filePath(Name);
    ASSERT_TRUE(testsupport::writeFile(QDir(fallback).filePath("OUTRO.TXT"), "x"));
    EXPECT_EQ(DeleteFallbackRecordingDir(QString::fromLatin1(Name)), 0);
    EXPECT_EQ(entries(fallback), QStringList {"OUTRO.TXT"});

    makeRecording(place("ENTRADA"));
    EXPECT_EQ(DeleteInboxRecordingDir(QString::fromLatin1(Name)), 1);
}

TEST_F(FolderCopies, ExamFolderBackupAndOutboxCopyTakeOnlyTheExamsFiles)
{
    const QString exam = QDir(place("EXAMES")).filePath(Name);
    ASSERT_TRUE(QDir().mkpath(exam));
    const std::map<QString, QByteArray> files {
        {"0000000001_ANA_ECG 1_1.TEP", QByteArray(351256, '\x11')},
        {"0000000001_ANA_ECG 2_2.tep", QByteArray(4000, '\x22')},
        {"0000000001_ANA.RTF", "{\\rtf1 laudo}"},
        {"0000000001_ANA.REP", mixedfolder::reportOf({"ANA", "", "", ""}, Name, "Normal.")},
    };
    for (const auto &[file, bytes] : files)
        ASSERT_TRUE(testsupport::writeFile(QDir(exam).filePath(file), bytes));
    ASSERT_TRUE(testsupport::writeFile(QDir(exam).filePath("OCUPADO.TXT"), "LOCAL001"));
    ASSERT_TRUE(testsupport::writeFile(QDir(exam).filePath("OK.TXT"), Name));

    const QString backup = QDir(root.path()).filePath("BACKUP");
    ASSERT_TRUE(QDir().mkpath(backup));
    setFolder(ConfigRecord.BackupDir, backup);
    // An older copy: its files are replaced, a file only it holds stays.
    ASSERT_TRUE(QDir().mkpath(QDir(backup).filePath(Name)));
    ASSERT_TRUE(testsupport::writeFile(QDir(backup).filePath(QString(Name) + "/0000000001_ANA.REP"),
                                       "old"));
    ASSERT_TRUE(testsupport::writeFile(QDir(backup).filePath(QString(Name) + "/ANTIGO.TEP"), "a"));
    QString error;
    ASSERT_TRUE(BackupExamDir(QString::fromLatin1(Name), &error)) << error.toStdString();
    ASSERT_TRUE(CopyExamDirToOutbox(QString::fromLatin1(Name), {Name, "ANA", ""}, {}, &error))
        << error.toStdString();
    for (const QString &target :
         {QDir(backup).filePath(Name), QDir(place("SAIDA")).filePath(Name)}) {
        SCOPED_TRACE(target.toStdString());
        expectSame(files, target);
        EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath("OCUPADO.TXT")));
        EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath("OK.TXT")));
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(backup).filePath(QString(Name) + "/ANTIGO.TEP")));

    // With a recording: its 17 files come first; one of them missing stops the copy before any
    // stretch file.
    const auto recording = makeRecording(place("EXAMES"));
    QDir(QDir(backup).filePath(Name)).removeRecursively();
    ASSERT_TRUE(BackupExamDir(QString::fromLatin1(Name)));
    expectSame(recording, QDir(backup).filePath(Name));
    // A new copy that fails leaves nothing behind, so the next backup copies it again; into an
    // older copy, what was copied before the failure stays.
    QFile::remove(QDir(exam).filePath("MARCAGC.INT"));
    QDir(QDir(backup).filePath(Name)).removeRecursively();
    EXPECT_FALSE(BackupExamDir(QString::fromLatin1(Name)));
    EXPECT_TRUE(QDir(backup)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .filter(QString::fromLatin1(Name))
                    .isEmpty());
    ASSERT_TRUE(QDir().mkpath(QDir(backup).filePath(Name)));
    EXPECT_FALSE(BackupExamDir(QString::fromLatin1(Name)));
    EXPECT_EQ(entries(QDir(backup).filePath(Name)), QStringList {"CAD01GC.ASC"});

    // An exam folder the store does not hold: nothing to copy, the target folder is made.
    ASSERT_TRUE(BackupExamDir(QStringLiteral("250101101010LOCAL001")));
    EXPECT_TRUE(QFileInfo(QDir(backup).filePath("250101101010LOCAL001")).isDir());
    // A backup folder that is missing is not made, only the exam folder inside it would be.
    setFolder(ConfigRecord.BackupDir, QDir(root.path()).filePath("NOBACKUP"));
    EXPECT_TRUE(BackupExamDir(QStringLiteral("250101101010LOCAL001")));
    EXPECT_FALSE(BackupExamDir(QString::fromLatin1(Name)));
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("NOBACKUP")));
}

// A link in an exam or recording folder never carries its target into another place: exam
// folder links are left behind (the rest is copied), a recording file that is a link fails the
// copy, and nothing is read through either.
TEST_F(FolderCopies, LinksInAFolderAreNeverFollowed)
{
    const QString secret = QDir(root.path()).filePath("secret.txt");
    ASSERT_TRUE(testsupport::writeFile(secret, "private"));
    const QString exam = QDir(place("EXAMES")).filePath(Name);
    ASSERT_TRUE(QDir().mkpath(exam));
    ASSERT_TRUE(testsupport::writeFile(QDir(exam).filePath("0000000001_ANA_ECG 1_1.TEP"),
                                       QByteArray(351256, '\x11')));
    struct Case
    {
        const char *label;
        const char *linkName;
        bool recording; // the exam has a recording
        bool copied; // the copy succeeds
    };
    const Case cases[] = {
        {"a stretch file that is a link", "LINK.TEP", false, true},
        {"a report that is a link", "0000000001_ANA.RTF", false, true},
        {"a recording file that is a link", "TEXTOGC.ASC", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(QDir(place("SAIDA")).filePath(Name)).removeRecursively();
        if (c.recording)
            makeRecording(place("EXAMES"));
        const QString link = QDir(exam).filePath(QString::fromLatin1(c.linkName));
        QFile::remove(link);
        ASSERT_EQ(
            ::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(link).constData()),
            0);
        QString error;
        EXPECT_EQ(CopyExamDirToOutbox(QString::fromLatin1(Name), {}, {}, &error), c.copied)
            << error.toStdString();
        const QString out = QDir(place("SAIDA")).filePath(Name);
        EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QString::fromLatin1(c.linkName))));
        if (c.copied) {
            EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath("0000000001_ANA_ECG 1_1.TEP")));
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.linkName))) << error.toStdString();
        }
        for (const QString &name : entries(out))
            EXPECT_NE(testsupport::readFile(QDir(out).filePath(name)), QByteArray("private"))
                << name.toStdString();
        QFile::remove(link);
    }
    // The same for a recording copied between places.
    makeRecording(place("GRAVACOES"));
    const QString lead = QDir(place("GRAVACOES")).filePath(QString(Name) + "/ECG03GC.AMS");
    QFile::remove(lead);
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(lead).constData()),
              0);
    QString error;
    EXPECT_FALSE(CopyRecordingLocalToStore(QString::fromLatin1(Name), &error));
    EXPECT_TRUE(error.contains("ECG03GC.AMS")) << error.toStdString();
    EXPECT_NE(testsupport::readFile(QDir(place("EXAMES")).filePath(QString(Name) + "/ECG03GC.AMS")),
              QByteArray("private"));
}

// A folder of an older store may hold two persons' exams of one key: the outbox copy (the
// package "Sim" makes) carries only the exam's own person's report and the free report of its
// name. A folder of one person still carries its report when the record names the person as
// before a correction (of the table alone, or of the headers too), or no key, and when the
// exam's patient is unknown.
TEST_F(FolderCopies, AnOutboxCopyCarriesOnlyTheExamsOwnReport)
{
    using namespace mixedfolder;
    TExamHeader corrected = ExamHeader;
    platform::bytes::setField(corrected.PatientName, "MARIA DA SILVA", true);
    struct Case
    {
        const char *what;
        std::vector<const Person *> inFolder; // whose files the folder holds
        ExamPerson exam;
        std::vector<ExamPerson> others; // as the tables name them
        std::function<void(const QString &folder)> adjust; // after the files are written
        QStringList reports; // the report files the outbox gets
    };
    const Case cases[] = {
        {"Maria's exam of a mixed folder",
         {&Maria, &Bia},
         examPerson(Maria, Name),
         {},
         {},
         {reportName(Maria), freeReportName(Maria)}},
        {"Bia's exam of a mixed folder",
         {&Maria, &Bia},
         examPerson(Bia, Name),
         {},
         {},
         {reportName(Bia), freeReportName(Bia)}},
        {"Maria's exam, Bia known from the tables only",
         {&Maria, &Bia},
         examPerson(Maria, Name),
         {examPerson(Bia, Name)},
         [](const QString &folder) { QFile::remove(QDir(folder).filePath(Bia.stretch)); },
         {reportName(Maria), freeReportName(Maria)}},
        {"one person, the name corrected and the record without IdExame",
         {&Maria},
         {Name, "MARIA DA SILVA", Maria.birthDate},
         {},
         [&corrected](const QString &folder) {
             ASSERT_TRUE(
                 testsupport::writeFile(QDir(folder).filePath(Maria.stretch),
                                        store::buildStretchImage(corrected, SampleRing, 0)));
             ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(reportName(Maria)),
                                                reportOf(Maria, "", "MARIA: RITMO SINUSAL")));
         },
         {reportName(Maria), freeReportName(Maria)}},
        // Corrected in "Dados do Paciente" alone: the headers and the report name her as sent.
        {"one person, her name corrected in the table only",
         {&Maria},
         {Name, "MARIA DA SILVA", Maria.birthDate},
         {},
         {},
         {reportName(Maria), freeReportName(Maria)}},
        {"one person, her birth date corrected in the table only",
         {&Maria},
         {Name, Maria.name, "06/03/1950"},
         {},
         {},
         {reportName(Maria), freeReportName(Maria)}},
        {"Maria's exam of a mixed folder, her name corrected in the table only",
         {&Maria, &Bia},
         {Name, "MARIA DA SILVA", Maria.birthDate},
         {examPerson(Bia, Name)},
         {},
         {reportName(Maria), freeReportName(Maria)}},
        {"one person, the exam's patient unknown",
         {&Maria},
         {Name, "", ""},
         {},
         {},
         {reportName(Maria), freeReportName(Maria)}},
    };
    const QString exam = QDir(place("EXAMES")).filePath(Name);
    const QString out = QDir(place("SAIDA")).filePath(Name);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(exam).removeRecursively();
        QDir(out).removeRecursively();
        write(exam, ExamHeader, c.inFolder);
        if (c.adjust) {
            ASSERT_NO_FATAL_FAILURE(c.adjust(exam));
        }
        QString error;
        ASSERT_TRUE(CopyExamDirToOutbox(QString::fromLatin1(Name), c.exam, c.others, &error))
            << error.toStdString();
        QStringList reports = QDir(out).entryList({"*.REP", "*.RTF"}, QDir::Files, QDir::Name);
        EXPECT_EQ(reports.join(", ").toStdString(), c.reports.join(", ").toStdString());
        for (const QString &name : reports)
            EXPECT_EQ(testsupport::readFile(QDir(out).filePath(name)),
                      testsupport::readFile(QDir(exam).filePath(name)))
                << name.toStdString();
        // The stretches go as they lie in the folder.
        EXPECT_EQ(QDir(out).entryList({"*.TEP"}, QDir::Files, QDir::Name),
                  QDir(exam).entryList({"*.TEP"}, QDir::Files, QDir::Name));
    }
}
