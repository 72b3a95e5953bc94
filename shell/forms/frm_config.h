#pragma once

#include "platform/ui/form.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TListEditorForm;
struct ListFileSpec;

/// The exam settings dialog ("Configurar > Exame"): lead labels, mark texts, grids, colours,
/// recording start, "Dr" before the referrer, the monitoring window type at start, the session
/// lock time and the exam-number lock. The main window's command copies the controls back on
/// OK; the five list editor buttons act at once, whatever OK or Cancel does later.
class TfrmConfig : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmConfig(QWidget *parent = nullptr);

    /// Captions and list items from the current text table, then the controls from the record
    /// (cbTipoJanela from StartWindowType); a stored value outside a list shows no selection.
    void FormActivate() override;
    /// The copy-back of OK, in its order: lead labels, mark texts, FormatByte 85, the lists
    /// (255 without a selection), the window type into both WindowType and StartWindowType,
    /// the session lock time.
    void CopyToRecord();

    // The list editors: rights (mask 14, the box owned by this dialog), the memo loaded from
    // the file, the editor shown; on OK the file saved and every list showing it refilled.
    void btMedicamClick();
    void btRitmosClick();
    void btIndicaClick();
    void btResponsClick();
    void btTitulosClick();

    QGroupBox *gbDeriv = nullptr;
    std::array<QLineEdit *, 12> edD {}; // edD1 .. edD12
    QGroupBox *gbMarcas = nullptr;
    std::array<QLabel *, 12> lbF {}; // "F1:" .. "F12:"
    std::array<QLineEdit *, 12> edF {}; // edF1 .. edF12
    QGroupBox *gbReticulado = nullptr;
    QLabel *lbReticTela = nullptr;
    QComboBox *cbReticTela = nullptr;
    QLabel *lbReticulado = nullptr;
    QComboBox *cbReticulado = nullptr;
    QLabel *lbReticImpr = nullptr;
    QComboBox *cbReticImpr = nullptr;
    QGroupBox *gbCorFundo = nullptr;
    QComboBox *cbCorFundo = nullptr;
    QGroupBox *gbImpressao = nullptr;
    QComboBox *cbCorRelat = nullptr;
    QGroupBox *gbIniciaGrav = nullptr;
    QComboBox *cbIniciaGrav = nullptr;
    QGroupBox *gbDrIndica = nullptr;
    QComboBox *cbDrIndica = nullptr;
    QGroupBox *gbTipoJanela = nullptr;
    QComboBox *cbTipoJanela = nullptr;
    QGroupBox *gbTLogOut = nullptr;
    QComboBox *cbTLogOut = nullptr;
    QCheckBox *ckbNaoEditaExameN = nullptr;
    QGroupBox *gblistas = nullptr;
    QPushButton *btMedicam = nullptr;
    QPushButton *btRitmos = nullptr;
    QPushButton *btIndica = nullptr;
    QPushButton *btRespons = nullptr;
    QPushButton *btTitulos = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
    // Never shown.
    QGroupBox *gbCanalSerial = nullptr;
    QComboBox *cbCanalSerial = nullptr;
    QCheckBox *ckbNaoConfLaudo = nullptr;

private:
    /// Steps 1 to 5 of the editor command; the entries read back after a saved OK, else
    /// nothing (refused, cancelled, or the file could not be written or read again).
    std::optional<QStringList> runListEditor(TListEditorForm *editor, const ListFileSpec &spec);
};

extern TfrmConfig *frmConfig;

/// The list position a combo box stores: 255 without a selection.
uint8_t ListPosition(const QComboBox *box);
