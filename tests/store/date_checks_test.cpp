/*
 * Runs the date, time, age and device-name helpers over tables of inputs, each row carrying the
 * result it must give. The validators report 1 or 0 as an int, so they are compared with numbers
 * rather than tested as booleans. The formatting and age tests work through shared state: the
 * formatters write TodayDateText, and the age functions read their dates from that buffer or from
 * the global ExamHeader and leave the age in the header. For that reason the age loop refills both
 * before it calls anything.
 */
#include "store/date_checks.h"

#include "platform/bytes/fixed_text.h"
#include "store/exam_header.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::setField;

namespace {

struct Case
{
    const char *text;
    int valid;
};

} // namespace

TEST(DateChecks, Validators)
{
    // Day, month and year as six digits: 290200 passes because year 00 counts as a leap year,
    // while 290201 fails. A leading space is refused here, though the slashed forms below accept
    // one.
    const Case shortDates[] = {{"290200", 1}, {"290201", 0}, {"310401", 0}, {"000101", 0},
                               {"011301", 0}, {"01A101", 0}, {"311299", 1}, {"010100", 1},
                               {"", 0},       {"0101", 0},   {"01010", 0},  {" 10101", 0}};
    for (const Case &c : shortDates)
        EXPECT_EQ(IsValidShortDate(c.text), c.valid) << "'" << c.text << "'";
    EXPECT_EQ(IsValidShortDate(nullptr), 0);

    // A one-digit day or month may be padded on the left (" 5") but not on the right ("5 "). The
    // year needs four digits. 29/02/1900 is expected to pass, so the leap rule goes without the
    // century exception.
    const Case slashed[]
        = {{" 5/ 6/1990", 1}, {"29/02/1900", 1}, {"31/06/2000", 0}, {"  /  /    ", 0},
           {"01/01/90  ", 0}, {"5 /06/1990", 0}, {"01/13/2000", 0}, {"29/02/2001", 0},
           {"31/12/2013", 1}, {"01/01/199", 0},  {"", 0},           {"00/01/2000", 0}};
    for (const Case &c : slashed)
        EXPECT_EQ(IsValidSlashedDate(c.text), c.valid) << "'" << c.text << "'";

    const Case slashedShort[] = {{"31/12/13", 1}, {"29/02/12", 1}, {"29/02/13", 0},
                                 {" 1/ 2/13", 1}, {"01/01/1", 0},  {"31/04/13", 0}};
    for (const Case &c : slashedShort)
        EXPECT_EQ(IsValidSlashedShortDate(c.text), c.valid) << "'" << c.text << "'";

    // One or two digits from 0 to 23; a sign, a letter or a third digit is refused.
    const Case hours[] = {{"7", 1},   {"07", 1}, {"23", 1}, {"24", 0}, {"", 0},
                          {"123", 0}, {"-1", 0}, {"1a", 0}, {"00", 1}};
    for (const Case &c : hours)
        EXPECT_EQ(IsValidHour(c.text), c.valid) << "'" << c.text << "'";
    const Case minutes[] = {{"59", 1}, {"60", 0}, {"0", 1}, {"5 ", 0}};
    for (const Case &c : minutes)
        EXPECT_EQ(IsValidMinute(c.text), c.valid) << "'" << c.text << "'";
}

TEST(DateChecks, SplitAndCompare)
{
    // Room for two, two and four characters, each with its terminator.
    char d[3], m[3], y[5];
    const char *date = "05/06/1970";
    // The return value points just behind the year, here at the terminator of the ten-character
    // text.
    EXPECT_EQ(SplitDate(date, d, m, y), date + 10);
    EXPECT_STREQ(d, "05");
    EXPECT_STREQ(m, "06");
    EXPECT_STREQ(y, "1970");
    SplitDate("5/6/70", d, m, y);
    EXPECT_STREQ(d, "5");
    EXPECT_STREQ(m, "6");
    EXPECT_STREQ(y, "70");
    // Empty input must still write the buffers, or the 5 and 70 of the previous call would remain.
    SplitDate("", d, m, y);
    EXPECT_STREQ(d, "");
    EXPECT_STREQ(y, "");

    struct Pair
    {
        const char *a, *b;
        int differ;
    };
    // Day and month compare as numbers, so 05 equals 5, but the year 70 is not taken for 1970. Two
    // empty dates are equal, and an empty one differs from a filled one.
    const Pair pairs[] = {
        {"", "", 0},
        {"05/06/1970", "5/6/1970", 0},
        {"05/06/1970", "05/06/70", 1},
        {"", "05/06/1970", 1},
        {"05/06/1970", "", 1},
        {"05/06/1970", "06/06/1970", 1},
        {"05/07/1970", "05/06/1970", 1},
        {"05/06/1970", "05/06/1970", 0},
    };
    for (const Pair &p : pairs)
        EXPECT_EQ(DatesDiffer(p.a, p.b), p.differ) << p.a << " | " << p.b;
    EXPECT_EQ(DatesDiffer(nullptr, ""), 0);
}

TEST(DateChecks, TodayAndNow)
{
    FormatCurrentDateTime(QDateTime(QDate(2013, 8, 5), QTime(9, 7)));
    EXPECT_STREQ(TodayDateText, "050813");
    EXPECT_STREQ(NowTimeText, "09:07");
    // Writes the same buffer as the call above in another shape, so what TodayDateText holds
    // depends on which formatter ran last.
    FormatTodaySlashed(QDate(2013, 8, 5));
    EXPECT_STREQ(TodayDateText, "05/08/13");
}

TEST(DateChecks, AgesAroundABirthday)
{
    struct Age
    {
        const char *birth, *reference;
        const char *age;
    };
    // For a birth on 15/08/1970 the year difference to 2013 is 43; on 140813 the birthday is still
    // to come, so the age is 42. An empty birth date or one with a short year gives an empty age.
    const Age ages[] = {
        {"15/08/1970", "140813", "42"},
        {"15/08/1970", "150813", "43"},
        {"15/08/1970", "010913", "43"},
        {"15/08/1970", "010713", "42"},
        {"", "150813", ""},
        {"15/08/70", "150813", ""},
        {"01/01/1000", "150813", ""}, // 1013 does not fit three characters
    };
    for (const Age &a : ages) {
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        setField(ExamHeader.BirthDate, a.birth);
        // A sentinel: an age written beyond AgeYears would overwrite it.
        ExamHeader.WeightKg[0] = 'W';
        std::memcpy(TodayDateText, a.reference, 7);
        ComputeAgeYears();
        EXPECT_EQ(fieldView(ExamHeader.AgeYears), a.age) << a.birth << " at " << a.reference;
        EXPECT_EQ(ExamHeader.WeightKg[0], 'W') << "never past the field";
        // Spoils the first result, so the second function has to write the field itself, even when
        // the age is empty.
        ExamHeader.AgeYears[0] = 'x';
        setField(ExamHeader.ExamDate, a.reference);
        ComputeAgeAtExam();
        EXPECT_EQ(fieldView(ExamHeader.AgeYears), a.age) << a.birth << " exam " << a.reference;
    }
    // A birth date without a terminator is read within its field.
    std::memset(ExamHeader.BirthDate, '1', sizeof ExamHeader.BirthDate);
    ComputeAgeAtExam();
    EXPECT_EQ(ExamHeader.WeightKg[0], 'W');
}

TEST(DateChecks, ReservedDeviceNames)
{
    struct Name
    {
        const char *text;
        bool reserved;
        const char *after;
    };
    // The whole name must match: a digit more, an extension or a trailing space makes it an
    // ordinary name. The text is upper-cased in place whether reserved or not, hence the writable
    // copy in the loop.
    const Name names[] = {
        {"com1", true, "COM1"},    {"CLOCK$", true, "CLOCK$"}, {"con", true, "CON"},
        {"lpt9", true, "LPT9"},    {"COM10", false, "COM10"},  {"CON.TXT", false, "CON.TXT"},
        {"CON ", false, "CON "},   {"LPT0", false, "LPT0"},    {"", false, ""},
        {"laudo", false, "LAUDO"},
    };
    for (const Name &n : names) {
        std::string copy = n.text;
        EXPECT_EQ(IsReservedDeviceName(copy.data()), n.reserved) << n.text;
        EXPECT_EQ(copy, n.after) << n.text;
    }
}
