/*
 * Edits the system settings of ConfigRecord: language, mains frequency, patient identification
 * labels, station name, folders and backup. FormActivate fills the controls from the record,
 * btOKClick checks what they hold, and CopyToRecord writes them back in a separate call; until
 * that call the record is unchanged, so cancelling needs no undo. The lists are stored by
 * position, which makes the order of their items part of the meaning of the saved record.
 */
#include "shell/forms/frm_campos_id.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_config.h"
#include "shell/system_checks.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TfrmCamposId *frmCamposId = nullptr;

namespace {

constexpr int CamposIdFolderLimit = 599; // the 600-byte folder fields

// AdjustToContents lets the width follow the items each time they are replaced; the default policy
// would keep the width found at the first showing, which may not suit the texts of another
// language.
QComboBox *pickList(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(false);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Clearing and refilling moves the current index, and the blocker keeps those steps from being
// signalled as a choice. The box ends up on its first item, so the stored position has to be
// selected afterwards.
void setItems(QComboBox *box, const QStringList &texts)
{
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(texts);
}

// A stored value beyond the end of the list selects nothing instead of a wrong item. In a list of
// three, 2 selects the last item and 7 gives -1.
void selectPosition(QComboBox *box, uint8_t value)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(value < box->count() ? int(value) : -1);
}

QLineEdit *lineEdit(QWidget *parent, int maxLength, int minWidth)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    edit->setMinimumWidth(minWidth);
    return edit;
}

// Inside a dialog push buttons are auto-default unless told otherwise, and Enter in a text field
// could then open a folder chooser.
QPushButton *chooserButton(QWidget *parent)
{
    auto *b = new QPushButton(QStringLiteral("..."), parent);
    b->setAutoDefault(false);
    b->setFixedWidth(36);
    return b;
}

// Windows-1252 uses one byte per character, so the character limit set on an edit also bounds the
// bytes that reach the field. N comes from the array, so every field is stored with its own size.
template<std::size_t N>
void storeText(char (&field)[N], const QLineEdit *edit)
{
    const QByteArray bytes = platform::bytes::toCp1252(edit->text());
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

// Builds the controls and layouts with hardly any text, since FormActivate supplies the captions
// and list items in the current language. Group boxes own their controls and the layouts only
// arrange them.
TfrmCamposId::TfrmCamposId(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmCamposId"));
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog sized to its texts

    gbIdioma = new QGroupBox(this);
    cbIdioma = pickList(gbIdioma);
    (new QVBoxLayout(gbIdioma))->addWidget(cbIdioma);
    gbRedeEletrica = new QGroupBox(this);
    cbRedeEletrica = pickList(gbRedeEletrica);
    (new QVBoxLayout(gbRedeEletrica))->addWidget(cbRedeEletrica);
    auto *top = new QHBoxLayout;
    top->addWidget(gbIdioma, 1);
    top->addWidget(gbRedeEletrica, 1);
    layout->addLayout(top);

    gbCamposId = new QGroupBox(this);
    auto *ids = new QGridLayout(gbCamposId);
    Label5 = new QLabel(gbCamposId);
    ids->addWidget(Label5, 0, 0, 1, 2);
    lbCampo1 = new QLabel(QStringLiteral("1 :"), gbCamposId);
    lbCampo2 = new QLabel(QStringLiteral("2 :"), gbCamposId);
    lbCampo3 = new QLabel(QStringLiteral("3 :"), gbCamposId);
    edCampo1 = lineEdit(gbCamposId, 15, 180);
    edCampo2 = lineEdit(gbCamposId, 15, 180);
    edCampo3 = lineEdit(gbCamposId, 15, 180);
    // Row 0 is taken by Label5 across both columns, so the three label and edit pairs go to rows 1
    // to 3.
    int row = 1;
    for (auto [label, edit] : {std::pair {lbCampo1, edCampo1}, std::pair {lbCampo2, edCampo2},
                               std::pair {lbCampo3, edCampo3}}) {
        ids->addWidget(label, row, 0);
        ids->addWidget(edit, row, 1, Qt::AlignLeft);
        ++row;
    }
    ids->setColumnStretch(1, 1);
    layout->addWidget(gbCamposId);

    gbSiglaEquip = new QGroupBox(this);
    auto *acronym = new QHBoxLayout(gbSiglaEquip);
    Label8 = new QLabel(gbSiglaEquip);
    edLocalEquip = lineEdit(gbSiglaEquip, 8, 110);
    acronym->addWidget(Label8);
    acronym->addWidget(edLocalEquip);
    acronym->addStretch(1);
    layout->addWidget(gbSiglaEquip);

    gbSalvaExame = new QGroupBox(this);
    auto *exams = new QGridLayout(gbSalvaExame);
    Label1 = new QLabel(gbSalvaExame);
    cbOperaRede = pickList(gbSalvaExame);
    Label11 = new QLabel(gbSalvaExame);
    edDirDefaultGrava = lineEdit(gbSalvaExame, CamposIdFolderLimit, 560);
    btSelDirG = chooserButton(gbSalvaExame);
    auto *operation = new QHBoxLayout;
    operation->addWidget(Label1);
    operation->addWidget(cbOperaRede);
    operation->addStretch(1);
    exams->addLayout(operation, 0, 0, 1, 2);
    exams->addWidget(Label11, 1, 0, 1, 2);
    exams->addWidget(edDirDefaultGrava, 2, 0);
    exams->addWidget(btSelDirG, 2, 1);
    layout->addWidget(gbSalvaExame);

    gbSelDirBD = new QGroupBox(this);
    auto *database = new QGridLayout(gbSelDirBD);
    edDirACCESS = lineEdit(gbSelDirBD, CamposIdFolderLimit, 560);
    btSelDirD = chooserButton(gbSelDirBD);
    btCriarBD = new QPushButton(gbSelDirBD);
    btIncGrava = new QPushButton(gbSelDirBD);
    pnCount = new QLabel(gbSelDirBD);
    pnCount->setFrameShape(QFrame::Panel);
    pnCount->setFrameShadow(QFrame::Sunken);
    pnCount->setAlignment(Qt::AlignCenter);
    pnCount->setMinimumWidth(80);
    // A hidden widget takes no room in its layout, so the counter leaves no gap beside the
    // buttons; showing it lets the dialog grow, as its size is bound to the layout.
    pnCount->hide();
    auto *databaseButtons = new QHBoxLayout;
    for (QPushButton *b : {btCriarBD, btIncGrava}) {
        b->setAutoDefault(false);
        databaseButtons->addWidget(b);
    }
    databaseButtons->addWidget(pnCount);
    databaseButtons->addStretch(1);
    database->addWidget(edDirACCESS, 0, 0);
    database->addWidget(btSelDirD, 0, 1);
    database->addLayout(databaseButtons, 1, 0, 1, 2);
    layout->addWidget(gbSelDirBD);

    gbBackup = new QGroupBox(this);
    auto *backup = new QGridLayout(gbBackup);
    cbBackup = pickList(gbBackup);
    Label10 = new QLabel(gbBackup);
    edBackup = lineEdit(gbBackup, CamposIdFolderLimit, 560);
    backup->addWidget(cbBackup, 0, 0, Qt::AlignLeft);
    backup->addWidget(Label10, 1, 0);
    backup->addWidget(edBackup, 2, 0);
    layout->addWidget(gbBackup);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancel = new QPushButton(this);
    for (QPushButton *b : {btOK, btCancel}) {
        // Keeps either button from becoming the one that Enter presses merely because it is
        // auto-default.
        b->setAutoDefault(false);
        b->setMinimumWidth(110);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btCancel, platform::ui::mrCancel);
    connect(btSelDirD, &QPushButton::clicked, this, &TfrmCamposId::btSelDirDClick);
    connect(btSelDirG, &QPushButton::clicked, this, &TfrmCamposId::btSelDirGClick);
    connect(btCriarBD, &QPushButton::clicked, this, &TfrmCamposId::btCriarBDClick);
    connect(btIncGrava, &QPushButton::clicked, this, &TfrmCamposId::btIncGravaClick);
}

// Refreshes captions, lists and values at each activation, so edits left from a cancelled showing
// are replaced by the record's values. Each list must be filled before its position is selected,
// because filling resets the selection.
void TfrmCamposId::FormActivate()
{
    setWindowTitle(uiText(47)); // "Configuração do Sistema"
    gbIdioma->setTitle(uiText(84)); // "Idioma"
    // 85 "Português (Brasil)", 86 "Espanhol", 288 "Inglês"
    setItems(cbIdioma,
             {uiText(85), uiText(86), uiText(288)}); // "Português (Brasil)", "Espanhol", "Inglês"
    gbRedeEletrica->setTitle(u' ' + uiText(TextMains) + u' ');
    // These two texts are the same in every language; position 0 is 60Hz and position 1 is 50Hz.
    setItems(cbRedeEletrica, {QStringLiteral("60Hz"), QStringLiteral("50Hz")});
    gbCamposId->setTitle(uiText(48)); // "Campos opcionais para identificação do paciente"
    Label5->setText(uiText(49)); // "Deixe o nome vazio (nenhum caractere) para não..."
    gbSiglaEquip->setTitle(uiText(469)); // "Sigla do local de instalação"
    Label8->setText(uiText(55)); // "Identificador para uso em Rede ou Telemedicina:"
    gbSalvaExame->setTitle(uiText(536)); // "Salvamento de Exames"
    Label1->setText(uiText(537)); // "Os exames são salvos"
    // 56 "neste computador", 57 "em outro computador (operação em rede)"
    setItems(
        cbOperaRede,
        {uiText(56), uiText(57)}); // "neste computador", "em outro computador (operação em rede)"
    Label11->setText(uiText(431)); // "Caminho completo para salvar exames:"
    gbSelDirBD->setTitle(uiText(54)); // "Caminho completo para os arquivos de Listas de..."
    btCriarBD->setText(uiText(316)); // "Reconstruir Listas"
    btIncGrava->setText(uiText(TextConvertV5));
    gbBackup->setTitle(uiText(317)); // "Backup automático"
    // 318 "Ao iniciar a sessão", 319 "Ao encerrar a sessão"
    setItems(cbBackup,
             {uiText(TextNo), uiText(318),
              uiText(319)}); // "Ao iniciar a sessão", "Ao encerrar a sessão"
    Label10->setText(uiText(320)); // "Caminho completo para backup (em outro..."
    btOK->setText(QStringLiteral("OK"));
    btCancel->setText(uiText(TextCancel));

    using platform::bytes::fieldToQString;
    // A stored MainsFrequency of 1 selects the second item, 50Hz. CopyToRecord stores the position
    // back, so reordering the items would change what existing records mean.
    selectPosition(cbRedeEletrica, ConfigRecord.MainsFrequency);
    // 0 is Portuguese, 1 Spanish and 2 English, in the order in which the list was filled above.
    selectPosition(cbIdioma, ConfigRecord.Language);
    edCampo1->setText(fieldToQString(ConfigRecord.IdentLabels[0]));
    edCampo2->setText(fieldToQString(ConfigRecord.IdentLabels[1]));
    edCampo3->setText(fieldToQString(ConfigRecord.IdentLabels[2]));
    edLocalEquip->setText(fieldToQString(ConfigRecord.StationName));
    edDirACCESS->setText(fieldToQString(ConfigRecord.DatabaseDir));
    // 0 means that exams are saved on this computer, 1 on another one over the network.
    selectPosition(cbOperaRede, ConfigRecord.NetworkMode);
    edBackup->setText(fieldToQString(ConfigRecord.BackupDir));
    // 0 is no backup, 1 a backup when the session starts and 2 one when it ends.
    selectPosition(cbBackup, ConfigRecord.BackupMoment);
    edDirDefaultGrava->setText(fieldToQString(ConfigRecord.ExamDir));
    // Done last because the size of the dialog depends on the texts set above.
    platform::ui::CentreOnScreen(this);
}

// Checks the contents of the controls, not the record, and changes neither. On a failure it shows
// the message, moves the focus to the field concerned and returns false; keeping the dialog open
// is left to the caller.
bool TfrmCamposId::ValidateSystemConfig()
{
    shell::SystemFieldTexts fields;
    // Position 0 stands for local operation here and for no backup in the next line. Any other
    // index switches the condition on, including -1 for a box without a selection.
    fields.network = cbOperaRede->currentIndex() != 0;
    fields.backup = cbBackup->currentIndex() != 0;
    fields.databaseDir = edDirACCESS->text();
    fields.backupDir = edBackup->text();
    fields.examDir = edDirDefaultGrava->text();
    fields.stationName = edLocalEquip->text();
    const auto failure = shell::checkSystemFields(fields);
    if (!failure)
        return true;
    platform::ui::messageBox(this, uiText(failure->text), uiText(TextErrorCaption),
                             platform::ui::MsgIcon::Error);
    // The starting value keeps the pointer valid for a field that the switch does not name.
    QLineEdit *focus = edLocalEquip;
    switch (failure->field) {
    case shell::SystemField::DatabaseDir:
        focus = edDirACCESS;
        break;
    case shell::SystemField::BackupDir:
        focus = edBackup;
        break;
    case shell::SystemField::ExamDir:
        focus = edDirDefaultGrava;
        break;
    case shell::SystemField::StationName:
        focus = edLocalEquip;
        break;
    }
    // Set after the message has been closed, so the user can go straight on typing in the field
    // that was refused.
    focus->setFocus();
    return false;
}

void TfrmCamposId::btOKClick()
{
    if (!ValidateSystemConfig()) {
        // Takes back the OK of the button press, so the dialog stays open with the typed values.
        SetModalResult(platform::ui::mrNone);
        return;
    }
    // Accepted as it stands; a station left at the acronym of a new installation in network
    // operation or with telemedicine is told, in the language chosen here, to give it its own.
    if (shell::mayShareDefaultAcronym(edLocalEquip->text(), cbOperaRede->currentIndex() != 0,
                                      ConfigRecord.TelemedMode)) {
        // The language picked in the list is not in force until CopyToRecord selects it, and
        // uiText still answers in the current one. The notice and its caption are therefore taken
        // from the table of the picked language, whose Windows-1252 text needs converting.
        const uint8_t language = ListPosition(cbIdioma);
        platform::ui::messageBox(
            this, shell::sharedAcronymNotice(language),
            platform::bytes::fromCp1252(TextTableFor(language)[TextWarningCaption]),
            platform::ui::MsgIcon::Warning);
    }
}

// A chosen folder only replaces the text of the edit. Without a choice the earlier path stays, and
// the record is not touched in either case.
void TfrmCamposId::btSelDirDClick()
{
    if (const auto folder = m_databaseChooser.choose(this, uiText(TextChooseFolder)))
        edDirACCESS->setText(*folder);
}

void TfrmCamposId::btSelDirGClick()
{
    if (const auto folder = m_examChooser.choose(this, uiText(TextChooseFolder)))
        edDirDefaultGrava->setText(*folder);
}

// Writes the controls into ConfigRecord in memory, without checking them, so it belongs after an
// accepted OK. FormActivate must have filled the controls first, or empty texts would replace the
// stored ones.
void TfrmCamposId::CopyToRecord()
{
    storeText(ConfigRecord.IdentLabels[0], edCampo1);
    storeText(ConfigRecord.IdentLabels[1], edCampo2);
    storeText(ConfigRecord.IdentLabels[2], edCampo3);
    storeText(ConfigRecord.StationName, edLocalEquip);
    storeText(ConfigRecord.DatabaseDir, edDirACCESS);
    ConfigRecord.NetworkMode = ListPosition(cbOperaRede);
    storeText(ConfigRecord.BackupDir, edBackup);
    ConfigRecord.BackupMoment = ListPosition(cbBackup);
    storeText(ConfigRecord.ExamDir, edDirDefaultGrava);
    ConfigRecord.MainsFrequency = ListPosition(cbRedeEletrica);
    // The language goes through SelectLanguage and is not assigned to the record here like the
    // other positions. Captions already on display are not renewed by this method; FormActivate
    // reads them again at the next activation.
    SelectLanguage(uint8_t(ListPosition(cbIdioma)));
}
