#pragma once

#include "platform/ui/form.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The signal window ("Janela de Sinais"): how the monitoring window lays out the leads, which
// leads the simultaneous view shows and the labels of the twelve leads. Opened modally from the
// live, recording and capture pages, whose caller lays the drawing out again on OK. The
// visibility chosen with the simultaneous type is kept in "CFGDERIV1J.DAT" for the next exam.
class TfrmJanela : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmJanela(QWidget *parent = nullptr);

    void FormActivate() override;
    void rgTipoJanelaClick();
    /// Accepts the choice (modal result OK) or, with no lead switched on, says so and stays.
    void btOkClick();
    void sbtPrecordiaisClick();

    /// The selected window type, -1 for none.
    int selectedType() const;
    /// Selects a window type as a click would (runs rgTipoJanelaClick).
    void selectType(int type);

    QGroupBox *rgTipoJanela = nullptr;
    QRadioButton *rbTipo[3] = {};
    QButtonGroup *tipoGroup = nullptr;
    QLabel *lblLigar = nullptr;
    QLabel *lblRenomear = nullptr;
    QLabel *lblLigar2 = nullptr;
    QLabel *lblRenomear2 = nullptr;
    QCheckBox *ckD[12] = {}; // ckD0 .. ckD11
    QLineEdit *edD[12] = {}; // edD0 .. edD11
    QPushButton *sbtPrecordiais = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancelar = nullptr;

private:
    void enableBoxes(bool on);
};

extern TfrmJanela *frmJanela;
