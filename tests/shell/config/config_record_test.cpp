/*
 * Runs the settings code against real files: the ConfigTest cases load a CONFIG folder under a
 * temporary root into the global ConfigRecord and compare its fields, or the bytes a save writes
 * back, with expected values. ConfigRecord, StartWindowType, LastExamNumber, CurrentTextTable and
 * the colour tables are globals that outlive a test, so a case loads or presets what it depends on
 * before checking it. A save takes what is in memory, hence the usual order of file, load, change,
 * save, compare. The remaining tests go through the background colours and ask for the start
 * refusal with TALMO_ROOT pointed at chosen paths.
 */
#include "shell/config_record.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "shell/own_text.h"
#include "shell/screen_colours.h"
#include "shell/start_checks.h"
#include "shell/text_table.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using platform::fs::dataPath;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

QString configFile(const char *name)
{
    // Asks for the data path on each call, so the result follows whichever root is current and
    // must not be kept across a change of TALMO_ROOT.
    return QDir(dataPath("CONFIG")).filePath(name);
}

std::string text(const char *field, std::size_t n)
{
    // strnlen stops at the first NUL or at n, so a field filled to its last byte is read without
    // running past its end.
    return std::string(field, strnlen(field, n));
}

// Takes the width from the array type, so a field that changes size needs no edit here. It does
// not accept a plain pointer, which has lost its width.
template<std::size_t N>
std::string text(const char (&field)[N])
{
    return text(field, N);
}

std::string hostPath(const QString &path)
{
    // The record holds its folders as Windows-1252 bytes, so an expected path has to be converted
    // the same way before the two are compared.
    return platform::bytes::toCp1252(path).toStdString();
}

// A settings image whose every byte is non-zero and differs from its neighbours.
QByteArray patterned()
{
    QByteArray bytes(int(ConfigRecordSize), '\0');
    // The remainder lies in 0 to 250, so adding 1 gives 1 to 251 and no byte is zero: i = 0 gives
    // 12, i = 1 gives 49. A byte moved by one place, or cleared by mistake, therefore shows up in
    // the comparison.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 37 + 11) % 251 + 1);
    return bytes;
}

// Copies exactly n bytes, and the caller decides whether the terminator is among them: 5 for
// "V6.5" includes it, 7 for "ST_A_B_" does not. Nothing is checked here, so offset + n must stay
// inside the array and n inside the value.
template<typename T>
void put(QByteArray &bytes, std::size_t offset, const T &value, std::size_t n)
{
    std::memcpy(bytes.data() + offset, value, n);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own root and
// files cannot leak from one case to the next. The global record does carry over.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The folders have to exist before a case writes into CONFIG. A failed ASSERT in SetUp
        // also keeps the test body from running.
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
    }
    // Clears the hook here as well as in the test that sets it, because a failed ASSERT returns
    // early and would leave later tests with failing writes.
    void TearDown() override { platform::fs::setWriteFaultHook({}); }

    testsupport::TempRoot root;
};

} // namespace

TEST_F(ConfigTest, PatternedFileSavesBackWithOnlyTheRewrittenBytes)
{
    QByteArray file = patterned();
    // The eighth byte is an explicit NUL. Without it the name would run on into the pattern bytes
    // behind it.
    put(file, offsetof(TConfigRecord, StationName), "ST/A:B.\0", 8);
    file[int(offsetof(TConfigRecord, WindowType))] = char(200);
    ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), file));

    LoadConfigRecord(root.path());
    // Loading has already bounded the window type: 200 in the file becomes 1 before anything is
    // saved.
    EXPECT_EQ(StartWindowType, 1);
    QString error;
    ASSERT_TRUE(SaveConfigRecord(&error)) << error.toStdString();

    // Starts from the input and alters only the bytes the code is meant to rewrite, so a change
    // anywhere else in the record makes the comparison fail.
    QByteArray expected = file;
    // "V6.5" over the version text (its tail bytes stay, the last byte is forced to NUL).
    put(expected, 0, "V6.5", 5);
    expected[214] = char(85); // FormatByte
    expected[215] = char(1); // window type 200 indexes nothing: lowered to 1
    // The station name may not hold separators, a colon or a final dot.
    put(expected, offsetof(TConfigRecord, StationName), "ST_A_B_", 7);
    // Forced NUL in the last byte of every text field (not LegacyStation, not reserved).
    struct Text
    {
        std::size_t offset, size, count;
    };
    // Each row gives offset, size of one element and number of elements. {216, 26, 12} is twelve
    // texts of 26 bytes, which end at 216 + 12 * 26 = 528, where the next row begins.
    const Text texts[]
        = {{0, 10, 1},     {10, 41, 1},    {51, 81, 1},    {132, 81, 1},   {216, 26, 12},
           {528, 4, 12},   {580, 16, 3},   {628, 600, 1},  {1228, 600, 1}, {1835, 600, 1},
           {2437, 600, 1}, {3039, 600, 1}, {3639, 600, 1}, {4239, 600, 1}, {4842, 9, 1}};
    // The last byte of element i is at offset + (i + 1) * size - 1. For the second of the 26-byte
    // texts that is 216 + 52 - 1 = 267.
    for (const Text &t : texts)
        for (std::size_t i = 0; i < t.count; ++i)
            expected[int(t.offset + (i + 1) * t.size - 1)] = '\0';

    const QByteArray saved = readFile(configFile("TALMO.DAT"));
    EXPECT_EQ(saved, expected) << testsupport::hexDiff(expected, saved);
    // The legacy station text and the reserved ranges are carried byte for byte.
    EXPECT_EQ(saved.mid(1829, 6), file.mid(1829, 6));
    EXPECT_EQ(saved.mid(4856, 600), file.mid(4856, 600));
    EXPECT_EQ(saved.mid(5458, 1), file.mid(5458, 1));
    EXPECT_EQ(saved.mid(5460, 2), file.mid(5460, 2));
}

TEST_F(ConfigTest, MissingFileGivesTheDefaults)
{
    // Language and text table are preset to 2 so that the defaults have to be actively set. Had
    // they started at 0, a load that forgot them would still pass.
    ConfigRecord.Language = 2;
    SelectTextTable(2);
    // The trailing slash is deliberate: Version5StretchDir below is expected with a single
    // separator between the start folder and TRECHOS.
    const QString start = root.file("start") + "/";
    LoadConfigRecord(start);
    const TConfigRecord &r = ConfigRecord;

    struct Field
    {
        const char *name;
        std::string actual, expected;
    };
    // Values are compared as strings so that numbers and texts share one table and a failure
    // prints the field name.
    std::vector<Field> fields = {
        {"VersionText", text(r.VersionText), "V6.5"},
        {"FormatByte", std::to_string(r.FormatByte), "85"},
        {"TelemedMode", std::to_string(r.TelemedMode), std::to_string(0x55)},
        {"StationName", text(r.StationName), "LOCAL001"},
        {"Language", std::to_string(r.Language), "0"},
        {"LoginRequired", std::to_string(r.LoginRequired), "0"},
        {"Background", std::to_string(r.Background), "1"},
        {"ReportColour", std::to_string(r.ReportColour), "1"},
        {"PrintGrid", std::to_string(r.PrintGrid), "1"},
        {"MeasureGrid", std::to_string(r.MeasureGrid), "1"},
        {"ScreenGrid", std::to_string(r.ScreenGrid), "1"},
        {"MainsFrequency", std::to_string(r.MainsFrequency), "0"},
        {"BackupMoment", std::to_string(r.BackupMoment), "0"},
        {"NetworkMode", std::to_string(r.NetworkMode), "0"},
        {"WindowType", std::to_string(r.WindowType), "0"},
        {"StartWindowType", std::to_string(StartWindowType), "0"},
        {"LogoutTime", std::to_string(r.LogoutTime), "0"},
        {"MailSenderEnabled", std::to_string(r.MailSenderEnabled), "0"},
        {"ExamDir", text(r.ExamDir), hostPath(dataPath("EXAMES"))},
        {"DatabaseDir", text(r.DatabaseDir), hostPath(dataPath("DADOS"))},
        {"InboxDir", text(r.InboxDir), hostPath(dataPath("ENTRADA"))},
        {"OutboxDir", text(r.OutboxDir), hostPath(dataPath("SAIDA"))},
        {"Version5StretchDir", text(r.Version5StretchDir),
         hostPath(root.file("start") + QDir::separator() + "TRECHOS")},
        {"BackupDir", text(r.BackupDir), ""},
        {"LogoPath", text(r.LogoPath), ""},
        {"TradeName", text(r.TradeName), ""},
        {"LastExamNumber", text(LastExamNumber), ""},
    };
    const char *labels[12]
        = {" D1", " D2", " D3", "aVR", "aVL", "aVF", " V1", " V2", " V3", " V4", " V5", " V6"};
    // Marks are numbered from 1 and labels are matched by position: index 0 gives "Marca 1" and "
    // D1", index 11 gives "Marca 12" and " V6". The leading space fills two-letter labels to three
    // characters.
    for (int i = 0; i < 12; ++i) {
        fields.push_back({"MarkTexts", text(r.MarkTexts[i]), "Marca " + std::to_string(i + 1)});
        fields.push_back({"LeadLabels", text(r.LeadLabels[i]), labels[i]});
    }
    for (int i = 0; i < 3; ++i)
        fields.push_back({"IdentLabels", text(r.IdentLabels[i]), ""});
    for (const Field &f : fields)
        EXPECT_EQ(f.actual, f.expected) << f.name;

    // Loading also applies what depends on the record: the text table follows Language 0, and the
    // colours follow Background 1, which gives black and the palette for dark screens.
    EXPECT_EQ(CurrentTextTable, Tabportu);
    EXPECT_EQ(ScreenBackgroundColour, 0x000000u);
    EXPECT_EQ(LeadColourTable[1], 0x2F5FFFu);
    EXPECT_FALSE(QFile::exists(configFile("TALMO.DAT"))) << "nothing is written at load";
    // The byte array is built with an explicit length because the range holds zeros, and a
    // conversion that stops at a NUL would compare nothing.
    const QByteArray reserved(reinterpret_cast<const char *>(r.Reserved600), 600);
    EXPECT_EQ(reserved, QByteArray(600, '\0'));
}

TEST_F(ConfigTest, LeadLabelsGoToTheHeaderThroughTheCopier)
{
    // Static locals can be used by the lambda without a capture. They also keep their values when
    // the test is repeated in one process, which is why the count is reset before the load.
    static int calls;
    static char copied[4];
    calls = 0;
    LoadConfigRecord(root.path(), [] {
        ++calls;
        // Four bytes are the three letters of "aVR" and the terminator. The copy is made inside
        // the callback, so it proves that the labels are already in place when the copier runs.
        std::memcpy(copied, ConfigRecord.LeadLabels[3], 4);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(copied, "aVR");
}

TEST_F(ConfigTest, ShortFilesKeepTheDefaultsBeyondTheirEnd)
{
    // 5000 bytes: everything from offset 5000 on stays zero.
    QByteArray file(5000, 'A');
    ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), file));
    LoadConfigRecord(root.path());
    EXPECT_EQ(ConfigRecord.MailSenderEnabled, 0);
    EXPECT_EQ(ConfigRecord.ExamNumberLocked, 0);
    EXPECT_EQ(ConfigRecord.NetworkImport, 0);
    // Reserved600 begins at offset 4856, so a 5000-byte file supplies its first 144 bytes: index
    // 143 is the last 'A' and index 144 is the first byte left at zero.
    EXPECT_EQ(ConfigRecord.Reserved600[5000 - 4856 - 1], 'A');
    EXPECT_EQ(ConfigRecord.Reserved600[5000 - 4856], 0);
    EXPECT_EQ(ConfigRecord.TelemedMode, 'A') << "a file that opens gets no missing-file defaults";
    // Eight letters come back although the file fills the whole field with 'A', because the last
    // of its nine bytes is forced to NUL.
    EXPECT_EQ(text(ConfigRecord.StationName), "AAAAAAAA");

    // 1000 bytes: the folder defaults survive where the file does not reach.
    ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), QByteArray(1000, '\0')));
    // Fields inside the first 1000 bytes take the file's zeros, even where a default was set
    // before: the lead labels become empty. Fields behind that point keep their folder defaults.
    // VersionText lies inside the range too, yet it is "V6.5", since the load rewrites it whatever
    // the file says.
    LoadConfigRecord(root.path());
    EXPECT_EQ(text(ConfigRecord.DatabaseDir), hostPath(dataPath("DADOS")));
    EXPECT_EQ(text(ConfigRecord.ExamDir), hostPath(dataPath("EXAMES")));
    EXPECT_EQ(text(ConfigRecord.LeadLabels[0]), "") << "the file covers the labels";
    EXPECT_EQ(text(ConfigRecord.StationName), "LOCAL001");
    EXPECT_EQ(ConfigRecord.TelemedMode, 0);
    EXPECT_EQ(text(ConfigRecord.VersionText), "V6.5");
}

TEST_F(ConfigTest, StationNameFallbackAndCleaning)
{
    struct Case
    {
        const char *station;
        const char *legacy;
        std::size_t legacyLen;
        const char *expected;
    };
    // The order of choice is the station name, then the legacy text, then LOCAL001. Cleaning turns
    // separators, colons, control characters, 0x7f and a final dot into underscores, while an
    // inner dot and an ampersand stay, as in "EST.&1".
    const Case cases[] = {
        {"", "ABC", 3, "ABC"},       {"", "", 0, "LOCAL001"},     {"XY", "ABC", 3, "XY"},
        {"", "ABCDEF", 6, "ABCDEF"}, // six bytes without a terminator
        {"", "A/B", 3, "A_B"},       {"EST.&1", "", 0, "EST.&1"}, {"A/B\\C:D", "", 0, "A_B_C_D"},
        {"AB\tC", "", 0, "AB_C"},    {"ABC.", "", 0, "ABC_"},     {"\x7f", "", 0, "_"},
    };
    for (const Case &c : cases) {
        // A fresh zeroed record for each case supplies the terminators, since the copies below
        // leave them out, and keeps the previous case's text from showing through.
        QByteArray file(int(ConfigRecordSize), '\0');
        put(file, offsetof(TConfigRecord, StationName), c.station, strlen(c.station));
        put(file, offsetof(TConfigRecord, LegacyStation), c.legacy, c.legacyLen);
        ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), file));
        LoadConfigRecord(root.path());
        EXPECT_EQ(text(ConfigRecord.StationName), c.expected) << c.station << "|" << c.legacy;
        // The legacy bytes stay as they were even when the name was taken from them and cleaned:
        // "A/B" gives the station "A_B" but remains "A/B" here.
        EXPECT_EQ(QByteArray(ConfigRecord.LegacyStation, 6), file.mid(1829, 6));
    }
}

TEST_F(ConfigTest, LanguageAndWindowType)
{
    struct Case
    {
        uint8_t language;
        const char *const *table;
    };
    // 7 and 255 stand for bytes outside the three languages. They select the Portuguese table, and
    // the byte is not corrected in the record.
    const Case cases[]
        = {{0, Tabportu}, {1, Tabespan}, {2, Tabingle}, {7, Tabportu}, {255, Tabportu}};
    for (const Case &c : cases) {
        QByteArray file(int(ConfigRecordSize), '\0');
        file[int(offsetof(TConfigRecord, Language))] = char(c.language);
        file[int(offsetof(TConfigRecord, WindowType))] = 1;
        ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), file));
        LoadConfigRecord(root.path());
        EXPECT_EQ(CurrentTextTable, c.table) << int(c.language);
        EXPECT_EQ(ConfigRecord.Language, c.language) << "the byte itself is kept";
    }
    EXPECT_EQ(StartWindowType, 1);
    ConfigRecord.WindowType = 2; // the monitoring window switched to single lead
    // The save writes StartWindowType to offset 215, not the value the record has in memory, so
    // the 2 set above never reaches the file.
    ASSERT_TRUE(SaveConfigRecord());
    EXPECT_EQ(readFile(configFile("TALMO.DAT"))[215], 1);
}

TEST_F(ConfigTest, ReloadRestoresWindowTypeMarksAndLabels)
{
    LoadConfigRecord(root.path());
    // 1 differs both from the default 0 and from the 2 set in memory below, so the value found
    // after the reload can only have come through the save.
    StartWindowType = 1;
    ASSERT_TRUE(SaveConfigRecord());
    ConfigRecord.WindowType = 2;
    std::strcpy(ConfigRecord.MarkTexts[0], "from recording");
    std::strcpy(ConfigRecord.LeadLabels[0], "XX");
    ConfigRecord.Background = 0;
    // The reload brings back the window type, marks and labels from the file. Other fields edited
    // since the load must survive it, which Background shows: 0 stays although the file holds the
    // default 1.
    ASSERT_TRUE(ReloadWindowTypeAndMarks());
    EXPECT_EQ(ConfigRecord.WindowType, 1);
    EXPECT_EQ(text(ConfigRecord.MarkTexts[0]), "Marca 1");
    EXPECT_EQ(text(ConfigRecord.LeadLabels[0]), " D1");
    EXPECT_EQ(ConfigRecord.Background, 0) << "outside the range: untouched";

    QByteArray file = readFile(configFile("TALMO.DAT"));
    file[215] = 2;
    // Fills all 26 bytes of the first mark without a terminator. The reload forces the last byte
    // to NUL, so 25 letters are left.
    file.replace(216, 26, QByteArray(26, 'M'));
    ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), file));
    ASSERT_TRUE(ReloadWindowTypeAndMarks());
    EXPECT_EQ(ConfigRecord.WindowType, 1);
    EXPECT_EQ(text(ConfigRecord.MarkTexts[0]), std::string(25, 'M'));
}

TEST_F(ConfigTest, WriteFailureAtEachStepKeepsTheOldFile)
{
    const QByteArray old = patterned();
    ASSERT_TRUE(writeFile(configFile("TALMO.DAT"), old));
    ASSERT_TRUE(writeFile(configFile("SANEXAME.TXT"), "0123456789"));
    LoadConfigRecord(root.path());
    std::strcpy(ConfigRecord.TradeName, "Changed");
    std::strcpy(LastExamNumber, "42");
    using platform::fs::WriteStep;
    // The loop breaks the write at each step in turn, from opening to the final rename. Whichever
    // step fails, both files must hold their old bytes, because the new content takes their place
    // only once the rename succeeds.
    for (WriteStep failing : {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Sync,
                              WriteStep::Rename}) {
        // The hook is asked at each step and returns false to make that step fail. The other steps
        // go through as usual.
        platform::fs::setWriteFaultHook([failing](WriteStep s) { return s != failing; });
        QString error;
        EXPECT_FALSE(SaveConfigRecord(&error)) << int(failing);
        EXPECT_TRUE(error.contains("TALMO.DAT")) << error.toStdString();
        EXPECT_EQ(readFile(configFile("TALMO.DAT")), old) << int(failing);
        EXPECT_FALSE(SaveLastExamNumber(&error)) << int(failing);
        EXPECT_EQ(readFile(configFile("SANEXAME.TXT")), "0123456789") << int(failing);
        // The two files are TALMO.DAT and SANEXAME.TXT. A third would be a leftover from the
        // interrupted write.
        EXPECT_EQ(QDir(dataPath("CONFIG")).entryList(QDir::Files).size(), 2) << "no temporary left";
    }
    // The last hook still fails the rename, so it must be removed before the save that is expected
    // to succeed.
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(text(ConfigRecord.TradeName), "Changed") << "memory keeps the new values";
    ASSERT_TRUE(SaveConfigRecord());
    EXPECT_EQ(readFile(configFile("TALMO.DAT")).mid(10, 8), QByteArray("Changed\0", 8));
}

TEST_F(ConfigTest, LastExamNumberIsTenRawBytes)
{
    LoadConfigRecord(root.path());
    std::memcpy(LastExamNumber, "1234567890", 11);
    // Writes "123" and its NUL over the first four bytes, which leaves "567890" from the longer
    // number behind them.
    std::memcpy(LastExamNumber, "123", 4); // a shorter number keeps the bytes behind it
    ASSERT_TRUE(SaveLastExamNumber());
    // The literal is split after the NUL because "\0" followed directly by the digit 5 would be
    // read as one octal escape. The explicit 10 keeps the array from ending at the NUL.
    EXPECT_EQ(readFile(configFile("SANEXAME.TXT")),
              QByteArray("123\0"
                         "567890",
                         10));
    // Overwrites the whole buffer, terminator included, so the value found after the load must
    // have come from the file.
    std::memset(LastExamNumber, 'x', sizeof LastExamNumber);
    LoadConfigRecord(root.path());
    EXPECT_EQ(text(LastExamNumber), "123");

    // Fourteen characters are more than the file should hold. Only the first ten are taken, and
    // the eleventh byte of the buffer ends the text.
    ASSERT_TRUE(writeFile(configFile("SANEXAME.TXT"), "ABCDEFGHIJKLMN"));
    LoadConfigRecord(root.path());
    EXPECT_EQ(text(LastExamNumber), "ABCDEFGHIJ");
    EXPECT_EQ(LastExamNumber[10], '\0');
}

TEST_F(ConfigTest, FilesAreFoundInAnyLetterCase)
{
    QByteArray file(int(ConfigRecordSize), '\0');
    put(file, offsetof(TConfigRecord, StationName), "LOWER", 5);
    ASSERT_TRUE(writeFile(configFile("talmo.dat"), file));
    LoadConfigRecord(root.path());
    EXPECT_EQ(text(ConfigRecord.StationName), "LOWER");
    // The save must reuse the file it found. Writing TALMO.DAT beside it would leave two settings
    // files that differ only in letter case.
    ASSERT_TRUE(SaveConfigRecord());
    EXPECT_EQ(QDir(dataPath("CONFIG")).entryList(QDir::Files), QStringList {"talmo.dat"});
}

TEST(ScreenColours, EveryBackgroundValue)
{
    const ColourValue dark[6] = {0x00FF00, 0x2F5FFF, 0x00FFFF, 0xFFFFFF, 0xFF00FF, 0xFFFF00};
    const ColourValue white[12] = {0x00C000, 0x0000FF, 0x008000, 0x800000, 0x800080, 0x808000,
                                   0x00C000, 0x0000FF, 0x008000, 0x800000, 0x800080, 0x808000};
    // Runs through every value a byte can hold: 0 and 2 have backgrounds of their own, and the
    // other 254 give black.
    for (int value = 0; value < 256; ++value) {
        ConfigRecord.Background = uint8_t(value);
        ApplyScreenColours();
        const ColourValue bg = value == 0 ? 0x800000 : value == 2 ? 0xFFFFFF : 0x000000;
        EXPECT_EQ(ScreenBackgroundColour, bg) << value;
        // The six dark-screen colours repeat for the second half, so lead 7 uses entry 7 % 6 = 1.
        // Only background 2 switches to the palette for white.
        for (int lead = 0; lead < 12; ++lead)
            EXPECT_EQ(LeadColourTable[lead], value == 2 ? white[lead] : dark[lead % 6])
                << value << " lead " << lead;
    }
    EXPECT_EQ(LeadPrintColors[0], 0x00FF00u) << "the print table itself is never written";
    EXPECT_EQ(LeadPrintColors[5], 0xFFFF00u);
}

// A data root whose path the settings' code page cannot hold is refused at start, naming the
// character, before anything is written; a root of Windows-1252 characters is taken.
TEST(DataRootCheck, ACharacterOutsideTheSettingsCodePageIsRefused)
{
    testsupport::TempRoot outer;
    const struct
    {
        const char *name;
        const char *character; // nullptr: taken
    } cases[] = {
        {"Łódź", "Ł"},
        {"São Paulo – Clínica", "–"}, // Windows-1252 has the en dash
        {"Clínica 😀", "😀"},
        {"Ação", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = outer.file(QString::fromUtf8(c.name) + "/ZUV_ECG_DIGITAL");
        qputenv("TALMO_ROOT", QFile::encodeName(path));
        const auto refusal = shell::dataRootRefusal();
        // The en dash row names a character and is still expected to pass, because the code page
        // can encode it. The expectation therefore comes from the encoder, not from the mere
        // presence of a character.
        const bool expected
            = c.character && !platform::bytes::isCp1252Encodable(QString::fromUtf8(c.character));
        ASSERT_EQ(refusal.has_value(), expected);
        if (expected) {
            EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.character)))
                << refusal->toStdString();
            EXPECT_TRUE(refusal->contains(path)) << refusal->toStdString();
        }
        // The candidate root lies inside this folder, so an empty listing shows that the check
        // created no folder on the way, for refused and accepted paths alike.
        EXPECT_TRUE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << "nothing is written";
    }
    qputenv("TALMO_ROOT", QFile::encodeName(outer.path()));
}

// The refusal comes before the settings are loaded, yet speaks the language their file holds
// (its language byte alone); a file too short for the byte, or none, leaves it Portuguese.
TEST(DataRootCheck, TheRefusalSpeaksTheLanguageOfTheSettingsFile)
{
    testsupport::TempRoot outer;
    const QString root = outer.file(QStringLiteral("\u0141\u00f3d\u017a/ZUV_ECG_DIGITAL"));
    qputenv("TALMO_ROOT", QFile::encodeName(root));
    ASSERT_TRUE(QDir().mkpath(dataPath("CONFIG")));
    const QString settings = configFile(ConfigFileName);
    // Builds a zeroed file of the wanted size and sets the language only if the byte fits, which
    // keeps the index in range for the 100-byte case.
    const auto recordWith = [](uint8_t language, qsizetype size) {
        QByteArray bytes(size, '\0');
        if (size > qsizetype(offsetof(TConfigRecord, Language)))
            bytes[qsizetype(offsetof(TConfigRecord, Language))] = char(language);
        return bytes;
    };
    const struct
    {
        const char *name;
        std::optional<QByteArray> file;
        uint8_t expected;
    } cases[] = {
        {"Spanish", recordWith(1, qsizetype(ConfigRecordSize)), 1},
        {"English", recordWith(2, qsizetype(ConfigRecordSize)), 2},
        {"Portuguese", recordWith(0, qsizetype(ConfigRecordSize)), 0},
        {"too short for the byte", recordWith(1, 100), 0},
        {"no settings file", std::nullopt, 0},
    };
    const uint8_t before = ConfigRecord.Language;
    // With English in memory, a check that consulted the record instead of the file would give the
    // wrong wording in each case that expects 0 or 1.
    ConfigRecord.Language = 2; // the record in memory is not what is read
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, otherwise the case without a settings file would read
        // the one before it.
        QFile::remove(settings);
        if (c.file) {
            ASSERT_TRUE(writeFile(settings, *c.file));
        }
        const auto refusal = shell::dataRootRefusal();
        ASSERT_TRUE(refusal);
        const QString wording = ownTextIn(OwnTextId::DataRootCharacter, c.expected);
        // Compares only the part before the first placeholder, since the refusal has its values
        // filled in from there on.
        EXPECT_TRUE(refusal->startsWith(wording.left(wording.indexOf(u'%'))))
            << refusal->toStdString();
    }
    ConfigRecord.Language = before;
    qputenv("TALMO_ROOT", QFile::encodeName(outer.path()));
}
