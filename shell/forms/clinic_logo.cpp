/*
 * Fits a picture file into a label, or leaves the label white when there is none to show. Both
 * loaders first put the box back to its design geometry, because an earlier fit may have resized
 * it. Bitmaps then go through showStretched, while metafiles are centred unscaled. Only
 * LoadClinicLogo tells the user about an unreadable picture.
 */
#include "shell/forms/clinic_logo.h"

#include "platform/bytes/cp1252.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>

void ClearPictureBox(QLabel *box)
{
    // At least 1 by 1, since a zero side would give a null pixmap with nothing to fill.
    QPixmap white(std::max(box->width(), 1), std::max(box->height(), 1));
    white.fill(Qt::white);
    box->setScaledContents(true);
    box->setPixmap(white);
}

namespace {

void showStretched(QLabel *box, const QRect &designGeometry, const QImage &picture)
{
    box->setGeometry(fitPictureBox(designGeometry, picture.size()));
    box->setScaledContents(true);
    box->setPixmap(QPixmap::fromImage(picture));
}

} // namespace

bool ShowFittedBitmap(QLabel *box, const QRect &designGeometry, const QString &path)
{
    box->setGeometry(designGeometry);
    QImage picture;
    if (path.isEmpty() || !QFileInfo(path).isFile() || !picture.load(path) || picture.isNull()) {
        ClearPictureBox(box);
        return false;
    }
    showStretched(box, designGeometry, picture);
    return true;
}

void LoadClinicLogo(QLabel *box, const QRect &designGeometry)
{
    const QString path = platform::bytes::fromCp1252(ConfigRecord.LogoPath);
    box->setGeometry(designGeometry);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ClearPictureBox(box);
        return;
    }
    const bool metafile = platform::image::isMetafilePath(path);
    QString error;
    const auto picture
        = platform::image::readPicture(path, &error, metafile ? designGeometry : QRect());
    if (!picture) {
        ClearPictureBox(box);
        // A window that lays out twice loads the logo twice: a bad logo is told once until its
        // file changes.
        static QString toldOf;
        const QFileInfo info(path);
        // An unchanged bad file gives the same path, size and time, so its message is held back.
        // Only the latest key is kept, shared by all boxes.
        const QString told = path + u'|' + QString::number(info.size()) + u'|'
            + QString::number(info.lastModified().toMSecsSinceEpoch());
        qWarning("logo %s", qUtf8Printable(error));
        if (told == toldOf)
            return;
        // Stored before the message opens, so that a layout run while it is up stays silent.
        toldOf = told;
        platform::ui::messageBox(box->window(), lastFailureMessage(), uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
        return;
    }
    if (!metafile) {
        showStretched(box, designGeometry, *picture);
        return;
    }
    // Switched off explicitly: an earlier bitmap or white fill leaves it on, which would stretch
    // the drawing over the box.
    box->setScaledContents(false);
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(QPixmap::fromImage(*picture));
}
