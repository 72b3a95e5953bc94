#pragma once

#include "platform/ui/form.h"

#include <QRect>

#include <functional>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The institution dialog ("Configurar > Institucional"): the clinic's trade name, company name
/// and address, its logo picture and the two report-printing flags. The logo path changes as
/// soon as "Buscar" or "Apagar" acts; the texts and flags are stored by the main window's
/// command on OK.
class TfrmConflogo : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmConflogo(QWidget *parent = nullptr);

    /// Captions from the current text table, the fields from the settings, then the logo.
    void FormActivate() override;
    /// "Buscar": chooses a logo picture. One chosen outside the data root's CONFIG folder is
    /// copied there under its file name in capitals (never over one of the program's own
    /// CONFIG files) and the copy becomes the logo; one inside it is used where it is. A copy
    /// that fails, or a path the settings cannot hold, shows text 137 with the path and keeps
    /// the logo as it was.
    void btLoadLogoClick();
    /// "Apagar": no logo (the picture file stays); the dialog then closes with OK.
    void btApagarClick();

    /// The logo box's place inside gbLogo.
    static constexpr QRect LogoBoxDesign {40, 57, 430, 156};

    QGroupBox *gbClinica = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edNomeFantasia = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *edRazaoSocial = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *edEndereco = nullptr;
    QGroupBox *gbLogo = nullptr;
    QLabel *imLogoMain = nullptr;
    QPushButton *btLoadLogo = nullptr;
    QPushButton *btApagar = nullptr;
    QCheckBox *ckbTimbrado = nullptr;
    QCheckBox *ckbEnvelopeVazado = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

    /// The picture dialog "dlgLogo": given the current logo path, returns the chosen file
    /// (empty: cancelled). Tests replace it.
    std::function<QString(const QString &current)> dlgLogo;

private:
    /// The logo path a chosen file gives (copied into CONFIG when it lies elsewhere), or
    /// nullopt after the refusal was shown.
    std::optional<QString> takeLogo(const QString &chosen);
};

extern TfrmConflogo *frmConflogo;

/// True for the files of the CONFIG folder that belong to the program itself (settings, exam
/// number, first administrator, list files, "CFG*.DAT"), case ignored: a logo is never copied
/// over one of them.
bool IsProgramConfigFile(const QString &fileName);
