/*
 * Exercises Archiver by packing and unpacking real folders under a temporary root and comparing
 * their complete contents before and after. Packing goes through create, add or move, and close;
 * the target file appears, and moved sources go away, only at close. Archives that Archiver would
 * not write itself are put together with buildZip and must be refused with a message, leaving the
 * target folder as it was. Most tests share pack(), unpack() and contents(), and drive an Archiver
 * directly where the steps between opening and closing matter.
 */
#include "platform/archive/archive.h"

#include "platform/fs/fs.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::archive::Archiver;
using testsupport::buildZip;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::ZipEntry;

namespace {

using Files = QMap<QString, QByteArray>;

// A linear congruential generator: the same n and seed give the same bytes on every run, so
// expected contents can be computed again. The unsigned arithmetic wraps by definition.
QByteArray pseudoRandom(int n, unsigned seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char((seed >> 16) & 0x0F); // low entropy, so deflate has work to do
    }
    return b;
}

// Succeeds also when the folder is already there. A failure is recorded but the path is returned
// all the same.
QString makeDir(const QString &parent, const QString &name)
{
    const QString path = QDir(parent).filePath(name);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

// Overwrites files of the same name. The ASSERT leaves only this function, so the calling test
// continues after a failed write.
void putFiles(const QString &dir, const Files &files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        ASSERT_TRUE(writeFile(QDir(dir).filePath(it.key()), it.value())) << it.key().toStdString();
}

// Every entry of dir (hidden ones too) with its bytes; folders and links show as markers.
Files contents(const QString &dir)
{
    Files out;
    // QDir::System is needed for links whose target is missing, which Qt leaves out of the list
    // otherwise.
    const auto list = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                              | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : list) {
        // Links are tested first because isDir() and reading both follow them; a link to a file
        // would otherwise look like an ordinary copy of it.
        if (info.isSymLink())
            out[info.fileName()] = "<link>";
        else if (info.isDir())
            out[info.fileName()] = "<dir>";
        else
            out[info.fileName()] = readFile(info.filePath());
    }
    return out;
}

// Runs one whole packing and stops at the first step that fails, leaving that step's message in
// error. After a failed add or move the Archiver is destroyed without a close().
bool pack(const QString &base, const QString &zipPath, const QString &mask, bool move,
          QString *error)
{
    Archiver a;
    a.setBaseDir(base);
    a.setFileName(zipPath);
    if (!a.create(error))
        return false;
    if (!(move ? a.moveFiles(mask, error) : a.addFiles(mask, error)))
        return false;
    return a.close(error);
}

bool unpack(const QString &zipPath, const QString &base, const QString &mask, QString *error)
{
    Archiver a;
    a.setBaseDir(base);
    a.setFileName(zipPath);
    if (!a.openForReading(error))
        return false;
    // The archive is closed whether or not the extraction worked. The close has its own error
    // string, so the reason for a failed extraction stays in error for the tests that look at it.
    const bool ok = a.extractFiles(mask, error);
    QString closeError;
    EXPECT_TRUE(a.close(&closeError)) << closeError.toStdString();
    return ok;
}

// One set for several tests: a large file, an accented name, characters without an OEM form, a
// hidden file, a name without an extension and an empty file. Being a QMap, it compares directly
// with contents().
const Files &sampleFiles()
{
    static const Files files = {
        {QStringLiteral("0000012034_MARIA JOSÉ CONCEIÇÃO_ECG 1_1.TEP"), pseudoRandom(351256, 7)},
        {QStringLiteral("OK.TXT"), QByteArray("240102101530LOCAL001")},
        {QStringLiteral("João Ñandú € ☃.RTF"), QByteArray("{\\rtf1 laudo}")},
        {QStringLiteral("ãé.REP"), pseudoRandom(3517, 3)},
        {QStringLiteral(".oculto"), QByteArray("hidden")},
        {QStringLiteral("SEMEXT"), QByteArray()},
    };
    return files;
}

} // namespace

TEST(ArchiveRoundTrip, AccentedNamesAndBytesComeBack)
{
    testsupport::TempRoot root;
    const QString src = makeDir(root.path(), "src");
    const QString dst = makeDir(root.path(), "dst");
    putFiles(src, sampleFiles());
    makeDir(src, "SUBPASTA"); // folders are not taken
    const QString zip = root.file("PACOTE.ZIP");

    QString error;
    ASSERT_TRUE(pack(src, zip, "*.*", false, &error)) << error.toStdString();
    // The extra one is the SUBPASTA folder, which contents() lists beside the files.
    EXPECT_EQ(contents(src).size(), sampleFiles().size() + 1) << "adding keeps the sources";
    // No temporary file may be left next to the finished archive.
    EXPECT_FALSE(QFileInfo::exists(zip + ".tmp~"));

    ASSERT_TRUE(unpack(zip, dst, "*.*", &error)) << error.toStdString();
    // Equality also shows that SUBPASTA was not packed, since it would appear here as "<dir>".
    EXPECT_EQ(contents(dst), sampleFiles());

    // A narrower mask takes only its entries.
    const QString only = makeDir(root.path(), "only");
    // The mask is in lower case and the entry ends in .TEP, so this also pins matching that
    // ignores case.
    ASSERT_TRUE(unpack(zip, only, "*.tep", &error)) << error.toStdString();
    EXPECT_EQ(contents(only).keys(),
              QStringList {QStringLiteral("0000012034_MARIA JOSÉ CONCEIÇÃO_ECG 1_1.TEP")});
}

TEST(ArchiveRoundTrip, ExclusionMasksAndEntryOrder)
{
    testsupport::TempRoot root;
    const QString src = makeDir(root.path(), "src");
    putFiles(src, {{"A.TEP", "a"}, {"OK.TXT", "marker"}, {"Z.REP", "z"}});
    const QString zip = root.file("P.ZIP");
    Archiver a;
    a.setBaseDir(src);
    a.setFileName(zip);
    QString error;
    ASSERT_TRUE(a.create(&error)) << error.toStdString();
    // Takes everything except OK.TXT, again ignoring case. The second call adds it alone, which
    // makes the marker the last entry: A.TEP, Z.REP, OK.TXT.
    ASSERT_TRUE(a.moveFiles("*.*", "ok.txt", &error)) << error.toStdString();
    ASSERT_TRUE(a.moveFiles("OK.TXT", &error)) << error.toStdString();
    ASSERT_TRUE(a.close(&error)) << error.toStdString();
    EXPECT_EQ(testsupport::zipEntryNames(readFile(zip)),
              (std::vector<QByteArray> {"A.TEP", "Z.REP", "OK.TXT"}));

    const QString dst = makeDir(root.path(), "dst");
    Archiver r;
    r.setBaseDir(dst);
    r.setFileName(zip);
    ASSERT_TRUE(r.openForReading(&error)) << error.toStdString();
    // The exclusion works the same way when extracting: the marker stays in the archive and out of
    // the folder.
    ASSERT_TRUE(r.extractFiles("*.*", "OK.TXT", &error)) << error.toStdString();
    EXPECT_EQ(contents(dst), (Files {{"A.TEP", "a"}, {"Z.REP", "z"}}));
    ASSERT_TRUE(r.close(&error)) << error.toStdString();
}

TEST(ArchiveRoundTrip, EmptyFolderGivesAnEmptyArchive)
{
    testsupport::TempRoot root;
    const QString src = makeDir(root.path(), "src");
    const QString zip = root.file("VAZIO.ZIP");
    QString error;
    // A mask that matches nothing is no error, even for a move.
    ASSERT_TRUE(pack(src, zip, "*.*", true, &error)) << error.toStdString();
    // A zip without entries is just the end of central directory record, 22 bytes when it has no
    // comment.
    EXPECT_EQ(readFile(zip).size(), 22);
    ASSERT_TRUE(unpack(zip, src, "*.*", &error)) << error.toStdString();
    EXPECT_TRUE(contents(src).isEmpty());
}

TEST(ArchiveNames, ReadInEveryForm)
{
    // OEM bytes of "ãé" (C6 82) happen to be valid UTF-8; without the flag they are OEM.
    const QString accented = QStringLiteral("JOSÉ CONCEIÇÃO.TEP");
    // In code page 850 byte 90 is É, 80 is Ç and C7 is Ã, so these bytes spell the accented name
    // above.
    const QByteArray oem("JOS\x90 CONCEI\x80\xC7O.TEP");
    struct Case
    {
        const char *what;
        ZipEntry entry;
        QString expected;
    };
    // Pins which name wins. The UTF-8 flag decides how the stored bytes are decoded, and a Unicode
    // Path field replaces the stored name only if its CRC belongs to that name; in the last case
    // the CRC is 1234, so OUTRO.TEP is ignored and the OEM name stands.
    const Case cases[] = {
        {"plain OEM name", ZipEntry(oem, "a"), accented},
        {"OEM bytes that look like UTF-8", ZipEntry("\xC6\x82.TXT", "b"), QStringLiteral("ãé.TXT")},
        {"UTF-8 flag", ZipEntry(accented.toUtf8(), "c").withFlags(0x0800), accented},
        {"Unicode Path field",
         ZipEntry("JOSE_.TEP", "d")
             .withExtra(testsupport::unicodePathExtra("JOSE_.TEP", QStringLiteral("JOSÉ€.TEP"))),
         QStringLiteral("JOSÉ€.TEP")},
        {"stale Unicode Path field (CRC of another name)",
         ZipEntry(oem, "e").withExtra(
             testsupport::unicodePathExtra(oem, QStringLiteral("OUTRO.TEP"), 1234)),
         accented},
    };
    for (const Case &c : cases) {
        testsupport::TempRoot root;
        const QString zip = root.file("N.ZIP");
        ASSERT_TRUE(writeFile(zip, buildZip({c.entry})));
        const QString dst = makeDir(root.path(), "dst");
        QString error;
        ASSERT_TRUE(unpack(zip, dst, "*", &error)) << c.what << ": " << error.toStdString();
        // The keys are the names as created on disk, so a wrongly decoded name shows up here even
        // though the extraction succeeded.
        EXPECT_EQ(contents(dst).keys(), QStringList {c.expected}) << c.what;
    }
}

// Puts each bad archive in a folder of its own and requires a refusal with the right reason and no
// change, neither in the target folder nor around it.
TEST(ArchiveExtract, HostileArchivesChangeNothing)
{
    testsupport::TempRoot root;
    const QString outsideAbs = root.file("absoluto.txt");
    const ZipEntry good("BOM.TXT", "good");
    // The good entry comes first, so an extraction that wrote entries as it met them would already
    // have replaced BOM.TXT before reaching the bad one.
    auto with = [&](ZipEntry bad) { return std::vector<ZipEntry> {good, bad}; };
    // Gives n + 1 entries, the good one included. Each of the others holds one byte but declares
    // the given size, so huge totals can be tried with a tiny archive.
    auto many = [&](int n, std::uint32_t declared) {
        std::vector<ZipEntry> list {good};
        for (int i = 0; i < n; ++i)
            list.push_back(ZipEntry("F" + QByteArray::number(i) + ".TXT", "x").declaring(declared));
        return list;
    };
    struct Case
    {
        const char *what;
        std::vector<ZipEntry> entries;
        const char *reason; // part of the expected message
    };
    // The limits are crossed as narrowly as the helpers allow: one entry declares MaxEntrySize +
    // 1, and MaxEntries extra entries plus the good one make one too many. For the total, 17
    // entries of 255 MiB declare 4335 MiB together. ANA?1.TXT and ANA*1.TXT differ in the archive
    // but become the same file name, so they count as duplicates.
    const Case cases[] = {
        {"parent escape", with(ZipEntry("../fora.txt", "evil")), "bare"},
        {"parent escape, backslash", with(ZipEntry("..\\fora.txt", "evil")), "bare"},
        {"absolute name", with(ZipEntry(outsideAbs.toUtf8(), "evil")), "bare"},
        {"sub-folder path", with(ZipEntry("a/b.txt", "evil")), "bare"},
        {"folder entry", with(ZipEntry("SUB/", "")), "bare"},
        {"dot-dot", with(ZipEntry("..", "evil")), "not a file name"},
        {"drive name", with(ZipEntry("C:fora.txt", "evil")), "bare"},
        {"control character",
         with(ZipEntry("a\x01"
                       "b.txt",
                       "evil")),
         "control"},
        {"symbolic link", with(ZipEntry("LINK.TXT", "../fora.txt").unixMode(0120777)),
         "symbolic link"},
        {"device", with(ZipEntry("DEV.TXT", "").unixMode(020666)), "regular"},
        {"DOS folder attribute", with(ZipEntry("PASTA", "").dosAttributes(0x10)), "regular"},
        {"encrypted", with(ZipEntry("SEGREDO.TXT", "xxxxxxxxxxxxxxxx").withFlags(1)), "ncrypt"},
        {"oversized entry",
         with(ZipEntry("GRANDE.TXT", "x")
                  .declaring(std::uint32_t(platform::archive::MaxEntrySize + 1))),
         "more than"},
        {"too much in all", many(17, std::uint32_t(255) << 20), "in all"},
        {"too many entries", many(int(platform::archive::MaxEntries), 1), "entries"},
        {"bad CRC", with(ZipEntry("RUIM.TXT", "corrupt").withCrc(0x12345678)), "CRC"},
        {"device name", with(ZipEntry("CON", "evil")), "device"},
        {"device name, lower case with an extension", with(ZipEntry("nul.txt", "evil")), "device"},
        {"device name with two extensions", with(ZipEntry("Aux.REP.TXT", "evil")), "device"},
        {"serial port", with(ZipEntry("COM1.TEP", "evil")), "device"},
        {"printer port, space before the extension", with(ZipEntry("LPT9 .TXT", "evil")), "device"},
        {"printer", with(ZipEntry("PRN.RTF", "evil")), "device"},
        {"clock", with(ZipEntry("CLOCK$", "evil")), "device"},
        {"console input", with(ZipEntry("conin$.txt", "evil")), "device"},
        {"console output", with(ZipEntry("CONOUT$.REP", "evil")), "device"},
        {"serial port 0", with(ZipEntry("COM0.TEP", "evil")), "device"},
        {"printer port 0", with(ZipEntry("lpt0", "evil")), "device"},
        {"serial port, superscript one (UTF-8)",
         with(ZipEntry("COM\xc2\xb9.TXT", "evil").withFlags(0x0800)), "device"},
        {"printer port, superscript three (UTF-8)",
         with(ZipEntry("LPT\xc2\xb3", "evil").withFlags(0x0800)), "device"},
        {"serial port, superscript two (code page 850)", with(ZipEntry("COM\xfd.TEP", "evil")),
         "device"},
        {"one name twice", with(ZipEntry("BOM.TXT", "second")), "broken package"},
        {"names equal ignoring case", with(ZipEntry("bom.txt", "second")), "broken package"},
        {"names equal once made file names",
         {ZipEntry("ANA?1.TXT", "a"), ZipEntry("ANA*1.TXT", "b")},
         "broken package"},
    };
    for (const Case &c : cases) {
        const QString parent = makeDir(root.path(), QString::fromUtf8(c.what));
        const QString dst = makeDir(parent, "dst");
        // BOM.TXT already exists with other bytes, so a replaced file is noticed as well as an
        // added one.
        putFiles(dst, {{"BOM.TXT", "old"}, {"KEEP.TXT", "keep"}});
        const QString zip = QDir(parent).filePath("H.ZIP");
        ASSERT_TRUE(writeFile(zip, buildZip(c.entries)));
        const Files before = contents(dst);

        QString error;
        EXPECT_FALSE(unpack(zip, dst, "*.*", &error)) << c.what;
        // The reasons are only fragments and case is ignored; "ncrypt", for instance, fits a
        // message with "Encrypted" or "encrypted".
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason), Qt::CaseInsensitive))
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(contents(dst), before) << c.what;
        // A name that climbed one level up would land beside dst as fora.txt, and this list would
        // show it.
        EXPECT_EQ(contents(parent).keys(), (QStringList {"H.ZIP", "dst"})) << c.what;
        EXPECT_FALSE(QFileInfo::exists(outsideAbs)) << c.what;
    }
}

TEST(ArchiveExtract, ReplacesFilesOfTheSameNameAndNeverFollowsLinks)
{
    testsupport::TempRoot root;
    const QString dst = makeDir(root.path(), "dst");
    const QString outside = root.file("fora.txt");
    ASSERT_TRUE(writeFile(outside, "outside"));
    putFiles(dst, {{"ok.txt", "old marker"}, {"OUTRO.RTF", "kept"}});
    // The target is relative to dst, so the link leads to fora.txt in the root. Writing through it
    // would change a file outside the folder.
    ASSERT_EQ(::symlink("../fora.txt", QFile::encodeName(QDir(dst).filePath("LAUDO.REP"))), 0);
    const QString zip = root.file("P.ZIP");
    ASSERT_TRUE(writeFile(
        zip, buildZip({ZipEntry("OK.TXT", "new marker"), ZipEntry("LAUDO.REP", "report")})));
    QString error;
    ASSERT_TRUE(unpack(zip, dst, "*.*", &error)) << error.toStdString();
    // The file on disk keeps its spelling ok.txt although the entry is called OK.TXT. On a file
    // system that tells case apart, a second file would otherwise appear next to the old marker.
    EXPECT_EQ(contents(dst),
              (Files {{"ok.txt", "new marker"}, {"OUTRO.RTF", "kept"}, {"LAUDO.REP", "report"}}));
    // The link itself was replaced by a regular file, and the file it pointed to keeps its bytes.
    EXPECT_FALSE(QFileInfo(QDir(dst).filePath("LAUDO.REP")).isSymLink());
    EXPECT_EQ(readFile(outside), "outside");
}

// Follows a move step by step: until close() the sources are complete and no file has the
// archive's name; afterwards the sources are gone and the archive holds them all.
TEST(ArchiveMove, SourcesGoOnlyAfterTheArchiveIsWritten)
{
    testsupport::TempRoot root;
    const QString src = makeDir(root.path(), "src");
    putFiles(src, sampleFiles());
    const QString zip = root.file("MOVE.TMP");
    Archiver a;
    a.setBaseDir(src);
    a.setFileName(zip);
    QString error;
    ASSERT_TRUE(a.create(&error)) << error.toStdString();
    ASSERT_TRUE(a.moveFiles("*.*", &error)) << error.toStdString();
    EXPECT_EQ(contents(src), sampleFiles()) << "nothing deleted before the close";
    // Whoever watches for the final name must not see a half-written archive.
    EXPECT_FALSE(QFileInfo::exists(zip));
    ASSERT_TRUE(a.close(&error)) << error.toStdString();
    EXPECT_TRUE(contents(src).isEmpty());

    const QString dst = makeDir(root.path(), "dst");
    ASSERT_TRUE(unpack(zip, dst, "*.*", &error)) << error.toStdString();
    EXPECT_EQ(contents(dst), sampleFiles());
}

// Breaks something between moveFiles() and close(), the moment when sources are marked for
// deletion but the archive is not yet in place. The close must fail and delete none of them.
TEST(ArchiveMove, FailedCloseKeepsSourcesAndOlderArchive)
{
    struct Case
    {
        const char *what;
        // Run after moveFiles() has succeeded; it receives the source folder and the folder meant
        // for the archive.
        std::function<void(const QString &src, const QString &outDir)> fault;
    };
    const Case cases[] = {
        {"target folder gone",
         [](const QString &, const QString &outDir) {
             ASSERT_TRUE(QDir().rename(outDir, outDir + "-gone"));
         }},
        {"source vanished",
         [](const QString &src, const QString &) {
             ASSERT_TRUE(QFile::remove(QDir(src).filePath("OK.TXT")));
         }},
    };
    for (const Case &c : cases) {
        testsupport::TempRoot root;
        const QString src = makeDir(root.path(), "src");
        const QString outDir = makeDir(root.path(), "out");
        putFiles(src, sampleFiles());
        const QString zip = QDir(outDir).filePath("PACOTE.TMP");
        // An archive of the same name is already there, so a failed close can be seen to leave it
        // alone.
        ASSERT_TRUE(writeFile(zip, "older archive"));

        Archiver a;
        a.setBaseDir(src);
        a.setFileName(zip);
        QString error;
        ASSERT_TRUE(a.create(&error)) << error.toStdString();
        ASSERT_TRUE(a.moveFiles("*.*", &error)) << error.toStdString();
        c.fault(src, outDir);
        EXPECT_FALSE(a.close(&error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // Even a failed close() ends the session, so the object does not stay open.
        EXPECT_FALSE(a.isOpen()) << c.what;

        Files expected = sampleFiles();
        // Compared as std::string because == on two char pointers would compare addresses. Here
        // the test itself removed OK.TXT, so it is taken out of the expected sources; the older
        // archive is checked only in this case, since the other one renamed its folder.
        if (std::string(c.what) == "source vanished") {
            expected.remove("OK.TXT");
            EXPECT_EQ(readFile(zip), "older archive") << c.what;
            // The file being written must be gone too, leaving only the older archive in the
            // folder.
            EXPECT_EQ(contents(outDir).keys(), QStringList {"PACOTE.TMP"}) << c.what;
        }
        EXPECT_EQ(contents(src), expected) << c.what;
    }
}

TEST(ArchiveApi, MisuseAndBadFilesAreReported)
{
    testsupport::TempRoot root;
    const QString dir = makeDir(root.path(), "d");
    QString error;
    Archiver a;
    a.setBaseDir(dir);
    a.setFileName(root.file("NADA.ZIP"));
    // Neither adding nor extracting is possible before create() or openForReading(); both report
    // false.
    EXPECT_FALSE(a.addFiles("*.*", &error));
    EXPECT_FALSE(a.extractFiles("*.*", &error));
    EXPECT_FALSE(a.openForReading(&error));
    // The message has to name the archive, so that a user can tell which file is meant.
    EXPECT_TRUE(error.contains("NADA.ZIP")) << error.toStdString();

    ASSERT_TRUE(writeFile(root.file("LIXO.ZIP"), "this is not a zip archive at all"));
    // The same object is used again after a failed open, which therefore must not leave it in an
    // open state.
    a.setFileName(root.file("LIXO.ZIP"));
    EXPECT_FALSE(a.openForReading(&error));
    EXPECT_TRUE(error.contains("LIXO.ZIP")) << error.toStdString();

    // The folder falta does not exist, so create() fails at once and does not leave the problem
    // for close().
    a.setFileName(root.file("falta/X.ZIP"));
    EXPECT_FALSE(a.create(&error));
    EXPECT_FALSE(a.isOpen());

    // A truncated archive fails to open or to extract, and leaves the folder as it was.
    QByteArray whole = buildZip({ZipEntry("A.TXT", pseudoRandom(4000, 1))});
    // Cutting 30 bytes takes away more than the 22 of an end record without a comment, so the
    // reader loses its way to the list of entries.
    ASSERT_TRUE(writeFile(root.file("CURTO.ZIP"), whole.left(whole.size() - 30)));
    EXPECT_FALSE(unpack(root.file("CURTO.ZIP"), dir, "*.*", &error));
    EXPECT_TRUE(contents(dir).isEmpty());
}

// Names whose characters have no OEM form come back whole from the Unicode name; names that
// share one OEM form are stored side by side; names that differ only in case are refused.
TEST(ArchiveNames, CharactersWithoutAnOemFormAndCollidingNames)
{
    testsupport::TempRoot root;
    const QString src = makeDir(root.path(), "src");
    // The three D?AVILA.REP names all become D_AVILA.REP in the OEM page, so only their Unicode
    // names tell them apart. If extraction went by the stored name, they would collide.
    const Files files = {
        {QStringLiteral("ANA D’AVILA_Trecho – 1.TEP"), pseudoRandom(5000, 1)},
        {QStringLiteral("D’AVILA.REP"), QByteArray("apostrophe")},
        {QStringLiteral("D–AVILA.REP"), QByteArray("en dash")},
        {QStringLiteral("D—AVILA.REP"), QByteArray("em dash")},
        {QStringLiteral("€ Š Ž œ ….RTF"), QByteArray("{\\rtf1}")},
    };
    putFiles(src, files);
    const QString zip = root.file("PACOTE.ZIP");
    QString error;
    ASSERT_TRUE(pack(src, zip, "*.*", false, &error)) << error.toStdString();
    const QString dst = makeDir(root.path(), "dst");
    ASSERT_TRUE(unpack(zip, dst, "*.*", &error)) << error.toStdString();
    EXPECT_EQ(contents(dst), files);

    // Two names that are one file on a Windows station block the package.
    const QString cased = makeDir(root.path(), "cased");
    // Needs a file system that tells case apart, where these are two separate files.
    putFiles(cased, {{"laudo.REP", "a"}, {"LAUDO.rep", "b"}});
    const QString zip2 = root.file("CASED.ZIP");
    EXPECT_FALSE(pack(cased, zip2, "*.*", false, &error));
    EXPECT_TRUE(error.contains("one name")) << error.toStdString();
    // A refused package must leave nothing under its final name.
    EXPECT_FALSE(QFileInfo::exists(zip2));
}

// A package whose entries would fill the target's disk is refused before anything is written
// and stays where it is.
TEST(ArchiveExtract, APackageLargerThanTheFreeSpaceIsRefused)
{
    testsupport::TempRoot root;
    const QString src = makeDir(root.path(), "src");
    // The sizes are 3 MiB and 2 MiB, so the unpacked files need 5 MiB; the figures in the cases
    // below build on that sum.
    putFiles(src, {{"A.TEP", pseudoRandom(3 << 20, 5)}, {"B.TEP", pseudoRandom(2 << 20, 6)}});
    const QString zip = root.file("PACOTE.ZIP");
    QString error;
    ASSERT_TRUE(pack(src, zip, "*.*", false, &error)) << error.toStdString();
    const QByteArray package = readFile(zip);
    const QString small = makeDir(root.path(), "small");
    putFiles(small, {{"KEEP.TXT", "keep"}});
    // With 6 MiB free the files fit but only 1 MiB would remain, so the package is refused. The
    // last case leaves exactly MinFreeSpaceLeft, which is enough. It must come last, because it
    // adds files that the refused cases expect not to find.
    const struct
    {
        const char *what;
        qint64 free; // bytes free in the target folder
        bool unpacks;
    } cases[] = {
        {"far too little", 1 << 20, false},
        {"room for the files, not for the margin", (5 << 20) + (1 << 20), false},
        {"room with the margin", (5 << 20) + platform::archive::MinFreeSpaceLeft, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Stands in for the real disk, so the limits can be tried without filling one. It also
        // checks that the space is asked for the folder being unpacked into.
        platform::fs::setAvailableSpaceHook([&](const QString &dir) -> std::optional<qint64> {
            EXPECT_EQ(dir, small);
            return c.free;
        });
        const bool ok = unpack(zip, small, "*.*", &error);
        // Taken away before any check, so a failing case does not pass its figure on and the last
        // line of the test asks the real disk.
        platform::fs::setAvailableSpaceHook({});
        EXPECT_EQ(ok, c.unpacks) << error.toStdString();
        if (!c.unpacks) {
            EXPECT_TRUE(error.contains("free")) << error.toStdString();
            // The margin it keeps is named, so the numbers add up for whoever reads them.
            EXPECT_TRUE(error.contains("64 MB must stay free")) << error.toStdString();
            EXPECT_EQ(contents(small).keys(), QStringList {"KEEP.TXT"});
        } else {
            // KEEP.TXT plus the two unpacked files.
            EXPECT_EQ(contents(small).size(), 3);
        }
        EXPECT_EQ(readFile(zip), package) << "the package stays";
    }
    // The real free space of the folder's disk is known.
    EXPECT_TRUE(platform::fs::availableSpace(small).has_value());
}
