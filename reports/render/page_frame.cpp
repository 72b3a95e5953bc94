/*
 * Draws the parts that several printed report pages have in common onto a PageCanvas: dot grids
 * and boxes, headers, logos, footer, section rule and signature. Positions come from PageLayout,
 * and the texts come from the global ExamHeader, ReportRecord and ConfigRecord at the moment of
 * the call, so those must be filled before a page is drawn. The anonymous helpers turn fixed-size
 * record fields into QStrings, measure them with the canvas's present font and place them. The
 * canvas keeps its pen, brush and font between calls, so the order of drawing matters:
 * white-filled boxes go down before their dots, and a font is set before its text is measured.
 */
#include "reports/render/page_frame.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/image/picture.h"
#include "reports/page_layout.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/exam_header.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace reports::render {

namespace {

using platform::bytes::fieldView;

// Taking the array by reference lets N be deduced from the field, so a plain char pointer does not
// compile here.
template<std::size_t N>
QString text(const char (&field)[N])
{
    return platform::bytes::fromCp1252(fieldView(field));
}

// printf's "%-n.ns": at most n characters, padded with blanks to n.
QString fixedWidth(const QString &s, int n)
{
    // Cutting comes before padding, so the result has exactly n characters: with n = 4, "ABCDEF"
    // gives "ABCD" and "AB" gives "AB" plus two blanks. This keeps what follows it in the line at
    // a fixed character position.
    return s.left(n).leftJustified(n, u' ');
}

// Looks the entry up on every call and caches nothing, so a change to PageLayout takes effect with
// the next element drawn.
int frameLayout(PageLayoutEntry entry)
{
    return PageLayout[entry];
}

// Shared by the grid area, the recording frame and the footer, which keeps all three aligned when
// the header height changes.
int gridTop()
{
    return frameLayout(TopMargin) + frameLayout(HeaderHeight);
}

// Right edge of the header texts: LeftMargin + 3 x LeadBoxWidth + 200.
int headerRight()
{
    return frameLayout(LeftMargin) + 3 * frameLayout(LeadBoxWidth) + 200;
}

// Sets height, weight and colour together, so a text does not inherit one of them from whatever
// was drawn before.
void setFont(PageCanvas &canvas, int height, bool bold, ColourValue colour)
{
    canvas.setFontHeight(height);
    canvas.setBold(bold);
    canvas.setFontColour(colour);
}

// The width is measured with the canvas's present font, so height and bold must be set before the
// call. A text too long for the line grows to the left without a limit.
void textEndingAt(PageCanvas &canvas, int right, int y, const QString &s)
{
    canvas.textOut(right - canvas.textExtent(s).width(), y, s);
}

// notLeftOf is the smallest left edge allowed. With centre 9000 and a text 10000 wide the left
// edge would be 4000; a limit of 5000 moves it to 5000 and the text is then no longer centred.
// Callers pass INT_MIN / 2 to switch the limit off.
void textCentredOn(PageCanvas &canvas, int centre, int y, const QString &s, int notLeftOf)
{
    canvas.textOut(std::max(notLeftOf, centre - canvas.textExtent(s).width() / 2), y, s);
}

// "EXAME No: <number>  PACIENTE: <name>" of the ECG and letterhead headers.
QString examAndPatientLine()
{
    // The four texts go in through one arg call, which replaces all places in a single pass, so a
    // percent sign in a patient's name is not taken for a place marker.
    return QStringLiteral("%1 %2  %3 %4")
        .arg(uiText(229), // "EXAME No:"
             fixedWidth(text(ExamHeader.ExamNumber), 10),
             uiText(230), // "PACIENTE:"
             fixedWidth(text(ExamHeader.PatientName), 42));
}

// Cuts the field by position into three pairs and puts slashes between them: "050324" becomes
// "05/03/24". The digits are not checked or reordered.
QString examDateText()
{
    const QString date = text(ExamHeader.ExamDate);
    return QStringLiteral("%1/%2/%3").arg(date.mid(0, 2), date.mid(2, 2), date.mid(4, 2));
}

// An empty source leaves the destination as it was, so a blank report field does not wipe a value
// the exam already has.
template<std::size_t N, std::size_t M>
void copyWhenSet(char (&to)[N], const char (&from)[M])
{
    if (!fieldView(from).empty())
        platform::bytes::setField(to, fieldView(from));
}

// Both parts are texts and are joined, not calculated: "3" and "250" give "3,250 kg", and "250"
// alone gives "0,250 kg". With neither part the result is empty, which ageLine passes on.
QString weightText()
{
    const QString kg = text(ExamHeader.WeightKg);
    const QString grams = text(ExamHeader.WeightGrams);
    const QString label = uiText(242); // "Peso"
    if (!kg.isEmpty() && !grams.isEmpty())
        return QStringLiteral("%1 : %2,%3 kg").arg(label, kg, grams);
    if (!kg.isEmpty())
        return QStringLiteral("%1 : %2 kg").arg(label, kg);
    if (!grams.isEmpty())
        return QStringLiteral("%1 : 0,%2 kg").arg(label, grams);
    return {};
}

// Builds one line from age, weight and referrer, leaving out an absent age or referrer together
// with its label. The result is empty only when all three are absent, and drawEcgPageHeader uses
// that to skip the line.
QString ageLine()
{
    const QString years = text(ExamHeader.AgeYears);
    const QString months = text(ExamHeader.AgeMonths);
    const QString referrer = text(ExamHeader.Referrer);
    const QString weight = weightText();
    const QString referrerLabel = ConfigRecord.DrBeforeReferrer == 0
        ? uiText(360) // "INDICAÇÃO: Dr"
        : uiText(TextIndication); // "Indicação"
    const QString ageLabel = uiText(359); // "IDADE:"
    // The years win over the months.
    const QString age = !years.isEmpty() ? years : months;
    const QString unit = !years.isEmpty() ? uiText(241) // "anos"
                                          : uiText(114); // "meses"
    if (!age.isEmpty() && !referrer.isEmpty())
        return QStringLiteral("%1 %2 %3   %4   %5%6")
            .arg(ageLabel, age, unit, weight, referrerLabel, referrer);
    if (!age.isEmpty())
        return QStringLiteral("%1 %2 %3   %4").arg(ageLabel, age, unit, weight);
    if (!referrer.isEmpty())
        return QStringLiteral("%1   %2%3").arg(weight, referrerLabel, referrer);
    return weight;
}

// A picture file fitted into box; metafiles drawn at the fitted size. nullopt when the file is
// missing or unreadable (nothing is drawn then).
struct FittedPicture
{
    QImage image;
    QRect rect;
};

// Finds both the pixels and the place on the page. Bitmaps are read at their own resolution and
// only their target rectangle is fitted; metafiles have no pixels of their own, so the rectangle
// is fitted first and the image is then rendered to suit it. The error text is dropped, as callers
// only need to know whether there is something to draw.
std::optional<FittedPicture> fittedPicture(const QString &path, const QRect &box)
{
    // isFile also turns away a path that names a directory.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    QString error;
    if (platform::image::isMetafilePath(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        const auto size = platform::image::metafileSize(bytes, &error);
        if (!size)
            return std::nullopt;
        const QRect rect = platform::image::fitPictureBox(box, *size);
        // Drawn at its size on the page at most 600 dpi: enough for any printer's halftone.
        const double pixelsPerUnit = std::min(1.0, 600.0 / 2540.0);
        // Page units are hundredths of a millimetre, 2540 to the inch, so a rectangle 3000 wide is
        // rendered 708 pixels wide. The lower limit of 1 keeps a very thin picture from getting a
        // side of zero pixels.
        const QSize pixels(std::max(1, int(rect.width() * pixelsPerUnit)),
                           std::max(1, int(rect.height() * pixelsPerUnit)));
        auto image = platform::image::renderMetafile(bytes, pixels, &error);
        if (!image)
            return std::nullopt;
        return FittedPicture {*image, rect};
    }
    auto image = platform::image::readPicture(path, &error);
    if (!image || image->isNull())
        return std::nullopt;
    return FittedPicture {*image, platform::image::fitPictureBox(box, image->size())};
}

} // namespace

// --- grid -----------------------------------------------------------------------------------

std::vector<QLine> gridDotLines(int left, int top, int width, int height)
{
    // Only computes the segments, so the printed dots and the stored bitmap share one pattern.
    std::vector<QLine> lines;
    for (int r = 50; r < height; r += 50) {
        // Row 50 steps by 500, row 100 by 100 and row 500 by 50. The multiples of 500 thus get a
        // dot every 50 both across and down, which outlines 5 mm squares with sparser dots every 1
        // mm inside. The test for 500 must come first, because those rows are multiples of 100
        // too.
        const int step = r % 500 == 0 ? 50 : (r % 100 != 0 ? 500 : 100);
        // Starting at step and stopping before width keeps dots off the left and right edges: at
        // step 100 and width 400 the offsets are 100, 200 and 300.
        for (int c = step; c < width; c += step) {
            const int x = left + c, y = top + r;
            lines.emplace_back(x, y - 8, x, y + 8);
        }
    }
    return lines;
}

// Uses the same 8 units up and down as gridDotLines, so a single dot matches those of the full
// grid.
void drawGridDot(PageCanvas &canvas, int x, int y)
{
    const QLine dot(x, y - 8, x, y + 8);
    canvas.drawLines(std::span<const QLine>(&dot, 1));
}

// Changes the pen to black, width 1, so a caller that draws a thick frame afterwards must set its
// pen again.
void drawGridDots(PageCanvas &canvas, int left, int top, int width, int height)
{
    canvas.setPen(0, 1);
    const std::vector<QLine> lines = gridDotLines(left, top, width, height);
    canvas.drawLines(lines);
}

// The lambda runs on the first call only; later calls return a reference to the same image, which
// lives until the program ends.
const QImage &storedGridBitmap()
{
    static const QImage bitmap = [] {
        constexpr int Width = 2126, Height = 2778;
        QImage image(Width, Height, QImage::Format_Mono);
        // Index 0 is white and index 1 black, so fill(0) below makes blank paper and setPixel with
        // 1 makes a dot.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        image.fill(0);
        image.setDotsPerMeterX(11811); // 300 dpi
        image.setDotsPerMeterY(11811);
        for (const QLine &dot : gridDotLines(0, 0, 18000, 23500)) {
            const int x = int(dot.x1() * double(Width) / 18000.0);
            // Adding 8 goes from the segment's upper end back to the dot's own point before
            // scaling. A dot at (500, 500) lands on pixel (59, 59) and also fills row 60.
            const int y = int((dot.y1() + 8) * double(Height) / 23500.0);
            for (int dy = 0; dy < 2; ++dy)
                if (x < Width && y + dy < Height)
                    image.setPixel(x, y + dy, 1);
        }
        return image;
    }();
    return bitmap;
}

void drawGridArea(PageCanvas &canvas)
{
    const int left = frameLayout(LeftMargin), top = gridTop();
    const int right = left + frameLayout(GridWidth), bottom = top + frameLayout(GridHeight);
    if (ConfigRecord.PrintGrid == 1)
        drawGridDots(canvas, left, top, frameLayout(GridWidth), frameLayout(GridHeight));
    else if (ConfigRecord.PrintGrid == 2)
        canvas.drawImage(QRect(left, top, frameLayout(GridWidth), frameLayout(GridHeight)),
                         storedGridBitmap());
    // The frame is drawn after the grid so that the stretched bitmap cannot cover it. The pen is
    // set again because drawGridDots leaves it at width 1.
    canvas.setPen(0, 20);
    canvas.moveTo(left, top);
    // The outline starts at the moveTo point, and the last point repeats that corner to close it.
    const QPoint frame[] = {{right, top}, {right, bottom}, {left, bottom}, {left, top}};
    canvas.polylineTo(frame);
}

namespace {

// The white fill covers whatever lies beneath, so traces and labels inside the box must be drawn
// after it. The extent of the dots is passed separately and does not follow right and bottom, so
// the rectangle should have the matching layout size.
void box(PageCanvas &canvas, int left, int right, int top, int bottom, int dotsWidth,
         int dotsHeight)
{
    canvas.setPen(0, 20);
    canvas.setBrush(0xFFFFFF);
    canvas.rectangle(left, top, right, bottom);
    // Options 1 and 2 both give drawn dots here; the stored bitmap is used for the full grid area
    // alone.
    if (ConfigRecord.PrintGrid != 0)
        drawGridDots(canvas, left, top, dotsWidth, dotsHeight);
    // Needed for the case without a grid, where the pen would otherwise stay at the frame's 20.
    canvas.setPenWidth(1);
}

} // namespace

void drawLeadBox(PageCanvas &canvas, int left, int right, int top, int bottom)
{
    box(canvas, left, right, top, bottom, frameLayout(LeadBoxWidth), frameLayout(LeadBoxHeight));
}

// The dots are as wide as the distance from LeftMargin to headerRight.
void drawRhythmBox(PageCanvas &canvas, int left, int right, int top, int bottom)
{
    box(canvas, left, right, top, bottom, 3 * frameLayout(LeadBoxWidth) + 200,
        frameLayout(LeadBoxHeight) / 2);
}

void drawStripBox(PageCanvas &canvas, int left, int right, int top, int bottom)
{
    box(canvas, left, right, top, bottom, frameLayout(StripWidth), frameLayout(LeadBoxHeight));
}

// Fills its rectangle white as well as framing it, so it must come before the recording is drawn.
void drawRecordingFrame(PageCanvas &canvas)
{
    const int left = frameLayout(LeftMargin), top = gridTop();
    canvas.setPen(0, 20);
    canvas.setBrush(0xFFFFFF);
    canvas.rectangle(left, top, left + frameLayout(StripWidth), top + frameLayout(GridHeight));
    canvas.setPenWidth(1);
}

// --- headers --------------------------------------------------------------------------------

void drawEcgPageHeader(PageCanvas &canvas)
{
    // These copies must come before ageLine, which reads age, weight and referrer from ExamHeader
    // and not from ReportRecord.
    copyWhenSet(ExamHeader.Referrer, ReportRecord.Referrer);
    copyWhenSet(ExamHeader.WeightKg, ReportRecord.WeightKg);
    copyWhenSet(ExamHeader.WeightGrams, ReportRecord.WeightGrams);
    copyWhenSet(ExamHeader.AgeYears, ReportRecord.AgeYears);
    copyWhenSet(ExamHeader.AgeMonths, ReportRecord.AgeMonths);

    const int x0 = headerTextLeft(), top = frameLayout(TopMargin);
    // The first lines keep the style the canvas has.
    canvas.setFontColour(0);
    canvas.setFontHeight(430);
    canvas.textOut(x0, top, text(ConfigRecord.TradeName));
    canvas.setFontHeight(360);
    canvas.textOut(x0, top + 500, examAndPatientLine());
    const QString age = ageLine();
    if (!age.isEmpty())
        canvas.textOut(x0, top + 950, age);
    textEndingAt(canvas, headerRight(), top + 1400,
                 QStringLiteral("%1 %2").arg(examDateText(), text(ExamHeader.ExamTime)));
    canvas.setBold(true);
    canvas.setFontHeight(400);
    // The title is centred on the grid, not on the header texts, and has no left limit. Height and
    // bold are set just above because the centring measures with them.
    textCentredOn(canvas, frameLayout(LeftMargin) + frameLayout(GridWidth) / 2, top + 1400,
                  text(ExamHeader.StretchTitle), INT_MIN / 2);
}

// Copies nothing from the report, unlike the ECG header, and ends the date at the right edge of
// the grid instead of at headerRight.
void drawInstitutionHeader(PageCanvas &canvas)
{
    const int x0 = headerTextLeft(), top = frameLayout(TopMargin);
    setFont(canvas, 430, true, 0);
    canvas.textOut(x0, top, text(ConfigRecord.TradeName));
    setFont(canvas, 360, false, 0);
    canvas.textOut(x0, top + 500, text(ConfigRecord.CompanyName));
    canvas.textOut(x0, top + 900, text(ConfigRecord.Address));
    canvas.textOut(x0, top + 1400, examAndPatientLine());
    textEndingAt(canvas, frameLayout(LeftMargin) + frameLayout(GridWidth), top + 1400,
                 examDateText());
}

// The two names are centred but kept from starting left of the header text column, so a long one
// grows to the right. The address has no such limit; it starts 2000 below the top margin, lower
// than the 1700 high box of drawCustomerLogo.
void drawCentredClinicHeader(PageCanvas &canvas)
{
    const int x0 = headerTextLeft(), top = frameLayout(TopMargin);
    const int centre = frameLayout(LeftMargin) + frameLayout(RuleWidth) / 2;
    const ColourValue colour = navyOrBlack();
    setFont(canvas, 560, true, colour);
    textCentredOn(canvas, centre, top, text(ConfigRecord.TradeName), x0);
    setFont(canvas, 460, true, colour);
    textCentredOn(canvas, centre, top + 1000, text(ConfigRecord.CompanyName), x0);
    setFont(canvas, 460, false, colour);
    textCentredOn(canvas, centre, top + 2000, text(ConfigRecord.Address), INT_MIN / 2);
}

void drawClinicHeader(PageCanvas &canvas)
{
    const int x0 = headerTextLeft(), top = frameLayout(TopMargin);
    const ColourValue colour = navyOrBlack();
    setFont(canvas, 520, true, colour);
    canvas.textOut(x0, top, text(ConfigRecord.TradeName));
    setFont(canvas, 400, false, colour);
    canvas.textOut(x0, top + 800, text(ConfigRecord.CompanyName));
    canvas.textOut(x0, top + 1400, text(ConfigRecord.Address));
}

// --- logos ----------------------------------------------------------------------------------

void drawCustomerLogo(PageCanvas &canvas)
{
    const QString path = text(ConfigRecord.LogoPath);
    const QRect box(frameLayout(LeftMargin), frameLayout(TopMargin), frameLayout(LogoWidth), 1700);
    auto picture = fittedPicture(path, box);
    if (!picture)
        return;
    // fittedPicture returns a rectangle centred in the box. moveTopLeft shifts it both ways, while
    // moveTop changes the height position and keeps the centring across; neither changes its size.
    if (platform::image::isMetafilePath(path))
        picture->rect.moveTopLeft(box.topLeft()); // a metafile at the box's corner
    else
        picture->rect.moveTop(box.top()); // a bitmap centred across, top-aligned
    canvas.drawImage(picture->rect, picture->image);
}

void drawCardLogo(PageCanvas &canvas)
{
    const QRect box(frameLayout(LeftMargin), frameLayout(CardTop), frameLayout(LogoWidth),
                    frameLayout(LogoHeight));
    if (auto picture = fittedPicture(text(ConfigRecord.LogoPath), box))
        canvas.drawImage(picture->rect, picture->image);
}

void drawMakerLogo(PageCanvas &canvas, int x, int y)
{
    // Our own emblem: a framed heartbeat, navy in colour.
    const int w = frameLayout(MakerLogoWidth), h = frameLayout(MakerLogoHeight);
    const ColourValue colour = navyOrBlack();
    // The pen and the clear brush set below are for the emblem alone; the saved state is put back
    // at the end, so the caller's drawing goes on as before.
    const CanvasState saved = canvas.state();
    canvas.setPen(colour, 20);
    canvas.setBrushClear();
    canvas.rectangle(x, y, x + w, y + h);
    const int mid = y + h / 2;
    canvas.moveTo(x + w / 20, mid);
    // Points are fractions of the emblem's size, multiplied before dividing so that integer
    // division loses little. With w = 2000 and h = 800 the baseline is at y + 400, the peak at (x
    // + 1100, y + 100) and the dip at (x + 1200, y + 700).
    const QPoint beat[] = {
        {x + w * 7 / 20, mid},          {x + w * 8 / 20, mid - h / 10},
        {x + w * 9 / 20, mid},          {x + w * 10 / 20, mid + h / 8},
        {x + w * 11 / 20, y + h / 8},   {x + w * 12 / 20, y + h * 7 / 8},
        {x + w * 13 / 20, mid},         {x + w * 15 / 20, mid},
        {x + w * 16 / 20, mid - h / 6}, {x + w * 17 / 20, mid},
        {x + w * 19 / 20, mid},
    };
    canvas.polylineTo(beat);
    canvas.setState(saved);
}

// --- footer, heading, signature --------------------------------------------------------------

QString footerDeviceLine()
{
    return QStringLiteral("  %1  -  %2  -  %3:%4  -  V%5.%6")
        .arg(text(ExamHeader.IdExame))
        .arg(int32_t(ExamHeader.CaptureNumber))
        .arg(QStringLiteral("TALMO"), text(ExamHeader.DeviceSerial))
        .arg(int(ExamHeader.FirmwareMajor))
        .arg(int(ExamHeader.FirmwareMinor), 2, 10, QLatin1Char('0'));
}

// Draws at both ends of the page: the footer texts below the grid, then the version and emblem at
// the top right, which appear even when the footer is empty.
void drawPageFooter(PageCanvas &canvas, const QString &footer)
{
    const int left = frameLayout(LeftMargin) + 40;
    const int yf = gridTop() + frameLayout(GridHeight) + 100;
    setFont(canvas, 320, false, 0);
    canvas.textOut(left, yf, footer);
    if (!footer.isEmpty() && !fieldView(ExamHeader.DeviceSerial).empty()) {
        canvas.setFontHeight(240);
        canvas.textOut(left, yf + 300, footerDeviceLine());
    }
    canvas.setFontHeight(300);
    const QString version = QStringLiteral("TALMO %1").arg(text(ConfigRecord.VersionText));
    // Measured after the height is set to 300. The emblem is then placed to end exactly where the
    // version text begins, so a longer version text pushes it to the left.
    const int versionLeft = headerRight() - canvas.textExtent(version).width();
    canvas.textOut(versionLeft, frameLayout(TopMargin) + 200, version);
    drawMakerLogo(canvas, versionLeft - frameLayout(MakerLogoWidth), frameLayout(TopMargin));
}

// Centres the text's height on the rule: a heading 3000 wide and 400 high at y = 5000 is written
// from 4800, and the rule starts 3200 right of the margin.
void drawSectionHeading(PageCanvas &canvas, int y, const QString &heading)
{
    const QSize extent = canvas.textExtent(heading);
    const int left = frameLayout(LeftMargin);
    canvas.textOut(left, y - extent.height() / 2, heading);
    canvas.moveTo(left + extent.width() + 200, y);
    canvas.lineTo(left + frameLayout(RuleWidth), y);
}

// An empty result covers a missing signer, no path for that signer and a path without a file, so
// drawSignature needs a single test.
QString signaturePath()
{
    const QString signer = text(ReportRecord.Responsible);
    if (signer.isEmpty())
        return {};
    const auto path = shell::SignatureBitmapPath(signer);
    if (!path || !QFileInfo(*path).isFile())
        return {};
    return *path;
}

// A file that exists but cannot be read as a picture also leaves the place blank, without a
// message.
void drawSignature(PageCanvas &canvas, int x, int y)
{
    const QString path = signaturePath();
    if (path.isEmpty())
        return;
    QString error;
    const auto image = platform::image::readPicture(path, &error);
    if (!image || image->isNull())
        return;
    canvas.drawImage(platform::image::fitPictureBox(QRect(x, y, 10000, 2000), image->size()),
                     *image);
}

} // namespace reports::render
