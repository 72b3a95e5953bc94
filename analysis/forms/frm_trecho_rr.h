#pragma once

#include "platform/ui/form.h"

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

/// "Trecho de Análise": the start and end ("min:seg") of the stretch of a recording block that
/// the heart-rate-variability analysis takes. The road presets StartSecond 0 and EndSecond the
/// block's whole seconds (also the upper limit); an accepted entry replaces both, a refused one
/// does nothing (no message, the dialog stays), the close box keeps the preset values.
class TfrmTrechoRR : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmTrechoRR(QWidget *parent = nullptr);

    void FormActivate() override;
    void OkClick();

    int32_t StartSecond = 0;
    int32_t EndSecond = 0;

    QLabel *Label3 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *EditInicio = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *EditFim = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *labelTotal = nullptr;
    QPushButton *Ok = nullptr;
};

extern TfrmTrechoRR *frmTrechoRR;
