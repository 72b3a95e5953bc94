#pragma once

#include "platform/image/picture.h"

#include <QRect>
#include <QSize>
#include <QString>

class QLabel;

// The clinic logo and the signature pictures: a picture file fitted into an image box keeping
// its aspect ratio, or a white box when there is no picture.

using platform::image::fitPictureBox;

/// Shows a bitmap file in box: the box is first put back to designGeometry, then fitted to the
/// picture and the picture stretched over it. A missing or unreadable file shows the box white.
/// False when no picture was shown.
bool ShowFittedBitmap(QLabel *box, const QRect &designGeometry, const QString &path);

/// Clears box to white at its current size.
void ClearPictureBox(QLabel *box);

/// Shows ConfigRecord.LogoPath in a window's logo box, which is first put back to
/// designGeometry. A bitmap is shown as ShowFittedBitmap shows it. A path ending in "F" or "f"
/// names a metafile: it is drawn at the size the fit gives it and centred in the box, which
/// keeps its design size. A path naming no file shows the box white; a file that is no picture
/// of its kind shows a message naming it (owned by the box's window) and the box white.
void LoadClinicLogo(QLabel *box, const QRect &designGeometry);
