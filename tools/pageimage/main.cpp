// pageimage FILE.TEP OUT [--rows] [--grid N]: draws a stretch file's twelve-lead page image as
// the capture page would save it (3 x 4 from the separate view's default offset, or 12 x 1 from
// the rows view's with --rows) and writes OUT as a monochrome BMP, or as a JPEG when OUT ends
// in ".jpg" (any case). For looking at the images by eye.
#include "acquisition/capture_rules.h"
#include "platform/bytes/fixed_text.h"
#include "platform/image/page_files.h"
#include "reports/render/page_image.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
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
