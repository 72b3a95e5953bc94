/*
 * Writes a Windows metafile byte by byte, without a graphics library. The drawing records are
 * collected first, because the file header needs their total length and the longest of them. The
 * headers go into a second buffer, which is put in front of the first.
 */
#include "tests/support/metafile_builder.h"

#include <QtEndian>

#include <algorithm>

namespace testsupport {

namespace {

class Records
{
public:
    void add(quint16 function, const QList<quint16> &words)
    {
        // Sizes count 16-bit words, the size field (two) and the function (one) included: a record
        // with two parameters has size 5.
        const quint32 size = quint32(3 + words.size());
        putU32(size);
        putU16(function);
        for (quint16 w : words)
            putU16(w);
        m_maxRecord = std::max(m_maxRecord, size);
    }
    void addColour(quint16 function, const QList<quint16> &before, QRgb colour,
                   const QList<quint16> &after)
    {
        // COLORREF: red, green, blue, 0 in byte order.
        QList<quint16> words = before;
        // Red 0x12, green 0x34, blue 0x56 give the words 0x3412 and 0x0056, stored as 12 34 56 00.
        words << quint16(qRed(colour) | qGreen(colour) << 8) << quint16(qBlue(colour));
        words << after;
        add(function, words);
    }
    const QByteArray &bytes() const { return m_bytes; }
    quint32 maxRecord() const { return m_maxRecord; }

    void putU16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_bytes.append(b, 2);
    }
    void putU32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_bytes.append(b, 4);
    }

private:
    QByteArray m_bytes;
    quint32 m_maxRecord = 0;
};

} // namespace

QByteArray makeMetafile(QSize size, const QList<MetafileFill> &fills, int unitsPerInch)
{
    Records body;
    body.add(0x020B, {0, 0}); // window origin y, x
    body.add(0x020C, {quint16(size.height()), quint16(size.width())}); // window extent
    body.addColour(0x02FA, {5, 0, 0}, qRgb(0, 0, 0), {}); // a null pen, object 0
    body.add(0x012D, {0});
    for (const MetafileFill &fill : fills) {
        body.addColour(0x02FC, {0}, fill.colour, {0}); // a solid brush, object 1
        body.add(0x012D, {1});
        const QRect &r = fill.rect;
        // Bottom, right, top, left. QRect's bottom() and right() are the last units inside, hence
        // the + 1: QRect(10, 20, 30, 40) gives 60, 40, 20, 10.
        body.add(
            0x041B,
            {quint16(r.bottom() + 1), quint16(r.right() + 1), quint16(r.top()), quint16(r.left())});
        // Frees slot 1, so the next brush gets the same number and two objects are enough for any
        // number of fills.
        body.add(0x01F0, {1});
    }
    body.add(0x0000, {});

    Records file;
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    const QList<quint16> placeable {0xCDD7,
                                    0x9AC6,
                                    0,
                                    0,
                                    0,
                                    quint16(size.width()),
                                    quint16(size.height()),
                                    quint16(unitsPerInch),
                                    0,
                                    0};
    quint16 checksum = 0;
    for (quint16 w : placeable) {
        file.putU16(w);
        checksum ^= w;
    }
    file.putU16(checksum);
    // Header: type, header words, version, size in words, objects, largest record, members.
    const quint32 words = quint32(9 + body.bytes().size() / 2);
    // The size leaves out the placeable header. Without fills the body is 5 + 5 + 8 + 4 + 3 = 25
    // words, so the size is 34 and the largest record 8.
    file.putU16(1);
    file.putU16(9);
    file.putU16(0x0300);
    file.putU32(words);
    file.putU16(2);
    file.putU32(body.maxRecord());
    file.putU16(0);
    return file.bytes() + body.bytes();
}

} // namespace testsupport
