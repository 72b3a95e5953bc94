#pragma once

#include "platform/ui/form.h"

#include <QImage>
#include <QString>

#include <cstdint>

/// The full name of the page image to write; the capture page fills it before it calls a save
/// method.
extern QString ExportImagePath;

/// Draws the capture's twelve-lead page as a 1920 x 2700 page image and saves it as
/// ExportImagePath: monochrome as a Windows bitmap, or in colour as a JPEG. Never shown; the
/// page is drawn into imDraw's picture. User-interface thread.
class TfrmSalvaBMP : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmSalvaBMP(QWidget *parent = nullptr);

    /// Draw the page from ring slot first (0..13439) and write ExportImagePath; false with an
    /// error naming the file when it cannot be written (no file is left then).
    [[nodiscard]] bool SaveBmp3x4(int32_t first, QString *error);
    [[nodiscard]] bool SaveJpeg3x4(int32_t first, QString *error);
    [[nodiscard]] bool SaveBmp12x1(int32_t first, QString *error);
    [[nodiscard]] bool SaveJpeg12x1(int32_t first, QString *error);

    /// The two layouts on canvas, from FirstSample.
    void RenderGrid3x4(QImage &canvas);
    void Render12x1(QImage &canvas);

    int32_t FirstSample = 0; // ring slot of the page's first sample
    QImage imDraw; // the page; it keeps the last image between saves
    QImage MakerLogo; // the maker's logo at MakerLogoWidth x MakerLogoHeight

private:
    [[nodiscard]] bool save(int32_t first, bool bmp, bool rows, QString *error);
};

extern TfrmSalvaBMP *frmSalvaBMP;
