// rtfdump FILE: reads an RTF file as the free report and the report models are read and prints
// its paragraphs (alignment, indents in twips, bullet) and runs (font, size, styles, text in
// UTF-8), then what the reader met (a truncated file, capped nesting or font table).
#include "platform/fs/fs.h"
#include "platform/rtf/rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rtfdump FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QString error;
    const auto bytes = platform::fs::readWholeFile(path, &error);
    if (!bytes) {
        std::fprintf(stderr, "rtfdump: %s\n", qPrintable(error));
        return 1;
    }
    QTextDocument doc;
    platform::rtf::ReadNotes notes;
    if (!platform::rtf::readRtf(*bytes, doc, &error, &notes)) {
        std::fprintf(stderr, "rtfdump: %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    std::fputs(platform::rtf::dumpDocument(doc).toUtf8().constData(), stdout);
    if (notes.truncated)
        std::puts("(the file ends inside a group)");
    if (notes.depthCapped)
        std::printf("(groups nested deeper than %d skipped)\n", platform::rtf::MaxGroupDepth);
    if (notes.fontsCapped)
        std::printf("(font table entries past %d ignored)\n", platform::rtf::MaxFonts);
    return 0;
}
