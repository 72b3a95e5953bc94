#pragma once

#include "platform/ui/form.h"

class QComboBox;

/// The report window. For now it holds its two physician lists, filled at creation and
/// refilled by the list editors; the report itself comes with later work.
class TfrmLaudo : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmLaudo(QWidget *parent = nullptr);

    /// The creation fill: "RESPONS.TXT" into cbResponsavel, then "INDICA.TXT" into
    /// cbIndicacao, each list cleared only when its file opens.
    void FormCreate();

    QComboBox *cbIndicacao = nullptr; // referring physicians, at most 40 characters
    QComboBox *cbResponsavel = nullptr; // responsible physicians, at most 35 characters
};

extern TfrmLaudo *frmLaudo;
