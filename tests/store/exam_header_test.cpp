/*
 * Pins the byte layout of the exam header and the texts derived from it: exam keys, folder names,
 * number prefixes, the heart rate and the lead labels. The layout checks use the field table and
 * the raw bytes, so a moved or resized member shows up as an offset. The text checks fill
 * fixed-width fields and compare what the helpers build, including fields filled to the last byte.
 * Keys and labels also draw on the global ConfigRecord, which is set before the call that needs
 * it.
 */
#include "store/exam_header.h"

#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::setField;

TEST(ExamHeader, FieldTableCoversTheRecordWithoutGaps)
{
    // Each field has to begin where the one before it ended, so a gap, an overlap or a swapped
    // entry fails at the field concerned.
    std::size_t next = 0;
    std::set<std::string> names;
    for (const store::HeaderField &f : store::examHeaderFields()) {
        EXPECT_EQ(f.offset, next) << f.name;
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        next = f.offset + f.size;
    }
    EXPECT_EQ(next, ExamHeaderSize);
    EXPECT_EQ(names.size(), 71u); // one entry per member of the record
}

TEST(ExamHeader, IntegersAtOddOffsetsAreLittleEndianBytes)
{
    TExamHeader h {};
    h.CaptureNumber = 0x01020304;
    h.EventPosition = EventPositionNone;
    h.IdPaciente = -2;
    h.CursorPositions[5] = int32_t(0x55550123);
    h.Reserved947 = 0xAB;
    setField(h.DeviceSerial, "SIMU00123");
    const auto raw = store::headerBytes(h);
    struct Case
    {
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Low byte first: 13440 is 0x3480 and appears as 80 34, and -2 as FE FF FF FF. Offset 840 is
    // the sixth cursor position, 20 bytes into its array.
    const Case cases[] = {
        {701, {0x04, 0x03, 0x02, 0x01}},
        {945, {0x80, 0x34}},
        {947, {0xAB}},
        {948, {0xFE, 0xFF, 0xFF, 0xFF}},
        {840, {0x23, 0x01, 0x55, 0x55}},
        {1802, {'S', 'I', 'M', 'U', '0', '0', '1', '2', '3', 0}},
    };
    for (const Case &c : cases)
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(raw[c.offset + i], c.bytes[i]) << "offset " << c.offset + i;
    EXPECT_EQ(h.CaptureNumber, 0x01020304);
    EXPECT_EQ(h.EventPosition, 13440);
    EXPECT_EQ(h.IdPaciente, -2);
}

TEST(ExamHeader, IdExameShapesAndFolderNames)
{
    setField(ConfigRecord.StationName, "LOCAL001");
    // Twelve digits from year to second plus the eight-character station name make exactly 20
    // characters, so the folder name needs no padding.
    const QByteArray a = NewIdExame(QDateTime(QDate(2013, 8, 15), QTime(9, 30, 5)));
    EXPECT_EQ(a, "130815093005LOCAL001");
    TExamHeader h {};
    setField(h.IdExame, a.toStdString());
    EXPECT_EQ(ExamFolderName(h), a) << "a 20-character key is its own folder name";

    setField(h.ExamDate, "150813");
    setField(h.ExamTime, "09:30");
    struct Case
    {
        const char *date, *time, *tail, *id, *folder;
    };
    // The key turns ddmmyy into yymmdd, adds the time without its colon and then the tail. Missing
    // digits become zeros: "1508" has no year and gives 000815, and "9" gives 9000. The folder
    // name is the key filled up with dashes to 20 characters.
    const Case cases[] = {
        {"150813", "09:30", "-----", "1308150930-----", "1308150930----------"},
        {"150813", "09:30", "LOCAL001", "1308150930LOCAL001", "1308150930LOCAL001--"},
        {"", "", "-----", "0000000000-----", "0000000000----------"},
        {"1508", "9", "-----", "0008159000-----", "0008159000----------"},
    };
    for (const Case &c : cases) {
        TExamHeader b {};
        setField(b.ExamDate, c.date);
        setField(b.ExamTime, c.time);
        EXPECT_TRUE(EnsureIdExame(b, c.tail));
        EXPECT_EQ(fieldView(b.IdExame), c.id) << c.date << " " << c.time;
        EXPECT_EQ(ExamFolderName(b), c.folder) << c.date << " " << c.time;
        EXPECT_FALSE(EnsureIdExame(b, "XXXXX")) << "a key already there stays";
    }
    std::memset(h.IdExame, 'K', sizeof h.IdExame); // no terminator: bounded, cut at 20
    EXPECT_EQ(ExamFolderName(h), QByteArray(20, 'K'));
}

TEST(ExamHeader, ExamNumberPrefix)
{
    struct Case
    {
        const char *number;
        const char *prefix;
    };
    // Ten characters, filled with zeros on the left. A character other than an ASCII letter or
    // digit becomes 0 in its place, so 12/34 turns into 12034 before the padding.
    const Case cases[] = {
        {"123", "0000000123"},        {"12/34", "0000012034"},      {"", "0000000000"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ"}, {"AB12CD34EF", "AB12CD34EF"}, {"Jos\xe9", "000000Jos0"},
        {"1 2", "0000000102"},
    };
    for (const Case &c : cases) {
        TExamHeader h {};
        setField(h.ExamNumber, c.number);
        EXPECT_EQ(ExamNumberPrefix(h), QByteArray(c.prefix)) << c.number;
    }
    TExamHeader h {};
    std::memset(h.ExamNumber, '7', sizeof h.ExamNumber); // 11 digits, no terminator
    EXPECT_EQ(ExamNumberPrefix(h), "7777777777");
}

TEST(ExamHeader, BoundedTextsAndLeadLabels)
{
    TExamHeader h {};
    h.WeightKg[0] = 'W';
    // The rate is right-aligned in three characters and held between 0 and 999, so neither a
    // fourth digit nor a minus sign can reach the field behind it.
    SetHeartRateText(72, h);
    EXPECT_EQ(fieldView(h.HeartRate), " 72");
    SetHeartRateText(1234, h);
    EXPECT_EQ(fieldView(h.HeartRate), "999");
    SetHeartRateText(-5, h);
    EXPECT_EQ(fieldView(h.HeartRate), "  0");
    EXPECT_EQ(h.WeightKg[0], 'W');

    std::strcpy(ConfigRecord.LeadLabels[11], " V6");
    // Fills the global ExamHeader from the configuration, so the check reads that one and not the
    // local h.
    CopyLeadLabelsToHeader();
    EXPECT_EQ(fieldView(ExamHeader.LeadLabels[11]), " V6");
}
