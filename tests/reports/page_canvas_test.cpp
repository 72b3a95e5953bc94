// The page canvas: print colours by the colour setting, the painter canvas's page units on an
// image (positions, thinnest pens, text cells), the thinning of printed polylines and the
// recording canvas's log and state.
#include "reports/render/page_canvas.h"

#include "reports/page_layout.h"
#include "shell/config_record.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

using reports::render::CanvasCall;
using reports::render::PainterCanvas;
using reports::render::RecordingCanvas;
using reports::render::thinPolyline;

namespace {

std::vector<QPoint> thinned(std::vector<QPoint> points, double tolerance)
{
    points.resize(thinPolyline(points, tolerance));
    return points;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a, ap = p - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t
        = length2 > 0 ? std::clamp(QPointF::dotProduct(ap, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF d = ap - t * ab;
    return std::sqrt(QPointF::dotProduct(d, d));
}

TEST(ThinPolyline, KeepsTheEndsTheCornersAndWhatTurnsBack)
{
    struct Case
    {
        const char *name;
        std::vector<QPoint> points;
        double tolerance;
        std::vector<QPoint> kept;
    };
    const Case cases[] = {
        {"one point", {{3, 4}}, 2, {{3, 4}}},
        {"two points", {{0, 0}, {0, 0}}, 2, {{0, 0}, {0, 0}}},
        {"a straight run", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {9, 0}}, 0, {{0, 0}, {9, 0}}},
        {"a bend at tolerance 0", {{0, 0}, {1, 1}, {2, 2}, {3, 2}}, 0, {{0, 0}, {2, 2}, {3, 2}}},
        {"jitter within tolerance", {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, 0}}, 2, {{0, 0}, {4, 0}}},
        {"a spike on one column",
         {{0, 0}, {5, 0}, {5, 100}, {5, 0}, {10, 0}},
         2,
         {{0, 0}, {5, 0}, {5, 100}, {5, 0}, {10, 0}}},
        {"a stroke that turns back on itself",
         {{0, 0}, {0, 10}, {0, 5}},
         1,
         {{0, 0}, {0, 10}, {0, 5}}},
        {"a point past the end",
         {{0, 0}, {10, 0}, {12, 0}, {11, 0}},
         0,
         {{0, 0}, {12, 0}, {11, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thinned(c.points, c.tolerance), c.kept) << c.name;
}

// A trace-like random walk (x growing, so each kept point names its place): every point left
// out lies within the tolerance of the segment drawn past it; both ends stay.
TEST(ThinPolyline, EveryPointLeftOutStaysWithinTheTolerance)
{
    std::vector<QPoint> walk;
    uint32_t seed = 12345;
    int y = 0;
    for (int k = 0; k < 20000; ++k) {
        seed = seed * 1664525U + 1013904223U;
        const int step = int(seed >> 29) - 3; // -3 .. 4
        y += k % 700 < 20 ? 15 * step : step / 2;
        walk.emplace_back(k, y);
    }
    for (const double tolerance : {0.0, 1.0, 2.0, 5.0}) {
        const std::vector<QPoint> kept = thinned(walk, tolerance);
        ASSERT_GE(kept.size(), 2U);
        EXPECT_EQ(kept.front(), walk.front());
        EXPECT_EQ(kept.back(), walk.back());
        if (tolerance >= 1.0) {
            EXPECT_LT(kept.size(), walk.size() / 2) << tolerance;
        }
        for (std::size_t s = 0; s + 1 < kept.size(); ++s) {
            const QPoint a = kept[s], b = kept[s + 1];
            ASSERT_LT(a.x(), b.x()) << "kept out of order at " << s;
            EXPECT_EQ(walk[std::size_t(b.x())], b);
            for (int x = a.x() + 1; x < b.x(); ++x)
                EXPECT_LE(distanceToSegment(walk[std::size_t(x)], a, b), tolerance + 1e-9)
                    << tolerance << " at " << x;
        }
    }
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
