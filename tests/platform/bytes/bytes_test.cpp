/*
 * Checks byte-level helpers by round trips and hand-picked values: Windows-1252 text to and from
 * QString, bounded copies into fixed char arrays, and little-endian integers in a byte buffer. The
 * tests share no state, so their order does not matter.
 */
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"

#include <gtest/gtest.h>

using namespace platform::bytes;

TEST(Cp1252, EveryByteRoundTrips)
{
    std::string all;
    // An int counter, since a uint8_t could never reach 256 and the loop would not end.
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    const QString text = fromCp1252(std::string_view(all));
    ASSERT_EQ(text.size(), 255);
    EXPECT_EQ(toCp1252(text), QByteArray(all.data(), qsizetype(all.size())));
}

TEST(Cp1252, HighBlockAndLatin1)
{
    struct Case
    {
        uint8_t byte;
        char16_t unicode;
    };
    // 0x81 has no printable character in the code page and maps to the control code of the same
    // value, so it still round trips.
    const Case cases[]
        = {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x93, 0x201C}, {0x96, 0x2013}, {0x9F, 0x0178},
           {0x81, 0x0081}, {0xE3, 0x00E3}, {0xC7, 0x00C7}, {0x41, 0x0041}};
    for (const Case &c : cases) {
        const char b = char(c.byte);
        EXPECT_EQ(fromCp1252(std::string_view(&b, 1)).at(0).unicode(), c.unicode) << int(c.byte);
        EXPECT_EQ(cp1252Byte(c.unicode), int(c.byte));
    }
    EXPECT_EQ(toCp1252(QStringLiteral("Ω")), QByteArray("?"));
    EXPECT_FALSE(isCp1252Encodable(QStringLiteral("Ωx")));
    EXPECT_TRUE(isCp1252Encodable(QStringLiteral("Gravação €")));
}

TEST(FixedText, CopiesAreBoundedAndTerminated)
{
    char field[6];
    // The fill leaves no zero byte in the field, so the terminator found below must come from
    // setField.
    std::memset(field, 'x', sizeof field);
    setField(field, "abcdefghij");
    EXPECT_EQ(std::string(field), "abcde");
    EXPECT_EQ(fieldLength(field), 5u);

    std::memset(field, 'x', sizeof field);
    setField(field, "ab");
    EXPECT_EQ(field[2], '\0');
    EXPECT_EQ(field[3], 'x') << "the rest of the field is carried through";
    setField(field, "ab", true);
    EXPECT_EQ(field[5], '\0');

    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(fieldLength(unterminated), 4u) << "never reads past the field";
    EXPECT_EQ(fieldView(unterminated), "abcd");
    terminateField(unterminated);
    EXPECT_EQ(std::string(unterminated), "abc");
}

TEST(LittleEndian, GetAndPut)
{
    uint8_t buf[4];
    putLe32(buf, 0xEC91200A);
    EXPECT_EQ(buf[0], 0x0A);
    EXPECT_EQ(buf[3], 0xEC);
    EXPECT_EQ(getLe32(buf), 0xEC91200Au);
    // Read as signed, 0xFFFE is 65534 - 65536 = -2.
    putLe16(buf, 0xFFFE);
    EXPECT_EQ(getLe16s(buf), -2);
}
