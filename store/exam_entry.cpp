#include "store/exam_entry.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "shell/text_ids.h"
#include "shell/text_table.h"
#include "store/date_checks.h"
#include "store/patient_entry.h"

#include <cstdio>
#include <cstring>

using platform::bytes::fieldView;
using platform::bytes::setField;

namespace store {

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

template<std::size_t N>
void put(char (&field)[N], const QString &text)
{
    setField(field, view(platform::bytes::toCp1252(text)));
}

// A memo into its field: CR LF line ends, cut at max characters.
template<std::size_t N>
void putMemo(char (&field)[N], const QString &text, int max)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray bytes = platform::bytes::toCp1252(lines).left(max);
    setField(field, view(bytes));
}

// An entry that holds nothing but blanks (an untouched masked edit) counts as empty.
QString filledOrEmpty(const QString &text)
{
    return text.trimmed().isEmpty() ? QString() : text;
}

} // namespace

QByteArray nextExamNumber(std::string_view last)
{
    if (last.empty())
        return {};
    char number[16];
    const std::string copy(last);
    std::snprintf(number, sizeof number, "%10.10s", copy.c_str());
    for (int i = 0; i < 10; ++i) {
        if (number[i] == ' ')
            number[i] = '0';
    }
    for (int i = 9; i >= 0; --i) {
        char &c = number[i];
        if (c == '9') {
            c = '0';
        } else if (c == 'Z') {
            c = 'A';
        } else if (c == 'z') {
            c = 'a';
        } else if (isAsciiDigit(c) || isAsciiUpper(c) || isAsciiLower(c)) {
            ++c;
            break;
        }
        // Carry on to the left (also over characters that are not letters or digits).
    }
    return QByteArray(number, 10);
}

QByteArray proposeExamNumber(char (&lastExamNumber)[11], const TExamHeader &header)
{
    if (lastExamNumber[0] == '\0')
        setField(lastExamNumber, fieldView(header.ExamNumber));
    return nextExamNumber(fieldView(lastExamNumber));
}

ExamRefusal storeExamEntry(const ExamEntry &e, TExamHeader &h)
{
    put(h.ExamNumber, e.examNumber);
    // The first five bytes of the number, zeros after its end; no terminator: byte 5 keeps its
    // value.
    const std::size_t legacy = strnlen(h.ExamNumber, 5);
    std::memcpy(h.LegacyExamNumber, h.ExamNumber, legacy);
    std::memset(h.LegacyExamNumber + legacy, 0, 5 - legacy);
    put(h.Referrer, e.referrer);
    put(h.AgeYears, e.ageYears);
    put(h.AgeMonths, e.ageMonths);
    put(h.WeightKg, e.weightKg);
    put(h.WeightGrams, e.weightGrams);

    // A yes or no word of any language means what it says (the form may show the word of the
    // station that recorded the exam); a stored word that already means the same is kept.
    const QByteArray typed = platform::bytes::toCp1252(e.pacemaker);
    const int stored = YesNoTextIndex(fieldView(h.Pacemaker));
    const QString implant = filledOrEmpty(e.implantDate);
    if (!e.pacemaker.isEmpty()
        && YesNoTextIndex(std::string_view(typed.constData(), std::size_t(typed.size()))) != 0) {
        if (stored != 1)
            setField(h.Pacemaker, GetText(TextYes));
        put(h.PacemakerType, e.pacemaker);
        put(h.ImplantDate, implant);
        if (!implant.isEmpty() && !IsValidShortDate(h.ImplantDate))
            return {TextBadShortDate, ExamField::ImplantDate};
    } else if (stored != 0) {
        setField(h.Pacemaker, GetText(TextNo));
    }

    put(h.Height, e.height);
    put(h.ExamDate, filledOrEmpty(e.examDate));
    put(h.ExamTime, e.examTime);
    if (!IsValidShortDate(h.ExamDate))
        return {TextBadShortDate, ExamField::ExamDate};
    const char hour[3] = {h.ExamTime[0], h.ExamTime[0] ? h.ExamTime[1] : '\0', '\0'};
    if (!IsValidHour(hour))
        return {227, ExamField::ExamTime}; // "A Hora deve ser um valor entre 0 e 23!"
    const std::string_view time = fieldView(h.ExamTime);
    const std::string minute(time.size() > 3 ? time.substr(3, 2) : std::string_view());
    if (!IsValidMinute(minute.c_str()))
        return {228, ExamField::ExamTime}; // "O Minuto deve ser um valor entre 0 e 59!"
    if (isBadFileNameText(fieldView(h.ExamNumber)))
        return {131, ExamField::ExamNumber}; // "'Exame No.' não pode ser nulo nem conter: \ / :..."
    putMemo(h.ClinicalData, e.clinicalData, ClinicalDataMaxChars);
    putMemo(h.Medications, e.medications, MedicationsMaxChars);
    return {};
}

QString memoText(std::string_view stored)
{
    QString text = platform::bytes::fromCp1252(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

int memoLineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    int lines = int(text.count(u'\n')) + 1;
    if (text.endsWith(u'\n'))
        --lines;
    return lines;
}

MemoKey memoKeyRule(int lineCount, bool isEnter, int maxLines)
{
    if (isEnter)
        return lineCount >= maxLines ? MemoKey::Swallow : MemoKey::Accept;
    return lineCount > maxLines ? MemoKey::WarnAndAccept : MemoKey::Accept;
}

} // namespace store
