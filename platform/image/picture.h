#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Picture files the program shows and prints: Windows metafiles (which Qt cannot read), drawn
// through libwmf, and the bitmaps and other formats Qt reads itself.
namespace platform::image {

/// True when path names a metafile by the program's rule: its last character is "F" or "f"
/// (".WMF", ".wmf", and ".EMF" too, which is then refused as no Windows metafile).
bool isMetafilePath(const QString &path);

/// The size a Windows metafile has on a 96 dpi screen (a placeable metafile by its bounding box
/// and units per inch, a plain one by the extent of its drawing); nullopt with error when bytes
/// are no metafile libwmf can read.
std::optional<QSize> metafileSize(const QByteArray &bytes, QString *error);

/// Draws a Windows metafile into an image of size (its own size when size is empty) on white.
/// An image larger than MaxPictureSide on a side is refused. nullopt with error when the bytes
/// are no metafile libwmf can read or play.
std::optional<QImage> renderMetafile(const QByteArray &bytes, QSize size, QString *error);

/// The longest side of a picture this layer makes.
inline constexpr int MaxPictureSide = 8192;

/// The geometry a box takes to show a picture of size picture: scale s = box height / picture
/// height when the box is at least as wide (in ratio) as the picture, else box width / picture
/// width; the new size is the picture's times s, truncated, and the box moves right and down by
/// half the lost width and height (integer halves). An empty picture leaves the box as it is.
QRect fitPictureBox(const QRect &box, const QSize &picture);

/// Reads the picture file at path: a metafile by isMetafilePath, drawn at its own size or, when
/// fitInto is given, at the size fitPictureBox gives it there; any other file by Qt's image
/// readers, as stored. nullopt with an error naming the file when it cannot be read, is no
/// picture of its kind, or is damaged.
std::optional<QImage> readPicture(const QString &path, QString *error,
                                  const QRect &fitInto = QRect());

} // namespace platform::image
