#pragma once

#include "platform/ui/form.h"

#include <functional>

class QLineEdit;

/// The telemedicine settings dialog. For now it holds its inbox and outbox folder edits; its
/// roles and checks come with the exchange work, and ShowTeleMed says so and answers Cancel.
class TfrmTeleMed : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmTeleMed(QWidget *parent = nullptr);

    QLineEdit *edDirDefaultEntrada = nullptr; // inbox, at most 599 characters
    QLineEdit *edDirDefaultSaida = nullptr; // outbox, at most 599 characters
};

extern TfrmTeleMed *frmTeleMed;

/// Shows frmTeleMed modally; its modal result.
int ShowTeleMed(QWidget *owner);

/// Test seam: when set, ShowTeleMed calls it with frmTeleMed in place of the dialog and returns
/// its answer.
void setTeleMedSeam(std::function<int(TfrmTeleMed &)> seam);
