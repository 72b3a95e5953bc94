#include "shell/forms/clinic_logo.h"

#include "platform/bytes/cp1252.h"
#include "shell/config_record.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>

QRect fitPictureBox(const QRect &box, const QSize &picture)
{
    if (picture.width() <= 0 || picture.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return box;
    const double boxRatio = double(box.width()) / double(box.height());
    const double pictureRatio = double(picture.width()) / double(picture.height());
    const double s = boxRatio >= pictureRatio ? double(box.height()) / double(picture.height())
                                              : double(box.width()) / double(picture.width());
    const int h = int(double(picture.height()) * s);
    const int w = int(double(picture.width()) * s);
    return QRect(box.left() + (box.width() - w) / 2, box.top() + (box.height() - h) / 2, w, h);
}

void ClearPictureBox(QLabel *box)
{
    QPixmap white(std::max(box->width(), 1), std::max(box->height(), 1));
    white.fill(Qt::white);
    box->setScaledContents(true);
    box->setPixmap(white);
}

bool ShowFittedBitmap(QLabel *box, const QRect &designGeometry, const QString &path)
{
    box->setGeometry(designGeometry);
    QImage picture;
    if (path.isEmpty() || !QFileInfo(path).isFile() || !picture.load(path) || picture.isNull()) {
        ClearPictureBox(box);
        return false;
    }
    box->setGeometry(fitPictureBox(designGeometry, picture.size()));
    box->setScaledContents(true);
    box->setPixmap(QPixmap::fromImage(picture));
    return true;
}

void LoadClinicLogo(QLabel *box, const QRect &designGeometry)
{
    const QString path = platform::bytes::fromCp1252(ConfigRecord.LogoPath);
    if (path.endsWith(u'F', Qt::CaseInsensitive)) {
        box->setGeometry(designGeometry);
        ClearPictureBox(box);
        return;
    }
    ShowFittedBitmap(box, designGeometry, path);
}
