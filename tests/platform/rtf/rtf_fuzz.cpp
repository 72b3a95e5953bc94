// Fuzz target over the RTF reader: any bytes are read into a document, which is then written,
// read and written again. What the writer makes is 7-bit with CR LF line ends, and reads back
// into the same paragraphs and runs and the same bytes. Built as a libFuzzer program with clang
// (TALMO_FUZZ); the seed files under tests/data/rtf_seeds replay as a test.
#include "platform/rtf/rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (!QCoreApplication::instance()) {
        // The libFuzzer program has no application of its own; documents need fonts.
        static int argc = 1;
        static char name[] = "rtf_fuzzer";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    QString error;
    if (!platform::rtf::readRtf(bytes, doc, &error))
        return 0;
    const QByteArray written = platform::rtf::writeRtf(doc);
    for (qsizetype i = 0; i < written.size(); ++i) {
        const char c = written.at(i);
        if (static_cast<unsigned char>(c) >= 0x80
            || (c == '\n' && (i == 0 || written.at(i - 1) != '\r')))
            __builtin_trap();
    }
    QTextDocument again;
    if (!platform::rtf::readRtf(written, again, &error))
        __builtin_trap();
    if (platform::rtf::dumpDocument(again) != platform::rtf::dumpDocument(doc))
        __builtin_trap();
    if (platform::rtf::writeRtf(again) != written)
        __builtin_trap();
    return 0;
}
