#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

/// "Escolha o tipo de arquivo de imagem": the page image's type before its file name. "BMP"
/// returns 7 (mrNo), "JPG" 6 (mrYes); the capture page takes any result but 7 as JPEG.
class TfrmTipoImagem : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmTipoImagem(QWidget *parent = nullptr);

    /// Caption text 580 and Label1 text 581.
    void FormActivate() override;

    QLabel *Label1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "BMP"
    QPushButton *BitBtn2 = nullptr; // "JPG"
};

extern TfrmTipoImagem *frmTipoImagem;
