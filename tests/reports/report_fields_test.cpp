// The report window's texts into the record, the memo lines of the printed page, and the
// station's print options file "CFGLAUDO.DAT".
#include "reports/report_fields.h"

#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/text_table.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::setField;

// Checks how the report window's data reaches its stores: form texts into ReportRecord, memo lines
// into PrintedReportLines, and print options to and from a file. These stores are global, so the
// tests reset or prefill them, call one function and compare the stored content. Prefilled values
// such as "OLD TYPE" or "old" show which fields a call left alone. Record texts are compared as
// single-byte strings, which is why accented letters appear as escapes.
TEST(StoreReportFields, PacemakerRule)
{
    struct Case
    {
        QString pacemaker;
        QString implantDate;
        const char *storedWord;
        const char *storedType;
        const char *storedDate;
        StoreReportResult result;
    };
    // Dates are day, month, year. 310220 is no real day, so the result reports it, yet word, type
    // and date are stored all the same; 290224 passes because 2024 is a leap year. "nao" without
    // its tilde is not taken for the word no and becomes a type.
    const Case cases[] = {
        // "Não" or nothing: the word "Não", type and date untouched.
        {QString(), QStringLiteral("150320"), "N\xE3o", "OLD TYPE", "010199",
         StoreReportResult::Stored},
        {QStringLiteral("Não"), QStringLiteral("150320"), "N\xE3o", "OLD TYPE", "010199",
         StoreReportResult::Stored},
        // Any other text: "Sim", the text as the type, the date as typed.
        {QStringLiteral("DDD"), QStringLiteral("150320"), "Sim", "DDD", "150320",
         StoreReportResult::Stored},
        {QStringLiteral("VVI"), QString(), "Sim", "VVI", "", StoreReportResult::Stored},
        {QStringLiteral("VVI"), QStringLiteral("310220"), "Sim", "VVI", "310220",
         StoreReportResult::InvalidImplantDate},
        {QStringLiteral("nao"), QStringLiteral("290224"), "Sim", "nao", "290224",
         StoreReportResult::Stored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pacemaker.toStdString() + " " + c.implantDate.toStdString());
        ReportRecord = TReportRecord {};
        // With an old type and date in place, a "no" shows that it leaves both alone, and the VVI
        // case without a date shows that a "yes" clears the old date.
        setField(ReportRecord.PacemakerType, "OLD TYPE");
        setField(ReportRecord.ImplantDate, "010199");
        ReportFormTexts t;
        t.pacemaker = c.pacemaker;
        t.implantDate = c.implantDate;
        EXPECT_EQ(StoreReportFields(t), c.result);
        EXPECT_EQ(fieldView(ReportRecord.Pacemaker), c.storedWord);
        EXPECT_EQ(fieldView(ReportRecord.PacemakerType), c.storedType);
        EXPECT_EQ(fieldView(ReportRecord.ImplantDate), c.storedDate);
    }
}

// The box shows the yes or no word of the station that recorded the exam: at a station of any
// language it means what it says, and a stored word that already means the same stays as it is.
TEST(StoreReportFields, APacemakerWordOfAnyLanguageMeansWhatItSays)
{
    struct Case
    {
        const char *stored;
        const char *typed;
        int meaning; // 0 no, 1 yes
        bool kept; // the stored word stays; else the station's own word is stored
    };
    // An empty box means no. Over a stored "Sí" it therefore changes the meaning and the station's
    // word replaces it, while over "Não" nothing changes. An empty stored word has no meaning to
    // keep, so it is replaced even when "Não" is typed.
    const Case cases[] = {
        {"N\343o", "N\343o", 0, true}, {"No", "No", 0, true},       {"N\343o", "", 0, true},
        {"", "N\343o", 0, false},      {"S\355", "", 0, false},     {"Sim", "DDD", 1, true},
        {"Yes", "DDD", 1, true},       {"N\343o", "DDD", 1, false}, {"Sim", "Sim", 1, true},
    };
    // The expectations do not depend on the language except for the station's own word, so the
    // same cases run under each text table.
    for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SelectTextTable(language);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << int(language) << " " << c.stored << " " << c.typed);
            ReportRecord = TReportRecord {};
            setField(ReportRecord.Pacemaker, c.stored);
            setField(ReportRecord.PacemakerType, "VVI");
            ReportFormTexts t;
            t.pacemaker = QString::fromLatin1(c.typed);
            EXPECT_EQ(StoreReportFields(t), StoreReportResult::Stored);
            // Text 71 is the station's word for no and 72 its word for yes: "Não" stored with
            // "DDD" typed has meaning 1 and gives text 72.
            EXPECT_EQ(fieldView(ReportRecord.Pacemaker),
                      c.kept ? std::string(c.stored) : std::string(GetText(71 + c.meaning)));
            // A yes stores the typed text as the type, even when that text is the word "Sim"
            // itself; a no keeps the "VVI" set above.
            EXPECT_EQ(fieldView(ReportRecord.PacemakerType), c.meaning == 1 ? c.typed : "VVI");
        }
    }
    // The selected table is global, so it is put back for the tests that run later.
    SelectTextTable(0);
}

TEST(StoreReportFields, TextsAreCutToTheirFieldsAndMemosKeepCrLf)
{
    ReportRecord = TReportRecord {};
    ReportFormTexts t;
    t.title = QStringLiteral("Eletrocardiograma de Repouso");
    t.examNumber = QStringLiteral("12345678901234"); // longer than the field
    t.referrer = QStringLiteral("Dr → Ávila"); // a character the code page lacks
    t.ageYears = QStringLiteral("64");
    t.ageMonths = QStringLiteral("3");
    t.weightKg = QStringLiteral("70");
    t.weightGrams = QStringLiteral("500");
    t.height = QStringLiteral("1,75");
    // The memo mixes a bare LF with a CR LF; both must be stored as one CR LF, without doubling
    // the CR.
    t.clinicalData = QStringLiteral("dor\ntontura\r\nfalta de ar");
    t.medications = QStringLiteral("AAS");
    // A conclusions text of 477 characters must survive whole, as checked below.
    t.conclusions = QString(477, u'x');
    t.responsible = QStringLiteral("DR Y");
    EXPECT_EQ(StoreReportFields(t), StoreReportResult::Stored);
    const TReportRecord &r = ReportRecord;
    EXPECT_EQ(fieldView(r.Title), "Eletrocardiograma de Repouso");
    // Ten of the fourteen digits remain; the end is cut, not the start.
    EXPECT_EQ(fieldView(r.ExamNumber), "1234567890");
    // The arrow becomes a question mark, while Á has a place in the code page and is stored as the
    // byte C1.
    EXPECT_EQ(fieldView(r.Referrer), "Dr ? \xC1vila");
    EXPECT_EQ(fieldView(r.AgeYears), "64");
    EXPECT_EQ(fieldView(r.AgeMonths), "3");
    EXPECT_EQ(fieldView(r.WeightKg), "70");
    EXPECT_EQ(fieldView(r.WeightGrams), "500");
    EXPECT_EQ(fieldView(r.Height), "1,75");
    EXPECT_EQ(fieldView(r.ClinicalData), "dor\r\ntontura\r\nfalta de ar");
    EXPECT_EQ(fieldView(r.Medications), "AAS");
    EXPECT_EQ(fieldView(r.Conclusions), std::string(477, 'x'));
    EXPECT_EQ(fieldView(r.Responsible), "DR Y");
    // Reading a memo back turns each CR LF into a single LF again.
    EXPECT_EQ(reports::recordMemoText(r.ClinicalData), QStringLiteral("dor\ntontura\nfalta de ar"));
}

TEST(PrintedReportLines, SlotsCountsAndWhatThePagePrints)
{
    struct Case
    {
        int clinical, medications, conclusions;
    };
    // The cases cover nothing at all, a mix of short and overlong memos, every block exactly full,
    // and two blocks overfull.
    const Case cases[] = {{0, 0, 0}, {2, 5, 1}, {4, 3, 6}, {9, 1, 7}};
    auto lines = [](const char *tag, int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out.append(QStringLiteral("%1%2").arg(QLatin1String(tag)).arg(i));
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.clinical << "/" << c.medications << "/" << c.conclusions);
        // The marker shows which slots the call wrote and which it passed over.
        for (QString &text : PrintedReportLines.Texts)
            text = QStringLiteral("old");
        reports::fillPrintedReportLines(lines("c", c.clinical), lines("m", c.medications),
                                        lines("k", c.conclusions));
        EXPECT_EQ(PrintedReportLines.Counts[0], c.clinical) << "counts are not capped";
        EXPECT_EQ(PrintedReportLines.Counts[1], c.medications);
        EXPECT_EQ(PrintedReportLines.Counts[2], c.conclusions);
        // The three memos share one array: clinical data in slots 0 to 3, medications in 4 to 6,
        // conclusions in 7 to 12. Five medication lines fill slots 4 to 6 and drop the last two,
        // so they never run into the conclusions, although the count still says 5.
        const struct
        {
            const char *tag;
            int first, limit, count;
        } blocks[]
            = {{"c", 0, 4, c.clinical}, {"m", 4, 3, c.medications}, {"k", 7, 6, c.conclusions}};
        for (const auto &b : blocks) {
            for (int i = 0; i < b.limit; ++i) {
                const QString expected = i < b.count
                    ? QStringLiteral("%1%2").arg(QLatin1String(b.tag)).arg(i)
                    : QStringLiteral("old"); // a missing line keeps the slot's text
                EXPECT_EQ(PrintedReportLines.Texts[b.first + i], expected);
            }
        }
        // As the counts may exceed the slots, the reader takes the smaller of the two: nine
        // clinical lines give c0 to c3. It also stops at the count, so the "old" texts left in
        // later slots do not come out.
        EXPECT_EQ(reports::printedLines(reports::ReportMemo::ClinicalData),
                  lines("c", std::min(c.clinical, 4)));
        EXPECT_EQ(reports::printedLines(reports::ReportMemo::Medications),
                  lines("m", std::min(c.medications, 3)));
        EXPECT_EQ(reports::printedLines(reports::ReportMemo::Conclusions),
                  lines("k", std::min(c.conclusions, 6)));
    }
}

namespace {

// Gives each test its own data root with its folders made and all options at 0. The root is a
// member and so is constructed before SetUp runs, which lets the folders be created inside it.
class PrintOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        ReportPrintOptions = TReportPrintOptions {};
    }
    QString file() const { return m_root.file(QStringLiteral("CONFIG/CFGLAUDO.DAT")); }
    // Views the global options as raw bytes in file order: clinical data, medications, stretch
    // table, latest measures. Comparing bytes checks the field order along with the values.
    static QByteArray bytes()
    {
        return QByteArray(reinterpret_cast<const char *>(&ReportPrintOptions), 4);
    }

    testsupport::TempRoot m_root;
};

} // namespace

TEST_F(PrintOptionsTest, FileHoldsExactlyTheFourBytes)
{
    ReportPrintOptions.PrintClinicalData = 1;
    ReportPrintOptions.setPrintLatestMeasures(true);
    ReportPrintOptions.setPrintStretchTable(true); // clears the latest measures
    QString error;
    ASSERT_TRUE(reports::saveReportPrintOptions(&error)) << error.toStdString();
    // The length is given because the literal contains zeros, at which a plain string conversion
    // would stop.
    EXPECT_EQ(testsupport::readFile(file()), QByteArray("\x01\x00\x01\x00", 4));

    // Memory is cleared so that the bytes compared next can only have come from the file.
    ReportPrintOptions = TReportPrintOptions {};
    reports::loadReportWindowPrintOptions();
    EXPECT_EQ(bytes(), QByteArray("\x01\x00\x01\x00", 4));

    // The stretch table and the latest measures exclude each other in both directions: turning
    // this one on clears the third byte.
    ReportPrintOptions.setPrintLatestMeasures(true);
    EXPECT_EQ(bytes(), QByteArray("\x01\x00\x00\x01", 4));
    ReportPrintOptions.setPrintLatestMeasures(false);
    EXPECT_EQ(bytes(), QByteArray("\x01\x00\x00\x00", 4)) << "both may be 0";
}

TEST_F(PrintOptionsTest, ReadersAndTheirDefaults)
{
    // Missing file: the report window clears all four; the exam list's print road prints the
    // latest measures only.
    ReportPrintOptions = {1, 1, 1, 0};
    reports::loadReportWindowPrintOptions();
    EXPECT_EQ(bytes(), QByteArray(4, '\0'));
    // The same start as above, so that the defaults have to overwrite values that differ from
    // them.
    ReportPrintOptions = {1, 1, 1, 0};
    reports::loadExamListPrintOptions();
    EXPECT_EQ(bytes(), QByteArray("\x00\x00\x00\x01", 4));

    // A file (any letter case) of fewer than four bytes covers only its own.
    ASSERT_TRUE(testsupport::writeFile(m_root.file(QStringLiteral("CONFIG/cfglaudo.dat")),
                                       QByteArray("\x01", 1)));
    // The single stored byte replaces only the first option, 0 by 1; the other three keep what
    // memory held and do not fall back to defaults.
    ReportPrintOptions = {0, 1, 1, 0};
    reports::loadReportWindowPrintOptions();
    EXPECT_EQ(bytes(), QByteArray("\x01\x01\x01\x00", 4));

    ASSERT_TRUE(testsupport::writeFile(m_root.file(QStringLiteral("CONFIG/cfglaudo.dat")),
                                       QByteArray("\x01\x01\x01\x00", 4)));
    ReportPrintOptions = {};
    reports::loadExamListPrintOptions();
    // The first two options come from the file, but this reader turns the table off and the latest
    // measures on although the file says the opposite.
    EXPECT_EQ(bytes(), QByteArray("\x01\x01\x00\x01", 4));
}

TEST_F(PrintOptionsTest, FailedWriteKeepsTheOptionsAndTheFile)
{
    ASSERT_TRUE(testsupport::writeFile(file(), QByteArray("\x01\x01\x01\x00", 4)));
    // Memory differs from the file in every byte, so a change to either side would show below.
    ReportPrintOptions = {0, 0, 0, 1};
    // The hook refuses only the Write step and lets the others pass, which makes the save fail in
    // the middle.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep s) { return s != platform::fs::WriteStep::Write; });
    QString error;
    EXPECT_FALSE(reports::saveReportPrintOptions(&error));
    // An empty hook ends the fault; left in place, it would outlive this test and fail later
    // writes.
    platform::fs::setWriteFaultHook({});
    EXPECT_TRUE(error.contains(QStringLiteral("CFGLAUDO.DAT")));
    EXPECT_EQ(bytes(), QByteArray("\x00\x00\x00\x01", 4));
    // The earlier options must still be readable after the failure, so a save may not truncate the
    // file before the new bytes are written.
    EXPECT_EQ(testsupport::readFile(file()), QByteArray("\x01\x01\x01\x00", 4));
}
