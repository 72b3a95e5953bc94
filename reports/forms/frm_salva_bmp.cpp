/*
 * Renders a twelve-lead page into one reused image and writes it to ExportImagePath. The four
 * public save methods only pick the two flags of save(), which draws the layout and then chooses
 * the writer.
 */
#include "reports/forms/frm_salva_bmp.h"

#include "platform/image/page_files.h"
#include "reports/render/page_image.h"

QString ExportImagePath;
TfrmSalvaBMP *frmSalvaBMP = nullptr;

TfrmSalvaBMP::TfrmSalvaBMP(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmSalvaBMP"));
    // Sized once, from PixelLayout as it stands at construction.
    MakerLogo = reports::render::pageImageMakerLogo(PixelLayout[7], PixelLayout[8]);
}

void TfrmSalvaBMP::RenderGrid3x4(QImage &canvas)
{
    reports::render::RenderGrid3x4(canvas, FirstSample, MakerLogo);
}

void TfrmSalvaBMP::Render12x1(QImage &canvas)
{
    reports::render::Render12x1(canvas, FirstSample, MakerLogo);
}

bool TfrmSalvaBMP::save(int32_t first, bool bmp, bool rows, QString *error)
{
    // Both layouts read the member, so it is set before either draws.
    FirstSample = first;
    // Later saves draw over the same image, so it holds the new page even when writing fails.
    if (imDraw.isNull())
        imDraw = reports::render::makePageImage();
    if (rows)
        Render12x1(imDraw);
    else
        RenderGrid3x4(imDraw);
    return bmp ? platform::image::writeMonochromeBitmap(ExportImagePath, imDraw, error)
               : platform::image::writeJpeg(ExportImagePath, imDraw, error);
}

bool TfrmSalvaBMP::SaveBmp3x4(int32_t first, QString *error)
{
    return save(first, true, false, error);
}

bool TfrmSalvaBMP::SaveJpeg3x4(int32_t first, QString *error)
{
    return save(first, false, false, error);
}

bool TfrmSalvaBMP::SaveBmp12x1(int32_t first, QString *error)
{
    return save(first, true, true, error);
}

bool TfrmSalvaBMP::SaveJpeg12x1(int32_t first, QString *error)
{
    return save(first, false, true, error);
}
