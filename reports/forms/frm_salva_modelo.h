#pragma once

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

/// The model name dialog of the free report ("Salvar este relatório como modelo"): the caller
/// sets edNome, shows it modally and reads edNome after OK. OK refuses an empty name, one with
/// ? * \ / : < > | or the double quote (text 132) and a device name (text 424), and stays open.
/// User-interface thread.
class TfrmSalvaModelo : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmSalvaModelo(QWidget *parent = nullptr);

    void FormActivate() override;
    void btSalvarClick();

    QLabel *Label1 = nullptr;
    QLineEdit *edNome = nullptr;
    QPushButton *btSalvar = nullptr;
    QPushButton *btCancel = nullptr;
};

extern TfrmSalvaModelo *frmSalvaModelo;
