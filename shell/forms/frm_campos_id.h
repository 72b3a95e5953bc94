#pragma once

#include "platform/ui/folder_chooser.h"
#include "platform/ui/form.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The system settings dialog ("Configurar > Sistema"): language, mains frequency, the patient
/// identifier labels, the site acronym, local or network operation, the exam store, the
/// database folder and the automatic backup. The main window's command stores the fields on
/// OK; the rebuild and conversion buttons act at once.
class TfrmCamposId : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmCamposId(QWidget *parent = nullptr);

    /// Captions and items from the current text table, then the fields from the record; a
    /// stored value outside a list shows no selection.
    void FormActivate() override;
    /// The checks on the fields as they stand: true when all pass; otherwise the message has
    /// been shown (owned by this dialog) and its field focused.
    bool ValidateSystemConfig();
    /// OK: closes only when the checks pass.
    void btOKClick();
    /// The folder choosers of the database and the exam folders.
    void btSelDirDClick();
    void btSelDirGClick();
    /// "Reconstruir Listas": the tables made again from the exam store (store/forms).
    void btCriarBDClick();
    /// "Converter da V5 para V6": the version-5 stretches, free reports and recordings moved
    /// into the exam store and registered in new tables (store/forms).
    void btIncGravaClick();
    /// The conversion's work once its stretch folder is chosen (ConfigRecord.Version5StretchDir):
    /// also how "Reconstruir Listas" and the first start complete a conversion that did not
    /// finish (store/forms).
    void ConvertVersion5Data();
    /// The steps the rebuild and the conversion share before they touch the tables:
    /// tbPacientes in IdPaciente order and unfiltered (the search edits emptied), the four
    /// tables closed and pointed at edDirACCESS. False with error when a cursor refuses.
    [[nodiscard]] bool CloseTablesForDatabaseDir(QString *error);
    /// The store of OK, in its order: identifier labels, acronym, database folder, operation,
    /// backup folder and moment, exam folder, mains frequency, language (255 without a
    /// selection).
    void CopyToRecord();

    QGroupBox *gbIdioma = nullptr;
    QComboBox *cbIdioma = nullptr;
    QGroupBox *gbRedeEletrica = nullptr;
    QComboBox *cbRedeEletrica = nullptr;
    QGroupBox *gbCamposId = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *lbCampo1 = nullptr;
    QLabel *lbCampo2 = nullptr;
    QLabel *lbCampo3 = nullptr;
    QLineEdit *edCampo1 = nullptr;
    QLineEdit *edCampo2 = nullptr;
    QLineEdit *edCampo3 = nullptr;
    QGroupBox *gbSiglaEquip = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *edLocalEquip = nullptr;
    QGroupBox *gbSalvaExame = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cbOperaRede = nullptr;
    QLabel *Label11 = nullptr;
    QLineEdit *edDirDefaultGrava = nullptr;
    QPushButton *btSelDirG = nullptr;
    QGroupBox *gbSelDirBD = nullptr;
    QLineEdit *edDirACCESS = nullptr;
    QPushButton *btSelDirD = nullptr;
    QPushButton *btCriarBD = nullptr;
    QLabel *pnCount = nullptr; ///< the rebuild's counter: hidden but while it walks
    QPushButton *btIncGrava = nullptr;
    QGroupBox *gbBackup = nullptr;
    QComboBox *cbBackup = nullptr;
    QLabel *Label10 = nullptr;
    QLineEdit *edBackup = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

    /// Set when the rebuild or the conversion closed the tables to make them again (their keys
    /// given anew); the main window's command clears it before it shows the dialog.
    bool TablesRemade = false;

private:
    platform::ui::FolderChooser m_databaseChooser;
    platform::ui::FolderChooser m_examChooser;
};

extern TfrmCamposId *frmCamposId;
