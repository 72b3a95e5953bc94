/*
 * Shows one patient's data for entry or editing and carries the outcome back through the
 * program-wide ExamHeader. FormActivate fills the fields from that header; a command collects them
 * again with entry(), stores them in the header and then looks for a duplicate in the main
 * window's patient table. The saving itself is left to the SaveEntry and RegisterAgain callbacks,
 * whose outcome savedOrTold turns into messages and a plain success or failure. The buttons carry
 * their own modal results, so the handlers mostly step in on failure, to keep the form open or to
 * cancel it.
 */
#include "store/forms/frm_paciente.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/patient_lookup.h"
#include "store/patient_rewrite.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

using platform::bytes::fieldView;
using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

TfrmPaciente *frmPaciente = nullptr;

namespace {

// Takes the field as an array reference so that its size travels with it into fieldView. A plain
// char pointer does not match this template; such a caller has to pass the size itself, as
// FormActivate does for the identifiers.
template<std::size_t N>
QString patientHeaderText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(fieldView(field));
}

// A wait cursor for the life of a scope.
struct PatientWaitCursor
{
    PatientWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~PatientWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack and every set needs one restore. A copy would restore a
    // second time on destruction and take away a cursor that it never set.
    PatientWaitCursor(const PatientWaitCursor &) = delete;
    PatientWaitCursor &operator=(const PatientWaitCursor &) = delete;
};

// maxLength limits the characters typed, widthChars only the width on screen. With an "M" 10
// pixels wide, widthChars 20 gives 10 * 20 / 2 + 24 = 124 pixels; 0 sets no width and leaves it to
// the layout.
QLineEdit *patientEdit(QWidget *parent, int maxLength, int widthChars = 0)
{
    auto *e = new QLineEdit(parent);
    e->setMaxLength(maxLength);
    if (widthChars > 0) {
        const QFontMetrics fm(e->font());
        e->setFixedWidth(fm.horizontalAdvance(QLatin1Char('M')) * widthChars / 2 + 24);
    }
    return e;
}

QLabel *patientLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// Builds the widgets, the layout, the tab order and the connections once. Captions that depend on
// the language, and the patient's values, are left to FormActivate; only the texts that are the
// same in each language are set here.
TfrmPaciente::TfrmPaciente(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmPaciente"));

    lbPaciente = patientLabel(this);
    edPaciente = patientEdit(this, 40);
    lbSobrenome = patientLabel(this);
    edSobrenome = patientEdit(this, 25);
    lbRG = patientLabel(this);
    lbRG->setText(QStringLiteral("RG:"));
    edRG = patientEdit(this, 20, 20);
    lbCPF = patientLabel(this);
    lbCPF->setText(QStringLiteral("CPF:"));
    edCPF = patientEdit(this, 20, 20);
    lbCampo1 = patientLabel(this);
    edIdentCampo1 = patientEdit(this, 16, 20);
    lbCampo2 = patientLabel(this);
    edIdentCampo2 = patientEdit(this, 16, 20);
    lbCampo3 = patientLabel(this);
    edIdentCampo3 = patientEdit(this, 16, 20);
    lbSexo = patientLabel(this);
    cbSexo = new QComboBox(this);
    cbSexo->setEditable(false);
    cbSexo->setMinimumWidth(160);
    lbDataNasc = patientLabel(this);
    medDataNasc = new platform::ui::TMaskEdit(QStringLiteral("!99/99/9999;1;_"), this);
    // Measured with one digit more than a ten-character date, plus 16 pixels, so the full date
    // fits. The registration date takes over this width further down, so this line has to run
    // first.
    medDataNasc->setFixedWidth(edRG->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000"))
                               + 16);
    lbEstadoCivil = patientLabel(this);
    edEstadoCivil = patientEdit(this, 1, 4);
    lbProfissao = patientLabel(this);
    edProfissao = patientEdit(this, 20);
    lbEndereco = patientLabel(this);
    edEndereco = patientEdit(this, 40);
    lbComplemento = patientLabel(this);
    edComplemento = patientEdit(this, 20);
    lbBairro = patientLabel(this);
    edBairro = patientEdit(this, 30);
    lbCidade = patientLabel(this);
    edCidade = patientEdit(this, 30);
    lbUF = patientLabel(this);
    edUF = patientEdit(this, 2, 5);
    lbCEP = patientLabel(this);
    edCEP = patientEdit(this, 9, 12);
    lbTelRes = patientLabel(this);
    edTelRes = patientEdit(this, 14, 18);
    lbTelCom = patientLabel(this);
    edTelCom = patientEdit(this, 14, 18);
    lbEmail = patientLabel(this);
    lbEmail->setText(QStringLiteral("Email:"));
    edEmail = patientEdit(this, 40);
    lbDataCadastro = patientLabel(this);
    medDataCadastro = new platform::ui::TMaskEdit(QStringLiteral("!90/90/00;1;_"), this);
    medDataCadastro->setFixedWidth(medDataNasc->width());

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancel = new QPushButton(this);
    btMonit = new QPushButton(this);
    SetDefaultButton(btMonit);
    btAltera = new QPushButton(this);
    for (QPushButton *b : {btOK, btCancel, btMonit})
        b->setMinimumSize(110, 30);
    btAltera->setMinimumHeight(30);

    // Two columns of fields: the person on the left, the address and contacts on the right.
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    // Each logical column takes two grid columns, label then field: column 1 lands in grid columns
    // 2 and 3. A field spanning more than one column gets no alignment and so fills its cells,
    // while the others keep to the left at their own width.
    auto row = [fields](int r, int column, QLabel *label, QWidget *edit, int span = 1) {
        fields->addWidget(label, r, column * 2);
        fields->addWidget(edit, r, column * 2 + 1, 1, span,
                          span > 1 ? Qt::Alignment() : Qt::AlignLeft);
    };
    row(0, 0, lbPaciente, edPaciente, 3);
    row(1, 0, lbSobrenome, edSobrenome);
    row(2, 0, lbRG, edRG);
    row(3, 0, lbCPF, edCPF);
    row(4, 0, lbSexo, cbSexo);
    row(5, 0, lbDataNasc, medDataNasc);
    row(6, 0, lbEstadoCivil, edEstadoCivil);
    row(7, 0, lbProfissao, edProfissao);
    // The identifiers the settings name come last, so hidden ones leave no gap.
    row(8, 0, lbCampo1, edIdentCampo1);
    row(9, 0, lbCampo2, edIdentCampo2);
    row(10, 0, lbCampo3, edIdentCampo3);
    row(1, 1, lbEndereco, edEndereco);
    row(2, 1, lbComplemento, edComplemento);
    row(3, 1, lbBairro, edBairro);
    row(4, 1, lbCidade, edCidade);
    row(5, 1, lbUF, edUF);
    row(6, 1, lbCEP, edCEP);
    row(7, 1, lbTelRes, edTelRes);
    row(8, 1, lbTelCom, edTelCom);
    row(9, 1, lbEmail, edEmail);
    row(10, 1, lbDataCadastro, medDataCadastro);
    for (QLineEdit *e : {edSobrenome, edProfissao, edComplemento})
        e->setMinimumWidth(220);
    for (QLineEdit *e : {edEndereco, edBairro, edCidade, edEmail})
        e->setMinimumWidth(300);
    edPaciente->setMinimumWidth(420);
    // Grid columns 1 and 3 hold the fields and share the spare width; column 2 holds the labels of
    // the right half and stays at least 150 pixels wide.
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    fields->setColumnMinimumWidth(2, 150);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btAltera);
    buttons->addStretch(1);
    buttons->addWidget(btMonit);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(16, 16, 16, 12);
    main->addLayout(fields);
    main->addSpacing(12);
    main->addLayout(buttons);
    // The window is held at the size the layout asks for, so it follows when FormActivate hides or
    // shows the identifiers and btAltera.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Down the left column, then down the right one, then the buttons.
    const QList<QWidget *> order = {edPaciente,      edSobrenome,   edRG,          edCPF,
                                    cbSexo,          medDataNasc,   edEstadoCivil, edProfissao,
                                    edIdentCampo1,   edIdentCampo2, edIdentCampo3, edEndereco,
                                    edComplemento,   edBairro,      edCidade,      edUF,
                                    edCEP,           edTelRes,      edTelCom,      edEmail,
                                    medDataCadastro, btMonit,       btOK,          btCancel,
                                    btAltera};
    // setTabOrder links just one pair at a time, so the chain is built from neighbours, starting
    // at the second entry. A widget added to the form also needs its place in this list, or it
    // falls outside the order given here.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Cancel has no handler, so nothing is checked or saved on that way out. btMonit and btOK run
    // the same steps and differ in the result they close with; mrNovoExame lets the opener tell
    // that a new exam was asked for.
    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btCancel, platform::ui::mrCancel);
    connectResultButton(btMonit, mrNovoExame, [this] { btMonitClick(); });
    connectResultButton(btAltera, platform::ui::mrOk, [this] { btAlteraClick(); });
    edPaciente->installEventFilter(this);
    medDataNasc->installEventFilter(this);
}

// Acts on the two fields that have this filter installed and then passes the event on to the base
// class, so the normal handling of the focus change still takes place.
bool TfrmPaciente::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        // Leaving a field by the keyboard or the mouse is the field's exit; losing the focus to
        // a message box or another window is not.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        const bool left = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::MouseFocusReason;
        if (left && watched == edPaciente)
            edPacienteExit();
        if (left && watched == medDataNasc) {
            // Checked once the new focus is known: going to Cancel abandons the form instead.
            QTimer::singleShot(0, this, [this] {
                // The timer runs after the focus event is finished, when focusWidget() already
                // names the new field. By then the form may have been closed, hence the visibility
                // test; giving the timer this form as its context drops the call if the form is
                // destroyed first.
                if (isVisible() && QApplication::focusWidget() != btCancel)
                    medDataNascExit();
            });
        }
    }
    return TForm::eventFilter(watched, event);
}

// Refills the whole form from ExamHeader and the settings, so text typed before is replaced when
// this runs. Mode 1 is a new patient: the personal fields are emptied, no row id is kept and
// btAltera is hidden. In the other modes they come from the header.
void TfrmPaciente::FormActivate()
{
    if (Mode == 1)
        setWindowTitle(uiText(TextNewPrefix) + uiText(TextPatient));
    else
        setWindowTitle(uiText(216)); // "Dados do Paciente"
    lbPaciente->setText(uiText(426)); // "Nome Completo:"
    lbSobrenome->setText(uiText(345)); // "Sobrenome:(para busca)"
    lbSexo->setText(uiText(TextSex)); // "Sexo:"
    lbDataNasc->setText(uiText(346)); // "Data Nasc.:"
    lbEstadoCivil->setText(uiText(347)); // "Estado Civil:"
    lbProfissao->setText(uiText(348)); // "Profissão:"
    lbEndereco->setText(uiText(TextAddress)); // "Endereço:"
    lbComplemento->setText(uiText(349)); // "Complemento:"
    lbBairro->setText(uiText(350)); // "Bairro:"
    lbCidade->setText(uiText(351)); // "Cidade:"
    lbUF->setText(uiText(352)); // "UF:"
    lbCEP->setText(uiText(353)); // "CEP:"
    lbTelRes->setText(uiText(354)); // "Telefone Residencial:"
    lbTelCom->setText(uiText(355)); // "Telefone Comercial:"
    lbDataCadastro->setText(uiText(356)); // "Data de Cadastro:"
    btMonit->setText(uiText(TextNewExam));
    btCancel->setText(uiText(TextCancel));
    btAltera->setText(uiText(357)); // "Incluir alterações em exames anteriores"
    // Emptied first because this method can run more than once for the same form. The order of the
    // two entries matters: the index from SexTextIndex is used directly as the row to select, and
    // entry() compares against it.
    cbSexo->clear();
    cbSexo->addItem(uiText(TextMale)); // "Masculino"
    cbSexo->addItem(uiText(TextFemale)); // "Feminino"

    QLabel *labels[3] = {lbCampo1, lbCampo2, lbCampo3};
    QLineEdit *idents[3] = {edIdentCampo1, edIdentCampo2, edIdentCampo3};
    const char *values[3] = {ExamHeader.Ident1, ExamHeader.Ident2, ExamHeader.Ident3};
    for (int i = 0; i < 3; ++i) {
        const std::string_view label = fieldView(ConfigRecord.IdentLabels[i]);
        // An identifier without a label in the settings is hidden together with its field. entry()
        // applies the same test when it sets identShown, so both places have to agree on what
        // counts as unnamed.
        const bool shown = !label.empty();
        labels[i]->setVisible(shown);
        idents[i]->setVisible(shown);
        if (shown) {
            labels[i]->setText(platform::bytes::fromCp1252(label));
            // values[] holds bare pointers, which have lost the array length, so the size is
            // passed explicitly. Ident1 gives it for all three, which relies on the three fields
            // being equally long.
            idents[i]->setText(
                platform::bytes::fromCp1252(fieldView(values[i], sizeof ExamHeader.Ident1)));
        }
    }

    // The patient the edit is for: every write of this showing goes to that row alone.
    m_patientId = 0;
    if (Mode != 1 && MainForm && MainForm->tbPacientes && MainForm->tbPacientes->isOpen())
        m_patientId
            = qint32(MainForm->tbPacientes->fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    // Set before the modes part, so a name already in the header also appears for a new patient,
    // while the fields listed below are cleared in that case.
    edPaciente->setText(patientHeaderText(ExamHeader.PatientName));
    QLineEdit *plain[]
        = {edSobrenome, edRG,     edCPF, edEstadoCivil, edProfissao, edEndereco, edComplemento,
           edBairro,    edCidade, edUF,  edCEP,         edTelRes,    edTelCom,   edEmail};
    if (Mode == 1) {
        btAltera->hide();
        for (QLineEdit *e : plain)
            e->clear();
        for (QLineEdit *e : idents)
            e->clear();
        cbSexo->setCurrentIndex(-1);
        // With no stored text, entry() cannot take the "untouched" branch, and a new patient whose
        // sex was not chosen yields an empty string.
        m_storedSex.clear();
        m_storedSexIndex = -1;
        medDataNasc->Clear();
        medDataCadastro->Clear();
    } else {
        btAltera->show();
        edSobrenome->setText(patientHeaderText(ExamHeader.Surname));
        edRG->setText(patientHeaderText(ExamHeader.RG));
        edCPF->setText(patientHeaderText(ExamHeader.CPF));
        edEstadoCivil->setText(patientHeaderText(ExamHeader.MaritalStatus));
        edProfissao->setText(patientHeaderText(ExamHeader.Profession));
        edEndereco->setText(patientHeaderText(ExamHeader.Address));
        edComplemento->setText(patientHeaderText(ExamHeader.AddressComplement));
        edBairro->setText(patientHeaderText(ExamHeader.District));
        edCidade->setText(patientHeaderText(ExamHeader.City));
        edUF->setText(patientHeaderText(ExamHeader.State));
        edCEP->setText(patientHeaderText(ExamHeader.PostalCode));
        edTelRes->setText(patientHeaderText(ExamHeader.HomePhone));
        edTelCom->setText(patientHeaderText(ExamHeader.WorkPhone));
        edEmail->setText(patientHeaderText(ExamHeader.Email));
        medDataNasc->SetText(patientHeaderText(ExamHeader.BirthDate));
        // 110 "Masculino", 111 "Feminino" of any language: the row keeps the language of the
        // station that registered the patient.
        m_storedSex = patientHeaderText(ExamHeader.Sex);
        m_storedSexIndex = SexTextIndex(fieldView(ExamHeader.Sex));
        cbSexo->setCurrentIndex(m_storedSexIndex);
    }
    edPaciente->setFocus();
    // Applies in both modes: a date in the header is shown, and only an empty one is replaced by
    // today. FormatTodaySlashed has to come first, because it prepares the shared TodayDateText
    // read on the next line.
    if (ExamHeader.RegistrationDate[0] != '\0') {
        medDataCadastro->SetText(patientHeaderText(ExamHeader.RegistrationDate));
    } else {
        FormatTodaySlashed();
        medDataCadastro->SetText(QString::fromLatin1(TodayDateText));
    }
}

// Takes the fields as they stand, without checking them; the checks belong to storePatientEntry.
// Hidden identifiers are copied too, but with identShown false. The same snapshot serves the
// header and the rewriting of earlier exams.
store::PatientEntry TfrmPaciente::entry() const
{
    store::PatientEntry e;
    e.name = edPaciente->text();
    e.surname = edSobrenome->text();
    e.rg = edRG->text();
    e.cpf = edCPF->text();
    const QLineEdit *idents[3] = {edIdentCampo1, edIdentCampo2, edIdentCampo3};
    for (int i = 0; i < 3; ++i) {
        e.identShown[i] = ConfigRecord.IdentLabels[i][0] != '\0';
        e.ident[i] = idents[i]->text();
    }
    // If the row says "Female" and the station runs in Portuguese, the box shows "Feminino" at
    // index 1; saved with that index, the entry still carries "Female". Choosing the other item
    // stores the text of the current language. The index -1 means nothing is selected and gives an
    // empty text.
    if (!m_storedSex.isEmpty() && cbSexo->currentIndex() == m_storedSexIndex)
        e.sex = m_storedSex; // untouched: kept as stored, in its own language
    else
        e.sex = cbSexo->currentIndex() >= 0 ? cbSexo->currentText() : QString();
    e.birthDate = medDataNasc->Text();
    e.maritalStatus = edEstadoCivil->text();
    e.profession = edProfissao->text();
    e.address = edEndereco->text();
    e.complement = edComplemento->text();
    e.district = edBairro->text();
    e.city = edCidade->text();
    e.state = edUF->text();
    e.postalCode = edCEP->text();
    e.homePhone = edTelRes->text();
    e.workPhone = edTelCom->text();
    e.email = edEmail->text();
    e.registrationDate = medDataCadastro->Text();
    return e;
}

// Takes the user to the field named by a refusal. None leaves the focus where it is, for refusals
// that belong to no single field.
void TfrmPaciente::focusField(store::PatientField field)
{
    switch (field) {
    case store::PatientField::Name:
        edPaciente->setFocus();
        break;
    case store::PatientField::BirthDate:
        medDataNasc->setFocus();
        break;
    case store::PatientField::RegistrationDate:
        medDataCadastro->setFocus();
        break;
    case store::PatientField::Sex:
        cbSexo->setFocus();
        break;
    case store::PatientField::None:
        break;
    }
}

// The deadline exists only while a command runs; emplace replaces one that is already there, so
// the command starts with a fresh one. Each begin in the button handlers is paired with an end by
// a scope guard, which also covers the early returns.
void TfrmPaciente::beginCommand()
{
    m_commandDeadline.emplace();
}

void TfrmPaciente::endCommand()
{
    m_commandDeadline.reset();
}

// Ends the deadline before the box opens, so the time the user takes to answer is not counted
// against the command. Afterwards a new one starts, but only if one was running before; a message
// outside a command leaves none behind.
int TfrmPaciente::say(const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons)
{
    const bool running = m_commandDeadline.has_value();
    endCommand();
    const int answer = messageBox(this, text, caption, icon, buttons);
    if (running)
        beginCommand();
    return answer;
}

// Returns true when the command may go on to saving; each false has already been explained to the
// user. The header must be filled first, because the duplicate search takes the patient from
// ExamHeader and not from the fields.
bool TfrmPaciente::ValidateAndStorePatient()
{
    const store::EntryRefusal refusal = store::storePatientEntry(entry(), ExamHeader);
    if (!refusal.accepted()) {
        say(uiText(refusal.text), uiText(refusal.caption), MsgIcon::Error);
        focusField(refusal.field);
        return false;
    }
    // Mode 0 needs no duplicate search, and without a patient table there is nothing to compare
    // with, so both end here as accepted.
    if (Mode == 0)
        return true;
    platform::dbase::Cursor *tbPacientes = MainForm ? MainForm->tbPacientes : nullptr;
    if (!tbPacientes || !store::PacientesTableExists(*tbPacientes))
        return true;
    QString error;
    if (!tbPacientes->isOpen() && !MainForm->OpenTables(&error)) {
        say(error, uiText(TextErrorCaption), MsgIcon::Error);
        return false;
    }
    // A table that cannot be read now is the command's failure: nothing is stored on a guess.
    const std::optional<bool> duplicate
        = store::isDuplicatePatient(*tbPacientes, ExamHeader, &error);
    // The optional has three outcomes: no value means the table could not be read, true a
    // duplicate, false none. This line tests for the missing value; the answer itself is read with
    // *duplicate below.
    if (!duplicate) {
        say(error, uiText(TextErrorCaption), MsgIcon::Error);
        return false;
    }
    if (*duplicate) {
        // "Este paciente já está cadastrado. Se for..."
        say(uiText(373), uiText(TextNotice),
            MsgIcon::Warning); // "Este paciente já está cadastrado. Se for homôni..."
        edPaciente->setFocus();
        return false;
    }
    return true;
}

// Expects the caller's wait cursor to be on: it is lifted for the question and put back before
// returning, so that the caller's own restore still matches. Returns true only if the person was
// registered again; a No is remembered in m_closeUnstored for stayOrClose.
bool TfrmPaciente::patientGone()
{
    QApplication::restoreOverrideCursor();
    const QString gone = ownText(OwnTextId::PatientRemovedMeanwhile)
                             .arg(patientHeaderText(ExamHeader.PatientName));
    // Yes registers the person again, No closes the form unstored, Cancel keeps it open.
    const int answer = RegisterAgain
        ? say(gone + u'\n' + ownText(OwnTextId::RegisterPatientAgain), uiText(TextNotice),
              MsgIcon::Warning, MsgButtons::YesNoCancel)
        : say(gone, uiText(TextNotice), MsgIcon::Warning);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (answer == platform::ui::mrNo)
        m_closeUnstored = true;
    // Without the callback the box offered no choice, so whatever it returned means that nothing
    // was registered.
    if (!RegisterAgain || answer != platform::ui::mrYes)
        return false;
    QString error;
    const store::PatientSave saved = RegisterAgain(&error);
    // RowGone is turned into Failed because savedOrTold answers RowGone by calling this method,
    // which would ask the same question again. As Failed it ends with the error message.
    return savedOrTold(saved == store::PatientSave::RowGone ? store::PatientSave::Failed : saved,
                       error);
}

// The one place where a save outcome becomes messages and a success flag, shared by the normal
// save and the renewed registration. Failed leaves the switch for the error box below; the other
// outcomes return from within it.
bool TfrmPaciente::savedOrTold(store::PatientSave saved, const QString &error)
{
    switch (saved) {
    case store::PatientSave::Saved:
        return true;
    case store::PatientSave::Duplicate:
        // Registered at another station since the form's check.
        say(uiText(373), uiText(TextNotice), MsgIcon::Warning);
        edPaciente->setFocus();
        return false;
    case store::PatientSave::RowGone:
        return patientGone();
    case store::PatientSave::Failed:
        break;
    }
    QApplication::restoreOverrideCursor();
    say(error, uiText(TextErrorCaption), MsgIcon::Error);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return false;
}

// A form opened without a SaveEntry callback has nothing to save here, and the command counts as
// successful: the checked data is then in ExamHeader for the opener.
bool TfrmPaciente::SaveOrStay()
{
    if (!SaveEntry)
        return true;
    QString error;
    const store::PatientSave saved = SaveEntry(&error);
    return savedOrTold(saved, error);
}

// Called after a failed command. mrNone takes back the result the button would close with, so the
// form stays open; mrCancel closes it after the user declined to register a removed patient again.
// The flag is cleared so that it does not decide a later command.
void TfrmPaciente::stayOrClose()
{
    SetModalResult(m_closeUnstored ? platform::ui::mrCancel : platform::ui::mrNone);
    m_closeUnstored = false;
}

// Saving is tried only if the check succeeded, since || stops at the first failure. On success no
// modal result is set here and the form closes as the button was connected. Leaving the scope ends
// the command before the wait cursor is restored.
void TfrmPaciente::btOKClick()
{
    PatientWaitCursor wait;
    beginCommand();
    const auto done = qScopeGuard([this] { endCommand(); });
    if (!ValidateAndStorePatient() || !SaveOrStay())
        stayOrClose();
}

void TfrmPaciente::btMonitClick()
{
    PatientWaitCursor wait;
    beginCommand();
    const auto done = qScopeGuard([this] { endCommand(); });
    if (!ValidateAndStorePatient() || !SaveOrStay())
        stayOrClose();
}

// Carries the changed data into the patient's earlier exams before the patient's own row is saved.
// That order means an aborted rewrite returns to the open form without calling SaveEntry.
void TfrmPaciente::btAlteraClick()
{
    PatientWaitCursor wait;
    beginCommand();
    const auto done = qScopeGuard([this] { endCommand(); });
    if (!ValidateAndStorePatient()) {
        SetModalResult(platform::ui::mrNone);
        return;
    }
    platform::dbase::Cursor *tbPacientes = MainForm ? MainForm->tbPacientes : nullptr;
    if (!tbPacientes || !store::PacientesTableExists(*tbPacientes))
        return;
    QString openError;
    if (!tbPacientes->isOpen() && !MainForm->OpenTables(&openError)) {
        say(openError, uiText(TextErrorCaption), MsgIcon::Error);
        SetModalResult(platform::ui::mrNone);
        return;
    }
    const QString caption = patientHeaderText(ExamHeader.PatientName);
    // Lifts the wait cursor for the question and sets it again, leaving the cursor stack as it
    // was. Only a Yes lets the rewrite go on; every other answer counts as a refusal.
    auto ask = [this, &caption](const char *format, int count) {
        QApplication::restoreOverrideCursor();
        const int answer
            = say(QString::fromUtf8(format).arg(count), caption, MsgIcon::Error, MsgButtons::YesNo);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return answer == platform::ui::mrYes;
    };
    store::RewriteQuestions questions;
    questions.manyExams = [&ask](int count) {
        return ask("Este paciente possui %1 exames anteriores.\nCaso a quantidade não esteja "
                   "correta aborte a operação.\nDeseja continuar?",
                   count);
    };
    questions.manyStretches = [&ask](int count) {
        return ask("Um exame deste paciente possui %1 trechos.\nCaso a quantidade não esteja "
                   "correta aborte a operação.\nDeseja continuar?",
                   count);
    };
    // The earlier exams of the patient the form was opened for, never of the row the cursor
    // stands on now (another station may have removed her, moving it to a neighbour).
    const qint32 idPaciente = m_patientId;
    QString standError;
    // Checked just before the rewrite, because the row may have disappeared while the form was
    // open. No value means the table could not be read, which is reported as an error and not
    // taken for a removed patient.
    const std::optional<bool> stands
        = store::PatientRowStands(*tbPacientes, idPaciente, &standError);
    if (!stands) {
        say(standError, uiText(TextErrorCaption), MsgIcon::Error);
        SetModalResult(platform::ui::mrNone);
        return;
    }
    if (!*stands) {
        // If the person is registered again, the command ends here as a success and no earlier
        // exams are rewritten.
        if (!patientGone())
            stayOrClose();
        return;
    }
    const QString examDir = platform::bytes::fromCp1252(fieldView(ConfigRecord.ExamDir));
    const store::EarlierExamsResult result = store::rewriteEarlierExams(
        *MainForm->tbExames, *MainForm->tbTrechos, idPaciente, examDir, entry(), questions);
    if (result.haveLast)
        ExamHeader = result.last; // the program-wide header holds the last file rewritten
    // Files that could not be written are listed together, one per line, but do not stop the
    // command: unless the rewrite was aborted, the patient's row is still saved below.
    if (!result.failures.isEmpty()) {
        QApplication::restoreOverrideCursor();
        say(ownText(OwnTextId::CouldNotSave).arg(result.failures.join(u'\n')),
            uiText(TextErrorCaption), MsgIcon::Error);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (result.aborted)
        SetModalResult(platform::ui::mrNone);
    else if (!SaveOrStay())
        stayOrClose();
}

// The flag keeps the check from starting again while its own message box is open or while the
// focus is being put back, as both move the focus. It must be reset at the end, or later exits
// would go unchecked.
void TfrmPaciente::medDataNascExit()
{
    if (m_checkingBirthDate)
        return;
    // Kept in a named variable because constData() points into it; a temporary would be gone
    // before the next line used the pointer.
    const QByteArray text = medDataNasc->Text().toLatin1();
    if (IsValidSlashedDate(text.constData()))
        return;
    m_checkingBirthDate = true;
    messageBox(this, uiText(TextBadLongDate), uiText(TextErrorCaption), MsgIcon::Error);
    medDataNasc->setFocus();
    m_checkingBirthDate = false;
}

// Proposes a surname only while that field is empty, so one typed by the user is not overwritten.
// The proposal is cut to the field's limit of 25 characters, and an empty proposal changes
// nothing.
void TfrmPaciente::edPacienteExit()
{
    if (!edSobrenome->text().isEmpty())
        return;
    const QString surname = store::proposedSurname(edPaciente->text());
    if (!surname.isEmpty())
        edSobrenome->setText(surname.left(edSobrenome->maxLength()));
}
