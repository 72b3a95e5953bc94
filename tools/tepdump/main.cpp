// tepdump FILE: prints a stretch file's kind, every exam header field by name (texts in UTF-8)
// and, per channel, the sample count, minimum, maximum and an FNV-1a checksum of the stored
// little-endian bytes.
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/fs/fs.h"
#include "store/stretch_file.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Indexed by the channel number that main's loop also passes to view.sample(), so the order here
// has to follow the store's numbering, and the table needs an entry for each channel up to
// ChannelCount.
const char *const ChannelNames[13]
    = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6", "status"};

// Converts the field from CP1252 first and escapes afterwards, so the escaping works on UTF-8
// bytes and the result stays on one line: a tab comes out as \x09 and a double quote as \x22.
std::string quoted(const uint8_t *field, std::size_t n)
{
    const std::string_view raw
        = platform::bytes::fieldView(reinterpret_cast<const char *>(field), n);
    const QByteArray utf8 = platform::bytes::fromCp1252(raw).toUtf8();
    std::string out = "\"";
    for (const char c : utf8) {
        // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
        // negative, compare below 32 and be escaped instead of passed through.
        if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '\\') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
    // A view as long as the whole field means that no terminator cut it short.
    if (raw.size() == n)
        out += " (no terminator)";
    return out;
}

void printField(const store::HeaderField &f, const uint8_t *header)
{
    // Offsets count from the start of the exam header, not of the file, and the printed @ column
    // uses the same base.
    const uint8_t *p = header + f.offset;
    std::printf("  %-24s @%4zu  ", f.name, f.offset);
    using store::FieldKind;
    switch (f.kind) {
    case FieldKind::Text:
        std::printf("%s\n", quoted(p, f.size).c_str());
        break;
    case FieldKind::TextArray: {
        // The array's size covers all its elements, so 40 bytes with a count of 2 give two texts
        // of 20 bytes, each cut and quoted on its own.
        const std::size_t width = f.size / f.count;
        for (std::size_t i = 0; i < f.count; ++i)
            std::printf("%s%s", i ? " " : "", quoted(p + i * width, width).c_str());
        std::printf("\n");
        break;
    }
    case FieldKind::UInt8:
        std::printf("%u (0x%02x)\n", p[0], p[0]);
        break;
    case FieldKind::UInt8Array:
        for (std::size_t i = 0; i < f.count; ++i)
            std::printf("%s%u", i ? " " : "", p[i]);
        std::printf("\n");
        break;
    case FieldKind::Int16:
        std::printf("%d\n", platform::bytes::getLe16s(p));
        break;
    case FieldKind::Int32:
        std::printf("%d\n", platform::bytes::getLe32s(p));
        break;
    case FieldKind::Int32Array:
        for (std::size_t i = 0; i < f.count; ++i)
            std::printf("%s0x%08x", i ? " " : "", platform::bytes::getLe32(p + 4 * i));
        std::printf("\n");
        break;
    }
}

} // namespace

// Returns 2 for wrong usage, 1 for a file that can't be read or parsed in full, and 0 after a
// complete dump. Results go to stdout, errors to stderr.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tepdump FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QString error;
    const auto data = platform::fs::readWholeFile(path, &error);
    if (!data) {
        std::fprintf(stderr, "tepdump: %s\n", qPrintable(error));
        return 1;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(data->constData());
    const auto size = std::size_t(data->size());
    std::printf("file: %s (%zu bytes)\n", argv[1], size);
    // The tag read below takes four bytes.
    if (size < 4) {
        std::fprintf(stderr, "tepdump: too short for a kind tag\n");
        return 1;
    }
    const uint32_t tag = platform::bytes::getLe32(bytes);
    const char *kind = tag == StretchMagicCurrent ? "current"
        : tag == StretchMagicOld                  ? "old (quarter rate)"
                                                  : "unknown";
    std::printf("kind: 0x%08X %s\n", tag, kind);
    // Printed before parseStretch has its say, so a file with an unknown tag or incomplete samples
    // still shows its header, provided it reaches the sample area.
    if (size >= std::size_t(store::StretchSamplesOffset)) {
        std::printf("header:\n");
        for (const store::HeaderField &f : store::examHeaderFields())
            printField(f, bytes + store::StretchHeaderOffset);
    }
    store::StretchView view;
    const store::StretchError parsed = store::parseStretch({bytes, size}, view);
    if (parsed != store::StretchError::None) {
        std::fprintf(stderr, "tepdump: not a complete stretch file (error %d)\n", int(parsed));
        return 1;
    }
    std::printf("channels:\n");
    const int channels = view.hasStatus ? ChannelCount : LeadCount;
    for (int c = 0; c < channels; ++c) {
        // Both start beyond the 16-bit range, so the first sample replaces them. With no samples
        // they are printed as they stand, along with the initial hash 0x811c9dc5.
        int lo = 65535, hi = -65536;
        uint32_t hash = 2166136261u;
        for (int i = 0; i < view.samplesPerLead; ++i) {
            const int v = c == StatusChannel ? int(view.status(i)) : int(view.sample(c, i));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            // Reduces the value to its 16-bit pattern, low byte first: -2 becomes 0xFFFE and is
            // hashed as FE, then FF, whatever the host's byte order.
            const auto u = uint16_t(v);
            for (const uint8_t b : {uint8_t(u), uint8_t(u >> 8)}) {
                // FNV-1a needs the XOR before the multiplication; the product wraps modulo 2^32.
                hash ^= b;
                hash *= 16777619u;
            }
        }
        std::printf("  %-6s samples %5d  min %6d  max %6d  fnv1a 0x%08x\n", ChannelNames[c],
                    view.samplesPerLead, lo, hi, hash);
    }
    return 0;
}
