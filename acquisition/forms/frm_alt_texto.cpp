/*
 * Asks whether a stretch whose title is already taken should replace the other one or be saved
 * under another name. The constructor builds the fixed window and ties each button to a modal
 * result. FormActivate then names the clashing title from the global ExamHeader, so the caller
 * must store the new title there before showing the window.
 */
#include "acquisition/forms/frm_alt_texto.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "store/exam_header.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAltTexto *frmAltTexto = nullptr;

TfrmAltTexto::TfrmAltTexto(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmAltTexto"));
    setWindowTitle(QStringLiteral("Alterar T\u00edtulo"));
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label2 = new QLabel(QStringLiteral("O que deseja fazer:"), this);
    btSubstituir = new QPushButton(QStringLiteral("Substituir o trecho existente"), this);
    btOutroNome = new QPushButton(QStringLiteral("Salvar este trecho com outro nome"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    for (QPushButton *b : {btSubstituir, btOutroNome})
        b->setAutoDefault(false);
    layout->addWidget(Label1);
    layout->addSpacing(6);
    layout->addWidget(Label2);
    layout->addWidget(btSubstituir);
    layout->addWidget(btOutroNome);
    connectResultButton(btSubstituir, platform::ui::mrYes);
    connectResultButton(btOutroNome, platform::ui::mrCancel);
    setFixedSize(340, 150);
}

void TfrmAltTexto::FormActivate()
{
    // StretchTitle is a fixed field of Windows-1252 bytes, so it is decoded before Qt shows it, or
    // accented letters would come out wrong.
    const QString title
        = platform::bytes::fromCp1252(platform::bytes::fieldView(ExamHeader.StretchTitle));
    Label1->setText(QStringLiteral("O trecho \"%1\" j\u00e1 existe.").arg(title));
}
