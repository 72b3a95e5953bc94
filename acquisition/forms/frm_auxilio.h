#pragma once

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "Impressão": the title of a recording-window page and the question whether to print it.
// "Sim" gives mrYes, "Não" mrNo; the caller reads edGravTitulo.
class TfrmAuxilio : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmAuxilio(QWidget *parent = nullptr);

    /// The captions from the current text table: texts 37, 41, 38, 39 and 40.
    void FormActivate() override;

    QLabel *Label1 = nullptr;
    QLineEdit *edGravTitulo = nullptr; ///< at most 25 characters
    QLabel *Label2 = nullptr;
    QPushButton *btGravTitYes = nullptr;
    QPushButton *btGravTitNo = nullptr;
};

extern TfrmAuxilio *frmAuxilio;
