#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

/// "Suspeitos": asked when the interval review is confirmed while suspect intervals remain.
/// "Voltar à Seleção" goes back to the review; the other two include or exclude the remaining
/// suspects and confirm the review (PlotaTrecho closes when this dialog returns with its
/// Cancelled at 0).
class TConfirmaEdit : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TConfirmaEdit(QWidget *parent = nullptr);

    void BtVoltaClick();
    void BtIncluiRestClick();
    void BtExcluiRestClick();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *BtVolta = nullptr;
    QPushButton *BtIncluiRest = nullptr;
    QPushButton *BtExcluiRest = nullptr;
};

extern TConfirmaEdit *ConfirmaEdit;
