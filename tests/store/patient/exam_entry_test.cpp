// The exam data entry: the next exam number, the checks in the form's order, the pacemaker
// rule, the copies into the header and the memo limits.
#include "store/exam_entry.h"

#include "platform/bytes/fixed_text.h"
#include "shell/text_table.h"

#include <cstring>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::setField;

namespace {

// Baseline that passes the checks, as the end of RefusalsInTheFormsOrder confirms, so a test
// changes only the fields it is about. Pacemaker, implant date and both memos stay empty here, and
// an empty pacemaker text counts as "no".
store::ExamEntry goodEntry()
{
    store::ExamEntry e;
    e.examNumber = QStringLiteral("0000000130");
    e.referrer = QStringLiteral("Dr Souza");
    e.ageYears = QStringLiteral("42");
    e.ageMonths = QStringLiteral("3");
    e.weightKg = QStringLiteral("70");
    e.weightGrams = QStringLiteral("500");
    e.height = QStringLiteral("1,75");
    // Day, month and two-digit year without separators: 140813 is 14 August 2013.
    e.examDate = QStringLiteral("140813");
    e.examTime = QStringLiteral("08:05");
    return e;
}

} // namespace

// The number is cut or zero-padded to ten characters, then raised from the right. "AZ9" shows the
// carry: 9 turns to 0, Z to A, and A becomes B, giving BA0. Letters keep their case ("zz" gives
// 1aa), and a carry jumps over a character that is neither digit nor letter ("A-9" gives B-0). Ten
// nines wrap to zeros, eleven characters lose the last one before the addition, and an empty
// number stays empty.
TEST(ExamNumber, ProposalAddsOneWithCarry)
{
    const struct
    {
        const char *last, *next;
    } cases[] = {
        {"0000000129", "0000000130"}, {"12345", "0000012346"},       {"ABC9", "000000ABD0"},
        {"AZ9", "0000000BA0"},        {"zz", "00000001aa"},          {"9999999999", "0000000000"},
        {"A-9", "0000000B-0"},        {"12345678901", "1234567891"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store::nextExamNumber(c.last), QByteArray(c.next)) << c.last;
}

// The first argument is read and written: when it is empty, the header's number is copied into it
// and the proposal is counted from there.
TEST(ExamNumber, AnEmptyLastNumberTakesTheHeadersNumber)
{
    // Ten characters and the terminator.
    char last[11] = {};
    TExamHeader h {};
    setField(h.ExamNumber, "77");
    EXPECT_EQ(store::proposeExamNumber(last, h), QByteArray("0000000078"));
    EXPECT_STREQ(last, "77");
    // Once a last number is present the header's 77 plays no part: 129 gives 130.
    setField(last, "0000000129");
    EXPECT_EQ(store::proposeExamNumber(last, h), QByteArray("0000000130"));
    // With no number in either place there is nothing to count from, so the proposal is empty and
    // not 0000000001.
    char none[11] = {};
    EXPECT_EQ(store::proposeExamNumber(none, TExamHeader {}), QByteArray());
}

// One row for each fault. Besides the message number the field is compared, because several faults
// share a number: 226 stands for a bad implant date as well as a bad exam date.
TEST(ExamEntry, RefusalsInTheFormsOrder)
{
    using F = store::ExamField;
    struct Case
    {
        const char *what;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*change)(store::ExamEntry &);
        int text;
        F field;
    };
    const Case cases[] = {
        {"implant date",
         [](store::ExamEntry &e) {
             // The implant date is checked only when the pacemaker text means yes, so the case has
             // to name a type as well.
             e.pacemaker = QStringLiteral("DDD");
             // Day 32 of January 2013.
             e.implantDate = QStringLiteral("320113");
         },
         226, F::ImplantDate},
        {"exam date", [](store::ExamEntry &e) { e.examDate = QStringLiteral("310413"); }, 226,
         F::ExamDate},
        {"blank exam date", [](store::ExamEntry &e) { e.examDate = QStringLiteral("      "); }, 226,
         F::ExamDate},
        {"hour", [](store::ExamEntry &e) { e.examTime = QStringLiteral("24:00"); }, 227,
         F::ExamTime},
        {"blank time", [](store::ExamEntry &e) { e.examTime = QStringLiteral("  :  "); }, 227,
         F::ExamTime},
        {"minute", [](store::ExamEntry &e) { e.examTime = QStringLiteral("23:60"); }, 228,
         F::ExamTime},
        {"slash in number", [](store::ExamEntry &e) { e.examNumber = QStringLiteral("12/34"); },
         131, F::ExamNumber},
        {"empty number", [](store::ExamEntry &e) { e.examNumber.clear(); }, 131, F::ExamNumber},
        {"quote in number", [](store::ExamEntry &e) { e.examNumber = QStringLiteral("1\"2"); }, 131,
         F::ExamNumber},
        // Two faults: the first in the form's order is named.
        {"implant date before hour",
         [](store::ExamEntry &e) {
             e.pacemaker = QStringLiteral("VVI");
             // Day 0 of month 30, wrong in both parts.
             e.implantDate = QStringLiteral("003013");
             e.examTime = QStringLiteral("25:00");
         },
         226, F::ImplantDate},
        {"exam date before minute",
         [](store::ExamEntry &e) {
             // 2013 is no leap year, so 29 February is refused.
             e.examDate = QStringLiteral("290213");
             e.examTime = QStringLiteral("10:99");
         },
         226, F::ExamDate},
        {"minute before number",
         [](store::ExamEntry &e) {
             e.examTime = QStringLiteral("10:61");
             e.examNumber = QStringLiteral("a:b");
         },
         228, F::ExamTime},
    };
    for (const Case &c : cases) {
        store::ExamEntry e = goodEntry();
        c.change(e);
        // A fresh header for each case, so that nothing copied by an earlier case can influence
        // the next one.
        TExamHeader h {};
        const store::ExamRefusal r = store::storeExamEntry(e, h);
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.field, c.field) << c.what;
    }
    TExamHeader h {};
    EXPECT_TRUE(store::storeExamEntry(goodEntry(), h).accepted());
}

// Copying and checking are interleaved: a field goes into the header first and is checked
// afterwards. A caller that gets a refusal therefore holds a partly filled header, with the
// refused time itself in it.
TEST(ExamEntry, ARefusalKeepsWhatWasCopiedBeforeIt)
{
    store::ExamEntry e = goodEntry();
    e.examTime = QStringLiteral("24:00");
    e.clinicalData = QStringLiteral("dor");
    TExamHeader h {};
    EXPECT_EQ(store::storeExamEntry(e, h).text, 227);
    EXPECT_EQ(fieldView(h.Referrer), "Dr Souza");
    EXPECT_EQ(fieldView(h.ExamDate), "140813");
    EXPECT_EQ(fieldView(h.ExamTime), "24:00");
    EXPECT_EQ(fieldView(h.ClinicalData), ""); // the memos come after the checks
}

TEST(ExamEntry, PacemakerRule)
{
    // Texts 71 and 72 are the no and yes words of the selected text table.
    const std::string no = GetText(71), yes = GetText(72);
    {
        // "Não" stores the no word and leaves type and implant date as they were.
        TExamHeader h {};
        setField(h.PacemakerType, "VVI");
        setField(h.ImplantDate, "010110");
        store::ExamEntry e = goodEntry();
        // The table's words are Latin-1 bytes, so they have to be converted as such; read as
        // UTF-8, the one-byte "ã" would be lost and the word would not match.
        e.pacemaker = QString::fromLatin1(no.c_str());
        // An impossible date on purpose: the entry is still accepted because a "no" skips the
        // implant date check.
        e.implantDate = QStringLiteral("999999");
        ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
        EXPECT_EQ(fieldView(h.Pacemaker), no);
        EXPECT_EQ(fieldView(h.PacemakerType), "VVI");
        EXPECT_EQ(fieldView(h.ImplantDate), "010110");
    }
    {
        // An empty text is "no" as well.
        TExamHeader h {};
        ASSERT_TRUE(store::storeExamEntry(goodEntry(), h).accepted());
        EXPECT_EQ(fieldView(h.Pacemaker), no);
    }
    {
        // Any other text stores "Sim", the type and a checked implant date (blank = none).
        TExamHeader h {};
        // An earlier date, so that the empty result below shows the blank entry overwriting it.
        setField(h.ImplantDate, "010110");
        store::ExamEntry e = goodEntry();
        e.pacemaker = QStringLiteral("DDD bicameral");
        e.implantDate = QStringLiteral("      ");
        ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
        EXPECT_EQ(fieldView(h.Pacemaker), yes);
        EXPECT_EQ(fieldView(h.PacemakerType), "DDD bicameral");
        EXPECT_EQ(fieldView(h.ImplantDate), "");
        // 2012 is a leap year, so 29 February passes.
        e.implantDate = QStringLiteral("290212");
        ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
        EXPECT_EQ(fieldView(h.ImplantDate), "290212");
    }
}

// The form shows the yes or no word of the station that recorded the exam: at a station of any
// language it means what it says, and a stored word that already means the same stays as it is.
TEST(ExamEntry, APacemakerWordOfAnyLanguageMeansWhatItSays)
{
    // One combination of the word already in the header and the text typed in the form. The stored
    // word is kept only if its meaning equals that of the typed text, whatever language it is in.
    struct Case
    {
        const char *stored;
        const char *typed;
        int meaning; // 0 no, 1 yes
        bool kept; // the stored word stays; else the station's own word is stored
    };
    // The octal escapes are Latin-1 letters: \343 is "ã", \355 is "í". "Não" with "DDD" changes
    // the meaning from no to yes, so the station's word replaces it; "Yes" with "DDD" keeps its
    // meaning and stays, even at a station whose own word differs.
    const Case cases[] = {
        {"N\343o", "N\343o", 0, true}, {"No", "No", 0, true},       {"N\343o", "", 0, true},
        {"", "N\343o", 0, false},      {"S\355", "", 0, false},     {"Sim", "DDD", 1, true},
        {"Yes", "DDD", 1, true},       {"N\343o", "DDD", 1, false}, {"Sim", "Sim", 1, true},
    };
    // The cases run under each of the three tables, so a stored word also meets stations of
    // another language.
    for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SelectTextTable(language);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << int(language) << " " << c.stored << " " << c.typed);
            TExamHeader h {};
            setField(h.Pacemaker, c.stored);
            setField(h.PacemakerType, "VVI");
            store::ExamEntry e = goodEntry();
            e.pacemaker = QString::fromLatin1(c.typed);
            ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
            // Text 71 is no and 72 is yes, so the meaning serves as the offset.
            EXPECT_EQ(fieldView(h.Pacemaker),
                      c.kept ? std::string(c.stored) : std::string(GetText(71 + c.meaning)));
            // The type follows the typed text only for a yes; a no leaves the earlier "VVI".
            EXPECT_EQ(fieldView(h.PacemakerType), c.meaning == 1 ? c.typed : "VVI");
        }
    }
    // The selected table is shared by the whole process, so the tests that follow need the first
    // one back.
    SelectTextTable(0);
}

TEST(ExamEntry, CopiesIntoTheHeader)
{
    TExamHeader h {};
    // A marker in the sixth byte: it survives only if the copy into the legacy field stops after
    // five.
    h.LegacyExamNumber[5] = 'X';
    store::ExamEntry e = goodEntry();
    e.examNumber = QStringLiteral("ABCDEFGHIJ");
    e.clinicalData = QStringLiteral("linha 1\nlinha 2");
    // Longer than the field, to show the text being cut at 188 characters.
    e.medications = QString(300, u'm');
    ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
    EXPECT_EQ(std::string(h.LegacyExamNumber, 6), std::string("ABCDEX"));
    EXPECT_EQ(fieldView(h.ExamNumber), "ABCDEFGHIJ");
    EXPECT_EQ(fieldView(h.AgeYears), "42");
    EXPECT_EQ(fieldView(h.AgeMonths), "3");
    EXPECT_EQ(fieldView(h.WeightKg), "70");
    EXPECT_EQ(fieldView(h.WeightGrams), "500");
    EXPECT_EQ(fieldView(h.Height), "1,75");
    // Line breaks are stored as CR LF, one byte more for each break; memoText turns them back into
    // a single newline.
    EXPECT_EQ(fieldView(h.ClinicalData), "linha 1\r\nlinha 2");
    EXPECT_EQ(fieldView(h.Medications).size(), 188u);
    EXPECT_EQ(store::memoText(fieldView(h.ClinicalData)), QStringLiteral("linha 1\nlinha 2"));

    // A short number copies its terminator into the legacy field too (five bytes, no more).
    e.examNumber = QStringLiteral("12");
    ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
    // The length is given because the expected bytes contain zeros, which would otherwise end the
    // string after "12". The zeros also show that C, D and E of the earlier number are gone.
    EXPECT_EQ(std::string(h.LegacyExamNumber, 6), std::string("12\0\0\0X", 6));
    e.clinicalData = QString(400, u'c');
    ASSERT_TRUE(store::storeExamEntry(e, h).accepted());
    EXPECT_EQ(fieldView(h.ClinicalData).size(), 279u);
}

// A newline at the end opens no further line, so "a\nb\nc\n" counts three, and an empty memo
// counts none.
TEST(ExamEntry, MemoLineLimits)
{
    EXPECT_EQ(store::memoLineCount(QString()), 0);
    EXPECT_EQ(store::memoLineCount(QStringLiteral("a")), 1);
    EXPECT_EQ(store::memoLineCount(QStringLiteral("a\nb\nc\n")), 3);
    EXPECT_EQ(store::memoLineCount(QStringLiteral("a\nb\nc\nd")), 4);
    using K = store::MemoKey;
    // With a limit of four, Enter is accepted on three lines, since it leads to the fourth, and
    // swallowed from four on. Other keys are still accepted above the limit, with a warning.
    const struct
    {
        int lines;
        bool enter;
        K expected;
    } cases[] = {
        {3, true, K::Accept},  {4, true, K::Swallow},        {5, true, K::Swallow},
        {4, false, K::Accept}, {5, false, K::WarnAndAccept},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store::memoKeyRule(c.lines, c.enter, 4), c.expected) << c.lines << c.enter;
}
