/*
 * Builds the telemedicine settings dialog and translates between its radio buttons and the global
 * ConfigRecord. The constructor creates and lays out the controls, FormActivate fills in the
 * captions and shows the stored settings, and btOKClick checks the entries and writes the choices
 * back. The station's role has no field of its own: it is encoded in TelemedMode together with
 * ReportingCentre. The switch in FormActivate and the chain of conditions in btOKClick are
 * therefore inverses of each other, and a change to one needs the matching change in the other.
 */
#include "exchange/forms/frm_tele_med.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/system_checks.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// The constructor does not set this pointer; it stays null until the code that creates the dialog
// stores it.
TfrmTeleMed *frmTeleMed = nullptr;

namespace {

// One byte is left for the terminating zero. The edit counts characters, which equals bytes here
// because Windows-1252 uses one byte for each.
constexpr int FolderLimit = 599; // the 600-byte folder fields
// A lower bound for the final size, not the size itself: captions that need 1040 by 500 give a
// dialog of 1040 by 566.
constexpr int ClientWidth = 992;
constexpr int ClientHeight = 566;
constexpr int TeleMedIndent = 26; // explanations and sub-choices under their role button

// Wrapping lets a long caption grow in height instead of forcing the dialog wider.
QLabel *explanation(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    return label;
}

// The row is created without a parent; the layout it is added to takes ownership. The stretch
// gives the child all the width left after the indent.
QHBoxLayout *indented(QWidget *child, int indent = TeleMedIndent)
{
    auto *row = new QHBoxLayout;
    row->addSpacing(indent);
    row->addWidget(child, 1);
    return row;
}

// A pair of sub-choices on its panel: one radio group of its own.
QFrame *choicePanel(QWidget *parent, QRadioButton *&first, QRadioButton *&second,
                    QButtonGroup *&group)
{
    // The panel owns the buttons and the group; the three reference parameters just hand them to
    // the caller's members.
    auto *panel = new QFrame(parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    first = new QRadioButton(panel);
    second = new QRadioButton(panel);
    // A group for each pair keeps the choices independent: picking an outgoing option does not
    // clear the incoming one, nor the role above them.
    group = new QButtonGroup(panel);
    for (QRadioButton *b : {first, second}) {
        group->addButton(b);
        column->addWidget(b);
    }
    return panel;
}

// Returns the finished box and passes the edit and its button out through the references, so that
// the constructor can connect them and FormActivate can fill them.
QGroupBox *folderBox(QWidget *parent, QLineEdit *&edit, QPushButton *&chooser)
{
    auto *box = new QGroupBox(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 8, 6);
    edit = new QLineEdit(box);
    edit->setMaxLength(FolderLimit);
    chooser = new QPushButton(QStringLiteral("..."), box);
    // Keeps Enter, pressed while typing a path, from opening the folder chooser.
    chooser->setAutoDefault(false);
    chooser->setFixedWidth(36);
    row->addWidget(edit, 1);
    row->addWidget(chooser);
    return box;
}

} // namespace

TfrmTeleMed::TfrmTeleMed(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmTeleMed"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);

    // Controls are created in the order they appear on screen, because Qt takes its default tab
    // order from the order of creation.
    gbTelemedicina = new QGroupBox(this);
    auto *roles = new QVBoxLayout(gbTelemedicina);
    roles->setContentsMargins(10, 6, 10, 6);
    roles->setSpacing(2);
    rbSemTelemed = new QRadioButton(gbTelemedicina);
    rbTerminalAuto = new QRadioButton(gbTelemedicina);
    Label1 = explanation(gbTelemedicina);
    Label2 = explanation(gbTelemedicina);
    rbCentralAuto = new QRadioButton(gbTelemedicina);
    Label3 = explanation(gbTelemedicina);
    ckbWEBShare = new QCheckBox(gbTelemedicina);
    rbManual = new QRadioButton(gbTelemedicina);
    Label4 = explanation(gbTelemedicina);
    // Fills both radio buttons and m_outgoing; the call for Panel2 does the same for the incoming
    // pair.
    Panel1 = choicePanel(gbTelemedicina, rbSaidaManualPerg, rbSaidaManualSemPerg, m_outgoing);
    Label5 = new QLabel(gbTelemedicina);
    Panel2 = choicePanel(gbTelemedicina, rbManualEntradaAuto, rbTudoManual, m_incoming);
    Label6 = explanation(gbTelemedicina);
    Label7 = explanation(gbTelemedicina);
    // The four roles exclude one another through this group. The sub-choices stay out of it,
    // otherwise selecting one would clear rbManual.
    m_roles = new QButtonGroup(gbTelemedicina);
    for (QRadioButton *b : {rbSemTelemed, rbTerminalAuto, rbCentralAuto, rbManual})
        m_roles->addButton(b);
    roles->addWidget(rbSemTelemed);
    roles->addSpacing(4);
    roles->addWidget(rbTerminalAuto);
    roles->addLayout(indented(Label1));
    roles->addLayout(indented(Label2));
    roles->addSpacing(4);
    roles->addWidget(rbCentralAuto);
    roles->addLayout(indented(Label3));
    roles->addLayout(indented(ckbWEBShare));
    roles->addSpacing(4);
    roles->addWidget(rbManual);
    roles->addLayout(indented(Label4));
    // Twice the indent, 52 pixels, places the pairs one level below Label4, which introduces them
    // at 26.
    roles->addLayout(indented(Panel1, 2 * TeleMedIndent));
    roles->addLayout(indented(Label5, 2 * TeleMedIndent));
    roles->addLayout(indented(Panel2, 2 * TeleMedIndent));
    roles->addSpacing(4);
    roles->addLayout(indented(Label6));
    roles->addLayout(indented(Label7));
    layout->addWidget(gbTelemedicina);

    gbEntrada = folderBox(this, edDirDefaultEntrada, btSelDirE);
    gbSaida = folderBox(this, edDirDefaultSaida, btSelDirS);
    auto *folders = new QHBoxLayout;
    folders->addWidget(gbEntrada, 1);
    folders->addWidget(gbSaida, 1);
    layout->addLayout(folders);

    ckbTelemedEmRede = new QCheckBox(this);
    lbAtivaBeep = new QLabel(this);
    cbAtivaBeep = new QComboBox(this);
    cbAtivaBeep->setEditable(false);
    cbAtivaBeep->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ckbAtivaVORNA = new QCheckBox(QStringLiteral("Ativar programa externo (VORNA)"), this);
    ckbAtivaVORNA->hide();
    btConfigMail = new QPushButton(QStringLiteral("Configurar VORNA"), this);
    btConfigMail->setAutoDefault(false);
    btConfigMail->hide();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancelar = new QPushButton(this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ckbTelemedEmRede);
    bottom->addSpacing(24);
    bottom->addWidget(lbAtivaBeep);
    bottom->addWidget(cbAtivaBeep);
    bottom->addStretch(1);
    for (QPushButton *b : {btOK, btCancelar}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(100);
        bottom->addWidget(b);
    }
    layout->addLayout(bottom);

    // btOKClick can refuse the entries; it then sets the modal result to mrNone.
    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btCancelar, platform::ui::mrCancel);
    connect(btSelDirE, &QPushButton::clicked, this, &TfrmTeleMed::btSelDirEClick);
    connect(btSelDirS, &QPushButton::clicked, this, &TfrmTeleMed::btSelDirSClick);
    connect(btConfigMail, &QPushButton::clicked, this, &TfrmTeleMed::btConfigMailClick);
    // A provisional size, since most captions are still empty; FormActivate fixes the final one.
    resize(ClientWidth, ClientHeight);
}

// The captions are set before the size is computed at the end, because the layout's minimum
// depends on their length. The controls are refilled from ConfigRecord on each activation, which
// replaces edits that were not stored there.
void TfrmTeleMed::FormActivate()
{
    // The text carries a menu's shortcut mark, which a window title would show as a plain
    // ampersand.
    setWindowTitle(uiText(TextTelemedicine).remove(u'&'));
    gbTelemedicina->setTitle(uiText(542)); // " Este posto de trabalho "
    rbSemTelemed->setText(uiText(543)); // "Não fará uso dos recursos de transmissão e..."
    rbTerminalAuto->setText(uiText(544)); // "Fará a captação de eletrocardiogramas cujos..."
    Label1->setText(uiText(545)); // "Ao término da captação dos eletrocardiogramas,..."
    Label2->setText(uiText(546)); // "Exames com Laudo recebidos na Pasta de Entrada..."
    rbCentralAuto->setText(uiText(547)); // "Efetuará Laudos para eletrocardiogramas..."
    Label3->setText(uiText(548)); // "Exames recebidos na Pasta de Entrada serão..."
    ckbWEBShare->setText(QStringLiteral("Ativar Central com pastas compartilhadas na Internet"));
    rbManual->setText(uiText(549)); // "Fará Exames e Laudos localmente (rede local) e,..."
    Label4->setText(uiText(550)); // "Neste caso, desejo que:"
    rbSaidaManualPerg->setText(uiText(551)); // "O programa me pergunte, ao término de cada..."
    rbSaidaManualSemPerg->setText(uiText(552)); // "Apenas eu determine qual exame a copiar,..."
    Label5->setText(uiText(553)); // "- e -"
    rbManualEntradaAuto->setText(uiText(554)); // "Todo exame recebido na Pasta de Entrada..."
    rbTudoManual->setText(uiText(555)); // "Apenas eu determine qual exame a incorporar,..."
    Label6->setText(uiText(556)); // "Exames com ou sem Laudo, para serem transmitidos,..."
    Label7->setText(uiText(557)); // "A transmissão, propriamente, poderá ser feita..."
    gbEntrada->setTitle(uiText(457)); // " Caminho completo da Pasta de Entrada "
    gbSaida->setTitle(uiText(458)); // " Caminho completo da Pasta de Saída "
    ckbTelemedEmRede->setText(QStringLiteral(
        "Inclus\u00e3o em rede (marcar em apenas um dos computadores da rede local)"));
    lbAtivaBeep->setText(uiText(593)); // "Ativar alerta sonoro"
    {
        // Refilling moves the current index, and the blocker keeps those passing changes from
        // being signalled. It ends with this scope, before the stored value is selected.
        const QSignalBlocker quiet(cbAtivaBeep);
        // Without this a second activation would append the same items again.
        cbAtivaBeep->clear();
        // An item's position is the value stored in AlertSound, so the order must not change: 0
        // for the first, 1 for the second.
        cbAtivaBeep->addItems({QStringLiteral("N\u00e3o"), QStringLiteral("Sempre")});
    }
    btCancelar->setText(uiText(TextCancel));

    using platform::bytes::fieldToQString;
    edDirDefaultEntrada->setText(fieldToQString(ConfigRecord.InboxDir));
    edDirDefaultSaida->setText(fieldToQString(ConfigRecord.OutboxDir));
    // A value without an item selects nothing: with two items, 255 gives -1, and btOKClick turns
    // that -1 back into 255.
    cbAtivaBeep->setCurrentIndex(
        ConfigRecord.AlertSound < cbAtivaBeep->count() ? int(ConfigRecord.AlertSound) : -1);
    // Starts cleared, and just the reporting centre's case below restores it from WebShare,
    // because the option belongs to that role.
    ckbWEBShare->setChecked(false);
    ckbTelemedEmRede->setChecked(ConfigRecord.NetworkImport != 0);

    switch (ConfigRecord.TelemedMode) {
    case TelemedOffValue:
        rbSemTelemed->setChecked(true);
        // Outside mode 1 the flag has no role to tell apart, so it is brought to 0 in the record
        // as soon as the dialog loads.
        ConfigRecord.ReportingCentre = 0;
        break;
    case 1:
        // Mode 1 is shared by two roles and this flag separates them: 1 is the centre, any other
        // value the terminal.
        if (ConfigRecord.ReportingCentre == 1) {
            rbCentralAuto->setChecked(true);
            ckbWEBShare->setChecked(ConfigRecord.WebShare != 0);
        } else {
            rbTerminalAuto->setChecked(true);
        }
        break;
    case 2:
    case 3:
    case 5:
        // Three of the four pairings arrive here. Mode 2 is ask and automatic intake, 3 is on
        // demand and automatic intake, 5 is on demand and manual intake. The fourth, ask and
        // manual intake, is mode 0 and falls to the default case.
        rbManual->setChecked(true);
        (ConfigRecord.TelemedMode == 5 || ConfigRecord.TelemedMode == 3 ? rbSaidaManualSemPerg
                                                                        : rbSaidaManualPerg)
            ->setChecked(true);
        (ConfigRecord.TelemedMode == 5 ? rbTudoManual : rbManualEntradaAuto)->setChecked(true);
        ConfigRecord.ReportingCentre = 0;
        break;
    default: // 0 and any value no dialog stores
        rbManual->setChecked(true);
        rbSaidaManualPerg->setChecked(true);
        rbTudoManual->setChecked(true);
        // Makes the record agree with what is shown: a stored 4, for instance, appears as ask with
        // manual intake and becomes 0.
        ConfigRecord.TelemedMode = 0;
        ConfigRecord.ReportingCentre = 0;
        break;
    }

    // A fixed dialog of the design's size that still shows every caption whole.
    setFixedSize(layout()->minimumSize().expandedTo(QSize(ClientWidth, ClientHeight)));
    // Comes after the size is fixed, since the centred position depends on it.
    platform::ui::CentreOnScreen(this);
}

// A chooser that returns no folder leaves the typed path alone. Inbox and outbox each have their
// own chooser object.
void TfrmTeleMed::btSelDirEClick()
{
    if (const auto folder = m_inboxChooser.choose(this, uiText(TextChooseFolder)))
        edDirDefaultEntrada->setText(*folder);
}

void TfrmTeleMed::btSelDirSClick()
{
    if (const auto folder = m_outboxChooser.choose(this, uiText(TextChooseFolder)))
        edDirDefaultSaida->setText(*folder);
}

void TfrmTeleMed::btOKClick()
{
    // Both paths are checked before the record is touched, so a bad folder leaves the settings as
    // they were. The first bad one ends the handler, with the focus on its edit.
    for (QLineEdit *edit : {edDirDefaultEntrada, edDirDefaultSaida}) {
        // A folder the settings field cannot hold in Windows-1252 is refused as well.
        if (!shell::isWellFormedFolder(edit->text())) {
            platform::ui::messageBox(this, uiText(TextBadPath), uiText(TextErrorCaption));
            edit->setFocus();
            SetModalResult(platform::ui::mrNone);
            return;
        }
    }
    // The 255 matches neither value that sounds the arrival alert in miIncluirExamesClick, so no
    // selection means silence.
    ConfigRecord.AlertSound = uint8_t(cbAtivaBeep->currentIndex()); // no item: 255
    ConfigRecord.MailSenderEnabled = 0;
    // Cleared for all roles and set again just in the centre's branch, so a station that changes
    // role does not keep the sharing flag.
    ConfigRecord.WebShare = 0;
    ConfigRecord.NetworkImport = ckbTelemedEmRede->isChecked() ? 1 : 0;
    if (rbSemTelemed->isChecked()) {
        ConfigRecord.TelemedMode = TelemedOffValue;
        ConfigRecord.ReportingCentre = 0;
        // Overrides the check box read above: a station without telemedicine does no network
        // intake, even with the box ticked.
        ConfigRecord.NetworkImport = 0;
    } else if (rbTerminalAuto->isChecked()) {
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.ReportingCentre = 0;
    } else if (rbCentralAuto->isChecked()) {
        // Same mode as the terminal; ReportingCentre alone tells the two apart when the dialog is
        // next opened.
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.ReportingCentre = 1;
        if (ckbWEBShare->isChecked())
            ConfigRecord.WebShare = 1;
    } else if (rbManual->isChecked()) {
        ConfigRecord.ReportingCentre = 0;
        // Both buttons of a pair can be off. FormActivate checks none of them for a station in
        // mode 1 or without telemedicine, so switching to rbManual there leaves the pairs open
        // until the user picks.
        const bool ask = rbSaidaManualPerg->isChecked();
        const bool onDemand = rbSaidaManualSemPerg->isChecked();
        const bool autoIn = rbManualEntradaAuto->isChecked();
        const bool manualIn = rbTudoManual->isChecked();
        // The reverse of the switch in FormActivate. Automatic intake gives 2 or 3, which
        // alertingMode in the exchange commands counts as alerting; manual intake gives 0 or 5,
        // which it does not.
        if (ask && autoIn) {
            ConfigRecord.TelemedMode = 2;
        } else if (ask && manualIn) {
            ConfigRecord.TelemedMode = 0;
        } else if (onDemand && autoIn) {
            ConfigRecord.TelemedMode = 3;
        } else if (onDemand && manualIn) {
            ConfigRecord.TelemedMode = 5;
        } else {
            // "Uma alternativa de cada par de subitens deve ser selecionada"
            platform::ui::messageBox(this, uiText(590), uiText(TextErrorCaption));
            // Reached when at least one pair has no selection; the focus goes to the first pair
            // even if the second is the incomplete one.
            rbSaidaManualPerg->setFocus();
            SetModalResult(platform::ui::mrNone);
            return;
        }
    }
    // Accepted as it stands; a station left at the acronym of a new installation is told that
    // with telemedicine or in network operation each station needs its own.
    if (shell::mayShareDefaultAcronym(platform::bytes::fieldToQString(ConfigRecord.StationName),
                                      ConfigRecord.NetworkMode != 0, ConfigRecord.TelemedMode))
        platform::ui::messageBox(this, shell::sharedAcronymNotice(ConfigRecord.Language),
                                 uiText(TextWarningCaption), platform::ui::MsgIcon::Warning);
}

void TfrmTeleMed::btConfigMailClick() { }
