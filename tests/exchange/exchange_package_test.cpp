/*
 * Tests the life of an exam package: PackExamFolder turns an outbox folder into a ".TMP" zip,
 * PublishPackage renames that to its final name, and UnpackExchangePackage turns a package in the
 * inbox back into a folder. The unpacking tests that expect success feed it packages made by
 * PackExamFolder, so both sides are held to the same format, while the malformed ones are built
 * entry by entry. Folder names, the outbox site folder and receipt names are checked from tables.
 * The file tests work under a fresh temporary root and mostly compare whole directory listings, so
 * that a stray or missing file fails them as surely as wrong content.
 */
#include "exchange/exchange_package.h"

#include "platform/archive/archive.h"
#include "platform/fs/failure.h"
#include "platform/fs/fs.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <ctime>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace exchange;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::ZipEntry;

namespace {

using Files = QMap<QString, QByteArray>;

// A station name with characters Windows stations allow in theirs.
const QString Folder = QStringLiteral("240102101530EST.&1--");

// Uses EXPECT because a gtest ASSERT returns without a value and so compiles only in a void
// function; a failure here is recorded and the caller goes on with the path.
QString makeDir(const QString &parent, const QString &name)
{
    const QString path = QDir(parent).filePath(name);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

// A failed ASSERT leaves only this helper, not the calling test, which then runs on with fewer
// files and usually fails a later comparison as well.
void putFiles(const QString &dir, const Files &files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        ASSERT_TRUE(writeFile(QDir(dir).filePath(it.key()), it.value())) << it.key().toStdString();
}

// Lists one level only: a sub-folder appears as the content "<dir>" and is not entered. Hidden and
// system entries are included so that leftovers show up, and the sorted map makes comparisons
// independent of directory order.
Files contents(const QString &dir)
{
    Files out;
    const auto list = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                              | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : list)
        out[info.fileName()] = info.isDir() ? QByteArray("<dir>") : readFile(info.filePath());
    return out;
}

// The sizes are the largest the unpacking takes: BadPackagesStayAndNothingEscapes declares 351257,
// 3518 and 1813 bytes, one more than each of these, and expects a refusal. Changing a size here
// loses that boundary check. The accented names also carry non-ASCII text through the zip and
// back.
const Files &examFiles()
{
    static const Files files = {
        {QStringLiteral("0000012034_JOSÉ CONCEIÇÃO_ECG 1_1.TEP"), QByteArray(351256, '\x11')},
        {QStringLiteral("0000012034_JOSÉ CONCEIÇÃO.REP"), QByteArray(3517, '\x22')},
        {QStringLiteral("CAD01GC.ASC"), QByteArray(1812, '\x33')},
    };
    return files;
}

// Takes the map by value, so the shared static set from examFiles() is not altered for later
// tests.
Files withMarker(Files files, const QString &name, const QByteArray &content)
{
    files[name] = content;
    return files;
}

// The steps short-circuit, so error is that of the first one to fail, and close is reached only
// after a successful extraction.
bool extractAll(const QString &zip, const QString &dir, QString *error)
{
    platform::archive::Archiver a;
    a.setBaseDir(dir);
    a.setFileName(zip);
    return a.openForReading(error) && a.extractFiles("*.*", error) && a.close(error);
}

// Gives 0 when the file cannot be read, so two missing files would compare equal; the publishing
// test therefore compares the directory's contents as well.
ino_t inode(const QString &path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(ExamFolderNames, CheckedBeforeUse)
{
    struct Case
    {
        QString name;
        bool ok;
    };
    // An accepted name has exactly 20 characters, here twelve digits and eight for the station,
    // padded with dashes when shorter. Path separators, a colon and a control character are
    // refused even at the right length, since the name becomes part of a path.
    const Case cases[] = {
        {QStringLiteral("240102101530LOCAL001"), true},
        {Folder, true},
        {QStringLiteral("240102101530--------"), true},
        {QStringLiteral("240102101530LOCAL00"), false}, // 19
        {QStringLiteral("240102101530LOCAL0012"), false}, // 21
        {QStringLiteral("240102101530LOC/L001"), false},
        {QStringLiteral("240102101530LOC\\L001"), false},
        {QStringLiteral("240102101530LOC\tL001"), false},
        {QStringLiteral("2:0102101530LOCAL001"), false},
        {QStringLiteral(".."), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isExamFolderName(c.name), c.ok) << c.name.toStdString();
}

TEST(OutboxSite, SubFolderOnlyForAWebSharedCentre)
{
    testsupport::TempRoot root;
    const QString outbox = makeDir(root.path(), "SAIDA");
    struct Case
    {
        QString folder;
        bool webShare, centre;
        // nullopt means that no usable folder exists, which differs from the outbox itself being
        // the answer.
        std::optional<QString> expected;
    };
    // The site is the last eight characters without their trailing dashes: "EST.&1--" gives
    // "EST.&1". Eight dashes leave nothing, so the outbox itself is used, while "..------" leaves
    // "..", which would climb out of the outbox and gives no folder at all. Both flags must be set
    // before a sub-folder is used.
    const Case cases[] = {
        {Folder, false, false, outbox},
        {Folder, true, false, outbox},
        {Folder, false, true, outbox},
        {Folder, true, true, QDir(outbox).filePath("EST.&1")},
        {QStringLiteral("240102101530LOCAL001"), true, true, QDir(outbox).filePath("LOCAL001")},
        {QStringLiteral("240102101530--------"), true, true, outbox},
        {QStringLiteral("240102101530..------"), true, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutboxSiteFolder(outbox, c.folder, c.webShare, c.centre), c.expected)
            << c.folder.toStdString() << " " << c.webShare << c.centre;
    EXPECT_EQ(contents(outbox).size(), 0) << "the site folder is never created";
}

TEST(PackExamFolder, MovesEverythingWithOkMarkerLast)
{
    testsupport::TempRoot root;
    const QString outbox = makeDir(root.path(), "SAIDA");
    putFiles(makeDir(outbox, Folder), examFiles());

    QString error;
    const auto tmp = PackExamFolder(outbox, Folder, &error);
    ASSERT_TRUE(tmp.has_value()) << error.toStdString();
    EXPECT_EQ(*tmp, QDir(outbox).filePath(Folder + ".TMP"));
    EXPECT_EQ(contents(outbox).keys(), QStringList {Folder + ".TMP"}) << "the folder is gone";

    const std::vector<QByteArray> names = testsupport::zipEntryNames(readFile(*tmp));
    // The extra entry is the marker, which PackExamFolder adds itself; the source folder has none.
    ASSERT_EQ(names.size(), examFiles().size() + 1);
    // The order inside the zip matters: an extraction that follows it writes "OK.TXT" after the
    // exam's files, so the marker's presence tells that the rest arrived.
    EXPECT_EQ(names.back(), "OK.TXT");

    const QString check = makeDir(root.path(), "check");
    ASSERT_TRUE(extractAll(*tmp, check, &error)) << error.toStdString();
    EXPECT_EQ(contents(check), withMarker(examFiles(), "OK.TXT", Folder.toLatin1()));
    // The marker holds the folder name in Latin-1, one byte for each of its 20 characters.
    EXPECT_EQ(readFile(QDir(check).filePath("OK.TXT")).size(), 20);
}

TEST(PackExamFolder, FailuresMoveNothing)
{
    testsupport::TempRoot root;
    const QString outbox = makeDir(root.path(), "SAIDA");
    const QString folder = makeDir(outbox, Folder);
    putFiles(folder, examFiles());
    QString error;

    // The marker cannot be written: no package without it.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep s) { return s != platform::fs::WriteStep::Open; });
    // EXPECT rather than ASSERT, so that the hook is cleared below even when this check fails.
    EXPECT_FALSE(PackExamFolder(outbox, Folder, &error).has_value());
    // Left in place, the hook would go on answering false for Open in whatever writes files next.
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(contents(folder), examFiles());
    EXPECT_FALSE(QFileInfo::exists(QDir(outbox).filePath(Folder + ".TMP")));

    // Names that are no exam folder, and a folder that is not there.
    for (const QString &bad : {QStringLiteral(".."), QStringLiteral("../SAIDA"),
                               QStringLiteral("240102101530NOTHERE1")}) {
        // "../SAIDA" resolves to the outbox itself, an existing directory, so it must be refused
        // by its name and not because nothing is found there.
        EXPECT_FALSE(PackExamFolder(outbox, bad, &error).has_value()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(contents(folder), examFiles());
}

TEST(PublishPackage, OneRenameToTheFinalName)
{
    struct Case
    {
        const char *what;
        const char *extension;
        bool olderExists;
        bool ask;
        // Has an effect only where an older package exists and ask is set; elsewhere the question
        // is not put.
        bool answer;
        PublishOutcome outcome;
    };
    const Case cases[] = {
        {"first package", ".ZIP", false, true, false, PublishOutcome::Published},
        {"emergency package", ".EMG", false, false, false, PublishOutcome::Published},
        {"older kept", ".ZIP", true, true, false, PublishOutcome::Refused},
        {"older replaced on yes", ".ZIP", true, true, true, PublishOutcome::Published},
        {"older replaced silently", ".ZIP", true, false, false, PublishOutcome::Published},
    };
    for (const Case &c : cases) {
        testsupport::TempRoot root;
        const QString tmp = root.file(Folder + ".TMP");
        const QString final = root.file(Folder + c.extension);
        ASSERT_TRUE(writeFile(tmp, "new package"));
        if (c.olderExists) {
            ASSERT_TRUE(writeFile(final, "old package"));
        }
        // Taken before publishing, because the ".TMP" name is gone afterwards.
        const ino_t tmpInode = inode(tmp);
        int asked = 0;
        QString error;
        const PublishOutcome got = PublishPackage(
            tmp, c.extension, c.ask,
            [&] {
                ++asked;
                return c.answer;
            },
            &error);
        EXPECT_EQ(got, c.outcome) << c.what << ": " << error.toStdString();
        // One question at most, and only when there is something to replace: "first package" has
        // ask set but no older file, so the count stays 0.
        EXPECT_EQ(asked, c.olderExists && c.ask ? 1 : 0) << c.what;
        if (c.outcome == PublishOutcome::Published) {
            // Comparing the whole directory also proves that neither the ".TMP" nor the older
            // content is left over.
            EXPECT_EQ(contents(root.path()), (Files {{Folder + c.extension, "new package"}}))
                << c.what;
            // A rename within one file system keeps the inode while a copy makes a new one, so
            // equal numbers show that the final name did not appear with half its bytes.
            EXPECT_EQ(inode(final), tmpInode) << c.what << ": renamed, not copied";
        } else {
            // After a refusal both files stay, so the new package is not lost. The ".ZIP" is
            // written out because the one refused case uses it.
            EXPECT_EQ(contents(root.path()),
                      (Files {{Folder + ".TMP", "new package"}, {Folder + ".ZIP", "old package"}}))
                << c.what;
        }
    }
}

TEST(PublishPackage, FailedRenameIsReported)
{
    testsupport::TempRoot root;
    QString error;
    // Only the path is built; the file is not created, which is what makes the rename fail.
    const QString missing = root.file(Folder + ".TMP");
    EXPECT_EQ(PublishPackage(missing, ".ZIP", false, {}, &error), PublishOutcome::Failed);
    EXPECT_TRUE(error.contains(Folder)) << error.toStdString();
}

TEST(UnpackExchangePackage, FolderMarkersAndPackage)
{
    struct Case
    {
        const char *what;
        const char *extension;
        bool emergency;
        bool folderExists;
    };
    const Case cases[] = {
        {"ordinary package", ".ZIP", false, false},
        {"emergency package", ".EMG", true, false},
        {"into an existing complete folder of other files", ".ZIP", false, true},
    };
    for (const Case &c : cases) {
        testsupport::TempRoot root;
        const QString outbox = makeDir(root.path(), "SAIDA");
        const QString inbox = makeDir(root.path(), "ENTRADA");
        putFiles(makeDir(outbox, Folder), examFiles());
        QString error;
        const auto tmp = PackExamFolder(outbox, Folder, &error);
        ASSERT_TRUE(tmp.has_value()) << error.toStdString();
        const QString package = QDir(inbox).filePath(Folder + c.extension);
        // Stands in for the delivery: the package reaches the inbox under its final name, and the
        // outbox is left empty.
        ASSERT_TRUE(QFile::rename(*tmp, package));

        Files expected = withMarker(examFiles(), "OK.TXT", Folder.toLatin1());
        const QString folder = QDir(inbox).filePath(Folder);
        if (c.folderExists) {
            // The folder shares only "OK.TXT" with the package. Its "older" text must give way to
            // the new marker while "SEGUNDO.RTF" survives, so the result is five files: three of
            // the exam, the marker and the kept one.
            putFiles(makeDir(inbox, Folder), {{"SEGUNDO.RTF", "kept"}, {"OK.TXT", "older"}});
            expected["SEGUNDO.RTF"] = "kept";
        }
        if (c.emergency)
            expected["EMERGENC.TXT"] = Folder.toLatin1();

        ASSERT_TRUE(UnpackExchangePackage(package, c.emergency, &error))
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(contents(inbox).keys(), QStringList {Folder}) << c.what << ": package deleted";
        EXPECT_EQ(contents(folder), expected) << c.what;
    }
}

// No delivery unpacks over another: a package meeting a folder of its key that still holds a
// file of one of its entries' names (case ignored) with other bytes, or that is still being
// delivered (no "OK.TXT", changed within a quarter of an hour), stays as it is with the folder
// untouched, for a passing cause; a folder without its marker that has stood unchanged longer takes
// a package of other names.
TEST(UnpackExchangePackage, APackageWaitsForAFolderOfItsKeyThatWouldLoseAFile)
{
    struct Case
    {
        const char *what;
        Files folder; // the inbox folder before
        bool stale; // the folder and its files unchanged for an hour
        bool unpacked;
    };
    // The package holds "A.TEP" with "stretch", "LAUDO.REP" with "unsigned" and the marker.
    // "strexch" has the same seven bytes in length as "stretch", so a comparison by size alone
    // would wrongly let it be overwritten. A differing "OK.TXT" does not count as a clash: the
    // "same bytes" case holds "x" there and is still unpacked.
    const Case cases[] = {
        {"a complete folder with a stretch of the same name",
         {{"A.TEP", "another person's"}, {"OK.TXT", "x"}},
         false,
         false},
        {"a complete folder with a stretch of the same name and size, other bytes",
         {{"A.TEP", "strexch"}, {"OK.TXT", "x"}},
         false,
         false},
        {"a complete folder of the same exam delivered before (the same bytes)",
         {{"A.TEP", "stretch"}, {"OK.TXT", "x"}},
         false,
         true},
        {"a complete folder with a report of the name in another case",
         {{"laudo.rep", "signed"}, {"OK.TXT", "x"}},
         false,
         false},
        {"a folder still being delivered, other names", {{"B.TEP", "half"}}, false, false},
        {"a folder without marker left long ago, same name", {{"A.TEP", "left"}}, true, false},
        {"a folder without marker left long ago, other names", {{"C.REP", "left"}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempRoot root;
        const QString outbox = makeDir(root.path(), "SAIDA");
        const QString inbox = makeDir(root.path(), "ENTRADA");
        putFiles(makeDir(outbox, Folder), {{"A.TEP", "stretch"}, {"LAUDO.REP", "unsigned"}});
        QString error;
        const auto tmp = PackExamFolder(outbox, Folder, &error);
        ASSERT_TRUE(tmp.has_value()) << error.toStdString();
        const QString package = QDir(inbox).filePath(Folder + ".ZIP");
        ASSERT_TRUE(QFile::rename(*tmp, package));
        const QByteArray packageBytes = readFile(package);
        const QString folder = makeDir(inbox, Folder);
        putFiles(folder, c.folder);
        if (c.stale) {
            // Leaves the access time alone and sets the modification time 3600 seconds back, well
            // past the 900 of a quarter of an hour. This must come after putFiles, since creating
            // files renews the folder's own time.
            const struct timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
            for (const QString &name : c.folder.keys())
                ASSERT_EQ(::utimensat(AT_FDCWD,
                                      QFile::encodeName(QDir(folder).filePath(name)).constData(),
                                      old, 0),
                          0);
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), old, 0), 0);
        }
        // Starts at a value the test does not expect, so finding Other below proves that the call
        // set it.
        platform::FailureKind kind = platform::FailureKind::Damaged;
        const bool done = UnpackExchangePackage(package, false, &error, &kind);
        EXPECT_EQ(done, c.unpacked) << error.toStdString();
        if (c.unpacked) {
            // The result is the union of both, with the package's entries winning: "C.REP" left
            // long ago ends up beside "A.TEP", "LAUDO.REP" and "OK.TXT".
            Files expected = c.folder;
            expected["A.TEP"] = "stretch";
            expected["LAUDO.REP"] = "unsigned";
            expected["OK.TXT"] = Folder.toLatin1();
            EXPECT_EQ(contents(folder), expected);
            continue;
        }
        EXPECT_EQ(kind, platform::FailureKind::Other) << "a passing cause: it waits";
        EXPECT_TRUE(error.contains(Folder)) << error.toStdString();
        EXPECT_EQ(contents(folder), c.folder) << "the folder untouched";
        EXPECT_EQ(readFile(package), packageBytes) << "the package as it was";
    }
}

// Entries of an exam's kinds that cannot be taken safely refuse the package whole (entries of
// other names are passed over, whatever they are).
TEST(UnpackExchangePackage, BadPackagesStayAndNothingEscapes)
{
    const ZipEntry ok("OK.TXT", Folder.toLatin1());
    const ZipEntry tep("A.TEP", "stretch");
    struct Case
    {
        const char *what;
        QString packageName;
        std::vector<ZipEntry> entries;
        Files folderAfter; // the exam folder afterwards (absent when empty)
    };
    // In most cases a good entry comes before the bad one, so an empty folderAfter proves that the
    // good one was not left behind either. The oversize cases carry a single byte and only declare
    // too much, the last of them 1001 * 198400 + 1 = 198598401 bytes. A corrupt marker differs:
    // the stretch stays, and the missing "OK.TXT" shows the folder as incomplete. In the
    // control-character name the escape ends at "L", which is no hex digit.
    const Case cases[] = {
        {"parent escape", Folder + ".ZIP", {tep, ZipEntry("../fora.TEP", "evil"), ok}, {}},
        {"absolute name", Folder + ".ZIP", {tep, ZipEntry("/tmp/talmo-abs.TEP", "evil"), ok}, {}},
        {"symbolic link",
         Folder + ".ZIP",
         {tep, ZipEntry("LINK.TEP", "/etc/passwd").unixMode(0120777), ok},
         {}},
        {"sub-folder entry", Folder + ".ZIP", {tep, ZipEntry("SUB/x.TEP", "evil"), ok}, {}},
        {"corrupt stretch", Folder + ".ZIP", {ZipEntry("A.TEP", "stretch").withCrc(1), ok}, {}},
        {"corrupt marker: folder stays incomplete",
         Folder + ".EMG",
         {tep, ZipEntry("OK.TXT", Folder.toLatin1()).withCrc(1)},
         {{"A.TEP", "stretch"}, {"EMERGENC.TXT", Folder.toLatin1()}}},
        {"package name too short", "240102LOCAL.ZIP", {tep, ok}, {}},
        {"a device name", Folder + ".ZIP", {tep, ZipEntry("COM3.TEP", "x"), ok}, {}},
        {"a stretch larger than its layout",
         Folder + ".ZIP",
         {ZipEntry("B.TEP", "x").declaring(351257), tep, ok},
         {}},
        {"a report larger than its record",
         Folder + ".ZIP",
         {tep, ZipEntry("laudo.rep", "x").declaring(3518), ok},
         {}},
        {"a recording header larger than its record",
         Folder + ".ZIP",
         {ZipEntry("cad01gc.asc", "x").declaring(1813), ok},
         {}},
        {"a lead file beyond the largest recording",
         Folder + ".ZIP",
         {ZipEntry("ECG05GC.AMS", "x").declaring(1001 * 198400 + 1), ok},
         {}},
        {"package name dot-dot", "...ZIP", {tep, ok}, {}},
        {"package name with control", "240102101530LOC\x01L001.ZIP", {tep, ok}, {}},
    };
    for (const Case &c : cases) {
        testsupport::TempRoot root;
        const QString inbox = makeDir(root.path(), "ENTRADA");
        const QString package = QDir(inbox).filePath(c.packageName);
        const QByteArray bytes = testsupport::buildZip(c.entries);
        ASSERT_TRUE(writeFile(package, bytes)) << c.what;

        QString error;
        EXPECT_FALSE(UnpackExchangePackage(package, c.packageName.endsWith(".EMG"), &error))
            << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(readFile(package), bytes) << c.what << ": the package stays";
        // Cutting the four characters of the extension gives the folder's name; "...ZIP" becomes
        // "..", which would be the inbox's parent.
        const QString folder = QDir(inbox).filePath(c.packageName.chopped(4));
        Files expectedInbox {{c.packageName, bytes}};
        if (!c.folderAfter.isEmpty())
            expectedInbox[c.packageName.chopped(4)] = "<dir>";
        // Catches "../fora.TEP", which from the exam folder would land in the inbox.
        EXPECT_EQ(contents(inbox), expectedInbox) << c.what;
        // Catches what a package named "...ZIP" would drop one level above the inbox.
        EXPECT_EQ(contents(root.path()).keys(), QStringList {"ENTRADA"}) << c.what;
        // An absolute path lies outside the temporary root, so the listings above cannot show it.
        EXPECT_FALSE(QFileInfo::exists("/tmp/talmo-abs.TEP")) << c.what;
        if (!c.folderAfter.isEmpty()) {
            EXPECT_EQ(contents(folder), c.folderAfter) << c.what;
        }
    }
}

TEST(Receipts, NameGivesTheExam)
{
    struct Case
    {
        const char *file, *id;
    };
    // The extension, in either case, and the trailing dashes are dropped:
    // "240102101530EST.&1--.CFM" gives "240102101530EST.&1". "ABC.CFM" comes back whole, extension
    // included.
    const Case cases[] = {
        {"240102101530LOCAL001.CFM", "240102101530LOCAL001"},
        {"240102101530EST.&1--.CFM", "240102101530EST.&1"},
        {"2401021015-----------.cfm", "2401021015"},
        {"240102101530--------.CFM", "240102101530"},
        {"ABC.CFM", "ABC.CFM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(receiptIdExame(QString::fromUtf8(c.file)), QString::fromUtf8(c.id)) << c.file;
    // The mask must match a lower-case extension too, or such receipts would be passed over by a
    // listing that uses it.
    EXPECT_TRUE(platform::fs::matchesMask(ReceiptMask, "240102101530LOCAL001.cfm"));
}
