#pragma once

#include "platform/ui/form.h"

class QLabel;

// "Folha preenchida. Encaminhando para impressão...": shown without being modal when a strip
// sheet goes to the printer, hidden by the monitoring window's tmrAviso2 three seconds later.
class TfrmAviso2 : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmAviso2(QWidget *parent = nullptr);

    /// Hides the notice (it is hidden from creation on).
    void FormCreate();
    /// Caption text 30, Label1 text 44, Label2 text 45.
    void FormActivate() override;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
};

extern TfrmAviso2 *frmAviso2;
