/*
 * Loads picture files into QImage by two roads, chosen in readPicture by the path's last
 * character. Metafile bytes pass a header check and then a WmfSession, whose calls must come in
 * order: construct, scan, displaySize if the size is wanted, and play last, since it ends the
 * session. Other files pass a check for cut-short bitmaps and go to Qt's reader. The inner
 * functions report a bare reason; readPicture adds the path and the kind of failure.
 */
#include "platform/image/picture.h"

#include "platform/fs/failure.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace platform::image {

namespace {

constexpr double ScreenDpi = 96.0;

// Returns false so that a bool function can end with it; functions returning an optional ignore
// the result and return nullopt themselves.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString wmfErrorText(wmf_error_t code)
{
    switch (code) {
    case wmf_E_None:
        return QStringLiteral("no error");
    case wmf_E_InsMem:
        return QStringLiteral("out of memory");
    case wmf_E_BadFile:
        return QStringLiteral("not a Windows metafile");
    case wmf_E_BadFormat:
        return QStringLiteral("damaged Windows metafile");
    case wmf_E_EOF:
        return QStringLiteral("Windows metafile cut short");
    default:
        return QStringLiteral("Windows metafile that cannot be drawn");
    }
}

// One libwmf session over a copy of the file's bytes, drawing through libwmf's own raster
// device; destroyed (with everything libwmf allocated, the drawn image too) on every road out.
class WmfSession
{
public:
    // A failure here is only kept in m_error; scan reports it, so scan must be called, and must
    // succeed, before displaySize or play.
    explicit WmfSession(const QByteArray &bytes)
        : m_bytes(bytes)
    {
        // libwmf is given a writable pointer, so the session takes a buffer of its own and the
        // caller's shared bytes stay untouched.
        m_bytes.detach();
        wmfAPI_Options options;
        std::memset(&options, 0, sizeof options);
        options.function = wmf_gd_function;
        const unsigned long flags
            = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        m_error = wmf_api_create(&m_api, flags, &options);
        if (m_error != wmf_E_None) {
            // A failed create may still hand back an API object; it is destroyed here and the
            // pointer cleared so that close() does nothing later.
            if (m_api)
                wmf_api_destroy(m_api);
            m_api = nullptr;
            return;
        }
        m_error = wmf_mem_open(m_api, reinterpret_cast<unsigned char *>(m_bytes.data()),
                               long(m_bytes.size()));
        if (m_error == wmf_E_None)
            m_open = true;
    }
    ~WmfSession() { close(); }
    WmfSession(const WmfSession &) = delete;
    WmfSession &operator=(const WmfSession &) = delete;

    // Finds the picture's box, which displaySize and play both use. An error left by the
    // constructor skips the scan and is reported here.
    bool scan(QString *error)
    {
        if (m_error == wmf_E_None)
            m_error = wmf_scan(m_api, 0, &m_box);
        if (m_error == wmf_E_None)
            takeFrame();
        // The bytes passed the header check: a file refusal here is libwmf's own set-up, which
        // fails without its fonts.
        if (m_error == wmf_E_BadFile)
            return fail(error,
                        QStringLiteral("Windows metafile that libwmf cannot read (are its "
                                       "fonts, fonts-urw-base35, installed?)"));
        if (m_error != wmf_E_None)
            return fail(error, wmfErrorText(m_error));
        return true;
    }

    // Pixels at 96 dpi. When takeFrame had to widen the box the size is taken from it, 72 points
    // giving 96 pixels; otherwise libwmf works it out.
    std::optional<QSize> displaySize(QString *error)
    {
        unsigned int width = 0;
        unsigned int height = 0;
        if (m_sizeFromBox) {
            // Device units are points.
            width = unsigned(std::lround(double(m_box.BR.x - m_box.TL.x) * ScreenDpi / 72.0));
            height = unsigned(std::lround(double(m_box.BR.y - m_box.TL.y) * ScreenDpi / 72.0));
        } else {
            m_error = wmf_display_size(m_api, &width, &height, ScreenDpi, ScreenDpi);
        }
        if (m_error != wmf_E_None) {
            fail(error, wmfErrorText(m_error));
            return std::nullopt;
        }
        // Rounding can bring a tiny box to nothing: 0.3 points is 0.4 pixels, hence 0.
        if (width == 0 || height == 0) {
            fail(error, QStringLiteral("Windows metafile without a size"));
            return std::nullopt;
        }
        // The cap keeps the unsigned sizes positive as int; a capped size is still far above
        // MaxPictureSide, so renderMetafile refuses it.
        return QSize(int(std::min<unsigned>(width, 1u << 30)),
                     int(std::min<unsigned>(height, 1u << 30)));
    }

    // Draws the scanned box at size pixels. It closes the session, so it can be called once and
    // nothing else may follow it.
    std::optional<QImage> play(QSize size, QString *error)
    {
        // libwmf's raster device writes the picture as PNG when the session ends; its image
        // stays libwmf's own, and goes with it.
        char *buffer = nullptr;
        std::size_t length = 0;
        FILE *stream = ::open_memstream(&buffer, &length);
        if (!stream) {
            fail(error, QStringLiteral("no memory for the picture"));
            return std::nullopt;
        }
        // The device must know its output, box and size before wmf_play starts drawing.
        wmf_gd_t *device = WMF_GD_GetData(m_api);
        device->type = wmf_gd_png;
        device->flags |= WMF_GD_OUTPUT_FILE;
        device->file = stream;
        device->bbox = m_box;
        device->width = unsigned(size.width());
        device->height = unsigned(size.height());
        const wmf_error_t played = wmf_play(m_api, 0, &m_box);
        // The order matters: closing the session writes the PNG into the stream, fclose then
        // brings buffer and length up to date, and only after that can the bytes be copied and the
        // buffer freed. The result of wmf_play is checked later so that this clean-up also runs
        // when playing failed.
        close();
        std::fclose(stream);
        const QByteArray png(buffer, qsizetype(length));
        std::free(buffer);
        QImage drawn;
        // A PNG that does not load after a successful play is reported as a device error, since
        // the text for wmf_E_None would read "no error".
        if (played != wmf_E_None || !drawn.loadFromData(png, "PNG")) {
            fail(error, wmfErrorText(played == wmf_E_None ? wmf_E_DeviceError : played));
            return std::nullopt;
        }
        // What the metafile leaves undrawn is white.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(0, 0, drawn);
        return image;
    }

private:
    // libwmf's scan gives the box of what is drawn; a placeable metafile's picture is its
    // frame, margins included (in points from the window origin). Drawing that strays out of
    // the frame widens the box, and the size then follows the box.
    void takeFrame()
    {
        const auto *b = reinterpret_cast<const uchar *>(m_bytes.constData());
        // Without the placeable key there is no frame to read, and the scanned box stands.
        if (m_bytes.size() < 22 || qFromLittleEndian<quint32>(b) != 0x9AC6CDD7u)
            return;
        const int inch = qFromLittleEndian<quint16>(b + 14);
        // The corners are signed and may be negative; the subtraction is done in int, so even
        // 32767 - (-32768) fits.
        const int width = qFromLittleEndian<qint16>(b + 10) - qFromLittleEndian<qint16>(b + 6);
        const int height = qFromLittleEndian<qint16>(b + 12) - qFromLittleEndian<qint16>(b + 8);
        if (inch <= 0 || width <= 0 || height <= 0)
            return;
        // Units to points: 2880 units at 1440 per inch are 2 inches, 144 points.
        const float right = float(width) * 72.0f / float(inch);
        const float bottom = float(height) * 72.0f / float(inch);
        constexpr float Slack = 1.0f; // libwmf widens the box by half a pen
        if (m_box.TL.x >= -Slack && m_box.TL.y >= -Slack && m_box.BR.x <= right + Slack
            && m_box.BR.y <= bottom + Slack) {
            // The drawing keeps within the frame, so the frame replaces the box, and m_sizeFromBox
            // stays false.
            m_box = {{0.0f, 0.0f}, {right, bottom}};
            return;
        }
        // Otherwise the box becomes the union of frame and drawing: a frame 72 points wide with
        // drawing out to 100 gives 100, shown 133 pixels wide.
        m_box.TL.x = std::min(m_box.TL.x, 0.0f);
        m_box.TL.y = std::min(m_box.TL.y, 0.0f);
        m_box.BR.x = std::max(m_box.BR.x, right);
        m_box.BR.y = std::max(m_box.BR.y, bottom);
        m_sizeFromBox = true;
    }

    // Called by play and again by the destructor; the cleared pointer makes the second call
    // harmless. The memory stream is closed before the API that owns it is destroyed.
    void close()
    {
        if (!m_api)
            return;
        if (m_open)
            wmf_mem_close(m_api);
        wmf_api_destroy(m_api);
        m_api = nullptr;
        m_open = false;
    }

    // libwmf reads from this buffer while the session is open, so it must not be changed or
    // resized after the constructor.
    QByteArray m_bytes;
    wmfAPI *m_api = nullptr;
    // The first failure stays here and stops the later steps of scan.
    wmf_error_t m_error = wmf_E_None;
    wmfD_Rect m_box {};
    bool m_open = false;
    bool m_sizeFromBox = false;
};

// A Windows metafile starts with the placeable key or a header of type 1 or 2 and size 9.
bool looksLikeWindowsMetafile(const QByteArray &bytes)
{
    // 18 bytes are the 9 words of a plain header.
    if (bytes.size() < 18)
        return false;
    // Through unsigned char, because a plain char may be signed and 0xD7 would then compare as a
    // negative number.
    const auto byte = [&](int i) { return unsigned(static_cast<unsigned char>(bytes.at(i))); };
    if (byte(0) == 0xD7 && byte(1) == 0xCD && byte(2) == 0xC6 && byte(3) == 0x9A)
        return true;
    const unsigned type = byte(0) | byte(1) << 8;
    const unsigned headerWords = byte(2) | byte(3) << 8;
    return (type == 1 || type == 2) && headerWords == 9;
}

// Qt draws what there is of a bitmap cut short and leaves the rest grey: an uncompressed one
// must hold every row its header counts.
bool bitmapCutShort(const QByteArray &bytes)
{
    // 54 bytes hold the file header and a 40-byte information header, so every field read below is
    // in range. Anything shorter, or not a bitmap, is left to Qt.
    if (bytes.size() < 54 || !bytes.startsWith("BM"))
        return false;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const quint32 offBits = qFromLittleEndian<quint32>(b + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(b + 14);
    if (infoSize < 40)
        return false; // the old core header: Qt's own checks
    const qint64 width = qFromLittleEndian<qint32>(b + 18);
    const qint64 height = qFromLittleEndian<qint32>(b + 22);
    const qint64 bits = qFromLittleEndian<quint16>(b + 28);
    const quint32 compression = qFromLittleEndian<quint32>(b + 30);
    // Only these two store plain rows; the length of compressed data cannot be worked out from
    // width and height.
    if (compression != 0 && compression != 3)
        return false;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, stored in 32 bytes. With 5
    // rows and pixels at 54, the file needs 214 bytes.
    const qint64 stride = (width * bits + 31) / 32 * 4;
    // A negative height marks rows stored top-down; its magnitude is the row count.
    return qint64(offBits) + stride * (height < 0 ? -height : height) > bytes.size();
}

} // namespace

bool isMetafilePath(const QString &path)
{
    return path.endsWith(u'F', Qt::CaseInsensitive);
}

// Scans without drawing, in a session of its own; renderMetafile opens another one.
std::optional<QSize> metafileSize(const QByteArray &bytes, QString *error)
{
    if (!looksLikeWindowsMetafile(bytes)) {
        fail(error, wmfErrorText(wmf_E_BadFile));
        return std::nullopt;
    }
    WmfSession session(bytes);
    if (!session.scan(error))
        return std::nullopt;
    return session.displaySize(error);
}

std::optional<QImage> renderMetafile(const QByteArray &bytes, QSize size, QString *error)
{
    if (!looksLikeWindowsMetafile(bytes)) {
        fail(error, wmfErrorText(wmf_E_BadFile));
        return std::nullopt;
    }
    WmfSession session(bytes);
    if (!session.scan(error))
        return std::nullopt;
    // QSize() counts as empty, which is how readPicture asks for the picture's own size.
    if (size.isEmpty()) {
        const auto own = session.displaySize(error);
        if (!own)
            return std::nullopt;
        size = *own;
    }
    // Checked before play, so that no image of such a size is ever allocated. A side of exactly
    // 8192 passes.
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide) {
        fail(error,
             QStringLiteral("picture of %1 x %2 pixels is too large")
                 .arg(size.width())
                 .arg(size.height()));
        return std::nullopt;
    }
    return session.play(size, error);
}

QRect fitPictureBox(const QRect &box, const QSize &picture)
{
    // Also keeps the divisions below from meeting a zero.
    if (picture.width() <= 0 || picture.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return box;
    const double boxRatio = double(box.width()) / double(box.height());
    const double pictureRatio = double(picture.width()) / double(picture.height());
    // The side that runs out first sets the scale. A 400 x 100 picture in a 200 x 200 box: ratio 1
    // against 4, so s is 0.5, the result is 200 x 50, and it moves down by 75.
    const double s = boxRatio >= pictureRatio ? double(box.height()) / double(picture.height())
                                              : double(box.width()) / double(picture.width());
    const int h = int(double(picture.height()) * s);
    const int w = int(double(picture.width()) * s);
    return QRect(box.left() + (box.width() - w) / 2, box.top() + (box.height() - h) / 2, w, h);
}

using platform::FailureKind;

std::optional<QImage> readPicture(const QString &path, QString *error, const QRect &fitInto)
{
    // Records the failure and yields nullopt, so each refusal below is a single return. Damaged is
    // the default because most callers have already read the file and object to its content.
    const auto named = [&](const QString &reason, FailureKind kind = FailureKind::Damaged) {
        platform::fs::recordFailure({kind, path, reason}, error);
        return std::nullopt;
    };
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists())
        return named(QStringLiteral("cannot be opened"), FailureKind::NotFound);
    if (!info.isFile())
        return named(QStringLiteral("cannot be opened"), FailureKind::NotRegularFile);
    if (!file.open(QIODevice::ReadOnly)) {
        // Taken at once, before another call can overwrite errno; 0 means the system gave no
        // reason.
        const int why = errno;
        return named(QStringLiteral("cannot be opened"),
                     why ? platform::failureKindOfErrno(why) : FailureKind::Other);
    }
    const QByteArray bytes = file.readAll();
    if (isMetafilePath(path)) {
        QString reason;
        QSize size;
        // The default QRect() is invalid, which leaves size empty.
        if (fitInto.isValid()) {
            const auto own = metafileSize(bytes, &reason);
            if (!own)
                return named(reason);
            // Only the size is used; where the box stands is the caller's matter.
            size = fitPictureBox(fitInto, *own).size();
        }
        auto image = renderMetafile(bytes, size, &reason);
        if (!image)
            return named(reason);
        return image;
    }
    // Must come before Qt's reader, which would return a partly grey picture as a success.
    if (bitmapCutShort(bytes))
        return named(QStringLiteral("bitmap cut short"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content decides the format, so a file with a misleading extension still loads.
    reader.setDecideFormatFromContent(true);
    // Asked before decoding, so that an oversized picture is refused without its pixels being
    // read. A format that cannot tell its size gives an invalid one and goes on to read().
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxPictureSide || size.height() > MaxPictureSide))
        return named(QStringLiteral("picture of %1 x %2 pixels is too large")
                         .arg(size.width())
                         .arg(size.height()),
                     FailureKind::TooLarge);
    QImage image = reader.read();
    if (image.isNull())
        return named(reader.errorString());
    return image;
}

} // namespace platform::image
