#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace testsupport {

struct MetafileFill
{
    QRect rect;
    QRgb colour;
};

/// A placeable Windows metafile of size logical units at unitsPerInch (96: size pixels on a
/// 96 dpi screen) that fills each rectangle in its colour, without outlines.
QByteArray makeMetafile(QSize size, const QList<MetafileFill> &fills, int unitsPerInch = 96);

} // namespace testsupport
