// Cost of a printed page: the 12 x 1 frame page (ECG header, logo, grid area, twelve long
// strips, footer) with each grid option, printed to a PDF and drawn into a 1920 x 2700 page
// image; and the recording-window page of one lead at Zoom 1 and 4 (11 and 44 rows, 1 and 16
// times the samples) printed to a PDF; the printed 3 x 4 twelve-lead page through the report
// window's print road with each grid option. Prints milliseconds of process CPU and wall time a
// page, PDF bytes a page, options 1 and 2 over option 0 and Zoom 4 over Zoom 1. Run in the release
// preset: build/release/bench/page_bench/page_bench (offscreen unless QT_QPA_PLATFORM says
// otherwise).
#include "acquisition/recording_folder.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/page_layout.h"
#include "reports/render/page_canvas.h"
#include "reports/render/single_lead_pages.h"
#include "shell/config_record.h"
#include "store/sample_ring.h"
#include "tools/pagetest/sample_pages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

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

// A lead file of the synthesised lead II, long enough for a page at Zoom 4.
bool writeRecordingLead(const QString &path)
{
    RecordingSampleFile file;
    if (!file.openForWriting(path, 1))
        return false;
    std::vector<int16_t> samples(size_t(44 * 4 * 9016));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = SampleRing[1][i % RingLength];
    return file.appendSamples(samples.data(), int(samples.size())) == int(samples.size());
}

Figure printRecordingPdf(const QString &path, const RecordingSampleFile &lead, int zoom, int pages)
{
    PageLayout[reports::LeftMargin] = 1500;
    PageLayout[reports::HeaderHeight] = 2600;
    reports::render::RecordingPageSource source;
    source.leadFile = &lead;
    source.lead = 1;
    source.zoom = zoom;
    source.gain = " N ";
    std::vector<int16_t> row;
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
            reports::render::drawRecordingWindowPage(canvas, source, row);
        }
    }
    reports::resetPageLayout();
    Figure f;
    f.wallMs = double(wall.elapsed()) / pages;
    f.cpuMs = (processCpuMs() - cpu0) / pages;
    f.bytes = double(QFileInfo(path).size()) / pages;
    return f;
}

// The 3 x 4 page as the capture page's "Imprimir" prints it, pages documents into folder.
Figure printThreeByFour(const QString &folder, int pages)
{
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(folder));
    // A failed job says why on the terminal, not in a window.
    platform::ui::setMessageBoxHook(
        [](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "page_bench: %s\n", qPrintable(text));
            return int(platform::ui::mrOk);
        });
    TfrmReport report;
    bool printed = true;
    const double cpu0 = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (int n = 0; n < pages; ++n)
        printed = report.PrintTwelveLead3x4(0) && printed;
    Figure f;
    f.wallMs = double(wall.elapsed()) / pages;
    f.cpuMs = (processCpuMs() - cpu0) / pages;
    reports::forms::setPrintBackend(nullptr);
    const QStringList made
        = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    f.bytes = printed && !made.isEmpty()
        ? double(QFileInfo(QDir(folder).filePath(made.last())).size())
        : -1;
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
    // Headless unless a platform is asked for (QT_QPA_PLATFORM=xcb under an X server).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // page_bench --keep leaves the PDFs written in the temporary folder, for looking at them.
    const bool keep = argc > 1 && QByteArray(argv[1]) == "--keep";
    dir.setAutoRemove(!keep);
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

    Figure sheet[3];
    for (int option = 0; option < 3; ++option) {
        ConfigRecord.PrintGrid = uint8_t(option);
        const QString folder = dir.filePath(QStringLiteral("threebyfour%1").arg(option));
        if (!QDir().mkpath(folder))
            continue;
        if (option == 0)
            printThreeByFour(folder, 1); // warm-up: the report window's first job
        sheet[option] = printThreeByFour(folder, PdfPages);
    }
    std::printf("\n3 x 4 twelve-lead page (header, logo, 12 lead boxes, rhythm strip, footer), "
                "printed through the report window\n");
    std::printf("%-8s %12s %12s %14s\n", "grid", "pdf cpu ms", "pdf wall ms", "pdf bytes");
    for (int option = 0; option < 3; ++option)
        std::printf("%-8d %12.1f %12.1f %14.0f\n", option, sheet[option].cpuMs,
                    sheet[option].wallMs, sheet[option].bytes);

    const QString leadPath = dir.filePath(QStringLiteral("ECG01GC.AMS"));
    RecordingSampleFile lead;
    if (!writeRecordingLead(leadPath) || !lead.openForReading(leadPath, 1)) {
        std::fprintf(stderr, "page_bench: the recording file could not be written\n");
        return 1;
    }
    ConfigRecord.PrintGrid = 0;
    printRecordingPdf(dir.filePath(QStringLiteral("warmrec.pdf")), lead, 1, 1);
    constexpr int RecordingPages = 5;
    const Figure z1
        = printRecordingPdf(dir.filePath(QStringLiteral("zoom1.pdf")), lead, 1, RecordingPages);
    const Figure z4
        = printRecordingPdf(dir.filePath(QStringLiteral("zoom4.pdf")), lead, 4, RecordingPages);
    std::printf("\nrecording-window page of one lead (header, logo, frame, rows, footer)\n");
    std::printf("%-8s %12s %12s %14s\n", "zoom", "pdf cpu ms", "pdf wall ms", "pdf bytes");
    std::printf("%-8d %12.1f %12.1f %14.0f\n", 1, z1.cpuMs, z1.wallMs, z1.bytes);
    std::printf("%-8d %12.1f %12.1f %14.0f\n", 4, z4.cpuMs, z4.wallMs, z4.bytes);
    std::printf("zoom 4 over zoom 1 (16 times the points): pdf cpu x%.2f, pdf bytes x%.2f\n",
                z4.cpuMs / z1.cpuMs, z4.bytes / z1.bytes);
    if (keep)
        std::printf("PDFs kept in %s\n", qPrintable(dir.path()));
    return 0;
}
