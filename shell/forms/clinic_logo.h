#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QLabel;

// The clinic logo and the signature pictures: a picture file fitted into an image box keeping
// its aspect ratio, or a white box when there is no picture.

/// The geometry a box takes to show a picture of size picture: scale s = box height / picture
/// height when the box is at least as wide (in ratio) as the picture, else box width / picture
/// width; the new size is the picture's times s, truncated, and the box moves right and down by
/// half the lost width and height (integer halves). An empty picture leaves the box as it is.
QRect fitPictureBox(const QRect &box, const QSize &picture);

/// Shows a bitmap file in box: the box is first put back to designGeometry, then fitted to the
/// picture and the picture stretched over it. A missing or unreadable file shows the box white.
/// False when no picture was shown.
bool ShowFittedBitmap(QLabel *box, const QRect &designGeometry, const QString &path);

/// Clears box to white at its current size.
void ClearPictureBox(QLabel *box);

/// Shows ConfigRecord.LogoPath in a window's logo box (see ShowFittedBitmap). A path ending in
/// "F" or "f" names a metafile, which this build cannot draw: the box shows white, at its design
/// size.
void LoadClinicLogo(QLabel *box, const QRect &designGeometry);
