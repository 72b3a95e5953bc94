#pragma once

#include "platform/ui/form.h"

class QComboBox;

/// The measurement window. For now it holds its rhythm list, filled at creation and refilled by
/// the rhythm list editor; its measuring comes with later work.
class TfrmMedidas : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmMedidas(QWidget *parent = nullptr);

    /// The creation fill of the rhythm list: texts 24 to 26, then "RITMOS.TXT".
    void FormCreate();

    QComboBox *cbRitmo = nullptr; // free text allowed, at most 20 characters
};

extern TfrmMedidas *frmMedidas;
