// Stock phrase files: their 213-byte layout, hostile files, the identifiers that may not become
// file names, names found ignoring case, and the list of the CONFIG folder.
#include "reports/phrases.h"

#include "platform/fs/fs.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <memory>

#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Exercises the stock phrase functions against real files in a temporary data root that is built
// anew for each test. Some tests save a phrase and then read the raw bytes back; others plant raw
// bytes and ask the reader what they mean. The path helpers are static and ask for the data path
// at each call, so they give the right folder only once the temporary root stands. Names are
// checked both ways: which spellings find a file, and which ones must leave the disk untouched.
class Phrases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root has to exist before config() is called, or the folder would be made under some
        // other data path.
        root = std::make_unique<testsupport::TempRoot>();
        ASSERT_TRUE(QDir().mkpath(config()));
    }

    static QString config() { return platform::fs::dataPath(platform::fs::ConfigFolder); }
    static QString file(const QString &name) { return QDir(config()).filePath(name); }

    // Every file of the data root, and those beside it a name leaving CONFIG twice would reach.
    QStringList allFiles() const
    {
        QStringList files;
        QDirIterator it(root->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        const QDir parent(QFileInfo(root->path()).absolutePath());
        for (const QString &name : {u"x.FRP"_qs, u"x"_qs})
            if (parent.exists(name))
                files << parent.filePath(name);
        // The directory iterator promises no order, so the list is sorted to let two snapshots be
        // compared as equal.
        files.sort();
        return files;
    }

    std::unique_ptr<testsupport::TempRoot> root;
};

} // namespace

TEST_F(Phrases, TheFileIs213BytesOfTextNulAndZeros)
{
    // The accented last letter is one byte (E9) in the file, so 212 characters fill 212 bytes and
    // leave exactly one for the NUL.
    const QString text212 = QString(211, u'a') + QStringLiteral("\u00e9");
    struct Case
    {
        const char *name;
        QString text;
        QByteArray bytes; // the text part of the file
        QString back;
    } cases[] = {
        {"two lines: CR LF between, no line end after", QStringLiteral("Ritmo sinusal\nNormal"),
         QByteArray("Ritmo sinusal\r\nNormal"), QStringLiteral("Ritmo sinusal\nNormal")},
        {"212 characters kept whole", text212, QByteArray(211, 'a') + QByteArray("\xe9"), text212},
        {"a 213th character is cut", text212 + u'b', QByteArray(211, 'a') + QByteArray("\xe9"),
         text212},
        {"empty", QString(), QByteArray(), QString()},
    };
    // The cases save under one name, so each overwrites the file before it. The empty text comes
    // after a full one and would show any old bytes left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool existed = true;
        QString error;
        ASSERT_TRUE(reports::savePhrase(QStringLiteral("frase"), c.text, &existed, &error))
            << error.toStdString();
        const QByteArray stored = readFile(file(QStringLiteral("frase.FRP")));
        ASSERT_EQ(stored.size(), 213);
        EXPECT_EQ(stored.left(c.bytes.size()), c.bytes);
        // The rest of the file must be zeros: "Ritmo sinusal", CR LF and "Normal" take 13 + 2 + 6
        // = 21 bytes, which leaves 192.
        EXPECT_EQ(stored.mid(c.bytes.size()), QByteArray(213 - c.bytes.size(), '\0'));
        QString back;
        ASSERT_TRUE(reports::readPhrase(QStringLiteral("frase"), &back));
        EXPECT_EQ(back, c.back);
    }
}

TEST_F(Phrases, ReadersForceANulAt212)
{
    // The text ends at the first NUL, at the end of a short file, or at index 212, whichever comes
    // first; 213 letters x therefore read back as 212.
    struct Case
    {
        const char *name;
        QByteArray file;
        QString text;
    } cases[] = {
        {"no NUL at all", QByteArray(213, 'x'), QString(212, u'x')},
        {"longer than 213 bytes", QByteArray(300, 'y'), QString(212, u'y')},
        {"short file", QByteArray("ab\r\ncd"), QStringLiteral("ab\ncd")},
        {"garbage after the NUL", QByteArray("ok") + '\0' + QByteArray(210, '\x7f'),
         QStringLiteral("ok")},
        {"empty file", QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are planted directly, since savePhrase would not produce such files.
        ASSERT_TRUE(writeFile(file(QStringLiteral("lida.FRP")), c.file));
        // A text set beforehand tells a cleared result from an untouched one: an empty file must
        // succeed and give an empty text.
        QString text = QStringLiteral("before");
        ASSERT_TRUE(reports::readPhrase(QStringLiteral("lida"), &text));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(Phrases, NamesAreFoundIgnoringCaseAndListedOnce)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("abc.frp")), reports::phraseFileImage(u"um"_qs)));
    ASSERT_TRUE(writeFile(file(QStringLiteral("Zeta.FRP")), reports::phraseFileImage(u"z"_qs)));
    ASSERT_TRUE(writeFile(file(QStringLiteral("nota.txt")), "x"));
    QString text;
    ASSERT_TRUE(reports::readPhrase(QStringLiteral("ABC"), &text));
    EXPECT_EQ(text, QStringLiteral("um"));

    // Saving "Abc" overwrites "abc.frp"; the list keeps one entry.
    bool existed = false;
    ASSERT_TRUE(reports::savePhrase(QStringLiteral("Abc"), QStringLiteral("dois"), &existed));
    EXPECT_TRUE(existed);
    // The whole folder is compared because a file system that minds case could hold a second file,
    // Abc.FRP, beside abc.frp.
    EXPECT_EQ(QDir(config()).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("Zeta.FRP"), QStringLiteral("abc.frp"),
                           QStringLiteral("nota.txt")}));
    // Identifiers keep the spelling on disk without the extension, and their order ignores case:
    // abc comes before Zeta, while the folder listing above puts Zeta first.
    EXPECT_EQ(reports::phraseIdentifiers(),
              QStringList({QStringLiteral("abc"), QStringLiteral("Zeta")}));

    ASSERT_TRUE(reports::deletePhrase(QStringLiteral("ABC")));
    EXPECT_EQ(reports::phraseIdentifiers(), QStringList({QStringLiteral("Zeta")}));
    EXPECT_FALSE(reports::readPhrase(QStringLiteral("abc"), &text));
    EXPECT_FALSE(reports::deletePhrase(QStringLiteral("abc")));
}

TEST_F(Phrases, IdentifiersThatAreNoFileNamesWriteNothingAnywhere)
{
    const QStringList before = allFiles();
    for (const char *name : {"..\\x", "../x", "a/b", "a\\b", "CON", "lpt1", "Com9", "nul", ".",
                             "..", "", "a:b", "a*", "a?", "a\"b", "a<b", "a>b", "a|b", "a\tb"}) {
        SCOPED_TRACE(name);
        const QString id = QString::fromLatin1(name);
        EXPECT_FALSE(reports::isValidPhraseIdentifier(id));
        // Set to true so that the check below proves a refused save resets it.
        bool existed = true;
        QString error;
        EXPECT_FALSE(reports::savePhrase(id, QStringLiteral("texto"), &existed, &error));
        EXPECT_FALSE(existed);
        EXPECT_FALSE(error.isEmpty());
        QString text = QStringLiteral("kept");
        EXPECT_FALSE(reports::readPhrase(id, &text));
        EXPECT_EQ(text, QStringLiteral("kept"));
        EXPECT_FALSE(reports::deletePhrase(id));
    }
    EXPECT_EQ(allFiles(), before);
    // Near misses that must stay allowed: a device word with an extra digit or lacking its digit,
    // a dot inside, a space, and letters outside ASCII.
    for (const char *name : {"CON1", "lpt", "a.b", "Frase 1", "\xe7\xe3o"})
        EXPECT_TRUE(reports::isValidPhraseIdentifier(QString::fromLatin1(name))) << name;
}
