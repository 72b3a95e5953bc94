/*
 * Runs the files of the seed folder, in name order, through the fuzz target's entry point, which
 * traps on a broken rule and otherwise returns 0. Fewer than eight seeds fail the test, so a
 * missing folder can't pass unnoticed.
 */
#include "analysis/hrv_result.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <cstdint>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

TEST(HrvSavedFuzzSeeds, ReplayWithoutFault)
{
    const QDir seeds(testsupport::testDataPath("hrv_saved_seeds"));
    const QStringList names = seeds.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 8) << seeds.path().toStdString();
    for (const QString &name : names) {
        const QByteArray bytes = testsupport::readFile(seeds.filePath(name));
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                         std::size_t(bytes.size())),
                  0)
            << name.toStdString();
    }
}
