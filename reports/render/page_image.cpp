#include "reports/render/page_image.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/render/pixel_canvas.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/image/picture.h"
#include "reports/trace_points.h"
#include "reports/twelve_lead_pages.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <utility>

namespace reports::render {

namespace {

using platform::bytes::fieldView;

// PixelLayout by name.
constexpr int LeftMargin = PixelLayout[0];
constexpr int TopMargin = PixelLayout[1];
constexpr int HeaderHeight = PixelLayout[2];
constexpr int GridWidth = PixelLayout[3];
constexpr int GridHeight = PixelLayout[4];
constexpr int LogoWidth = PixelLayout[5];
constexpr int LogoHeight = PixelLayout[6];
constexpr int MakerLogoWidth = PixelLayout[7];
constexpr int LeadBoxHeight = PixelLayout[9];
constexpr int LeadBoxWidth = PixelLayout[10];
constexpr int GridTop = TopMargin + HeaderHeight; // 230
constexpr int GridBottom = GridTop + GridHeight; // 2580

constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb White = qRgb(255, 255, 255);

// The font of a cell height in pixels: the largest pixel size whose ascent and descent fit.
QFont fitImageFont(int cellHeight, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferOutline));
    font.setBold(bold);
    int size = std::max(1, cellHeight * 87 / 100);
    font.setPixelSize(size);
    while (size > 1 && QFontMetrics(font).height() > cellHeight) {
        --size;
        font.setPixelSize(size);
    }
    while (QFontMetrics(font).height() < cellHeight) {
        font.setPixelSize(size + 1);
        if (QFontMetrics(font).height() > cellHeight) {
            font.setPixelSize(size);
            break;
        }
        ++size;
    }
    return font;
}

QFont imageFont(int cellHeight, bool bold)
{
    static std::map<std::pair<int, bool>, QFont> fonts; // user-interface thread only
    const auto key = std::make_pair(cellHeight, bold);
    auto found = fonts.find(key);
    if (found == fonts.end())
        found = fonts.emplace(key, fitImageFont(cellHeight, bold)).first;
    return found->second;
}

// The drawing state of the image page: the image, the font it writes with (the style stays as
// the last routine left it, as on the printer's canvas).
class ImagePage
{
public:
    explicit ImagePage(QImage &image)
        : m_image(image)
    { }

    QImage &image() { return m_image; }

    void setFont(int height, bool bold)
    {
        m_height = height;
        m_bold = bold;
    }
    void setHeight(int height) { m_height = height; }
    void setBold(bool bold) { m_bold = bold; }

    // Text with the top-left corner of its cell at (x, y).
    void text(int x, int y, const QByteArray &cp1252)
    {
        if (cp1252.isEmpty())
            return;
        const QFont font = imageFont(m_height, m_bold);
        QPainter p(&m_image);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(QColor(Black));
        p.drawText(x, y + QFontMetrics(font).ascent(),
                   platform::bytes::fromCp1252(cp1252.constData()));
    }

    int textWidth(const QByteArray &cp1252) const
    {
        return QFontMetrics(imageFont(m_height, m_bold))
            .horizontalAdvance(platform::bytes::fromCp1252(cp1252.constData()));
    }
    int textHeight() const { return QFontMetrics(imageFont(m_height, m_bold)).height(); }

    // One-pixel connected lines through points; the last point is left out, as the line
    // primitive draws a polyline.
    void polyline(std::span<const QPoint> points)
    {
        for (size_t i = 1; i < points.size(); ++i)
            acquisition::drawLineExclusive(m_image, points[i - 1].x(), points[i - 1].y(),
                                           points[i].x(), points[i].y(), Black);
    }

    // PlotDot: a line from (x, y) to (x, y + 1), one pixel.
    void plotDot(int x, int y) { acquisition::setTracePixel(m_image, x, y, Black); }

    // A line two pixels wide along an axis: the pixels at c - 1 and c across it, from the
    // lower end - 1 to the upper end along it.
    void wideHorizontal(int x1, int x2, int y)
    {
        acquisition::fillRect(m_image, std::min(x1, x2) - 1, y - 1, std::abs(x2 - x1) + 2, 2, 0);
    }
    void wideVertical(int x, int y1, int y2)
    {
        acquisition::fillRect(m_image, x - 1, std::min(y1, y2) - 1, 2, std::abs(y2 - y1) + 2, 0);
    }

    // The frame of (left, top)-(right, bottom) with a pen two pixels wide.
    void frame2(int left, int top, int right, int bottom)
    {
        wideHorizontal(left, right, top);
        wideHorizontal(left, right, bottom);
        wideVertical(left, top, bottom);
        wideVertical(right, top, bottom);
    }

    // A rectangle filled white and framed two pixels wide.
    void rectangle2(int left, int top, int right, int bottom)
    {
        acquisition::fillRect(m_image, left, top, right - left, bottom - top, 0xFFFFFF);
        frame2(left, top, right, bottom);
    }

    void drawPicture(const QRect &target, const QImage &picture)
    {
        if (picture.isNull() || target.isEmpty())
            return;
        QPainter p(&m_image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture);
    }

private:
    QImage &m_image;
    int m_height = 30;
    bool m_bold = false;
};

// The grid's dot pattern at a tenth of the printed offsets over w x h from (left, top): rows
// every 5 pixels; on rows at multiples of 50 a dot every 5, at other multiples of 10 a dot every
// 10, on the rest every 50; never on the frame (offsets from 5) nor past the far edge.
void drawDots(ImagePage &page, int left, int top, int w, int h)
{
    for (int r = 5; r < h; r += 5) {
        const int step = r % 50 == 0 ? 5 : (r % 10 != 0 ? 50 : 10);
        for (int c = step; c < w; c += step)
            page.plotDot(left + c, top + r);
    }
}

void drawLeadBox(ImagePage &page, int left, int right, int top, int bottom)
{
    page.rectangle2(left, top, right, bottom);
    if (ConfigRecord.PrintGrid != 0)
        drawDots(page, left, top, LeadBoxWidth, LeadBoxHeight);
}

void drawRhythmBox(ImagePage &page, int left, int right, int top, int bottom)
{
    page.rectangle2(left, top, right, bottom);
    if (ConfigRecord.PrintGrid != 0)
        drawDots(page, left, top, 3 * LeadBoxWidth + 20, LeadBoxHeight / 2);
}

// The grid area: the dots of grid option 1 (option 2's stored bitmap has no image twin), then
// its frame as a closed line two pixels wide.
void drawFullGrid(ImagePage &page)
{
    if (ConfigRecord.PrintGrid == 1)
        drawDots(page, LeftMargin, GridTop, GridWidth, GridHeight);
    page.frame2(LeftMargin, GridTop, LeftMargin + GridWidth, GridBottom);
}

QByteArray fieldBytes(std::string_view view)
{
    return QByteArray(view.data(), qsizetype(view.size()));
}

// The header without the report's fields and without the age line.
void drawPageHeader(ImagePage &page)
{
    const int x0 = LeftMargin + LogoWidth + 50; // 380
    page.setHeight(43);
    page.text(x0, TopMargin + 10, fieldBytes(fieldView(ConfigRecord.TradeName)));
    page.setHeight(36);
    page.text(x0, TopMargin + 80, examLineText());
    const QByteArray date = examDateText();
    page.text(LeftMargin + GridWidth - page.textWidth(date), TopMargin + 140, date);
    page.setBold(true);
    page.setHeight(40);
    const QByteArray title = fieldBytes(fieldView(ExamHeader.StretchTitle));
    page.text(LeftMargin + GridWidth / 2 - page.textWidth(title) / 2, TopMargin + 140, title);
}

// The clinic logo fitted into the LogoWidth x LogoHeight box at (LeftMargin, TopMargin): a
// metafile from the box's corner, a bitmap centred across the box and top-aligned. A missing or
// unreadable file draws nothing.
void drawClinicLogo(ImagePage &page)
{
    const QString path = platform::bytes::fromCp1252(fieldView(ConfigRecord.LogoPath));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QRect box(LeftMargin, TopMargin, LogoWidth, LogoHeight);
    QString error;
    const bool metafile = platform::image::isMetafilePath(path);
    if (metafile) {
        const auto picture = platform::image::readPicture(path, &error, box);
        if (picture)
            page.drawPicture(QRect(box.topLeft(), picture->size()), *picture);
        return;
    }
    const auto picture = platform::image::readPicture(path, &error);
    if (!picture)
        return;
    const QSize fitted = platform::image::fitPictureBox(box, picture->size()).size();
    page.drawPicture(QRect(LeftMargin + (LogoWidth - fitted.width()) / 2, TopMargin, fitted.width(),
                           fitted.height()),
                     *picture);
}

// The footer text under the grid, the device line, the version line and the maker's logo.
void drawPageFooter(ImagePage &page, const QByteArray &text, const QImage &makerLogo)
{
    page.setBold(false);
    page.setHeight(32);
    page.text(LeftMargin + 4, GridBottom + 10, text);
    const QByteArray device = imageDeviceLine();
    if (!text.isEmpty() && !device.isEmpty()) {
        page.setHeight(24);
        page.text(LeftMargin + 4, GridBottom + 40, device);
    }
    page.setHeight(30);
    const QByteArray version
        = QByteArray("TALMO ") + fieldBytes(fieldView(ConfigRecord.VersionText));
    const int versionLeft = LeftMargin + GridWidth - page.textWidth(version);
    page.text(versionLeft, TopMargin + 20, version);
    page.drawPicture(QRect(QPoint(versionLeft - MakerLogoWidth - 20, TopMargin), makerLogo.size()),
                     makerLogo);
}

void beginPage(QImage &image, ImagePage &page)
{
    image.fill(White);
    page.setFont(30, false);
    drawPageHeader(page);
    drawClinicLogo(page);
}

// A ring trace of lead on the image: the first point and the window's points as one polyline.
std::vector<QPoint> imageTrace(TraceKind kind, int lead, int first, int x, int centreY, int topY,
                               int bottomY)
{
    const TracePath path
        = tracePoints(std::span<const int16_t>(SampleRing[lead], RingLength), first,
                      imageTraceRule(kind, Sensitivity, CaptureSpeed50), x, centreY, topY, bottomY);
    std::vector<QPoint> points;
    points.reserve(path.points.size() + 1);
    points.push_back(path.start);
    points.insert(points.end(), path.points.begin(), path.points.end());
    return points;
}

QByteArray leadLabel(int lead)
{
    return fieldBytes(fieldView(ExamHeader.LeadLabels[lead]));
}

QByteArray boxLabel(const QByteArray &lead, const QByteArray &gain)
{
    char text[16];
    std::snprintf(text, sizeof text, "%-3.3s %-3.3s", lead.constData(), gain.constData());
    return QByteArray(text);
}

} // namespace

QImage makePageImage()
{
    QImage image(PageImageWidth, PageImageHeight, QImage::Format_RGB32);
    image.fill(White);
    return image;
}

QImage pageImageMakerLogo(int width, int height)
{
    QImage logo(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    logo.fill(White);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = logo.height();
    const double w = logo.width();
    p.setPen(QPen(QColor(0x00, 0x66, 0x99), std::max(1.0, h * 0.06)));
    const QPointF beat[]
        = {{w * 0.03, h * 0.62}, {w * 0.13, h * 0.62}, {w * 0.18, h * 0.2}, {w * 0.24, h * 0.9},
           {w * 0.29, h * 0.5},  {w * 0.33, h * 0.62}, {w * 0.38, h * 0.62}};
    p.drawPolyline(beat, 7);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(std::max(1, int(h * 0.55)));
    p.setFont(font);
    p.setPen(QColor(0x00, 0x33, 0x66));
    p.drawText(QRectF(w * 0.38, 0, w * 0.62, h), Qt::AlignCenter, QStringLiteral("TALMO"));
    return logo;
}

void RenderGrid3x4(QImage &image, int first, const QImage &makerLogo)
{
    ImagePage page(image);
    beginPage(image, page);
    page.setHeight(30); // the header left the style bold
    const QByteArray gain = fieldBytes(fieldView(ExamHeader.GainText));
    const ThreeByFourLayout layout
        = threeByFourLayout(LeftMargin, GridTop, LeadBoxWidth, LeadBoxHeight, 1);
    for (int lead = 0; lead < LeadCount; ++lead) {
        const BoxPlace &box = layout.boxes[size_t(lead)];
        drawLeadBox(page, box.left, box.right, box.top, box.bottom);
        page.text(box.left + layout.labelInset, box.top - page.textHeight() - layout.labelGap,
                  boxLabel(leadLabel(lead), gain));
        page.polyline(imageTrace(TraceKind::ShortStrip, lead, first, box.left,
                                 (box.top + box.bottom) / 2, box.top, box.bottom));
    }

    // The rhythm strip of lead II.
    const BoxPlace &rhythm = layout.rhythm;
    drawRhythmBox(page, rhythm.left, rhythm.right, rhythm.top, rhythm.bottom);
    const int rhythmFirst = imageRhythmFirst();
    page.polyline(imageTrace(TraceKind::RhythmStrip, 1, rhythmFirst, rhythm.left,
                             (rhythm.top + rhythm.bottom) / 2, rhythm.top, rhythm.bottom));
    page.text(rhythm.left + layout.labelInset, rhythm.top - page.textHeight() - layout.labelGap,
              boxLabel(leadLabel(1), halvedGainText()));
    const QByteArray electrode = electrodeText(rhythmFirst, rhythmElectrodeWindow(), 0xFFFF);
    drawPageFooter(page, imageFooter3x4(electrode), makerLogo);
}

void Render12x1(QImage &image, int first, const QImage &makerLogo)
{
    ImagePage page(image);
    beginPage(image, page);
    drawFullGrid(page);
    for (const LeadRow &row : twelveRows(GridTop, GridHeight)) {
        page.setHeight(30);
        const QByteArray label = leadLabel(row.lead);
        page.text(LeftMargin + GridWidth + 20, row.y - page.textHeight() / 2, label);
        page.polyline(imageTrace(TraceKind::LongStrip, row.lead, first, LeftMargin, row.y, GridTop,
                                 GridBottom));
    }

    // The calipers: black lines two pixels wide over the grid area, "t=" beside the second.
    const CaliperPlan plan = planCalipers(2.5, GridWidth);
    for (int c = 0; c < 6; ++c)
        if (plan.drawn[size_t(c)])
            page.wideVertical(LeftMargin + plan.x[size_t(c)], GridTop, GridBottom - 1);
    page.setHeight(27);
    for (int p = 0; p < 3; ++p) {
        if (!plan.labelled[size_t(p)])
            continue;
        const QByteArray label = intervalLabel(plan.intervalMs[size_t(p)]);
        const int x
            = intervalLabelX(LeftMargin, plan.x[size_t(2 * p + 1)], page.textWidth(label), 10);
        page.text(x, GridTop + 20 + 30 * p, label);
    }

    // The box of the line under the grid.
    page.rectangle2(LeftMargin, GridBottom + 10, LeftMargin + GridWidth, GridBottom + 70);
    drawPageFooter(page, imageFooter12x1(), makerLogo);
}

} // namespace reports::render
