// pageimage FILE.TEP OUT [--rows] [--grid N]: draws a stretch file's twelve-lead page image as
// the capture page would save it (3 x 4 from the separate view's default offset, or 12 x 1 from
// the rows view's with --rows) and writes OUT as a monochrome BMP, or as a JPEG when OUT ends
// in ".jpg" (any case). When OUT ends in ".pdf" the printed page is printed into it instead,
// as "Imprimir" of the capture page prints it. For looking at the pages by eye.
#include "acquisition/capture_rules.h"
#include "platform/bytes/fixed_text.h"
#include "platform/image/page_files.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/render/page_image.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool rows = args.removeAll(QStringLiteral("--rows")) > 0;
    int grid = 1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--grid"));
        at >= 0 && at + 1 < args.size()) {
        grid = args.at(at + 1).toInt();
        args.remove(at, 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: pageimage FILE.TEP OUT [--rows] [--grid 0|1|2]\n");
        return 2;
    }
    store::StretchError why {};
    QString message;
    if (!store::readStretchFile(args[0], &why, &message)) {
        std::fprintf(stderr, "pageimage: %s\n", qPrintable(message));
        return 1;
    }
    ConfigRecord.PrintGrid = uint8_t(grid);
    platform::bytes::setField(ConfigRecord.VersionText, ConfigVersionText);
    WriteIndex = 0;
    const CaptureOffsets offsets
        = DefaultCaptureOffsets(ExamHeader.EventPosition, StretchMagic, !rows);
    CaptureOffsetSeparate = offsets.separate;
    CaptureOffsetRows = offsets.rows;
    const int first = (rows ? CaptureOffsetRows : CaptureOffsetSeparate) % RingLength;
    if (args[1].endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        QTemporaryDir folder;
        if (!folder.isValid()) {
            std::fprintf(stderr, "pageimage: no temporary folder\n");
            return 1;
        }
        reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(folder.path()));
        // A failed job says why on the terminal, not in a window.
        platform::ui::setMessageBoxHook([](const QString &text, const QString &,
                                           platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "pageimage: %s\n", qPrintable(text));
            return int(platform::ui::mrOk);
        });
        TfrmReport report;
        const bool printed
            = rows ? report.PrintTwelveLead12x1(first) : report.PrintTwelveLead3x4(first);
        reports::forms::setPrintBackend(nullptr);
        const QString made = QDir(folder.path()).filePath(QStringLiteral("print-0001.pdf"));
        QFile::remove(args[1]);
        if (!printed || !QFile::copy(made, args[1])) {
            std::fprintf(stderr, "pageimage: %s not printed: %s\n", qPrintable(args[1]),
                         qPrintable(report.LastJobError));
            return 1;
        }
        return 0;
    }
    QImage page = reports::render::makePageImage();
    const QImage maker = reports::render::pageImageMakerLogo(PixelLayout[7], PixelLayout[8]);
    if (rows)
        reports::render::Render12x1(page, first, maker);
    else
        reports::render::RenderGrid3x4(page, first, maker);
    QString error;
    const bool jpeg = args[1].endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
    const bool ok = jpeg ? platform::image::writeJpeg(args[1], page, &error)
                         : platform::image::writeMonochromeBitmap(args[1], page, &error);
    if (!ok) {
        std::fprintf(stderr, "pageimage: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
