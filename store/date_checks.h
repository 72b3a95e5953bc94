#pragma once

#include <QDateTime>

struct TExamHeader;

// Dates and times as the store keeps them: exam and implant dates DDMMYY, registration dates
// dd/mm/yy, birth dates dd/mm/yyyy, times hh:mm. The functions read NUL-terminated texts (a
// null pointer counts as empty), never read past a terminator and never raise.

/// Today as DDMMYY (after FormatCurrentDateTime) or dd/mm/yy (after FormatTodaySlashed); a
/// reader calls the producer of the shape it needs right before reading.
extern char TodayDateText[9];

/// The time as hh:mm, after FormatCurrentDateTime.
extern char NowTimeText[6];

/// TodayDateText := "%02d%02d%02d" (day, month, year modulo 100), NowTimeText := "%02d:%02d".
void FormatCurrentDateTime();
void FormatCurrentDateTime(const QDateTime &now);

/// TodayDateText := "%02d/%02d/%02d" (day, month, year modulo 100).
void FormatTodaySlashed();
void FormatTodaySlashed(const QDate &today);

/// 1 when the text is a valid DDMMYY date (all six digits; February 29 when the year is
/// divisible by 4), else 0.
int IsValidShortDate(const char *text);

/// 1 for a valid dd/mm/yyyy: the first character of day and month a digit or a blank, the second
/// a digit when present, all four year characters digits; else 0.
int IsValidSlashedDate(const char *text);

/// 1 for a valid dd/mm/yy (first two year characters digits; characters 7 to 10 as far as
/// present make the year), else 0.
int IsValidSlashedShortDate(const char *text);

/// 1 when the text is 1 or 2 digits of at most 23, else 0.
int IsValidHour(const char *text);

/// 1 when the text is 1 or 2 digits of at most 59, else 0.
int IsValidMinute(const char *text);

/// Splits a slashed date: at most 2 characters before the first '/' into day, then (after one
/// separator) at most 2 up to the next '/' into month, then (after one separator) at most 4 into
/// year; each part terminated. Returns the position just behind the year part.
const char *SplitDate(const char *date, char day[3], char month[3], char year[5]);

/// 0 when both texts are empty or give the same day, month and year numbers; else 1.
int DatesDiffer(const char *a, const char *b);

/// Age in whole years at TodayDateText (DDMMYY, year 2000 + YY) from ExamHeader.BirthDate into
/// ExamHeader.AgeYears. A birth date without a four-digit year, or an age that does not fit the
/// field's 3 characters, stores an empty text.
void ComputeAgeYears();

/// Same at the exam's date ExamHeader.ExamDate.
void ComputeAgeAtExam();

/// Same for any header (a stored exam's header being rewritten).
void ComputeAgeAtExam(TExamHeader &header);

/// Upper-cases text in place (ASCII) and tells whether it is one of the reserved device names
/// "CON", "PRN", "AUX", "CLOCK$", "NUL", "COM1".."COM9", "LPT1".."LPT9" (the whole text).
bool IsReservedDeviceName(char *text);
