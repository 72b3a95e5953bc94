/*
 * Checks dates and times typed as text, writes the current date and time into two shared buffers,
 * and works out a patient's age in years. The date checks differ only in the Shape they hand to
 * validDate, and they answer 1 or 0. The age calculation cuts its reference date at fixed DDMMYY
 * positions but splits the birth date at its slashes. Both date formatters write TodayDateText, so
 * ComputeAgeYears needs FormatCurrentDateTime to have been the last of them to run.
 */
#include "store/date_checks.h"

#include "platform/bytes/fixed_text.h"
#include "store/exam_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Sized for the longest form plus NUL: "DD/MM/YY" takes 8 + 1. The time "HH:MM" below takes 5 + 1.
char TodayDateText[9] = {};
char NowTimeText[6] = {};

namespace {

constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The character at position i of a text, NUL past its end.
char charAt(const char *text, std::size_t i)
{
    // Walks from the start so that nothing behind the closing NUL is read, even when i lies far
    // past the end of a short text.
    for (std::size_t k = 0; k <= i; ++k) {
        if (text[k] == '\0')
            return '\0';
    }
    return text[i];
}

// Decimal conversion like the C library's: leading white space skipped, an optional sign, then
// digits; anything else ends the number. Parts are at most four characters, so no overflow.
int decimal(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    int sign = 1;
    if (*text == '-' || *text == '+')
        sign = *text++ == '-' ? -1 : 1;
    int value = 0;
    // Nine digits at most keep the value below 1000000000, inside the range of int. A text without
    // digits gives 0, which validDate refuses as a day or month.
    for (int n = 0; isDigit(*text) && n < 9; ++n)
        value = value * 10 + (*text++ - '0');
    return sign * value;
}

struct Shape
{
    std::size_t day, month, year; // positions (from 0) of the first character of each part
    std::size_t yearChars; // characters copied into the year text
    std::size_t yearDigits; // year characters that must be digits
    bool blankFirst; // a blank is accepted as the first character of day and month
};

constexpr Shape ShortShape {0, 2, 4, 2, 2, false};
constexpr Shape SlashedShape {0, 3, 6, 4, 4, true};
// Copies up to four year characters but insists on two digits only, so both "05/03/24" and
// "05/03/2024" pass.
constexpr Shape SlashedShortShape {0, 3, 6, 4, 2, true};

// A two-character part: the first character a digit (or a blank where allowed); the second, when
// the part has one, a digit.
bool partOk(const char part[3], bool blankFirst)
{
    if (!(isDigit(part[0]) || (blankFirst && part[0] == ' ')))
        return false;
    // A part cut short by the end of the text passes here; validDate still refuses the date,
    // because its year is then empty.
    return part[1] == '\0' || isDigit(part[1]);
}

int validDate(const char *text, const Shape &shape)
{
    if (!text)
        return 0;
    char day[3] = {charAt(text, shape.day), '\0', '\0'};
    if (day[0] != '\0')
        day[1] = charAt(text, shape.day + 1);
    char month[3] = {charAt(text, shape.month), '\0', '\0'};
    if (month[0] != '\0')
        month[1] = charAt(text, shape.month + 1);
    // Zero-filled, so year positions the text does not reach hold NUL and fail the digit test
    // below.
    char year[5] = {};
    for (std::size_t i = 0; i < shape.yearChars; ++i) {
        year[i] = charAt(text, shape.year + i);
        if (year[i] == '\0')
            break;
    }
    if (!partOk(day, shape.blankFirst) || !partOk(month, shape.blankFirst))
        return 0;
    for (std::size_t i = 0; i < shape.yearDigits; ++i) {
        if (!isDigit(year[i]))
            return 0;
    }
    const int d = decimal(day);
    const int m = decimal(month);
    const int y = decimal(year);
    if (m < 1 || m > 12)
        return 0;
    // A local copy, because February is adjusted for the year being checked. "290224" gives year
    // 24, divisible by 4, so day 29 passes; "290223" fails against 28.
    int days[12];
    std::memcpy(days, MonthDays, sizeof days);
    if (y % 4 == 0)
        days[1] = 29;
    return d >= 1 && d <= days[m - 1] ? 1 : 0;
}

int validTimePart(const char *text, int max)
{
    if (!text)
        return 0;
    // Looking at three characters is enough to tell a text that is too long. "7" and "07" are both
    // accepted, an empty text is not.
    const std::size_t len = ::strnlen(text, 3);
    if (len < 1 || len > 2)
        return 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (!isDigit(text[i]))
            return 0;
    }
    return decimal(text) <= max ? 1 : 0;
}

// Age from a DDMMYY reference (year 2000 + YY) and header.BirthDate into header.AgeYears.
void computeAge(const char *reference, std::size_t referenceSize, TExamHeader &header)
{
    char ref[7] = {};
    // The reference is copied and closed with a NUL here because ExamDate is a fixed field that
    // need not carry one.
    std::memcpy(ref, reference, std::min<std::size_t>(referenceSize, 6));
    ref[6] = '\0';
    const char dd[3] = {charAt(ref, 0), charAt(ref, 0) ? charAt(ref, 1) : '\0', '\0'};
    const char mm[3] = {charAt(ref, 2), charAt(ref, 2) ? charAt(ref, 3) : '\0', '\0'};
    const char yy[3] = {charAt(ref, 4), charAt(ref, 4) ? charAt(ref, 5) : '\0', '\0'};
    const int refDay = decimal(dd), refMonth = decimal(mm), refYear = 2000 + decimal(yy);

    // One byte longer than the field, so a completely filled BirthDate still ends in NUL for
    // SplitDate.
    char birth[sizeof header.BirthDate + 1] = {};
    std::memcpy(birth, header.BirthDate, sizeof header.BirthDate);
    char day[3], month[3], year[5];
    SplitDate(birth, day, month, year);

    char *field = header.AgeYears;
    const std::size_t size = sizeof header.AgeYears;
    bool fourDigits = std::strlen(year) == 4;
    for (int i = 0; fourDigits && i < 4; ++i)
        fourDigits = isDigit(year[i]);
    // Without a four-digit birth year no age can be given, and the field is emptied so that no
    // earlier age remains in it.
    if (!fourDigits) {
        std::memset(field, 0, size);
        return;
    }
    // The year difference is one too high until the birthday is reached. Reference "100324" and
    // birth "15/03/1980" give 2024 - 1980 = 44, then 43, because day 10 is before day 15.
    int age = refYear - decimal(year);
    if (refMonth < decimal(month))
        --age;
    else if (refMonth == decimal(month) && refDay < decimal(day))
        --age;
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%d", age);
    // An age that does not fit together with its NUL empties the field; cutting it would show a
    // wrong number.
    if (len < 0 || std::size_t(len) >= size) {
        std::memset(field, 0, size);
        return;
    }
    platform::bytes::setField(field, size, text);
}

} // namespace

void FormatCurrentDateTime()
{
    FormatCurrentDateTime(QDateTime::currentDateTime());
}

void FormatCurrentDateTime(const QDateTime &now)
{
    // Date and time come from the same moment, so the two buffers cannot disagree around midnight.
    const QDate d = now.date();
    const QTime t = now.time();
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", d.day(), d.month(), d.year() % 100);
    platform::bytes::setField(TodayDateText, text);
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour(), t.minute());
    platform::bytes::setField(NowTimeText, text);
}

void FormatTodaySlashed()
{
    FormatTodaySlashed(QDate::currentDate());
}

// Replaces the DDMMYY text in the shared buffer by the slashed form, "050324" by "05/03/24", which
// computeAge cannot cut correctly.
void FormatTodaySlashed(const QDate &today)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", today.day(), today.month(),
                  today.year() % 100);
    platform::bytes::setField(TodayDateText, text);
}

int IsValidShortDate(const char *text)
{
    return validDate(text, ShortShape);
}
// All four year digits are required, so "05/03/24" is refused. A blank may stand for a leading
// zero, as in " 5/03/2024".
int IsValidSlashedDate(const char *text)
{
    return validDate(text, SlashedShape);
}
int IsValidSlashedShortDate(const char *text)
{
    return validDate(text, SlashedShortShape);
}
int IsValidHour(const char *text)
{
    return validTimePart(text, 23);
}
int IsValidMinute(const char *text)
{
    return validTimePart(text, 59);
}

// Needs separators: the character after day and after month is dropped whatever it is. "5/3/1980"
// gives "5", "3" and "1980", but "150380" gives "15", "38" and an empty year. Null gives three
// empty parts. The result points at the first character not used.
const char *SplitDate(const char *date, char day[3], char month[3], char year[5])
{
    const char *p = date ? date : "";
    auto copyPart = [&p](char *out, int max) {
        int n = 0;
        while (*p != '\0' && *p != '/' && n < max)
            out[n++] = *p++;
        out[n] = '\0';
    };
    copyPart(day, 2);
    if (*p != '\0')
        ++p;
    copyPart(month, 2);
    if (*p != '\0')
        ++p;
    int n = 0;
    while (*p != '\0' && n < 4)
        year[n++] = *p++;
    year[n] = '\0';
    return p;
}

// Compares the parts as numbers, so "5/3/1980" equals "05/03/1980", while the years "80" and
// "1980" differ. Null counts as empty.
int DatesDiffer(const char *a, const char *b)
{
    const char *x = a ? a : "";
    const char *y = b ? b : "";
    if (*x == '\0' && *y == '\0')
        return 0;
    char d1[3], m1[3], y1[5], d2[3], m2[3], y2[5];
    SplitDate(x, d1, m1, y1);
    SplitDate(y, d2, m2, y2);
    if (decimal(d1) != decimal(d2))
        return 1;
    if (decimal(m1) != decimal(m2))
        return 1;
    if (decimal(y1) != decimal(y2))
        return 1;
    return 0;
}

void ComputeAgeYears()
{
    computeAge(TodayDateText, sizeof TodayDateText, ExamHeader);
}

void ComputeAgeAtExam()
{
    ComputeAgeAtExam(ExamHeader);
}

void ComputeAgeAtExam(TExamHeader &header)
{
    computeAge(header.ExamDate, sizeof header.ExamDate, header);
}

// Changes the caller's text to capitals in place, whatever the answer, so it must be writable.
// Only the whole text is compared: "con" matches, "CON.TXT" does not.
bool IsReservedDeviceName(char *text)
{
    if (!text)
        return false;
    for (char *p = text; *p; ++p) {
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    }
    // The size must equal the number of names, 5 + 9 + 9; a spare element would be null and reach
    // strcmp.
    static const char *const Reserved[23]
        = {"CON",  "PRN",  "AUX",  "CLOCK$", "NUL",  "COM1", "COM2", "COM3",
           "COM4", "COM5", "COM6", "COM7",   "COM8", "COM9", "LPT1", "LPT2",
           "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7", "LPT8", "LPT9"};
    for (const char *name : Reserved) {
        if (std::strcmp(text, name) == 0)
            return true;
    }
    return false;
}
