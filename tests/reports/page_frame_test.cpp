// The frame routines on a recording canvas: the dot grid of a box (count, no dot on the frame,
// the three row classes), the grid area by grid option and the stored bitmap, the fitted
// signature and logos (bitmap and metafile), the footer's device line and version, the ECG
// header's report fields and age rule, the section heading.
#include "reports/render/page_frame.h"

#include "platform/bytes/fixed_text.h"
#include "reports/page_layout.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QImage>

#include <map>
#include <set>

#include <gtest/gtest.h>

using platform::bytes::setField;
using reports::render::CanvasCall;
using reports::render::RecordingCanvas;

namespace {

// Runs the drawing routines against a recording canvas, so positions, pens and texts can be read
// back as logged calls. The routines take their data from global records, which SetUp resets
// before each test; with no TearDown, what a test writes there stays until the next SetUp.
class PageFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigRecord = {};
        setField(ConfigRecord.VersionText, "V6.5");
        setField(ConfigRecord.TradeName, "CLINICA CENTRAL");
        // The signature test puts its picture straight in this folder, where drawSignature has to
        // find it.
        setField(ConfigRecord.DatabaseDir, root.path().toStdString());
        ExamHeader = {};
        ReportRecord = {};
        // The page layout is shared state as well, and the positions expected below are those of
        // the reset layout.
        reports::resetPageLayout();
    }

    // An image file in the data root.
    QString picture(const QString &name, QSize size)
    {
        // Saves as BMP whatever the name says, and a second call with the same name replaces the
        // file. The check is an EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::black);
        const QString path = QDir(root.path()).filePath(name);
        EXPECT_TRUE(image.save(path, "BMP"));
        return path;
    }

    testsupport::TempRoot root;
    RecordingCanvas canvas;
};

// The box runs from 1200 to 7500 across and 2800 to 6800 down, in hundredths of a millimetre, so
// it is 6300 by 4000. Rows lie 50 apart strictly inside it, which makes 4000 / 50 - 1 = 79.
TEST_F(PageFrame, LeadBoxDotsKeepOffTheFrameInThreeRowClasses)
{
    ConfigRecord.PrintGrid = 1;
    reports::render::drawLeadBox(canvas, 1200, 7500, 2800, 6800);
    const auto rects = canvas.callsOf(CanvasCall::Kind::Rectangle);
    ASSERT_EQ(rects.size(), 1U);
    EXPECT_EQ(rects[0]->rect, QRect(1200, 2800, 6300, 4000));
    EXPECT_EQ(rects[0]->state.penWidth, 20);
    EXPECT_EQ(rects[0]->state.brushColour, 0xFFFFFFU);
    // A dot is logged as a short vertical line. Its spacing along the row depends on the row: 50
    // on the 5 mm lines (6300 / 50 - 1 = 125), 100 on the other 1 mm lines (62) and 500 in between
    // (12). That makes 875 + 1984 + 480 = 3339 dots.
    const std::vector<QLine> dots = canvas.allLines();
    // 7 rows on 5 mm lines of 125 dots, 32 rows on 1 mm lines of 62, 40 rows between of 12.
    EXPECT_EQ(dots.size(), 7U * 125 + 32 * 62 + 40 * 12);
    std::map<int, int> dotsPerRow;
    for (const QLine &d : dots) {
        EXPECT_EQ(d.x1(), d.x2());
        EXPECT_EQ(d.y2() - d.y1(), 16);
        // Taken relative to the box's corner; the 8 moves from the top of the 16-unit stroke to
        // its middle, which lies on the row.
        const int x = d.x1() - 1200, y = d.y1() + 8 - 2800;
        EXPECT_GT(x, 0);
        EXPECT_LT(x, 6300);
        EXPECT_GT(y, 0);
        EXPECT_LT(y, 4000);
        ++dotsPerRow[y];
    }
    // One row of each class: 500 is a 5 mm line, 100 a 1 mm line and 50 lies between two of them.
    EXPECT_EQ(dotsPerRow[500], 125);
    EXPECT_EQ(dotsPerRow[100], 62);
    EXPECT_EQ(dotsPerRow[50], 12);
    EXPECT_EQ(dotsPerRow.size(), 79U);
    EXPECT_EQ(canvas.penWidth(), 1);

    // With the option at 0 the box has no dots. A second canvas keeps the first one's dots out of
    // the check.
    ConfigRecord.PrintGrid = 0;
    RecordingCanvas plain;
    reports::render::drawStripBox(plain, 0, 18780, 0, 4000);
    EXPECT_TRUE(plain.allLines().empty());
}

// The frame is drawn under each option; option 1 adds the dots as lines and option 2 adds them as
// one stored image over the same area.
TEST_F(PageFrame, GridAreaByGridOption)
{
    for (const int option : {0, 1, 2}) {
        SCOPED_TRACE(option);
        ConfigRecord.PrintGrid = uint8_t(option);
        RecordingCanvas c;
        reports::render::drawGridArea(c);
        const auto frames = c.callsOf(CanvasCall::Kind::PolylineTo);
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0]->state.penWidth, 20);
        // The polyline ends on the corner it started from, which closes the frame; its second
        // point is the opposite corner, 1200 + 18000 and 2800 + 23500.
        EXPECT_EQ(frames[0]->points.back(), QPoint(1200, 2800));
        EXPECT_EQ(frames[0]->points[1], QPoint(19200, 26300));
        EXPECT_EQ(c.allLines().empty(), option != 1);
        const auto images = c.callsOf(CanvasCall::Kind::Image);
        ASSERT_EQ(images.size(), option == 2 ? 1U : 0U);
        if (option == 2) {
            EXPECT_EQ(images[0]->rect, QRect(1200, 2800, 18000, 23500));
            EXPECT_EQ(images[0]->imageSize, QSize(2126, 2778));
        }
        // The pen is left at the frame's width under each option, even after the dots of option 1.
        EXPECT_EQ(c.penWidth(), 20);
    }
    const QImage &bitmap = reports::render::storedGridBitmap();
    EXPECT_EQ(bitmap.format(), QImage::Format_Mono);
    long black = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            black += bitmap.pixelIndex(x, y);
    // Pixel indexes in a mono image are 0 or 1, so the sum counts the set pixels. Exactly two for
    // each dot line means that none were merged or lost in the bitmap.
    EXPECT_EQ(black, long(2 * reports::render::gridDotLines(0, 0, 18000, 23500).size()));
}

TEST_F(PageFrame, SignatureFitsItsBoxKeepingItsShape)
{
    setField(ReportRecord.Responsible, "Dr Joao Silva");
    struct Case
    {
        QSize pixels;
        QRect drawn;
    };
    // The box is 10000 by 2000 at (100, 200). A 500 x 100 picture fills it. At 400 x 100 the
    // height limits the scale to 20, so the width is 8000 and half of the spare 2000 moves it to x
    // 1100. The square one is 2000 wide and starts at 100 + 4000.
    const Case cases[] = {
        {{500, 100}, {100, 200, 10000, 2000}},
        {{400, 100}, {1100, 200, 8000, 2000}},
        {{100, 100}, {4100, 200, 2000, 2000}},
    };
    for (const Case &c : cases) {
        picture(QStringLiteral("DR JOAO SILVA.bmp"), c.pixels); // found in any letter case
        RecordingCanvas page;
        reports::render::drawSignature(page, 100, 200);
        const auto images = page.callsOf(CanvasCall::Kind::Image);
        ASSERT_EQ(images.size(), 1U);
        EXPECT_EQ(images[0]->rect, c.drawn) << c.pixels.width();
    }
    // No picture exists for this name, so nothing at all may be drawn.
    setField(ReportRecord.Responsible, "Dr Outro");
    RecordingCanvas none;
    reports::render::drawSignature(none, 100, 200);
    EXPECT_TRUE(none.calls.empty());
    // A name that tries to leave the folder reads a file inside it or nothing.
    setField(ReportRecord.Responsible, "../../etc/passwd");
    EXPECT_TRUE(reports::render::signaturePath().isEmpty());
}

TEST_F(PageFrame, ClinicLogoWideAndTallBitmapsAndAMetafile)
{
    struct Case
    {
        QString file;
        QSize pixels;
        QRect logo; // clinic logo: top-aligned, centred across
        QRect card; // card logo: centred both ways in 3300 x 1200 at (1200, 1500)
    };
    // The clinic logo's box is 3300 by 1700 at (1200, 800). The wide picture is scaled by 5 to
    // 3300 x 850; in the card it moves down by (1200 - 850) / 2 = 175, to 1675. The tall one
    // becomes 850 x 1700 and moves right by (3300 - 850) / 2 = 1225, to 2425.
    const Case cases[] = {
        {QStringLiteral("wide.bmp"), {660, 170}, {1200, 800, 3300, 850}, {1200, 1675, 3300, 850}},
        {QStringLiteral("tall.bmp"), {100, 200}, {2425, 800, 850, 1700}, {2550, 1500, 600, 1200}},
    };
    for (const Case &c : cases) {
        setField(ConfigRecord.LogoPath, picture(c.file, c.pixels).toStdString());
        RecordingCanvas page;
        reports::render::drawCustomerLogo(page);
        reports::render::drawCardLogo(page);
        const auto images = page.callsOf(CanvasCall::Kind::Image);
        ASSERT_EQ(images.size(), 2U) << c.file.toStdString();
        // Images are logged in drawing order, so the clinic logo comes first and the card logo
        // second.
        EXPECT_EQ(images[0]->rect, c.logo) << c.file.toStdString();
        EXPECT_EQ(images[1]->rect, c.card) << c.file.toStdString();
    }
    const QString wmf = QDir(root.path()).filePath(QStringLiteral("logo.WMF"));
    ASSERT_TRUE(testsupport::writeFile(
        wmf, testsupport::makeMetafile({200, 200}, {{QRect(0, 0, 200, 200), qRgb(0, 0, 128)}})));
    setField(ConfigRecord.LogoPath, wmf.toStdString());
    RecordingCanvas page;
    reports::render::drawCustomerLogo(page);
    const auto images = page.callsOf(CanvasCall::Kind::Image);
    ASSERT_EQ(images.size(), 1U);
    // A bitmap of this shape would be centred, at x 1200 + 800 = 2000; a metafile keeps to the
    // left edge.
    EXPECT_EQ(images[0]->rect, QRect(1200, 800, 1700, 1700)); // at the box's corner

    // No path, a path without a file, and a file whose content is no metafile: in each case the
    // logo is left out. The second name is deliberately not written to disk.
    for (const char *bad : {"", "missing.bmp", "broken.wmf"}) {
        const QString path
            = *bad ? QDir(root.path()).filePath(QString::fromLatin1(bad)) : QString();
        if (QString::fromLatin1(bad) == QStringLiteral("broken.wmf")) {
            ASSERT_TRUE(testsupport::writeFile(path, "not a metafile"));
        }
        setField(ConfigRecord.LogoPath, path.toStdString());
        RecordingCanvas nothing;
        reports::render::drawCustomerLogo(nothing);
        EXPECT_TRUE(nothing.calls.empty()) << bad;
    }
}

TEST_F(PageFrame, FooterDeviceLineAndVersion)
{
    setField(ExamHeader.IdExame, "240102101530LOCAL001");
    ExamHeader.CaptureNumber = 3;
    setField(ExamHeader.DeviceSerial, "ABCD12345");
    ExamHeader.FirmwareMajor = 2;
    ExamHeader.FirmwareMinor = 5;
    // The minor firmware number is padded to two digits, so 2 and 5 print as V2.05.
    EXPECT_EQ(reports::render::footerDeviceLine(),
              QStringLiteral("  240102101530LOCAL001  -  3  -  TALMO:ABCD12345  -  V2.05"));

    // Bold is set beforehand to show that the footer switches it off for its own text.
    canvas.setBold(true);
    reports::render::drawPageFooter(canvas, QStringLiteral("Eletrocardiograma"));
    const CanvasCall *footer = canvas.findText(QStringLiteral("Eletrocardiograma"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->rect.topLeft(), QPoint(1240, 26400)); // 264 mm from the top
    EXPECT_FALSE(footer->state.bold);
    const CanvasCall *device = canvas.findText(QStringLiteral("TALMO:"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->rect.topLeft(), QPoint(1240, 26700));
    const CanvasCall *version = canvas.findText(QStringLiteral("TALMO V6.5"));
    ASSERT_NE(version, nullptr);
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge, here 20300.
    EXPECT_EQ(version->rect.right() + 1, 1200 + 3 * 6300 + 200); // ends at the header's edge
    EXPECT_EQ(version->rect.top(), 1000);
    // The emblem's frame meets the version line.
    const auto rects = canvas.callsOf(CanvasCall::Kind::Rectangle);
    ASSERT_EQ(rects.size(), 1U);
    // The frame is 1350 wide and ends where the version text begins, so it moves with the width of
    // that text.
    EXPECT_EQ(rects[0]->rect, QRect(version->rect.left() - 1350, 800, 1350, 450));

    // The device line needs both a footer text and a serial number; leaving out either one drops
    // it.
    RecordingCanvas empty;
    reports::render::drawPageFooter(empty, QString());
    EXPECT_EQ(empty.findText(QStringLiteral("TALMO:")), nullptr);
    setField(ExamHeader.DeviceSerial, "");
    RecordingCanvas noSerial;
    reports::render::drawPageFooter(noSerial, QStringLiteral("x"));
    EXPECT_EQ(noSerial.findText(QStringLiteral("TALMO:")), nullptr);
}

// Drawing the header has a side effect: fields of ReportRecord are copied into the global
// ExamHeader, which later drawing then sees. The header's 4 months do not appear beside the 52
// years.
TEST_F(PageFrame, EcgHeaderTakesTheReportFieldsAndPrintsYearsOverMonths)
{
    setField(ExamHeader.ExamNumber, "77");
    setField(ExamHeader.PatientName, "MARIA SILVA");
    setField(ExamHeader.ExamDate, "020124");
    setField(ExamHeader.ExamTime, "10:15");
    setField(ExamHeader.StretchTitle, "Repouso");
    setField(ExamHeader.AgeMonths, "4");
    setField(ReportRecord.AgeYears, "52");
    setField(ReportRecord.WeightKg, "70");
    setField(ReportRecord.WeightGrams, "5");
    setField(ReportRecord.Referrer, "Carlos");
    reports::render::drawEcgPageHeader(canvas);
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.AgeYears), "52");
    EXPECT_EQ(platform::bytes::fieldView(ExamHeader.Referrer), "Carlos");
    const CanvasCall *age = canvas.findText(QStringLiteral("IDADE:"));
    ASSERT_NE(age, nullptr);
    // The grams are printed as typed, without filling up to three digits: "70" and "5" give 70,5.
    // "Dr" is put directly before the referrer's name.
    EXPECT_EQ(age->text, QStringLiteral("IDADE: 52 anos   Peso : 70,5 kg   INDICAÇÃO: DrCarlos"));
    EXPECT_EQ(age->rect.topLeft(), QPoint(5000, 1750));
    const CanvasCall *exam = canvas.findText(QStringLiteral("EXAME No:"));
    ASSERT_NE(exam, nullptr);
    EXPECT_TRUE(exam->text.startsWith(QStringLiteral("EXAME No: 77          PACIENTE: MARIA")));
    // The stored date "020124" is printed with slashes, followed by the time.
    const CanvasCall *date = canvas.findText(QStringLiteral("02/01/24 10:15"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->rect.right() + 1, 1200 + 3 * 6300 + 200);
    const CanvasCall *title = canvas.findText(QStringLiteral("Repouso"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->state.bold);
    EXPECT_EQ(title->rect.height(), 400);
    // Centred on the 18000-wide grid area, at x 10200; the tolerance of 2 allows for whole-number
    // rounding of the text width.
    EXPECT_NEAR(title->rect.center().x(), 1200 + 9000, 2);
    EXPECT_TRUE(canvas.bold()); // the header leaves the font bold
}

TEST_F(PageFrame, SectionHeadingRuleStartsAfterItsText)
{
    canvas.setFontHeight(400);
    canvas.setPen(0x800000, 20);
    reports::render::drawSectionHeading(canvas, 9000, QStringLiteral("CONCLUSÕES"));
    const CanvasCall *heading = canvas.findText(QStringLiteral("CONCLUSÕES"));
    ASSERT_NE(heading, nullptr);
    // The given y is that of the rule. The text starts half its height of 400 above it, at 8800,
    // so the rule runs level with the middle of the letters.
    EXPECT_EQ(heading->rect.topLeft(), QPoint(1200, 8800));
    const auto rule = canvas.callsOf(CanvasCall::Kind::LineTo);
    ASSERT_EQ(rule.size(), 1U);
    // For a LineTo call the logged position is where the line starts, here 200 after the end of
    // the text, and its point is where it ends.
    EXPECT_EQ(rule[0]->state.position, QPoint(1200 + heading->rect.width() + 200, 9000));
    EXPECT_EQ(rule[0]->points[0], QPoint(19200, 9000));
    // The heading sets no pen colour of its own: the rule takes the caller's.
    EXPECT_EQ(rule[0]->state.penColour, 0x800000U);
}

} // namespace
