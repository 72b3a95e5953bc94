// Fuzz target over the stretch reader: any bytes are parsed, and what parses is expanded into a
// ring and its header texts used the way the program uses them. Built as a libFuzzer program
// with clang (TALMO_FUZZ); the seed files under tests/data/stretch_seeds replay as a test.
#include "store/stretch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    store::StretchView view;
    const store::StretchError error = store::parseStretch({data, size}, view);
    if (size >= std::size_t(store::StretchSamplesOffset)) {
        // Header-only readers take whatever header the file holds.
        TExamHeader header;
        std::memcpy(&header, data + store::StretchHeaderOffset, ExamHeaderSize);
        store::takeLegacyExamNumber(header);
        (void)ExamFolderName(header);
        (void)ExamNumberPrefix(header);
        (void)store::stretchFileName(header);
        (void)store::stretchFilePath(QStringLiteral("/store"), header);
    }
    if (error != store::StretchError::None)
        return 0;
    TExamHeader header;
    std::memcpy(&header, view.header, ExamHeaderSize);
    struct Ring
    {
        int16_t channels[ChannelCount][RingLength];
    };
    auto ring = std::make_unique<Ring>();
    store::expandStretch(view, header, ring->channels);
    for (int k = 0; k < 6; ++k) {
        const int16_t index = store::cursorFromEntry(header.CursorPositions[k], view.isOld());
        if (index < 0 || (index >= RingLength && index != CursorUnset))
            __builtin_trap();
    }
    return 0;
}
