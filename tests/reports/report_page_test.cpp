// The report page on a recording canvas: the three layouts and the positions that move with
// them, sections without lines, the stretch table's rules and QTc, the latest measures' QTc, the
// window envelope, the letterhead, the registration line, the pacemaker and personal-data
// items.
#include "reports/render/report_page.h"

#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "tests/support/test_support.h"

#include <QImage>

#include <cstring>
#include <optional>

#include <gtest/gtest.h>

using platform::bytes::setField;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

// Draws the report page onto a canvas that records calls, then checks texts and coordinates
// without looking at pixels. A test fills the global records and options, calls draw(), and
// searches the recorded calls with the helpers; every change to the records needs another draw()
// before it shows. Positions are written as distances from two origins, LM across and RBT down, so
// a heading at 5000 is expected at y 9000. Positions that move with the window envelope are the
// exception, as part of them is measured from the page itself.
constexpr int LM = 1200, RBT = 4000;

// Holds the canvas and the helpers that turn its recorded calls into positions. The helpers return
// nothing when an item was not drawn, so a test can compare absence and position in one
// expectation.
class ReportPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The records, the options and the page layout outlive a test, so each is reset here. What
        // remains is a page with no memo lines and no parameters section, to which each test adds
        // what it needs.
        ConfigRecord = {};
        setField(ConfigRecord.VersionText, "V6.5");
        setField(ConfigRecord.TradeName, "CLINICA CENTRAL");
        setField(ConfigRecord.CompanyName, "Centro de Cardiologia");
        setField(ConfigRecord.Address, "Rua das Flores 12");
        ExamHeader = {};
        ReportRecord = {};
        setField(ReportRecord.PatientName, "MARIA DA SILVA");
        setField(ReportRecord.Title, "ELETROCARDIOGRAMA");
        setField(ReportRecord.Pacemaker, "N\xE3o");
        // The stored name begins with a dot and the page puts "Dr" in front, which gives "Dr.João
        // Souza".
        setField(ReportRecord.Responsible, ".Jo\xE3o Souza");
        setField(ReportRecord.ExamDate, "160326");
        PrintedReportLines = {};
        ReportPrintOptions = {};
        reports::resetPageLayout();
    }

    void draw()
    {
        // Tests draw several times; without this the helpers would find texts and lines of an
        // earlier drawing first.
        canvas.calls.clear();
        reports::render::drawReportPage(canvas);
    }

    // The y a heading or a rule-less text is centred on, or nullopt when it is not drawn.
    std::optional<int> headingY(const QString &text) const
    {
        // The recorded rectangle gives only the top, so half the height of the text is added,
        // measured with the font size and weight in force when it was drawn. The whole text must
        // match, unlike in textTop, where a beginning is enough.
        for (const CanvasCall &c : canvas.calls)
            if (c.kind == CanvasCall::Kind::Text && c.text == text)
                return c.rect.top()
                    + reports::render::pageTextExtent(text, c.state.fontHeight, c.state.bold)
                          .height()
                    / 2;
        return std::nullopt;
    }

    // The top of the first text that begins with part, or nullopt.
    std::optional<int> textTop(const QString &part) const
    {
        for (const CanvasCall &c : canvas.calls)
            if (c.kind == CanvasCall::Kind::Text && c.text.startsWith(part))
                return c.rect.top();
        return std::nullopt;
    }

    std::vector<QLine> segments() const
    {
        std::vector<QLine> out;
        // A LineTo call carries only its end point; its start is the pen position recorded with
        // the call. Each stroke thus becomes one line with both ends.
        for (const CanvasCall &c : canvas.calls)
            if (c.kind == CanvasCall::Kind::LineTo)
                out.emplace_back(c.state.position, c.points.at(0));
        return out;
    }

    static void memoLines(int memo, int count)
    {
        // The count is stored as given, but texts are written only up to the memo's limit, since
        // the slots after it belong to the next memo.
        PrintedReportLines.Counts[memo] = count;
        for (int i = 0; i < std::min(count, reports::PrintedLineLimit[memo]); ++i)
            PrintedReportLines.Texts[reports::PrintedLineFirst[memo] + i]
                = QStringLiteral("memo %1 line %2").arg(memo).arg(i);
    }

    // Fills the texts of one row only. The row is not drawn until the test also raises
    // StretchCount.
    static void stretch(int i, const char *hr, const char *qt)
    {
        ReportStretchRow &row = ReportRecord.Stretches[i];
        setField(row.Title, "DII longo");
        setField(row.HeartRate, hr);
        setField(row.QTInterval, qt);
    }

    testsupport::TempRoot root;
    RecordingCanvas canvas;
};

// The layouts by sections shown and parameters asked: headings, first lines, table and signer.
TEST_F(ReportPage, BodyPositionsFollowTheLayoutCase)
{
    struct Case
    {
        const char *name;
        uint8_t clinical, medications, table, latest;
        int clinicalLines, medicationLines;
        std::optional<int> clinicalHeading, medicationsHeading, parameters, conclusions,
            responsible;
        int signer;
        std::optional<int> tableTop;
    };
    // Numbers are distances below RBT, and empty braces mean the item must not be drawn. One memo
    // shown takes 2600: the parameters move from 7000 to 9600, and the conclusions below a table
    // from 13000 to 15600. Two memos with a table push the conclusions to 17200, whereas two memos
    // without parameters leave them at 15600.
    const Case cases[] = {
        {"all off", 0, 0, 0, 0, 0, 0, {}, {}, {}, 13000, 17000, 19500, {}},
        {"case 0 table", 0, 0, 1, 0, 0, 0, {}, {}, 7000, 13000, 17000, 19500, 8000},
        {"case 2 table", 1, 1, 1, 0, 2, 2, 7000, 9600, 11800, 17200, 20600, 22700, 12300},
        {"case 2 no parameters", 1, 1, 0, 0, 1, 1, 7000, 9600, {}, 15600, 19600, 22100, {}},
        // The clinical option with an empty memo does not count: the medications move up.
        {"clinical memo empty", 1, 1, 0, 0, 0, 2, {}, 7000, {}, 15600, 19600, 22100, {}},
        {"case 1 table", 1, 0, 1, 0, 3, 0, 7000, {}, 9600, 15600, 19600, 22100, 10500},
        // Lines in a memo whose option is off do not print either.
        {"medications off", 0, 0, 0, 1, 0, 3, {}, {}, 7000, 13000, 17000, 19500, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrintedReportLines = {};
        ReportPrintOptions = {c.clinical, c.medications, c.table, c.latest};
        memoLines(0, c.clinicalLines);
        memoLines(1, c.medicationLines);
        draw();
        // Adds the origin to a given position and passes absence through unchanged, so 7000
        // becomes 11000 and an empty value stays empty.
        auto at = [](std::optional<int> y) -> std::optional<int> {
            return y ? std::optional<int>(RBT + *y) : std::nullopt;
        };
        EXPECT_EQ(headingY(uiText(231)), RBT + 5000); // "Dados Pessoais"
        EXPECT_EQ(headingY(uiText(451)), at(c.clinicalHeading));
        EXPECT_EQ(headingY(uiText(452)), at(c.medicationsHeading));
        EXPECT_EQ(headingY(uiText(233)), at(c.parameters));
        EXPECT_EQ(headingY(uiText(236)), at(c.conclusions));
        EXPECT_EQ(headingY(uiText(237)), at(c.responsible));
        EXPECT_EQ(textTop(QStringLiteral("Dr.Jo\u00E3o Souza")), RBT + c.signer);
        // The headings' rules and the table's: the table's top is its highest full-width rule.
        std::optional<int> tableTop;
        for (const QLine &l : segments())
            if (l.x1() == LM + 1500 && l.x2() == LM + 17500 && (!tableTop || l.y1() < *tableTop))
                tableTop = l.y1();
        EXPECT_EQ(tableTop, at(c.tableTop));
        // The first line stands 500 below the middle of its heading, 11000 to 11500 for the
        // clinical data. The condition also keeps an empty position from being dereferenced.
        if (c.clinicalHeading && c.clinicalLines) {
            EXPECT_EQ(textTop(QStringLiteral("memo 0 line 0")), RBT + *c.clinicalHeading + 500);
        }
        if (c.medicationsHeading) {
            EXPECT_EQ(textTop(QStringLiteral("memo 1 line 0")), RBT + *c.medicationsHeading + 500);
        }
        EXPECT_FALSE(textTop(QStringLiteral("memo 1 line 3")));
    }
}

TEST_F(ReportPage, EmptyStretchTableHasItsHeaderRowOnly)
{
    ReportPrintOptions.PrintStretchTable = 1;
    draw();
    // With no memo above it, the table starts 8000 below RBT, as in the first table case of the
    // layout test.
    const int top = RBT + 8000;
    int rules = 0, verticals = 0;
    for (const QLine &l : segments()) {
        if (l.x1() == LM + 1500 && l.x2() == LM + 17500) {
            EXPECT_TRUE(l.y1() == top || l.y1() == top + 700) << l.y1();
            ++rules;
        } else if (l.x1() == l.x2()) {
            // Every vertical stroke on the page is taken for a table line here, so a vertical rule
            // drawn anywhere else would fail this test.
            EXPECT_EQ(l.y1(), top);
            EXPECT_EQ(l.y2(), top + 700);
            ++verticals;
        }
    }
    // One rule above and one below the header row, 700 apart; with no rows, nothing follows them.
    EXPECT_EQ(rules, 2);
    EXPECT_EQ(verticals, 12);
    EXPECT_TRUE(textTop(QStringLiteral("QTc")));
}

TEST_F(ReportPage, QtcInTheTableAndTheSegmentsLine)
{
    // QTc is QT divided by the square root of the beat interval in seconds: 75 beats a minute give
    // 60 / 75 = 0.8 s, and 400 / 0.8944 = 447.21. The blank before 75 must not hinder the reading.
    EXPECT_NEAR(reports::render::qtcFromTexts(QStringLiteral(" 75"), QStringLiteral("400")), 447.21,
                0.01);
    // An empty, zero or unreadable heart rate gives 0, so no division by zero reaches the page.
    EXPECT_EQ(reports::render::qtcFromTexts(QString(), QStringLiteral("400")), 0.0);
    EXPECT_EQ(reports::render::qtcFromTexts(QStringLiteral("0"), QStringLiteral("400")), 0.0);
    EXPECT_EQ(reports::render::qtcFromTexts(QStringLiteral("abc"), QStringLiteral("400")), 0.0);

    ReportPrintOptions.PrintStretchTable = 1;
    // The page draws as many rows as this count says; the second row has no heart rate, to test
    // the 0 inside the table.
    ReportRecord.StretchCount = 2;
    stretch(0, " 75", "400");
    stretch(1, "", "380");
    draw();
    const int top = RBT + 8000;
    std::vector<QString> qtc;
    // Picks the QTc cells by place: a left edge within 400 of the column, and a top below the
    // header row, which is 700 high. The cells arrive in drawing order, first row first.
    for (const CanvasCall &c : canvas.calls)
        if (c.kind == CanvasCall::Kind::Text && std::abs(c.rect.left() + 0 - (LM + 14550)) < 400
            && c.rect.top() >= top + 750)
            qtc.push_back(c.text);
    // The table prints no decimals and pads to four characters, so 447.21 becomes " 447" and the
    // row without a rate shows "   0".
    EXPECT_EQ(qtc, (std::vector<QString> {QStringLiteral(" 447"), QStringLiteral("   0")}));
    // Row rules under each row and the verticals down to the last row.
    int rowRules = 0;
    for (const QLine &l : segments()) {
        if (l.x1() == LM + 1500 && l.x2() == LM + 17500 && l.y1() > top + 700)
            ++rowRules;
        if (l.x1() == l.x2()) {
            // Each row adds 350 below the header: 12000 + 700 + 2 x 350 = 13400 is where the
            // verticals must end.
            EXPECT_EQ(l.y2(), top + 700 + 2 * 350);
        }
    }
    EXPECT_EQ(rowRules, 2);

    // Now the latest measures replace the table. Their figures come from ExamHeader, not from the
    // stretch rows filled above.
    ReportPrintOptions = {0, 0, 0, 1};
    setField(ExamHeader.HeartRate, " 75");
    setField(ExamHeader.QTInterval, "400");
    draw();
    const CanvasCall *line = canvas.findText(QStringLiteral("QTc: "));
    ASSERT_NE(line, nullptr);
    // This line keeps one decimal, unlike the whole numbers in the table.
    EXPECT_EQ(line->text, QStringLiteral("QTc: 447.2"));
    EXPECT_EQ(line->rect.top(), RBT + 9500);
    // Left edge plus measured width gives the right edge, so this holds the text flush right at LM
    // + 18000 however long it is.
    EXPECT_EQ(line->rect.left() + reports::render::pageTextExtent(line->text, 400, false).width(),
              LM + 18000);
    EXPECT_EQ(textTop(QStringLiteral("QT: 400 ms")), RBT + 9500);
    EXPECT_EQ(headingY(uiText(234)), RBT + 9000); // "Segmentos"
    EXPECT_FALSE(headingY(uiText(235))); // no axis set
    // The second blank belongs to the stored rate " 75", which is printed as it stands.
    EXPECT_EQ(textTop(QStringLiteral("FC:  75 bpm")), RBT + 7500);
}

TEST_F(ReportPage, WindowEnvelopeMovesTheIdentification)
{
    for (const uint8_t envelope : {0, 1}) {
        SCOPED_TRACE(envelope);
        ConfigRecord.WindowEnvelope = envelope;
        draw();
        // With an envelope the block starts at 3300 from the top of the page, whatever RBT is;
        // without one it starts at RBT + 2600 = 6600. The lines inside keep their spacing of 500
        // either way.
        const int first = envelope ? 3300 : RBT + 2600;
        EXPECT_EQ(textTop(uiText(238)), first); // "Paciente"
        EXPECT_EQ(textTop(uiText(108)), first + 500); // "Indicação: Dr"
        EXPECT_EQ(textTop(uiText(239)), first + 1000); // "Exame n."
        EXPECT_EQ(textTop(QStringLiteral("Data : 16/03/26")), first + 1000);
        // The title and the identification trade places: with the envelope the title moves down by
        // 2000, from 4000 to 6000, to make room for the block above it.
        EXPECT_EQ(textTop(QStringLiteral("ELETROCARDIOGRAMA")), envelope ? RBT + 2000 : RBT);
        // This heading is drawn only without an envelope, at the height the title takes when there
        // is one.
        EXPECT_EQ(headingY(uiText(588)), envelope ? std::nullopt : std::optional<int>(RBT + 2000));
        // The header beside the logo with an envelope, centred without.
        const CanvasCall *trade = canvas.findText(QStringLiteral("CLINICA CENTRAL"));
        ASSERT_NE(trade, nullptr);
        EXPECT_EQ(trade->state.fontHeight, envelope ? 520 : 560);
    }
}

TEST_F(ReportPage, LetterheadLeavesOutWhatThePaperHas)
{
    const QString logo = root.file(QStringLiteral("logo.bmp"));
    // A real bitmap is written so that the page has a logo to load; otherwise the count of one
    // image below could not be reached.
    QImage(20, 10, QImage::Format_RGB32).save(logo, "BMP");
    setField(ConfigRecord.LogoPath, logo.toStdString());
    for (const uint8_t letterhead : {0, 1}) {
        SCOPED_TRACE(letterhead);
        ConfigRecord.Letterhead = letterhead;
        draw();
        // A value of 1 means the paper already carries the letterhead, so the page leaves out its
        // name, address, version text, logo and emblem. Title and patient are printed in both
        // cases.
        const bool printed = letterhead == 0;
        EXPECT_EQ(canvas.findText(QStringLiteral("CLINICA CENTRAL")) != nullptr, printed);
        EXPECT_EQ(canvas.findText(QStringLiteral("Rua das Flores")) != nullptr, printed);
        EXPECT_EQ(canvas.findText(QStringLiteral("TALMO V6.5")) != nullptr, printed);
        EXPECT_EQ(canvas.callsOf(CanvasCall::Kind::Image).size(), printed ? 1U : 0U);
        // The maker's emblem is the only framed rectangle.
        EXPECT_EQ(canvas.callsOf(CanvasCall::Kind::Rectangle).size(), printed ? 1U : 0U);
        EXPECT_TRUE(canvas.findText(QStringLiteral("ELETROCARDIOGRAMA")));
        EXPECT_TRUE(canvas.findText(QStringLiteral("MARIA DA SILVA")));
    }
}

TEST_F(ReportPage, RegistrationLineNeedsAConclusionDay)
{
    setField(ReportRecord.ResponsibleRegistration, "12345-SP");
    // The first five bytes are day, month, year, hour and minute, printed with two digits each:
    // 16, 3, 26, 9, 5 reads as 16/03/26 09:05.
    const uint8_t concluded[6] = {16, 3, 26, 9, 5, 0};
    std::memcpy(ReportRecord.ConcludedAt, concluded, 6);
    draw();
    EXPECT_EQ(textTop(uiText(512)), RBT + 19900);
    ASSERT_TRUE(canvas.findText(uiText(512)));
    EXPECT_EQ(canvas.findText(uiText(512))->text,
              QStringLiteral("CRM: 12345-SP         16/03/26 09:05"));
    // A day of 0 stands for a report not yet concluded; the line disappears although the
    // registration and the rest of the time are still set.
    ReportRecord.ConcludedAt[0] = 0;
    draw();
    EXPECT_FALSE(canvas.findText(uiText(512)));
    // The full time is put back so that the empty registration alone accounts for the missing
    // line.
    std::memcpy(ReportRecord.ConcludedAt, concluded, 6);
    setField(ReportRecord.ResponsibleRegistration, "");
    draw();
    EXPECT_FALSE(canvas.findText(uiText(512)));
}

TEST_F(ReportPage, PersonalDataAndPacemakerItems)
{
    struct Case
    {
        const char *name;
        const char *years, *months, *kg, *grams, *height, *pacemaker, *type, *implant;
        QString age, weight, stature, pacemakerLine;
    };
    // An empty expected text means the line must not be drawn. Grams without kilograms print as
    // "0,800 kg", and a height holding only blanks and a comma counts as not given. The
    // pacemaker's type and date appear only when the stored word is a yes: "Não" hides the VVI
    // beside it, and a yes without a type prints the word itself.
    const Case cases[] = {
        {"years and months", "45", "3", "70", "500", "1,72", "N\xE3o", "VVI", "010125",
         QStringLiteral("Idade: 45 anos  e 3 meses"), QStringLiteral("Peso : 70,500 kg"),
         QStringLiteral("Estatura: 1,72 m"), QStringLiteral("Marcapasso: N\u00E3o")},
        {"months only", "", "8", "", "800", " ,  ", "Sim", "DDD", "010125",
         QStringLiteral("Idade: 8 meses"), QStringLiteral("Peso : 0,800 kg"), QString(),
         QStringLiteral("Marcapasso: DDD    implantado em: 01/01/25")},
        {"years only", "30", "", "80", "", "", "Sim", "VVI", "", QStringLiteral("Idade: 30 anos"),
         QStringLiteral("Peso : 80 kg"), QString(), QStringLiteral("Marcapasso: VVI")},
        {"nothing typed", "", "", "", "", "", "Sim", "", "", QStringLiteral("Idade:  anos"),
         QString(), QString(), QStringLiteral("Marcapasso: Sim")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets all eight fields, so nothing carries over from the case before.
        setField(ReportRecord.AgeYears, c.years);
        setField(ReportRecord.AgeMonths, c.months);
        setField(ReportRecord.WeightKg, c.kg);
        setField(ReportRecord.WeightGrams, c.grams);
        setField(ReportRecord.Height, c.height);
        setField(ReportRecord.Pacemaker, c.pacemaker);
        setField(ReportRecord.PacemakerType, c.type);
        setField(ReportRecord.ImplantDate, c.implant);
        draw();
        EXPECT_EQ(textTop(c.age), RBT + 5600);
        ASSERT_TRUE(canvas.findText(QStringLiteral("Idade:")));
        // The position check above matches only the beginning of a text, so the whole text is
        // compared here to catch anything printed after it.
        EXPECT_EQ(canvas.findText(QStringLiteral("Idade:"))->text, c.age);
        const CanvasCall *weight = canvas.findText(QStringLiteral("Peso :"));
        // A line that was not drawn counts as an empty text, which lets one comparison cover both
        // outcomes.
        EXPECT_EQ(weight ? weight->text : QString(), c.weight);
        const CanvasCall *stature = canvas.findText(QStringLiteral("Estatura:"));
        EXPECT_EQ(stature ? stature->text : QString(), c.stature);
        const CanvasCall *pacemaker = canvas.findText(QStringLiteral("Marcapasso:"));
        ASSERT_NE(pacemaker, nullptr);
        EXPECT_EQ(pacemaker->text, c.pacemakerLine);
        EXPECT_EQ(pacemaker->rect.topLeft(), QPoint(LM + 1500, RBT + 6100));
    }
}

TEST_F(ReportPage, ReferrerAndIdentifiers)
{
    setField(ReportRecord.Referrer, ".Paulo");
    // Labels and values pair up by number, and a line needs both: "RG" with "123" is printed,
    // "CPF" has no value, and the third value has no label.
    setField(ConfigRecord.IdentLabels[0], "RG");
    setField(ConfigRecord.IdentLabels[1], "CPF");
    setField(ReportRecord.Ident1, "123");
    setField(ReportRecord.Ident3, "999"); // no label: not printed
    draw();
    EXPECT_TRUE(canvas.findText(QStringLiteral("Indica\u00E7\u00E3o: Dr.Paulo")));
    const CanvasCall *rg = canvas.findText(QStringLiteral("RG: 123"));
    ASSERT_NE(rg, nullptr);
    EXPECT_EQ(rg->rect.left() + reports::render::pageTextExtent(rg->text, 400, false).width(),
              LM + 18000);
    EXPECT_FALSE(canvas.findText(QStringLiteral("CPF")));
    EXPECT_FALSE(canvas.findText(QStringLiteral("999")));
    // With this field at 1 the page no longer adds "Dr", and the stored ".Paulo" appears as it is.
    ConfigRecord.DrBeforeReferrer = 1;
    draw();
    EXPECT_TRUE(canvas.findText(QStringLiteral("Indica\u00E7\u00E3o: .Paulo")));
    // A date without its year still gets both slashes, while an empty text stays empty and gets
    // none.
    EXPECT_EQ(reports::render::slashedDate("1603", 5), QStringLiteral("16/03/"));
    EXPECT_EQ(reports::render::slashedDate("", 7), QString());
}

} // namespace
