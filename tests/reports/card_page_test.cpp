// The patient card on a recording canvas and its screen preview: the gain text, the trade name's
// height steps, the cut name and referrer with the "Dr" rule, labels of short translated texts,
// the brown grid; the preview's flat lead, its baseline without a jump and the plateau after it,
// and the strips' first windows.
#include "reports/render/card_page.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/render/card_strips.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QImage>

#include <set>

#include <gtest/gtest.h>

using platform::bytes::setField;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

// Each gain text moves one step down for the card: "2N" becomes " N ", " N " becomes "N/2" and
// "N/2" becomes "N/4". A trailing blank makes no difference, and an empty text is taken like " N
// ".
TEST(CardPage, GainTextIsHalvedAndLabelsStopAtEmpty)
{
    struct Case
    {
        const char *capture, *card;
    };
    const Case cases[]
        = {{"2N ", " N "}, {"2N", " N "}, {"N/2", "N/4"}, {" N ", "N/2"}, {"", "N/2"}};
    for (const Case &c : cases)
        EXPECT_EQ(reports::render::cardGainText(QString::fromLatin1(c.capture)),
                  QString::fromLatin1(c.card))
            << c.capture;
    // "Médico: Dr" has 10 characters, so cutting 4 leaves the 6 of "Médico". A text no longer than
    // the cut must come out empty.
    EXPECT_EQ(reports::render::withoutLast(QStringLiteral("M\u00E9dico: Dr"), 4),
              QStringLiteral("M\u00E9dico"));
    EXPECT_EQ(reports::render::withoutLast(QStringLiteral("Dr"), 4), QString());
    EXPECT_EQ(reports::render::withoutLast(QStringLiteral(":"), 1), QString());
}

// The page is drawn from globals as well as from fields, so each test starts with the
// configuration, header, layout and sample ring cleared. A test sets what it needs, calls draw()
// and looks through the recorded calls. Coordinates are hundredths of a millimetre, counted from
// the left edge 1200 and the top edge 1500.
class CardPageDrawn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigRecord = {};
        ExamHeader = {};
        reports::resetPageLayout();
        ClearSampleRing();
        fields.name = QStringLiteral("JOS\u00C9 DA SILVA");
        fields.referrer = QStringLiteral(" Carlos");
        fields.issueDate = QStringLiteral("160726");
    }

    const CanvasCall *draw()
    {
        // Clearing keeps one page in the list, but it also invalidates any pointer that textAt or
        // findText returned for the page before.
        canvas.calls.clear();
        reports::render::drawPatientCardPage(canvas, fields, 9120, 5696);
        return nullptr;
    }

    const CanvasCall *textAt(QPoint topLeft) const
    {
        // The corner must match exactly, so a text moved by one unit gives null; the tests assert
        // the pointer before they read through it.
        for (const CanvasCall &c : canvas.calls)
            if (c.kind == CanvasCall::Kind::Text && c.rect.topLeft() == topLeft)
                return &c;
        return nullptr;
    }

    reports::render::CardFields fields;
    RecordingCanvas canvas;
};

TEST_F(CardPageDrawn, TradeNameShrinksInTwoSteps)
{
    struct Case
    {
        const char *name;
        int height;
    };
    // The names are cp1252 bytes as the field stores them. The escape \xCD ends before the N
    // because N is no hexadecimal digit.
    const Case cases[] = {
        {"CL\xCDNICA CENTRAL", 360},
        {"CLINICA DE CARDIOLOGIA E MEDICINA", 320},
        {"CLINICA DE CARDIOLOGIA E MEDICINA INTERNA", 300},
    };
    int last = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setField(ConfigRecord.TradeName, c.name);
        const QString name = platform::bytes::fieldToQString(ConfigRecord.TradeName,
                                                             sizeof ConfigRecord.TradeName);
        EXPECT_EQ(reports::render::cardTradeNameHeight(name), c.height);
        draw();
        const CanvasCall *trade = canvas.findText(name);
        ASSERT_NE(trade, nullptr);
        EXPECT_EQ(trade->text, name); // never cut
        EXPECT_EQ(trade->state.fontHeight, c.height);
        const int width = reports::render::pageTextExtent(name, c.height, false).width();
        // The box is 5700 wide and begins at 1200 + 3300 = 4500, so its middle is 4500 + 2850 =
        // 7350. The tolerance of 1 takes up the halving of an odd width.
        EXPECT_NEAR(trade->rect.left() + width / 2, 1200 + 3300 + 2850, 1);
        EXPECT_GT(width, last);
        last = width;
    }
    // The widest is still wider than 57 mm at 320: the last step holds whatever its width.
    EXPECT_GT(reports::render::pageTextExtent(
                  QStringLiteral("CLINICA DE CARDIOLOGIA E MEDICINA INTERNA"), 320, false)
                  .width(),
              5700);
}

TEST_F(CardPageDrawn, NameAndReferrerAreCutToTheirBoxes)
{
    fields.name = QString(60, u'M');
    fields.referrer = QString(40, u'W');
    for (const uint8_t dr : {0, 1}) {
        SCOPED_TRACE(dr);
        ConfigRecord.DrBeforeReferrer = dr;
        draw();
        const CanvasCall *name = nullptr, *referrer = nullptr;
        for (const CanvasCall &c : canvas.calls) {
            if (c.kind != CanvasCall::Kind::Text)
                continue;
            // The label "Médico" also begins with M but stands at 1200 + 100, so the left edge
            // tells the name from it.
            if (c.text.startsWith(u'M') && c.rect.left() == 1200 + 300)
                name = &c;
            if (c.text.contains(u'W'))
                referrer = &c;
        }
        ASSERT_NE(name, nullptr);
        ASSERT_NE(referrer, nullptr);
        EXPECT_LE(reports::render::pageTextExtent(name->text, 340, false).width(), 6700);
        // One letter more would not fit: the cut has to keep the longest text the box can take,
        // not merely one that fits.
        EXPECT_GT(reports::render::pageTextExtent(name->text + u'M', 340, false).width(), 6700);
        EXPECT_LE(reports::render::pageTextExtent(referrer->text, 300, false).width(), 4900);
        EXPECT_GT(reports::render::pageTextExtent(referrer->text + u'W', 300, false).width(), 4900);
        // Zero is the value that puts "Dr" in front; one leaves it out.
        EXPECT_EQ(referrer->text.startsWith(QStringLiteral("DrW")), dr == 0);
        // The bottom of the referrer at T + 4700.
        EXPECT_EQ(referrer->rect.top()
                      + reports::render::pageTextExtent(referrer->text, 300, false).height(),
                  1500 + 4700);
    }
}

TEST_F(CardPageDrawn, LabelsGridAndGain)
{
    setField(ExamHeader.GainText, "2N ");
    setField(ExamHeader.LeadLabels[1], "II");
    draw();
    ASSERT_TRUE(textAt({1200 + 100, 1500 + 4000}));
    EXPECT_EQ(textAt({1200 + 100, 1500 + 4000})->text, QStringLiteral("M\u00E9dico"));
    ASSERT_TRUE(textAt({1200 + 4100, 1500 + 3100}));
    EXPECT_EQ(textAt({1200 + 4100, 1500 + 3100})->text, QStringLiteral("Peso(kg)"));
    ASSERT_TRUE(textAt({1200 + 6450, 1500 + 3100}));
    EXPECT_EQ(textAt({1200 + 6450, 1500 + 3100})->text, QStringLiteral("FC(bpm)"));
    ASSERT_TRUE(textAt({1200 + 9400 + 500, 1500 + 5700}));
    EXPECT_EQ(textAt({1200 + 9400 + 500, 1500 + 5700})->text, QStringLiteral("25 mm/s     N "));
    ASSERT_TRUE(textAt({1200 + 9400 + 200, 1500 + 4300}));
    EXPECT_EQ(textAt({1200 + 9400 + 200, 1500 + 4300})->text, QStringLiteral("II "));
    EXPECT_TRUE(canvas.findText(QStringLiteral("16/07/26")));
    // The brown grid: 44 verticals and 27 horizontals of pen 1 inside its frame.
    const auto grids = canvas.callsOf(CanvasCall::Kind::Lines);
    ASSERT_EQ(grids.size(), 1U);
    // Red is in the lowest byte: 0x004080 is red 128, green 64, blue 0.
    EXPECT_EQ(grids[0]->state.penColour, 0x004080U);
    EXPECT_EQ(grids[0]->state.penWidth, 1);
    int verticals = 0, horizontals = 0;
    for (const QLine &l : grids[0]->lines) {
        if (l.x1() == l.x2()) {
            ++verticals;
            EXPECT_EQ(l.y2() - l.y1(), 6300 - 700);
        } else {
            ++horizontals;
            EXPECT_EQ(l.x2() - l.x1(), 9400 - 400);
        }
    }
    EXPECT_EQ(verticals, 44);
    EXPECT_EQ(horizontals, 27);
}

// The preview's pixels of one short strip cell (lead 0: origin 45, 5, 100 columns).
std::set<std::pair<int, int>> blackPixels(const QImage &image, int left, int top, int width,
                                          int height)
{
    // The set is ordered by column and then by row, so within one column its first element is the
    // topmost black pixel.
    std::set<std::pair<int, int>> out;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0))
                out.insert({x, y});
    return out;
}

TEST(CardStrips, FlatLeadIsOneRowOfSinglePixels)
{
    ClearSampleRing();
    ExamHeader = {};
    Sensitivity = 1;
    for (int i = 0; i < RingLength; ++i)
        SampleRing[0][i] = 300;
    CardUpperStart = 9120;
    CardLowerStart = 5696;
    QImage image(reports::render::CardPreviewWidth, reports::render::CardPreviewHeight,
                 QImage::Format_RGB32);
    // The image's memory starts uninitialised, so the pixel counts hold only if the draw paints
    // the background too.
    reports::render::DrawCardStrips(image);
    EXPECT_EQ(SamplesPerPixel, 8);
    EXPECT_EQ(VerticalDivisor, 16);
    EXPECT_EQ(GainFactor, 2);
    EXPECT_EQ(LeadBaseline[0], 300);
    const auto pixels = blackPixels(image, 45, 5, 100, 90);
    ASSERT_EQ(pixels.size(), 100U);
    for (const auto &[x, y] : pixels)
        EXPECT_EQ(y, 5 + 45) << x;

    // A step inside a column draws from one end to one pixel past the other.
    for (int i = 9120 + 400; i < 9120 + 404; ++i)
        SampleRing[0][i] = 300 + 160; // 160 x 2 / 16 = 20 pixels up
    // The four raised samples are the first half of column 400 / 8 = 50, so that column holds both
    // levels. They are 160 counts off, more than the 40 that make a jump, so the baseline stays at
    // 300 and the column's foot on row 50.
    reports::render::DrawCardStrips(image);
    const auto stepped = blackPixels(image, 45 + 50, 5, 1, 90);
    EXPECT_EQ(stepped.size(), 21U); // rows 50 up to 30, the far end included
    EXPECT_EQ(stepped.begin()->second, 30);
}

TEST(CardStrips, StripBaselineLeavesTheJumpAndItsPlateauOut)
{
    ClearSampleRing();
    GainFactor = 1;
    const int end = 9920;
    for (int i = end - 800; i <= end; ++i)
        SampleRing[0][i] = 100;
    // A jump of more than 40 counts leaves out 29 samples: the one before it and the 28 of a
    // plateau after it.
    for (int i = 9500; i < 9528; ++i)
        SampleRing[0][i] = 900;
    StripBaseline(0, end);
    EXPECT_EQ(LeadBaseline[0], 100);
    // One plateau sample more is counted: the span widens to it.
    SampleRing[0][9528] = 900;
    // The baseline is the middle between the lowest and the highest counted sample, not a mean, so
    // a single sample at 900 moves it from 100 to 500.
    StripBaseline(0, end);
    EXPECT_EQ(LeadBaseline[0], (100 + 900) / 2);
    // Samples before the 800 are not looked at; the live sweep's 3200 are.
    for (int i = end - 3200; i < end - 800; ++i)
        SampleRing[0][i] = -2000;
    for (int i = 9500; i < 9531; ++i)
        SampleRing[0][i] = 100;
    StripBaseline(0, end);
    EXPECT_EQ(LeadBaseline[0], 100);
    // The longer window takes in the -2000. A span over 2048 gives 0 instead of the middle, which
    // would be -950.
    ComputeLeadBaseline(0, end);
    EXPECT_EQ(LeadBaseline[0], 0); // span 2100 > 2048
}

// The last two sums give the latest starts: 800 samples from 12640 and 4224 samples from 9216 both
// end on the ring's last sample, 13439, so a later start would read past it.
TEST(CardStrips, FirstWindowsEndAtTheSameSample)
{
    EXPECT_EQ(9120 + reports::render::CardShortSamples - 1, 9919);
    EXPECT_EQ(5696 + reports::render::CardLongSamples - 1, 9919);
    EXPECT_EQ(12640 + reports::render::CardShortSamples, RingLength);
    EXPECT_EQ(9216 + reports::render::CardLongSamples, RingLength);
}

} // namespace
