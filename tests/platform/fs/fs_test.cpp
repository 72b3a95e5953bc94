/*
 * Checks the file layer's name rules, masks, lookups, logs, deletions, and its whole-or-nothing
 * writes and copies, on a real temporary folder. Each test builds its own TempRoot, calls the
 * layer, then looks at the disk through Qt or POSIX calls rather than trusting the returned result
 * alone. Failures are forced by a write fault hook that is asked about each step and refuses it by
 * returning false. The hook stays set until it is replaced by an empty one, so a test that sets it
 * must clear it before the calls that are to succeed.
 */
#include "platform/fs/fs.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::fs;

// Names fall into two groups. One that could mean another folder or drive is refused outright; one
// that only holds awkward characters is mended, each such character becoming one underscore.
TEST(CheckedJoin, HostileNames)
{
    testsupport::TempRoot root;
    const QString base = root.path();
    struct Case
    {
        const char *name;
        const char *expected;
    }; // nullptr = refused
    // A colon can lead either way: "C:evil" has the form of a drive and is refused, while in "Ana:
    // "x"?*" the colon, both quotes, the question mark and the star each turn into an underscore,
    // giving "Ana_ _x___". Dots are refused only when they are the whole name, so "..hidden"
    // passes unchanged.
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
        // Does not lean on joinPath: the parent of the result, worked out by Qt, must be the base
        // folder itself.
        EXPECT_EQ(QFileInfo(*got).absolutePath(), QFileInfo(base).absoluteFilePath()) << c.name;
    }
    // A null character cannot stand in the table, since its names are C strings and would end
    // there.
    EXPECT_FALSE(checkedJoin(base, QString(QChar(0)) + "x").has_value());
}

// A name that is no plain name of the folder never finds an entry: not what lies beside it or
// above it, not the folder itself or its parent, however the name is spelt.
TEST(FindExisting, OnlyAnEntryOfTheFolderItself)
{
    testsupport::TempRoot root;
    // Entries are planted behind the names to be refused, so that a lookup which followed the path
    // would find something. From EXAMES/A, "../B/S1.TEP" leads to a file that exists, and
    // "SUB/../S9.TEP" leads back to one in the folder itself.
    ASSERT_TRUE(QDir().mkpath(root.file("EXAMES/A/SUB")));
    ASSERT_TRUE(QDir().mkpath(root.file("EXAMES/B")));
    ASSERT_TRUE(testsupport::writeFile(root.file("EXAMES/A/S9.TEP"), "a"));
    ASSERT_TRUE(testsupport::writeFile(root.file("EXAMES/A/SUB/X.TEP"), "sub"));
    ASSERT_TRUE(testsupport::writeFile(root.file("EXAMES/B/S1.TEP"), "b"));
    ASSERT_TRUE(testsupport::writeFile(root.file("OUTSIDE.TXT"), "o"));
    const QString dir = root.file("EXAMES/A");
    const char *refused[] = {"../B/S1.TEP",
                             "..\\B\\S1.TEP",
                             "../../OUTSIDE.TXT",
                             "SUB/X.TEP",
                             "/SUB/X.TEP",
                             ".",
                             "..",
                             "",
                             "./S9.TEP",
                             "SUB/../S9.TEP"};
    for (const char *name : refused)
        EXPECT_EQ(findExisting(dir, QString::fromUtf8(name)), std::nullopt) << name;
    // The lookup ignores case but answers with the spelling on disk, which a case-sensitive file
    // system needs to open the file. Folders are found as well as files.
    EXPECT_EQ(findExisting(dir, "s9.tep"), root.file("EXAMES/A/S9.TEP"));
    EXPECT_EQ(findExisting(dir, "SUB"), root.file("EXAMES/A/SUB"));
    EXPECT_TRUE(isPlainName("..hidden") && isPlainName("S9.TEP"));
}

TEST(Paths, JoinUsesOneSeparator)
{
    // Separators on both sides collapse into one, a missing one is added, and the root "/" is
    // neither doubled nor lost.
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
    // No path is passed, yet the folders must appear below root: TempRoot also serves as the data
    // root of the layer.
    ASSERT_TRUE(createDataRootFolders(&error)) << error.toStdString();
    for (const char *f : {"CONFIG", "DADOS", "GRAVACOES", "EXAMES", "ENTRADA", "SAIDA", "TEMPREDE"})
        EXPECT_TRUE(QFileInfo(root.file(f)).isDir()) << f;
    // makeFolder creates one level only. With the parent missing it fails, and it must not leave
    // that parent behind as mkpath would.
    EXPECT_FALSE(makeFolder(root.file("missing/child"), &error));
    EXPECT_FALSE(QFileInfo::exists(root.file("missing")));
    EXPECT_TRUE(makeFolder(root.file("child"), &error));

    ASSERT_TRUE(testsupport::writeFile(root.file("DADOS/Pacientes.dbf"), "x"));
    EXPECT_EQ(findExisting(root.file("DADOS"), "PACIENTES.DBF"), root.file("DADOS/Pacientes.dbf"));
    EXPECT_FALSE(findExisting(root.file("DADOS"), "Exames.dbf").has_value());
    // The mask ignores case here too, and the list holds bare names, not paths.
    EXPECT_EQ(listMatching(root.file("DADOS"), "*.DBF"), QStringList {"Pacientes.dbf"});
}

TEST(AtomicWrite, FailureAtEachStepKeepsTheOldFile)
{
    testsupport::TempRoot root;
    const QString path = root.file("TALMO.DAT");
    ASSERT_TRUE(testsupport::writeFile(path, "old contents"));
    for (WriteStep failing : {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Sync,
                              WriteStep::Rename}) {
        // Each turn refuses one step and lets the others go on. By the time Rename is refused the
        // new bytes are already in a temporary file, so this turn also proves that the file is
        // cleaned up and the target was not touched early.
        setWriteFaultHook([failing](WriteStep s) { return s != failing; });
        QString error;
        EXPECT_FALSE(atomicWriteFile(path, "new", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testsupport::readFile(path), QByteArray("old contents"));
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList {"TALMO.DAT"})
            << "no temporary file is left";
    }
    // Without this the hook of the last turn would go on refusing Rename and the save below would
    // fail.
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
    // The lines of one call form one entry: only the first gets the date and time, the second is
    // written bare.
    ASSERT_TRUE(appendLog("FALHABD.LOG", QList<QByteArray> {"Erro", "Arquivo: X.TEP"}));
    ASSERT_TRUE(appendLog("FALHABD.LOG", QByteArray("Outro")));
    const QByteArray log = testsupport::readFile(root.file("FALHABD.LOG"));
    const QList<QByteArray> lines = log.split('\n');
    // Three lines give four pieces, because each line ends in a newline and the split leaves an
    // empty piece after the last.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(" Erro\r"));
    // 19 characters of date and time, a space, the 4 of "Erro" and the carriage return make 25;
    // the newline went with the split.
    EXPECT_EQ(lines[0].size(), 25);
    EXPECT_EQ(lines[1], QByteArray("Arquivo: X.TEP\r"));
    EXPECT_TRUE(lines[2].endsWith(" Outro\r"));
}

// A log is appended only to a regular file of one name: a symbolic or hard link planted at the
// log's name carries no line into the file it names.
TEST(Logs, APlantedLinkAtTheLogsNameTakesNoLine)
{
    testsupport::TempRoot root;
    const QString victim = root.file("victim.txt");
    // A symbolic link shows by its type, but a hard link is a regular file like any other and can
    // be told only by its count of names, so the two need separate checks.
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        ASSERT_TRUE(testsupport::writeFile(victim, "untouched"));
        // link and symlink fail when the name is taken, so it is cleared first. In the first turn
        // there is nothing to remove, and the result is ignored.
        QFile::remove(root.file("FALHAREDE.LOG"));
        ASSERT_EQ(hard ? ::link(QFile::encodeName(victim).constData(),
                                QFile::encodeName(root.file("FALHAREDE.LOG")).constData())
                       : ::symlink(QFile::encodeName(victim).constData(),
                                   QFile::encodeName(root.file("FALHAREDE.LOG")).constData()),
                  0);
        EXPECT_FALSE(appendLog("FALHAREDE.LOG", QByteArray("linha")));
        EXPECT_EQ(testsupport::readFile(victim), QByteArray("untouched"));
        // Removes only the planted name; the victim stays, and after the hard link it has a single
        // name again.
        QFile::remove(root.file("FALHAREDE.LOG"));
    }
    // With the name free, the same call succeeds, so the refusals above came from the links and
    // not from the folder.
    EXPECT_TRUE(appendLog("FALHAREDE.LOG", QByteArray("linha")));
}

// A deletion through the write seam: what is gone counts as removed; the Remove step can fail.
TEST(Files, RemoveFileAndFolderCountWhatIsGoneAsRemoved)
{
    testsupport::TempRoot root;
    const QString file = root.file("A.TEP");
    const QString folder = root.file("E1");
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Refuses the Remove step alone, so both deletions must fail and leave their entries in place.
    setWriteFaultHook([](WriteStep s) { return s != WriteStep::Remove; });
    QString error;
    EXPECT_FALSE(removeFile(file, &error));
    EXPECT_FALSE(removeEmptyFolder(folder, &error));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(folder));
    setWriteFaultHook({});
    EXPECT_TRUE(removeFile(file, &error));
    // A second removal succeeds: what counts is that the file is not there, not who removed it.
    EXPECT_TRUE(removeFile(file, &error)) << "gone already";
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("B"), "x"));
    EXPECT_FALSE(removeEmptyFolder(folder, &error)) << "not empty";
    // The folder still exists, so this is not the case of something gone already; removeFile must
    // refuse it rather than delete it.
    EXPECT_FALSE(removeFile(folder, &error)) << "no file";
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("B")));
    EXPECT_TRUE(removeEmptyFolder(folder, &error));
    EXPECT_TRUE(removeEmptyFolder(folder, &error)) << "gone already";
}

TEST(Files, CopyFileIsWholeOrNothing)
{
    testsupport::TempRoot root;
    const QString source = root.file("A.AMS");
    const QString target = root.file("B.AMS");
    // The size, 2,621,440 bytes, has to need more than one write, or the refusal at the second
    // piece below would never come.
    QByteArray bytes((5 << 20) / 2, '\0'); // three pieces
    // The second term keeps the pattern from repeating every 256 bytes, so a piece that is lost,
    // doubled or misplaced shows in the comparison. Offsets 0 and 1048576 would both give 0 from
    // the first term alone; with i / 977 the latter gives 1073, which is 49 as a byte.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + i / 977);
    ASSERT_TRUE(testsupport::writeFile(source, bytes));
    ASSERT_TRUE(testsupport::writeFile(target, "previous"));
    for (const WriteStep failing : {WriteStep::Open, WriteStep::Write, WriteStep::Flush,
                                    WriteStep::Sync, WriteStep::Rename}) {
        SCOPED_TRACE(int(failing));
        // Starts from zero in each turn and counts only when Write is the failing step: the first
        // write makes it 1 and passes, the second makes it 2 and is refused, with part of the copy
        // already written.
        int writes = 0;
        // A write fails at the second piece; every other step at its first.
        setWriteFaultHook(
            [&](WriteStep s) { return s != failing || (s == WriteStep::Write && ++writes < 2); });
        QString error;
        // Starts at None, so the Target expected below can only come from copyFile.
        CopySide side = CopySide::None;
        EXPECT_FALSE(copyFile(source, target, &error, SourceLinks::Follow, &side));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(side, CopySide::Target);
        EXPECT_EQ(testsupport::readFile(target), QByteArray("previous"));
        EXPECT_EQ(testsupport::readFile(source), bytes);
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList({"A.AMS", "B.AMS"}));
    }
    setWriteFaultHook({});
    QString error;
    // Starts at a wrong value on purpose: a successful copy must set it back to None, not just
    // leave it alone.
    CopySide side = CopySide::Target;
    ASSERT_TRUE(copyFile(source, target, &error, SourceLinks::Follow, &side))
        << error.toStdString();
    EXPECT_EQ(side, CopySide::None);
    EXPECT_EQ(testsupport::readFile(target), bytes);
    // A source that cannot be read is the source's failure, whatever its text says.
    EXPECT_FALSE(copyFile(root.file("MISSING"), target, &error, SourceLinks::Follow, &side));
    EXPECT_TRUE(error.contains("MISSING"));
    EXPECT_EQ(side, CopySide::Source);
    EXPECT_FALSE(copyFile(root.path(), target, &error, SourceLinks::Follow, &side))
        << "a folder is no file";
    EXPECT_EQ(side, CopySide::Source);
    // A target folder that is not there is the target's.
    EXPECT_FALSE(copyFile(source, root.file("NOWHERE/B.AMS"), &error, SourceLinks::Follow, &side));
    // The source is readable here, so the missing folder must not be blamed on it.
    EXPECT_EQ(side, CopySide::Target);
}

namespace {

// lstat looks at the entry itself; stat would follow the link and report the type of the file
// behind it.
bool isLink(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// symlink does not check that the target exists, which is what lets the dangling case be planted.
bool plantLink(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// Sets the modification time of path (the link itself) back by seconds.
bool age(const QString &path, int seconds)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // utimensat takes the access time first, then the modification time. Both are moved back from
    // the entry's own times, with the nanoseconds dropped.
    const struct timespec times[2] = {{st.st_atime - seconds, 0}, {st.st_mtime - seconds, 0}};
    // AT_SYMLINK_NOFOLLOW changes the link itself. Without it the file behind the link would be
    // aged instead, and a dangling link would make the call fail.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// Gives the permission bits without the file type, following links. A file that cannot be read
// gives 0, which matches none of the modes expected below.
mode_t modeOf(const QString &path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

// Whatever another account planted in a folder the program saves into, a save writes only its
// own target, and the target ends a regular file with the new bytes.
TEST(AtomicWrite, PlantedLinksRedirectNothing)
{
    struct Case
    {
        const char *label;
        const char *plantedAt; // a name beside the target, "%1" = the target's name
        bool dangling; // the link points at a file that does not exist
        int ageSeconds; // how old the planted entry is
        bool staysAfter; // the planted entry is still there after the save
    };
    // Age decides what a save clears away: the name "X.TEP.0badf00d.tmp~" stays when fresh, as it
    // could belong to a save still running, and goes when it is 3600 seconds old. A fresh entry at
    // the fixed name must survive too.
    const Case cases[] = {
        {"link at the old fixed temporary name", "%1.tmp~", false, 0, true},
        {"dangling link at the old temporary name", "%1.tmp~", true, 0, true},
        {"link at the target itself", "%1", false, 0, false},
        {"link of the temporary pattern, fresh", "%1.0badf00d.tmp~", false, 0, true},
        {"link of the temporary pattern, a crash's leftover", "%1.0badf00d.tmp~", false, 3600,
         false},
        {"old fixed temporary name, a crash's leftover", "%1.tmp~", false, 3600, false},
    };
    // Whole-file writes and copies go through the same cases, as both must end in a regular target
    // file.
    for (const bool copying : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (copying ? " (copy)" : " (write)"));
            testsupport::TempRoot root;
            ASSERT_TRUE(QDir().mkdir(root.file("store")));
            const QString victim = root.file("victim.txt");
            // For a dangling link the victim is never made, so its existence afterwards would
            // prove that the save wrote through the link.
            if (!c.dangling) {
                ASSERT_TRUE(testsupport::writeFile(victim, "keep me"));
            }
            const QString target = root.file("store/X.TEP");
            // When the link is to stand at the target itself, an old file there would take the
            // name and symlink would fail.
            if (QString::fromLatin1(c.plantedAt) != QLatin1String("%1")) {
                ASSERT_TRUE(testsupport::writeFile(target, "old"));
            }
            const QString planted
                = root.file("store/" + QString::fromLatin1(c.plantedAt).arg("X.TEP"));
            ASSERT_TRUE(plantLink(victim, planted));
            if (c.ageSeconds) {
                ASSERT_TRUE(age(planted, c.ageSeconds));
            }
            const QByteArray bytes(351256, 'E');
            QString error;
            if (copying) {
                ASSERT_TRUE(testsupport::writeFile(root.file("source.TEP"), bytes));
                ASSERT_TRUE(copyFile(root.file("source.TEP"), target, &error))
                    << error.toStdString();
            } else {
                ASSERT_TRUE(atomicWriteFile(target, bytes, &error)) << error.toStdString();
            }
            // Checked apart from the contents, since reading follows links: a target that was
            // still a link could show the right bytes while they lay in the victim.
            EXPECT_FALSE(isLink(target));
            EXPECT_EQ(testsupport::readFile(target), bytes);
            if (c.dangling) {
                EXPECT_FALSE(QFileInfo::exists(victim));
            } else {
                EXPECT_EQ(testsupport::readFile(victim), QByteArray("keep me"));
            }
            // When the link was planted at the target, its fate is already settled by the isLink
            // check above.
            if (planted != target) {
                EXPECT_EQ(isLink(planted), c.staysAfter);
            }
            // QDir::System is needed to list dangling links, which Qt leaves out of plain files.
            // Once the target and the planted name are taken off, whatever remains is a temporary
            // file the save forgot.
            QStringList left = QDir(root.file("store")).entryList(QDir::Files | QDir::System);
            left.removeAll(QStringLiteral("X.TEP"));
            left.removeAll(QFileInfo(planted).fileName());
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        }
    }
}

TEST(AtomicWrite, TemporaryNamesAreRecognised)
{
    // The ending ".tmp~" marks a temporary file, also with a further suffix as in ".tmp~.Ab12Cd".
    // A plain ".tmp" is not enough, so "X.tmp" is taken for a user's file, while the dotted
    // extract name is recognised.
    const struct
    {
        const char *name;
        bool temporary;
    } cases[] = {{"X.TEP.1a2b3c4d.tmp~", true},
                 {"X.TEP.tmp~", true},
                 {"P.ZIP.1a2b3c4d.tmp~.Ab12Cd", true},
                 {".talmo-extract-12-0-0.tmp", true},
                 {"X.TEP", false},
                 {"X.tmp", false},
                 {"tmp~.TEP", false}};
    for (const auto &c : cases)
        EXPECT_EQ(isTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST(AtomicWrite, PermissionsOfTheReplacedFileStay)
{
    testsupport::TempRoot root;
    const QString kept = root.file("KEPT.DAT");
    ASSERT_TRUE(testsupport::writeFile(kept, "x"));
    // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards shows that
    // the mode was carried over from the replaced file.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    QString error;
    ASSERT_TRUE(atomicWriteFile(kept, "y", &error));
    EXPECT_EQ(modeOf(kept), mode_t(0640));

    const QString secret = root.file("FIRSTADM.DAT");
    ASSERT_TRUE(testsupport::writeFile(secret, "x"));
    // The old file is readable by all, so OwnerOnly must win over the rule of keeping the mode.
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0644), 0);
    ASSERT_TRUE(atomicWriteFile(secret, "s", &error, nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(modeOf(secret), mode_t(0600));
    // With no file to replace, OwnerOnly must still give 0600.
    const QString fresh = root.file("NEW.DAT");
    ASSERT_TRUE(atomicWriteFile(fresh, "s", &error, nullptr, FileAccess::OwnerOnly));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
}

// Two processes saving one file never take each other's temporary file away.
TEST(AtomicWrite, TwoProcessesSavingOneFile)
{
    testsupport::TempRoot root;
    const QString path = root.file("SHARED.DAT");
    // The two contents differ in letter and length, so a mixed or cut file equals neither of them.
    const QByteArray contents[2] = {QByteArray(40000, 'a'), QByteArray(30000, 'b')};
    pid_t children[2] = {-1, -1};
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        // The child must leave by _exit: returning would run the destructor of the parent's
        // TempRoot and carry on with the test run in a second process. It reports through its exit
        // status, as gtest checks made here would not reach the parent.
        if (children[w] == 0) {
            int failures = 0;
            // Many saves in a row make it likely that the two processes overlap at every stage of
            // a save.
            for (int i = 0; i < 1000; ++i) {
                QString error;
                if (!atomicWriteFile(path, contents[w], &error))
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    // Both children must have ended before the folder is read, or a temporary file of a running
    // save could be counted as left over.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFEXITED comes first because the exit status means nothing for a child ended by a
        // signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const QByteArray last = testsupport::readFile(path);
    // Which process saves last is open, so either content will do as long as it is whole.
    EXPECT_TRUE(last == contents[0] || last == contents[1]);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList {"SHARED.DAT"});
}

TEST(Folders, ListEntriesTellsLinksFromFiles)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(testsupport::writeFile(root.file("A.TEP"), "a"));
    ASSERT_TRUE(plantLink(root.file("A.TEP"), root.file("LINK.TEP")));
    ASSERT_TRUE(QDir().mkdir(root.file("DIR.TEP")));
    ASSERT_TRUE(testsupport::writeFile(root.file("B.RTF"), "b"));
    // The mask is in lower case and still finds the three TEP names, while B.RTF is left out. The
    // checks below also rely on the entries coming sorted by name.
    const QList<Entry> entries = listEntries(root.path(), "*.tep");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].name, "A.TEP");
    EXPECT_EQ(entries[0].type, EntryType::File);
    EXPECT_EQ(entries[1].name, "DIR.TEP");
    EXPECT_EQ(entries[1].type, EntryType::Folder);
    EXPECT_EQ(entries[2].name, "LINK.TEP");
    // Reported as a link although it leads to a regular file, so a caller can tell the two apart
    // before opening anything.
    EXPECT_EQ(entries[2].type, EntryType::Link);
    QString error;
    // The file behind the link is readable, so the refusal comes from SourceLinks::Refuse alone,
    // and no target may be made.
    EXPECT_FALSE(copyFile(root.file("LINK.TEP"), root.file("C.TEP"), &error, SourceLinks::Refuse));
    EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.file("C.TEP")));
}
