/*
 * Covers the way list files become entries, from raw bytes through ParseListFile and ReadListFile
 * to the combo and list boxes that show them, and the way editor text becomes file bytes again.
 * Reading works in pieces of limited size, so a long line can give more than one entry. A missing
 * file, which leaves a list as it was, is kept apart from one that is too large, which empties it.
 * The file tests need a temporary root with its folders created first.
 */
#include "shell/list_file.h"

#include "platform/fs/fs.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "shell/forms/list_fill.h"
#include "tests/support/test_support.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>

#include <gtest/gtest.h>

using testsupport::writeFile;

namespace {

// Cycles through 26 letters from the given start, so a cut at a wrong position changes the text:
// character 26 is 'a' again, and character 49 is 'x'.
QByteArray chars(int n, char first = 'a')
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += char(first + i % 26);
    return out;
}

QString configFile(const char *name)
{
    return QDir(platform::fs::dataPath("CONFIG")).filePath(name);
}

} // namespace

TEST(ListFile, ReadingRule)
{
    const QByteArray l60 = chars(60), l49 = chars(49), l48 = chars(48);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QList<QByteArray> expected;
    };
    // With a read size of 50, a piece holds at most 49 bytes including its line end. Sixty letters
    // split into 0 to 48, cut to 40, and 49 to 59. Forty-nine letters fill a piece, so their CR LF
    // is read alone and gives an empty entry.
    const Case cases[] = {
        {"60 characters: first 40, then characters 50 to 60",
         l60 + "\r\n",
         {l60.left(40), l60.mid(49)}},
        {"49 characters: first 40, then an empty entry", l49 + "\r\n", {l49.left(40), ""}},
        {"48 characters: one entry", l48 + "\r\n", {l48.left(40)}},
        {"empty line between entries", "A1\r\n\r\nB2\r\n", {"A1", "", "B2"}},
        {"last line of 1 character without line end is skipped", "AB\r\nC", {"AB"}},
        {"last line of 3 characters without line end is kept", "AB\r\nCDE", {"AB", "CDE"}},
        {"LF-only lines", "ABC\nA\n\nXY\n", {"ABC", "A", "XY"}},
        {"TAB before CR LF stays", "AB\t\r\n", {"AB\t"}},
        {"TAB before LF is cleared", "AB\t\n", {"AB"}},
        {"control before the last character cuts the entry there",
         "AB\x01"
         "C",
         {"AB"}},
        {"accented last letter at the end of the file", "Jos\xe9", {"Jos\xe9"}},
        {"accented letter before LF", "JOS\xc9\n", {"JOS\xc9"}},
        {"embedded NUL ends the entry", QByteArray("AB\0CD\r\n", 7), {"AB"}},
        {"empty file", "", {}},
    };
    // A piece of one byte gives no entry, which is why a lone LF disappears while an empty CR LF
    // line stays. Control characters are cleared only in the last two places of a piece: a TAB
    // before LF goes, but one before CR LF is third from the end and remains.
    for (const Case &c : cases)
        EXPECT_EQ(ParseListFile(c.bytes, 50, 40), c.expected) << c.name;
}

TEST(ListFile, EachListHasItsSizeAndWidth)
{
    testsupport::TempRoot root;
    QString error;
    ASSERT_TRUE(platform::fs::createDataRootFolders(&error));
    const QByteArray line = chars(60);
    for (const ListFileSpec &spec :
         {ListIndica, ListRespons, ListRitmos, ListMedicam, ListTitulos}) {
        ASSERT_TRUE(writeFile(configFile(spec.fileName), line + "\r\n"));
        const auto entries = ReadListFile(spec);
        ASSERT_TRUE(entries.has_value()) << spec.fileName;
        QStringList expected;
        // One byte of the read size is not available for text, so the pieces start readSize - 1
        // apart. With a size of 50 they start at 0 and 49, and each is then cut to the entry
        // width.
        const int piece = spec.readSize - 1;
        for (int at = 0; at < line.size(); at += piece)
            expected << QString::fromLatin1(line.mid(at, piece).left(spec.entryWidth));
        EXPECT_EQ(*entries, expected) << spec.fileName;
    }
}

TEST(ListFile, DecodesAndFindsAnyCaseAndMissingLeavesTheList)
{
    testsupport::TempRoot root;
    QString error;
    ASSERT_TRUE(platform::fs::createDataRootFolders(&error));
    // The folder exists but the file does not, which gives no value at all. An existing empty file
    // gives an empty list instead.
    EXPECT_FALSE(ReadListFile(ListIndica).has_value());

    QComboBox box;
    box.addItems({"keep", "these"});
    EXPECT_FALSE(RefillFromListFile(&box, ListIndica));
    EXPECT_EQ(box.count(), 2) << "a missing file leaves the list unchanged";

    // The name is in lower case and the accents are single Windows-1252 bytes, so this one file
    // checks both the name search and the decoding.
    ASSERT_TRUE(writeFile(configFile("indica.txt"), "Dr. Jos\xe9\r\nDra. In\xeas\r\n"));
    const auto entries = ReadListFile(ListIndica);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries,
              (QStringList {QString::fromUtf8("Dr. José"), QString::fromUtf8("Dra. Inês")}));
    EXPECT_TRUE(RefillFromListFile(&box, ListIndica));
    EXPECT_EQ(box.count(), 2);
    // The count is 2 before and after the refill, so only the item text proves that the old
    // entries were replaced.
    EXPECT_EQ(box.itemText(1), QString::fromUtf8("Dra. Inês"));

    QListWidget list;
    list.addItem("Sinusal");
    // Appending keeps what is there: one built-in item and two from the file make three.
    EXPECT_TRUE(AppendListFile(&list, ListIndica));
    EXPECT_EQ(list.count(), 3) << "built-in items stay first";
}

TEST(ListFile, EditorTextLinesAndBytes)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList lines;
    };
    // A line end closes a line and does not open another, so "a\r\n" is one line and a lone "\n"
    // is one empty line. CR LF counts as a single end.
    const Case cases[] = {
        {"empty", QString(), {}},
        {"one line end", QStringLiteral("\n"), {QString()}},
        {"CR LF, LF and CR",
         QStringLiteral("a\r\nb\nc\rd"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"final end adds nothing", QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {"inner empty lines stay",
         QStringLiteral("a\r\n\r\nb\n\n"),
         {QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitListText(c.text), c.lines) << c.name;
    // Every line, the last included, is written with CR LF. A letter the code page lacks becomes a
    // question mark, as the Polish letter does here.
    EXPECT_EQ(ListFileBytes({QStringLiteral("Ana"), QString(), QStringLiteral("Jos\u00e9"),
                             QStringLiteral("\u0142")}),
              QByteArray("Ana\r\n\r\nJos\xe9\r\n?\r\n"));
}

TEST(ListFile, AFileLargerThanAListCanBeIsRefusedAndTheListStaysEmpty)
{
    testsupport::TempRoot root;
    ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
    QStringList shown;
    // Collects the message texts and answers OK at once, so no dialog waits for a user.
    platform::ui::setMessageBoxHook(
        [&](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            shown << text;
            return int(platform::ui::mrOk);
        });
    const QByteArray line = QByteArray(47, 'n') + "\r\n"; // one 49-byte piece: two entries
    const struct
    {
        const char *what;
        qint64 size;
        bool read;
    } cases[] = {
        {"a small list", 49 * 10, true},
        {"exactly the largest", ListFileMaxBytes, true},
        {"one byte more", ListFileMaxBytes + 1, false},
        {"54 MB", 54LL * 1024 * 1024, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole lines fill most of the file and 'x' the rest, so the size is exact. For 54 MB,
        // 56623104 bytes, that is 1155573 lines and 27 bytes of filler.
        QByteArray bytes = line.repeated(int(c.size / line.size()));
        bytes += QByteArray(int(c.size - bytes.size()), 'x');
        ASSERT_TRUE(writeFile(configFile("RESPONS.TXT"), bytes));
        QString refusal;
        const auto entries = ReadListFile(ListRespons, &refusal);
        // A refused file still returns a value, an empty list, so callers clear what they show. No
        // value would mean a missing file and leave the old entries in place.
        ASSERT_TRUE(entries.has_value()) << "the file opened: the list is cleared";
        EXPECT_EQ(entries->isEmpty(), !c.read);
        EXPECT_EQ(refusal.isEmpty(), c.read);
        if (!c.read) {
            EXPECT_TRUE(refusal.contains(QStringLiteral("RESPONS.TXT"))) << refusal.toStdString();
        }
        QString editorRefusal;
        // The editor gets no text at all for a refused file, where the list reader gets an empty
        // list, but both report the same refusal.
        EXPECT_EQ(LoadListText(ListRespons.fileName, &editorRefusal).has_value(), c.read);
        EXPECT_EQ(editorRefusal, refusal);

        // The lists that read it: emptied, and the file named once a run however many read it.
        shown.clear();
        // The combo box starts with an old entry to prove that a refusal clears it. Both readers
        // meet the refusal, yet one message is expected, and none for the 54 MB case that follows,
        // so the result depends on the order of the cases.
        QComboBox box;
        box.addItems({"old"});
        EXPECT_TRUE(RefillFromListFile(&box, ListRespons));
        EXPECT_EQ(box.count() == 0, !c.read);
        QListWidget list;
        EXPECT_TRUE(AppendListFile(&list, ListRespons));
        EXPECT_EQ(list.count() == 0, !c.read);
        // Told at the first refusal of the run only.
        EXPECT_EQ(shown, c.size == ListFileMaxBytes + 1 ? QStringList {refusal} : QStringList());
    }
    // The hook holds a reference to a local of this test and must be removed before that local
    // goes out of scope.
    platform::ui::setMessageBoxHook({});
}
