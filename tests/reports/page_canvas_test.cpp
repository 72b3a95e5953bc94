// The page canvas: print colours by the colour setting, the painter canvas's page units on an
// image (positions, thinnest pens, text cells) and the recording canvas's log and state.
#include "reports/render/page_canvas.h"

#include "reports/page_layout.h"
#include "shell/config_record.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using reports::render::CanvasCall;
using reports::render::PainterCanvas;
using reports::render::RecordingCanvas;

namespace {

TEST(PrintColours, FollowTheColourSetting)
{
    ConfigRecord = {};
    ConfigRecord.ReportColour = 1; // black and white
    for (int lead = 0; lead < 12; ++lead)
        EXPECT_EQ(reports::leadPrintColour(lead), 0U) << lead;
    for (int caliper = 0; caliper < 3; ++caliper)
        EXPECT_EQ(reports::caliperPrintColour(caliper), 0U);
    EXPECT_EQ(reports::navyOrBlack(), 0U);

    ConfigRecord.ReportColour = 0;
    EXPECT_EQ(reports::leadPrintColour(1), 0x0000FFU); // RGB(255, 0, 0)
    EXPECT_EQ(reports::leadPrintColour(6), 0x00FF00U);
    EXPECT_EQ(reports::caliperPrintColour(0), 0xFF00FFU);
    EXPECT_EQ(reports::navyOrBlack(), 0x800000U);
    EXPECT_EQ(reports::leadPrintColour(12), 0U);
}

// An image of 210 x 297 pixels holds the page at 1 pixel per mm (100 page units).
TEST(PainterCanvas, DrawsInPageUnitsOnAnImage)
{
    QImage image(210, 297, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PainterCanvas canvas(painter, 0.01, 0.01);
        canvas.setPen(0x0000FF, 1); // 0.01 mm: drawn one pixel wide all the same
        canvas.moveTo(1050, 2000);
        canvas.lineTo(1050, 3000);
        canvas.fillRect(QRect(10000, 10000, 500, 500), 0x00FF00);
        canvas.setFontHeight(1000);
        canvas.textOut(5000, 20000, QStringLiteral("H"));
    }
    EXPECT_EQ(image.pixel(10, 25), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 35), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(102, 102), qRgb(0, 255, 0));
    // The text's cell starts at y 200 (2 mm of 10): its ink lies inside rows 200..210.
    int inkTop = -1, inkBottom = -1;
    for (int y = 190; y < 220; ++y)
        for (int x = 50; x < 60; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                inkTop = inkTop < 0 ? y : inkTop;
                inkBottom = y;
            }
    EXPECT_GE(inkTop, 200);
    EXPECT_LE(inkBottom, 210);
}

TEST(RecordingCanvas, LogsCallsWithTheirState)
{
    RecordingCanvas canvas;
    canvas.setFontHeight(360);
    canvas.setBold(true);
    canvas.textOut(5000, 1300, QStringLiteral("EXAME"));
    canvas.setPen(0x800000, 20);
    canvas.moveTo(0, 0);
    const QPoint points[] = {{10, 10}, {20, 5}};
    canvas.polylineTo(points);
    EXPECT_EQ(canvas.position(), QPoint(20, 5));
    ASSERT_EQ(canvas.calls.size(), 3U);
    const CanvasCall &text = canvas.calls[0];
    EXPECT_EQ(text.kind, CanvasCall::Kind::Text);
    EXPECT_EQ(text.rect.topLeft(), QPoint(5000, 1300));
    EXPECT_EQ(text.rect.height(), 360);
    EXPECT_GT(text.rect.width(), 360 * 2); // five capitals are wider than two cells
    EXPECT_TRUE(text.state.bold);
    EXPECT_EQ(canvas.calls[2].state.penWidth, 20);
    EXPECT_EQ(canvas.calls[2].points.size(), 2U);
    // Widths scale with the height: the same text at twice the cell is twice as wide (+-1).
    const int w1 = canvas.textExtent(QStringLiteral("PACIENTE")).width();
    canvas.setFontHeight(720);
    EXPECT_NEAR(canvas.textExtent(QStringLiteral("PACIENTE")).width(), 2 * w1, 2);
}

// Text leaves the position at its end on both canvases, so a line or an exponent can follow it;
// a line drawn next starts there.
TEST(PageCanvas, TextLeavesThePositionAtItsEnd)
{
    QImage image(210, 297, QImage::Format_RGB32);
    QPainter painter(&image);
    PainterCanvas onImage(painter, 0.01, 0.01);
    RecordingCanvas recording;
    for (reports::render::PageCanvas *canvas :
         std::initializer_list<reports::render::PageCanvas *> {&onImage, &recording}) {
        canvas->setFontHeight(400);
        canvas->setBold(true);
        canvas->moveTo(0, 0);
        const QString text = QStringLiteral("1234,567 ms");
        canvas->textOut(3850, 17500, text);
        const int width = canvas->textExtent(text).width();
        EXPECT_GT(width, 400 * 3);
        EXPECT_EQ(canvas->position(), QPoint(3850 + width, 17500));
        canvas->textOut(canvas->position().x(), 17400, QStringLiteral("2"));
        EXPECT_EQ(canvas->position().y(), 17400);
        canvas->textOut(0, 0, QString());
        EXPECT_EQ(canvas->position(), QPoint(0, 0));
    }
    recording.textOut(100, 200, QStringLiteral("ms"));
    recording.lineTo(5000, 200);
    EXPECT_EQ(recording.calls.back().state.position,
              QPoint(100 + recording.textExtent(QStringLiteral("ms")).width(), 200));
}

} // namespace
