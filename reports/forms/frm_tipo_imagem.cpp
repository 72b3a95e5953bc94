#include "reports/forms/frm_tipo_imagem.h"

#include "shell/ui_text.h"

#include <QLabel>
#include <QPushButton>

TfrmTipoImagem *frmTipoImagem = nullptr;

TfrmTipoImagem::TfrmTipoImagem(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmTipoImagem"));
    setWindowTitle(QStringLiteral("Escolha o tipo de arquivo de imagem"));
    // The design's face is "Tahoma"; the default sans font stands in for it.
    QFont face = font();
    face.setPixelSize(16);
    Label1 = new QLabel(QStringLiteral("Selecione o tipo de arquivo desejado"), this);
    Label1->setFont(face);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(8, 20, 361, 24);
    QFont bold = face;
    bold.setPixelSize(13);
    bold.setBold(true);
    BitBtn1 = new QPushButton(QStringLiteral("BMP"), this);
    BitBtn2 = new QPushButton(QStringLiteral("JPG"), this);
    BitBtn1->setGeometry(56, 80, 113, 33);
    BitBtn2->setGeometry(208, 80, 113, 33);
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setFont(bold);
        b->setAutoDefault(false);
    }
    connectResultButton(BitBtn1, platform::ui::mrNo);
    connectResultButton(BitBtn2, platform::ui::mrYes);
    setFixedSize(377, 144);
}

void TfrmTipoImagem::FormActivate()
{
    setWindowTitle(uiText(580)); // "Escolha o tipo de arquivo de imagem"
    Label1->setText(uiText(581)); // "Selecione o tipo de arquivo desejado"
}
