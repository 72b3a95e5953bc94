#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

// "Impressão de tiras de uma derivação": asked after each strip placed on a sheet that is not
// full. "Aguardar a próxima tira" leaves the sheet open for the next strip; "Imprimir agora e
// Ejetar a folha" sends it now with the strips it holds.
class TfrmTira : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmTira(QWidget *parent = nullptr);

    /// Captions (texts 261 to 263) and lblNTiras "<StripBatchCount> <text 264>".
    void FormActivate() override;
    /// With a sheet open: the sheet is printed (StripBatchCount 0), frmAviso2 shows for the
    /// monitor's tmrAviso2, the dialog closes with mrOk. Without one nothing happens.
    void btEjetarClick();

    QLabel *lblNTiras = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btEjetar = nullptr;
};

extern TfrmTira *frmTira;
