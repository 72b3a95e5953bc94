/*
 * Asks for a page title and whether to print the recording window, and reports the answer as a
 * modal result. The constructor lays out the controls with Portuguese texts, and each activation
 * replaces the captions from the current text table and centres the window. The typed title stays
 * in the edit, where the caller reads it.
 */
#include "acquisition/forms/frm_auxilio.h"

#include "shell/ui_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmAuxilio *frmAuxilio = nullptr;

TfrmAuxilio::TfrmAuxilio(QWidget *parent)
    : TForm(parent)
{
    frmAuxilio = this;
    setObjectName(QStringLiteral("frmAuxilio"));
    setWindowTitle(QStringLiteral("TALMO - Impress\u00e3o"));
    QFont f = font();
    f.setFamily(QStringLiteral("Liberation Sans"));
    // The size is in pixels because the window is fixed at 304 by 149; a point size would grow
    // with the screen's DPI and could overflow it.
    f.setPixelSize(16);
    setFont(f);

    auto *layout = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("T\u00edtulo:"), this);
    edGravTitulo = new QLineEdit(this);
    edGravTitulo->setObjectName(QStringLiteral("edGravTitulo"));
    edGravTitulo->setMaxLength(25);
    Label2 = new QLabel(QStringLiteral("Imprime a Janela de Grava\u00e7\u00e3o?"), this);
    Label2->setAlignment(Qt::AlignCenter);
    btGravTitYes = new QPushButton(QStringLiteral("&Sim"), this);
    btGravTitYes->setObjectName(QStringLiteral("btGravTitYes"));
    btGravTitNo = new QPushButton(QStringLiteral("&N\u00e3o"), this);
    btGravTitNo->setObjectName(QStringLiteral("btGravTitNo"));
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(edGravTitulo, 0, 1);
    layout->addWidget(Label2, 1, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btGravTitYes);
    buttons->addWidget(btGravTitNo);
    buttons->addStretch(1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    connectResultButton(btGravTitYes, platform::ui::mrYes);
    connectResultButton(btGravTitNo, platform::ui::mrNo);
    SetDefaultButton(btGravTitYes);
    setFixedSize(304, 149);
}

// The title edit is not touched here, so text from an earlier showing remains unless the caller
// replaces it.
void TfrmAuxilio::FormActivate()
{
    setWindowTitle(uiText(37)); // "Impressão"
    Label1->setText(uiText(41)); // "Título:"
    Label2->setText(uiText(38)); // "Imprime a Janela de Gravação?"
    btGravTitYes->setText(uiText(39)); // "&Sim"
    btGravTitNo->setText(uiText(40)); // "&Não"
    platform::ui::CentreOnScreen(this);
}
