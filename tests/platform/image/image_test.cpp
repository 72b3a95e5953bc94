// Picture files: Windows metafiles drawn through libwmf, other pictures through Qt, and the
// errors of files that are no picture of their kind.
#include "platform/image/picture.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace platform::image;

namespace {

// 200 x 100 units: the left half red, the right half blue.
QByteArray twoColourMetafile()
{
    return testsupport::makeMetafile(
        QSize(200, 100),
        {{QRect(0, 0, 100, 100), qRgb(255, 0, 0)}, {QRect(100, 0, 100, 100), qRgb(0, 0, 255)}});
}

QByteArray bitmapBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

} // namespace

TEST(Picture, MetafilePathsEndInF)
{
    for (const char *path : {"x.WMF", "x.wmf", "/a/b/LOGO.EMF", "f"})
        EXPECT_TRUE(isMetafilePath(QString::fromLatin1(path))) << path;
    for (const char *path : {"x.BMP", "x.bmp", "x.wmf.bmp", "", "WMF.png"})
        EXPECT_FALSE(isMetafilePath(QString::fromLatin1(path))) << path;
}

TEST(Picture, MetafileIsDrawnAtItsSizeOrScaled)
{
    const QByteArray wmf = twoColourMetafile();
    QString error;
    const auto size = metafileSize(wmf, &error);
    ASSERT_TRUE(size) << error.toStdString();
    EXPECT_EQ(*size, QSize(200, 100));

    for (const QSize wanted : {QSize(), QSize(430, 215), QSize(60, 30)}) {
        const auto image = renderMetafile(wmf, wanted, &error);
        ASSERT_TRUE(image) << error.toStdString();
        const QSize expected = wanted.isEmpty() ? QSize(200, 100) : wanted;
        ASSERT_EQ(image->size(), expected);
        const int w = expected.width();
        const int h = expected.height();
        EXPECT_EQ(image->pixelColor(w / 4, h / 2), QColor(255, 0, 0)) << w;
        EXPECT_EQ(image->pixelColor(3 * w / 4, h / 2), QColor(0, 0, 255)) << w;
    }
}

// The frame of a placeable metafile is its picture, margins included.
TEST(Picture, UndrawnPartsOfTheFrameStayInThePictureWhite)
{
    const QByteArray wmf
        = testsupport::makeMetafile(QSize(200, 100), {{QRect(0, 0, 50, 50), qRgb(255, 0, 0)}});
    QString error;
    const auto image = renderMetafile(wmf, QSize(400, 200), &error);
    ASSERT_TRUE(image) << error.toStdString();
    EXPECT_EQ(image->pixelColor(40, 40), QColor(255, 0, 0));
    EXPECT_EQ(image->pixelColor(150, 40), QColor(Qt::white));
    EXPECT_EQ(image->pixelColor(300, 150), QColor(Qt::white));
    const auto size = metafileSize(wmf, &error);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, QSize(200, 100));
}

TEST(Picture, BytesThatAreNoMetafileGiveAnErrorNeverACrash)
{
    const QByteArray wmf = twoColourMetafile();
    QByteArray badKey = wmf;
    badKey[0] = 'X';
    // 30000 inches on a side.
    const QByteArray bigPicture = testsupport::makeMetafile(QSize(30000, 30000), {}, 1);
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray(400, '\x5a')},
        {"a bitmap", bitmapBytes(QSize(20, 10), Qt::red)},
        {"an enhanced metafile", QByteArray::fromHex("01000000") + QByteArray(200, '\0')},
        {"a wrong key", badKey},
        {"cut in its header", wmf.left(30)},
        {"cut in its records", wmf.left(wmf.size() - 20)},
        {"too large", bigPicture},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(renderMetafile(c.bytes, QSize(), &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(Picture, ReadPictureByThePathsRuleNamesTheFileOnFailure)
{
    testsupport::TempRoot root;
    const QByteArray wmf = twoColourMetafile();
    const QByteArray bmp = bitmapBytes(QSize(20, 10), Qt::green);
    const struct
    {
        const char *name;
        QByteArray bytes; // empty: no file
        QSize size; // empty: an error
    } cases[] = {
        {"logo.wmf", wmf, QSize(200, 100)},
        {"LOGO.WMF", wmf, QSize(200, 100)},
        {"LOGO.BMP", bmp, QSize(20, 10)},
        {"logo.png.bmp", bmp, QSize(20, 10)},
        {"LOGO.EMF", bmp, QSize()},
        {"BMP_AS.WMF", bmp, QSize()},
        {"WMF_AS.BMP", wmf, QSize()},
        {"DAMAGED.BMP", bmp.left(40), QSize()},
        {"CUT.BMP", bmp.left(bmp.size() - 8), QSize()},
        {"MISSING.BMP", QByteArray(), QSize()},
    };
    for (const auto &c : cases) {
        const QString path = root.file(QString::fromLatin1(c.name));
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(path, c.bytes));
        }
        QString error;
        const auto image = readPicture(path, &error);
        if (c.size.isEmpty()) {
            EXPECT_FALSE(image) << c.name;
            EXPECT_TRUE(error.startsWith(path)) << c.name << ": " << error.toStdString();
        } else {
            ASSERT_TRUE(image) << c.name << ": " << error.toStdString();
            EXPECT_EQ(image->size(), c.size) << c.name;
        }
    }
}
