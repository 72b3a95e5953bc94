// Cost of a printed page: the 12 x 1 frame page (ECG header, logo, grid area, twelve long
// strips, footer) with each grid option, printed to a PDF and drawn into a 1920 x 2700 page
// image. Prints milliseconds of process CPU and wall time a page, PDF bytes a page, and options
// 1 and 2 over option 0. Run in the release preset: build/release/bench/page_bench/page_bench.
#include "reports/render/page_canvas.h"
#include "shell/config_record.h"
#include "tools/pagetest/sample_pages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figure
{
    double cpuMs = 0, wallMs = 0, bytes = 0;
};

Figure printPdf(const QString &path, int pages)
{
    const double cpu0 = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setFullPage(true);
        printer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&printer);
        const double scale = printer.resolution() / 2540.0;
        reports::render::PainterCanvas canvas(painter, scale, scale);
        for (int n = 0; n < pages; ++n) {
            if (n > 0)
                printer.newPage();
            pagetest::drawTwelveByOneFrame(canvas);
        }
    }
    Figure f;
    f.wallMs = double(wall.elapsed()) / pages;
    f.cpuMs = (processCpuMs() - cpu0) / pages;
    f.bytes = double(QFileInfo(path).size()) / pages;
    return f;
}

Figure drawImage(int pages)
{
    QImage image(1920, 2700, QImage::Format_RGB32);
    const double cpu0 = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (int n = 0; n < pages; ++n) {
        image.fill(Qt::white);
        QPainter painter(&image);
        reports::render::PainterCanvas canvas(painter, 1920.0 / 21000.0, 2700.0 / 29700.0);
        pagetest::drawTwelveByOneFrame(canvas);
    }
    Figure f;
    f.wallMs = double(wall.elapsed()) / pages;
    f.cpuMs = (processCpuMs() - cpu0) / pages;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    if (!dir.isValid() || !pagetest::prepareSample(dir.path(), QString(), &error)) {
        std::fprintf(stderr, "page_bench: %s\n", qPrintable(error));
        return 1;
    }
    // Warm-up: fonts, the stored grid bitmap, the logo.
    ConfigRecord.PrintGrid = 2;
    drawImage(1);
    printPdf(dir.filePath(QStringLiteral("warm.pdf")), 1);

    constexpr int PdfPages = 10, ImagePages = 20;
    Figure pdf[3], img[3];
    for (int option = 0; option < 3; ++option) {
        ConfigRecord.PrintGrid = uint8_t(option);
        pdf[option] = printPdf(dir.filePath(QStringLiteral("grid%1.pdf").arg(option)), PdfPages);
        img[option] = drawImage(ImagePages);
    }
    std::printf("page_bench: 12 x 1 frame page (header, logo, grid area, 12 long strips, "
                "footer)\n");
    std::printf("%-8s %12s %12s %14s %14s %14s\n", "grid", "pdf cpu ms", "pdf wall ms", "pdf bytes",
                "image cpu ms", "image wall ms");
    for (int option = 0; option < 3; ++option)
        std::printf("%-8d %12.1f %12.1f %14.0f %14.1f %14.1f\n", option, pdf[option].cpuMs,
                    pdf[option].wallMs, pdf[option].bytes, img[option].cpuMs, img[option].wallMs);
    for (int option = 1; option < 3; ++option)
        std::printf("grid %d over grid 0: pdf cpu x%.2f, pdf bytes x%.2f, image cpu x%.2f\n",
                    option, pdf[option].cpuMs / pdf[0].cpuMs, pdf[option].bytes / pdf[0].bytes,
                    img[option].cpuMs / img[0].cpuMs);
    return 0;
}
