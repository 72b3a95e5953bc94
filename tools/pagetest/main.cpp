// pagetest OUT.pdf [STRETCH.TEP]: prints the renderer's sample pages into a PDF (A4, full page,
// page units of 0.01 mm from the paper's corner): a 12 x 1 frame page with the dot grid and a
// page of boxes with one trace of each kind, from a synthesised stretch or the given stretch
// file. "pdftoppm -r 254" gives 1 pixel = 0.1 mm.
#include "reports/render/page_canvas.h"
#include "tools/pagetest/sample_pages.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: pagetest OUT.pdf [STRETCH.TEP]\n");
        return 2;
    }
    QTemporaryDir pictures;
    QString error;
    if (!pictures.isValid()
        || !pagetest::prepareSample(
            pictures.path(), argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString(), &error)) {
        std::fprintf(stderr, "pagetest: %s\n", qPrintable(error));
        return 1;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromLocal8Bit(argv[1]));
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("ZUV"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        std::fprintf(stderr, "pagetest: %s cannot be written\n", argv[1]);
        return 1;
    }
    const double scale = printer.resolution() / 2540.0;
    reports::render::PainterCanvas canvas(painter, scale, scale);
    pagetest::drawTwelveByOneFrame(canvas);
    if (!printer.newPage()) {
        std::fprintf(stderr, "pagetest: no second page\n");
        return 1;
    }
    pagetest::drawBoxesPage(canvas);
    if (!painter.end()) {
        std::fprintf(stderr, "pagetest: %s not finished\n", argv[1]);
        return 1;
    }
    std::printf("pagetest: wrote %s (2 pages)\n", argv[1]);
    return 0;
}
