#pragma once

#include "platform/ui/folder_chooser.h"
#include "platform/ui/form.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

/// The telemedicine settings dialog ("Configurar > Telemedicina"): the station's exchange role,
/// the inbox and outbox folders, the alert sound and the network import. Its OK writes the
/// exchange fields of ConfigRecord in memory; the main window's command stores the two folders
/// and saves the settings file.
class TfrmTeleMed : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmTeleMed(QWidget *parent = nullptr);

    /// Captions from the current text table, then the controls from ConfigRecord; the role
    /// buttons from TelemedMode, correcting ConfigRecord in memory on the way (ReportingCentre
    /// 0 outside mode 1, an unknown mode becomes 0), also when the dialog is then cancelled.
    void FormActivate() override;
    /// The folder choosers of the two edits, each starting in its own last choice.
    void btSelDirEClick();
    void btSelDirSClick();
    /// Refuses a malformed folder (text 58) or an incomplete pair of manual sub-choices (text
    /// 590), keeping the dialog open; otherwise stores the alert sound, the network import, the
    /// role and the centre's sharing, and clears MailSenderEnabled.
    void btOKClick();
    /// The hidden "Configurar VORNA": does nothing.
    void btConfigMailClick();

    QGroupBox *gbTelemedicina = nullptr;
    QRadioButton *rbSemTelemed = nullptr;
    QRadioButton *rbTerminalAuto = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QRadioButton *rbCentralAuto = nullptr;
    QLabel *Label3 = nullptr;
    QCheckBox *ckbWEBShare = nullptr;
    QRadioButton *rbManual = nullptr;
    QLabel *Label4 = nullptr;
    QFrame *Panel1 = nullptr;
    QRadioButton *rbSaidaManualPerg = nullptr;
    QRadioButton *rbSaidaManualSemPerg = nullptr;
    QLabel *Label5 = nullptr;
    QFrame *Panel2 = nullptr;
    QRadioButton *rbManualEntradaAuto = nullptr;
    QRadioButton *rbTudoManual = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QGroupBox *gbEntrada = nullptr;
    QLineEdit *edDirDefaultEntrada = nullptr; // inbox, at most 599 characters
    QPushButton *btSelDirE = nullptr;
    QGroupBox *gbSaida = nullptr;
    QLineEdit *edDirDefaultSaida = nullptr; // outbox, at most 599 characters
    QPushButton *btSelDirS = nullptr;
    QCheckBox *ckbTelemedEmRede = nullptr;
    QLabel *lbAtivaBeep = nullptr;
    QComboBox *cbAtivaBeep = nullptr;
    QCheckBox *ckbAtivaVORNA = nullptr; // hidden, never read
    QPushButton *btConfigMail = nullptr; // hidden
    QPushButton *btOK = nullptr;
    QPushButton *btCancelar = nullptr;

private:
    QButtonGroup *m_roles = nullptr;
    QButtonGroup *m_outgoing = nullptr;
    QButtonGroup *m_incoming = nullptr;
    platform::ui::FolderChooser m_inboxChooser;
    platform::ui::FolderChooser m_outboxChooser;
};

extern TfrmTeleMed *frmTeleMed;
