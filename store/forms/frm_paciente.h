#pragma once

#include "platform/dbase/lock_deadline.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "store/patient_entry.h"

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform::ui {
class TMaskEdit;
}

/// The modal result of the form's "Novo Exame" button: the patient is stored, then the new
/// exam starts for that patient.
inline constexpr int mrNovoExame = 6;

// The patient form: registers a new patient (Mode 1) or edits the selected one (Mode 0). Its
// buffer is the patient block of the program-wide ExamHeader: the caller fills it, the form
// validates and writes the typed values back, the caller stores them in the table. Created once
// at program start and reused; every showing starts in FormActivate.
class TfrmPaciente : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmPaciente(QWidget *parent = nullptr);

    /// 1 = new patient, 0 = edit of the selected patient; set by the caller before each showing.
    int32_t Mode = 0;

    /// Stores the validated ExamHeader in the table; set by the caller before a showing that
    /// stores. When it fails the form shows the reason and stays open with what was typed; a
    /// duplicate gets the duplicate warning; a patient removed meanwhile is told, and the user
    /// closes the form or registers the person again (RegisterAgain).
    std::function<store::PatientSave(QString *error)> SaveEntry;
    /// Registers the form's person anew when the row the edit mode was opened for is gone; set
    /// with SaveEntry by the edit mode's caller.
    std::function<store::PatientSave(QString *error)> RegisterAgain;

    /// The IdPaciente of the patient the edit mode was opened for (the patients table's current
    /// row at its showing); 0 in the new-patient mode.
    qint32 EditedPatientId() const { return m_patientId; }

    void FormActivate() override;
    void btOKClick();
    void btMonitClick();
    void btAlteraClick();
    void medDataNascExit();
    void edPacienteExit();

    /// Validates the form and stores it into the ExamHeader; true when stored, false after it
    /// has shown its message and focused the field.
    bool ValidateAndStorePatient();

    /// Runs SaveEntry (when set); false after it has shown why the entry was not stored (the
    /// form then stays, or closes unstored when the user chose so for a removed patient).
    bool SaveOrStay();

    /// The typed values as the store's checks take them.
    store::PatientEntry entry() const;

    QLabel *lbPaciente = nullptr;
    QLineEdit *edPaciente = nullptr;
    QLabel *lbSobrenome = nullptr;
    QLineEdit *edSobrenome = nullptr;
    QLabel *lbRG = nullptr;
    QLineEdit *edRG = nullptr;
    QLabel *lbCPF = nullptr;
    QLineEdit *edCPF = nullptr;
    QLabel *lbCampo1 = nullptr;
    QLineEdit *edIdentCampo1 = nullptr;
    QLabel *lbCampo2 = nullptr;
    QLineEdit *edIdentCampo2 = nullptr;
    QLabel *lbCampo3 = nullptr;
    QLineEdit *edIdentCampo3 = nullptr;
    QLabel *lbSexo = nullptr;
    QComboBox *cbSexo = nullptr;
    QLabel *lbDataNasc = nullptr;
    platform::ui::TMaskEdit *medDataNasc = nullptr;
    QLabel *lbEstadoCivil = nullptr;
    QLineEdit *edEstadoCivil = nullptr;
    QLabel *lbProfissao = nullptr;
    QLineEdit *edProfissao = nullptr;
    QLabel *lbEndereco = nullptr;
    QLineEdit *edEndereco = nullptr;
    QLabel *lbComplemento = nullptr;
    QLineEdit *edComplemento = nullptr;
    QLabel *lbBairro = nullptr;
    QLineEdit *edBairro = nullptr;
    QLabel *lbCidade = nullptr;
    QLineEdit *edCidade = nullptr;
    QLabel *lbUF = nullptr;
    QLineEdit *edUF = nullptr;
    QLabel *lbCEP = nullptr;
    QLineEdit *edCEP = nullptr;
    QLabel *lbTelRes = nullptr;
    QLineEdit *edTelRes = nullptr;
    QLabel *lbTelCom = nullptr;
    QLineEdit *edTelCom = nullptr;
    QLabel *lbEmail = nullptr;
    QLineEdit *edEmail = nullptr;
    QLabel *lbDataCadastro = nullptr;
    platform::ui::TMaskEdit *medDataCadastro = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
    QPushButton *btMonit = nullptr;
    QPushButton *btAltera = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusField(store::PatientField field);
    // The lock waits of the command a button runs share one deadline, so a table another
    // station holds costs the command its patience once, however many steps meet it. It is
    // stopped while a box waits for the user and starts again when the command goes on.
    void beginCommand();
    void endCommand();
    int say(const QString &text, const QString &caption, platform::ui::MsgIcon icon,
            platform::ui::MsgButtons buttons = platform::ui::MsgButtons::Ok);
    // The patient is gone: told, and closed or registered again as the user chooses.
    bool patientGone();
    // What a save of the form's patient came to, told: true when saved; the person registered
    // meanwhile gets the duplicate warning, a row removed meanwhile the question of
    // patientGone(), a failure its words.
    bool savedOrTold(store::PatientSave saved, const QString &error);
    // A refused command: the form stays, or closes unstored when the user chose so.
    void stayOrClose();
    std::optional<platform::dbase::LockDeadline> m_commandDeadline;
    qint32 m_patientId = 0;
    bool m_closeUnstored = false;
    bool m_checkingBirthDate = false;
    // The sex as the patient's row holds it, in the language of the station that registered
    // her, and the list position it selects (-1 for none): an edit that leaves the list there
    // keeps the stored text as it is.
    QString m_storedSex;
    int m_storedSexIndex = -1;
};

extern TfrmPaciente *frmPaciente;
