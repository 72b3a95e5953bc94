// Page image files: the monochrome bitmap byte for byte (headers and palette against a golden
// dump, the bottom-up rows and the threshold), Python's PIL reading both files back, and a
// write that fails leaving no file.
#include "platform/image/page_files.h"

#include "platform/fs/fs.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::image;

namespace {

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// "width height mode" of a picture file as Python's PIL reads it.
QString pilReads(const QString &path)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                             "im.load()\nprint(im.width, im.height, im.mode, im.format)\n"),
              path});
    if (!py.waitForFinished(60000))
        return QStringLiteral("python3 did not finish");
    if (py.exitCode() != 0)
        return QString::fromUtf8(py.readAllStandardError());
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(PageFiles, TheBitmapHeadersAndPaletteOfAPage)
{
    QImage page(1920, 2700, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QByteArray bytes = monochromeBitmapBytes(page);
    ASSERT_EQ(bytes.size(), 648062);
    const QByteArray golden = fromHex("424D 7EE30900 00000000 3E000000"
                                      "28000000 80070000 8C0A0000 0100 0100 00000000 40E30900"
                                      "00000000 00000000 00000000 00000000"
                                      "00000000 FFFFFF00");
    EXPECT_EQ(testsupport::hexDiff(golden, bytes.left(62)), "");
    // A white page is all ones.
    EXPECT_EQ(bytes.mid(62).count(char(0xFF)), 648000);
}

TEST(PageFiles, RowsRunBottomUpWithTheLeftmostPixelHigh)
{
    // 20 x 3: row 0 has a black pixel at x 0 and x 9; row 2 is black from x 16 on; a mid grey
    // (127) is black, 128 white; colours count by their grey level;
    // the bits past the width stay 0.
    QImage image(20, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(9, 0, qRgb(127, 127, 127));
    image.setPixel(10, 0, qRgb(128, 128, 128));
    image.setPixel(11, 0, qRgb(255, 0, 0)); // grey 76: black
    image.setPixel(12, 0, qRgb(200, 200, 0)); // grey 168: white
    for (int x = 16; x < 20; ++x)
        image.setPixel(x, 2, qRgb(10, 10, 10));
    const QByteArray bytes = monochromeBitmapBytes(image);
    ASSERT_EQ(bytes.size(), 62 + 3 * 4);
    EXPECT_EQ(bytes.mid(2, 4), fromHex("4A000000"));
    EXPECT_EQ(bytes.mid(18, 8), fromHex("14000000 03000000"));
    EXPECT_EQ(bytes.mid(34, 4), fromHex("0C000000"));
    // File rows: image row 2, then 1, then 0; the bits past the width and the padding to 4
    // bytes are zeros.
    EXPECT_EQ(testsupport::hexDiff(fromHex("FFFF0000 FFFFF000 7FAFF000"), bytes.mid(62)), "");
    EXPECT_TRUE(monochromeBitmapBytes(QImage()).isEmpty());
}

TEST(PageFiles, PilReadsBothFiles)
{
    QTemporaryDir dir;
    QImage page(1920, 2700, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int x = 100; x < 1800; ++x)
        page.setPixel(x, 1000, qRgb(0, 0, 0));
    QString error;
    const QString bmp = dir.filePath(QStringLiteral("page.BMP"));
    const QString jpg = dir.filePath(QStringLiteral("page.JPG"));
    ASSERT_TRUE(writeMonochromeBitmap(bmp, page, &error)) << error.toStdString();
    ASSERT_TRUE(writeJpeg(jpg, page, &error)) << error.toStdString();
    EXPECT_EQ(pilReads(bmp), QStringLiteral("1920 2700 1 BMP"));
    EXPECT_EQ(pilReads(jpg), QStringLiteral("1920 2700 RGB JPEG"));
    // Qt reads the line back from both.
    const QImage readBmp(bmp);
    ASSERT_FALSE(readBmp.isNull());
    EXPECT_EQ(qGray(readBmp.pixel(500, 1000)), 0);
    EXPECT_EQ(qGray(readBmp.pixel(500, 999)), 255);
    const QImage readJpg(jpg);
    ASSERT_FALSE(readJpg.isNull());
    EXPECT_LT(qGray(readJpg.pixel(500, 1000)), 64);
}

TEST(PageFiles, AFailedWriteLeavesNoFileAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    QImage page(64, 64, QImage::Format_RGB32);
    page.fill(Qt::white);
    QString error;
    // A "folder" that is a plain file: nothing can be made inside it, whoever runs the test.
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(testsupport::writeFile(notAFolder, "x"));
    EXPECT_FALSE(writeMonochromeBitmap(notAFolder + QStringLiteral("/a.BMP"), page, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("a.BMP"))) << error.toStdString();
    EXPECT_FALSE(writeJpeg(notAFolder + QStringLiteral("/a.JPG"), page, &error));

    // The disk fills while the new file is written: the file written before stays whole.
    const QString bmp = dir.filePath(QStringLiteral("b.BMP"));
    ASSERT_TRUE(writeMonochromeBitmap(bmp, page, &error)) << error.toStdString();
    const QByteArray before = testsupport::readFile(bmp);
    page.fill(Qt::black);
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Write; });
    EXPECT_FALSE(writeMonochromeBitmap(bmp, page, &error));
    EXPECT_FALSE(writeJpeg(dir.filePath(QStringLiteral("c.JPG")), page, &error));
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(testsupport::readFile(bmp), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList {QStringLiteral("b.BMP"), QStringLiteral("plain")}));
}
