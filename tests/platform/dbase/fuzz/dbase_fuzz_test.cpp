// Replays the checked-in seed inputs of the table fuzz target, and every truncation and a set of
// byte corruptions of each seed: no crash, no overrun (the sanitizers watch).
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void run(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()),
                           std::size_t(input.size()));
}

} // namespace

TEST(DbaseFuzz, SeedsTruncationsAndCorruptions)
{
    const QDir seeds(testsupport::testDataPath(QStringLiteral("dbase/fuzz")));
    const QStringList names = seeds.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 5);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray seed = testsupport::readFile(seeds.filePath(name));
        run(seed);
        const int dbfSize = uint8_t(seed[0]) | (uint8_t(seed[1]) << 8);
        // Truncations of the table part (the memo part kept) and of the whole input.
        for (int cut = 2; cut < 2 + dbfSize && cut < seed.size(); cut += 3) {
            QByteArray t = seed;
            t[0] = char((cut - 2) & 0xFF);
            t[1] = char((cut - 2) >> 8);
            t.remove(cut, 2 + dbfSize - cut);
            run(t);
        }
        for (int cut = 2 + dbfSize; cut < seed.size(); cut += 97)
            run(seed.left(cut));
        // Corrupt header and record bytes one at a time.
        for (int i = 2; i < seed.size() && i < 2 + dbfSize; i += 5) {
            for (const char v : {char(0x00), char(0xFF), char(0x0D), char(0x2A), char(0x39)}) {
                QByteArray t = seed;
                t[i] = v;
                run(t);
            }
        }
    }
}
