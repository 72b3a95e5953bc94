#pragma once

#include "store/exam_header.h"

#include <QByteArray>
#include <QString>

#include <string_view>

// The exam part of the header as the exam data form fills it: the proposal of the next exam
// number, the typed values, their checks in the form's order and the memo limits.
// User-interface thread.
namespace store {

inline constexpr int ClinicalDataMaxChars = 279;
inline constexpr int MedicationsMaxChars = 188;
inline constexpr int ClinicalDataPrintedLines = 4;
inline constexpr int MedicationsPrintedLines = 3;

/// The number after last: last formatted "%10.10s" (right-aligned in ten characters, cut at
/// ten), every blank made '0', then one added from the last character backwards: '9' becomes
/// '0', 'Z' 'A' and 'z' 'a', each carrying on to the left; any other ASCII letter or digit is
/// increased and the carry stops; other characters are passed over. A carry out of the first
/// character is dropped. An empty last gives an empty result.
QByteArray nextExamNumber(std::string_view last);

/// The number the form proposes for a new exam: when lastExamNumber is empty it first takes the
/// header's exam number (lastExamNumber is written, as the program keeps it); then
/// nextExamNumber of it.
QByteArray proposeExamNumber(char (&lastExamNumber)[11], const TExamHeader &header);

/// The values typed in the exam data form.
struct ExamEntry
{
    QString examNumber;
    QString referrer;
    QString ageYears;
    QString ageMonths;
    QString weightKg;
    QString weightGrams;
    QString height; // "0,99" as the masked edit gives it
    QString pacemaker;
    QString implantDate; // DDMMYY digits
    QString examDate; // DDMMYY digits
    QString examTime; // "hh:mm"
    QString clinicalData; // lines separated by "\n" (the memo's own form)
    QString medications;
};

enum class ExamField { None, ImplantDate, ExamDate, ExamTime, ExamNumber };

struct ExamRefusal
{
    int text = 0; // 0 = accepted; the caption is text 16
    ExamField field = ExamField::None;

    bool accepted() const { return text == 0; }
};

/// Copies the entry into the header and checks it, in the form's order: exam number (its first
/// 5 characters also into LegacyExamNumber, byte 5 untouched), referrer, age, months, weight,
/// grams; the pacemaker rule (a text other than empty and text 71 of any language stores a yes
/// word, the type and the implant date, a filled implant date must be a DDMMYY date, else text
/// 226; otherwise a no word and type and implant date keep their values; a stored word of any
/// language that already means the same is kept, else text 72 or 71 of this language is
/// stored); height, date and time; the exam date (text
/// 226), the hour (text 227) and the minute (text 228) of the time; the exam number, not empty
/// and without ? * \ / : < > | " (text 131); then the memos, with CR LF line ends, cut at 279
/// and 188 characters. A refusal leaves what was copied before it in the header.
ExamRefusal storeExamEntry(const ExamEntry &entry, TExamHeader &header);

/// A header memo text (CR LF line ends) in the memo's own form ("\n").
QString memoText(std::string_view stored);

/// Lines of a memo as the printout counts them: the text's lines, a line break at the very end
/// opening no further line; 0 for an empty text.
int memoLineCount(const QString &text);

/// What a memo does with a typed key.
enum class MemoKey { Accept, Swallow, WarnAndAccept };

/// The line limit of a memo: Enter once it has maxLines lines is swallowed (with a beep); any
/// other key while it has more than maxLines lines is accepted with the warning.
MemoKey memoKeyRule(int lineCount, bool isEnter, int maxLines);

} // namespace store
