/*
 * Shows the exam settings held in ConfigRecord in a fixed-size dialog and edits five text lists
 * kept in files. The constructor builds the controls, FormActivate gives them texts, items and the
 * record's values, and CopyToRecord writes the texts and list positions back when its caller asks.
 * Combo boxes stand for bytes that hold a position, so the order of their items is part of the
 * stored format. The list buttons bypass the record: runListEditor saves the file and returns its
 * entries, and the handlers put them into controls of other forms.
 */
#include "shell/forms/frm_config.h"

#include "acquisition/forms/monitor12.h"
#include "analysis/forms/frm_medidas.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_laudo.h"
#include "shell/config_record.h"
#include "shell/forms/frm_indica.h"
#include "shell/forms/frm_medicamentos.h"
#include "shell/forms/frm_responsaveis.h"
#include "shell/forms/frm_ritmos.h"
#include "shell/forms/frm_titulos.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/list_file.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/forms/frm_dados_exame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TfrmConfig *frmConfig = nullptr;

namespace {

constexpr int32_t ConfigRights = RightExam | RightReport | RightAdmin; // mask 14

// With editing off, the choice is one of the items or none, which is what lets ListPosition store
// it as a position. The size policy lets the box follow its items when FormActivate fills it in
// another language.
QComboBox *configPickList(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(false);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// The order of the numbers decides what a stored byte means. Qt selects the first item added to an
// empty box, so a configSelectPosition call has to follow or position 0 would look like the stored
// value.
void configSetItems(QComboBox *box, std::initializer_list<int> texts)
{
    // Emptying and filling would otherwise emit index changes as if the user had chosen something.
    const QSignalBlocker quiet(box);
    box->clear();
    for (int n : texts)
        box->addItem(uiText(n));
}

// The inverse of ListPosition. In a box of three items, 2 selects the last one, while 3 and 255
// both clear the selection. A value outside the list therefore comes back as 255 at the next
// CopyToRecord. The items must already be in place, because the test uses their count.
void configSelectPosition(QComboBox *box, uint8_t value)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(value < box->count() ? int(value) : -1);
}

// A group box holding one widget.
QGroupBox *groupOf(QWidget *parent, QWidget *content)
{
    auto *group = new QGroupBox(parent);
    auto *layout = new QVBoxLayout(group);
    // The content was made as a child of the dialog. From here the group owns it, so hiding the
    // group, as is done for gbCanalSerial, hides the content too.
    content->setParent(group);
    layout->addWidget(content);
    return group;
}

// Takes the record's array by reference so that N is its real size and no caller has to pass a
// length. The text goes in as Windows-1252, the encoding of the record.
template<std::size_t N>
void configStoreText(char (&field)[N], const QLineEdit *edit)
{
    const QByteArray bytes = platform::bytes::toCp1252(edit->text());
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The built-in texts come first, so with three of them the first file entry stands at position 3.
// A null box is skipped. Signals stay blocked so that the owning form does not take the refill for
// a user's choice.
void configRefill(QComboBox *box, const QStringList &builtIn, const QStringList &entries)
{
    if (!box)
        return;
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(builtIn);
    box->addItems(entries);
}

// The variant for a list widget, which takes file entries alone; the compiler picks it by the type
// of the control.
void configRefill(QListWidget *list, const QStringList &entries)
{
    if (!list)
        return;
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(entries);
}

} // namespace

// The value 255 is reserved for "no selection", so 254 is the last position that can be stored.
// Without the upper test, index 256 would wrap to 0 and pass for the first item.
uint8_t ListPosition(const QComboBox *box)
{
    const int index = box->currentIndex();
    return index < 0 || index > 254 ? 255 : uint8_t(index);
}

// Runs once and leaves nearly all captions and items blank, because they depend on the current
// text table; FormActivate supplies them. The controls are children of the dialog or of its groups
// and are deleted with it.
TfrmConfig::TfrmConfig(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmConfig"));
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog sized to its texts

    gbDeriv = new QGroupBox(this);
    auto *leads = new QHBoxLayout(gbDeriv);
    for (std::size_t i = 0; i < edD.size(); ++i) {
        edD[i] = new QLineEdit(gbDeriv);
        edD[i]->setObjectName(QStringLiteral("edD%1").arg(i + 1));
        // Counted in characters; in Windows-1252 each is one byte, so such a label gives
        // CopyToRecord at most three bytes.
        edD[i]->setMaxLength(3);
        edD[i]->setFixedWidth(48);
        leads->addWidget(edD[i]);
    }
    layout->addWidget(gbDeriv);

    gbMarcas = new QGroupBox(this);
    auto *marks = new QGridLayout(gbMarcas);
    for (std::size_t i = 0; i < edF.size(); ++i) {
        // Fills downwards in three pairs of columns, four marks to each. For F6, i is 5: row 1,
        // label in column 2 and edit in column 3.
        const int row = int(i % 4), column = int(i / 4) * 2;
        lbF[i] = new QLabel(QStringLiteral("F%1:").arg(i + 1), gbMarcas);
        edF[i] = new QLineEdit(gbMarcas);
        edF[i]->setObjectName(QStringLiteral("edF%1").arg(i + 1));
        edF[i]->setMaxLength(25);
        edF[i]->setMinimumWidth(190);
        marks->addWidget(lbF[i], row, column);
        marks->addWidget(edF[i], row, column + 1);
    }
    layout->addWidget(gbMarcas);

    gbReticulado = new QGroupBox(this);
    auto *grids = new QGridLayout(gbReticulado);
    lbReticTela = new QLabel(gbReticulado);
    lbReticulado = new QLabel(gbReticulado);
    lbReticImpr = new QLabel(gbReticulado);
    cbReticTela = configPickList(gbReticulado);
    cbReticulado = configPickList(gbReticulado);
    cbReticImpr = configPickList(gbReticulado);
    grids->addWidget(lbReticTela, 0, 0);
    grids->addWidget(lbReticulado, 0, 1);
    grids->addWidget(lbReticImpr, 0, 2);
    grids->addWidget(cbReticTela, 1, 0);
    grids->addWidget(cbReticulado, 1, 1);
    grids->addWidget(cbReticImpr, 1, 2);

    cbCorFundo = configPickList(this);
    gbCorFundo = groupOf(this, cbCorFundo);
    cbCorRelat = configPickList(this);
    gbImpressao = groupOf(this, cbCorRelat);
    cbIniciaGrav = configPickList(this);
    gbIniciaGrav = groupOf(this, cbIniciaGrav);
    cbDrIndica = configPickList(this);
    gbDrIndica = groupOf(this, cbDrIndica);
    cbTipoJanela = configPickList(this);
    gbTipoJanela = groupOf(this, cbTipoJanela);
    cbTLogOut = configPickList(this);
    gbTLogOut = groupOf(this, cbTLogOut);
    ckbNaoEditaExameN = new QCheckBox(this);

    auto *options = new QGridLayout;
    options->addWidget(gbReticulado, 0, 0, 1, 2);
    options->addWidget(gbCorFundo, 0, 2);
    options->addWidget(gbImpressao, 0, 3);
    options->addWidget(gbIniciaGrav, 1, 0);
    options->addWidget(gbDrIndica, 1, 1);
    options->addWidget(gbTipoJanela, 1, 2);
    options->addWidget(gbTLogOut, 1, 3);
    layout->addLayout(options);
    layout->addWidget(ckbNaoEditaExameN);

    gblistas = new QGroupBox(this);
    auto *lists = new QHBoxLayout(gblistas);
    btMedicam = new QPushButton(gblistas);
    btRitmos = new QPushButton(gblistas);
    btIndica = new QPushButton(gblistas);
    btRespons = new QPushButton(gblistas);
    btTitulos = new QPushButton(gblistas);
    for (QPushButton *b : {btMedicam, btRitmos, btIndica, btRespons, btTitulos}) {
        // Qt makes buttons in a dialog auto-default, and Enter in a text field could then press
        // one of these and open a list editor.
        b->setAutoDefault(false);
        lists->addWidget(b);
    }
    layout->addWidget(gblistas);
    connect(btMedicam, &QPushButton::clicked, this, &TfrmConfig::btMedicamClick);
    connect(btRitmos, &QPushButton::clicked, this, &TfrmConfig::btRitmosClick);
    connect(btIndica, &QPushButton::clicked, this, &TfrmConfig::btIndicaClick);
    connect(btRespons, &QPushButton::clicked, this, &TfrmConfig::btResponsClick);
    connect(btTitulos, &QPushButton::clicked, this, &TfrmConfig::btTitulosClick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancel = new QPushButton(this);
    for (QPushButton *b : {btOK, btCancel}) {
        // Switched off here too, so that Enter while typing a label or mark text does not press OK
        // or Cancel through auto-default.
        b->setAutoDefault(false);
        b->setMinimumWidth(110);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connectResultButton(btOK, platform::ui::mrOk);
    connectResultButton(btCancel, platform::ui::mrCancel);

    // Kept for the record's sake, never shown.
    cbCanalSerial = configPickList(this);
    cbCanalSerial->setEnabled(false);
    gbCanalSerial = groupOf(this, cbCanalSerial);
    gbCanalSerial->hide();
    ckbNaoConfLaudo = new QCheckBox(QStringLiteral("Inibir comandos de configura\u00e7\u00e3o de "
                                                   "impress\u00e3o do Laudo"),
                                    this);
    ckbNaoConfLaudo->hide();
}

// Items are set before values, since configSelectPosition checks a value against the item count.
// Each call reloads the controls from the settings, so edits left from a cancelled showing
// disappear. It has to run before CopyToRecord, which would otherwise store blank texts and 255
// for the lists.
void TfrmConfig::FormActivate()
{
    setWindowTitle(uiText(TextSettings));
    gbDeriv->setTitle(uiText(66)); // "Derivações"
    gbMarcas->setTitle(uiText(67)); // "Textos associados a marcas"
    gbCanalSerial->setTitle(uiText(68)); // "Canal Serial"
    gbReticulado->setTitle(uiText(69)); // "Reticulado"
    lbReticTela->setText(uiText(389)); // "Tela"
    lbReticulado->setText(uiText(TextMeasurements));
    lbReticImpr->setText(uiText(37)); // "Impressão"
    configSetItems(cbReticTela, {TextNo, TextYes});
    configSetItems(cbReticulado, {TextNo, TextYes});
    // Unlike the two yes/no grids beside it, this one has three choices, so PrintGrid runs from 0
    // to 2.
    configSetItems(cbReticImpr, {TextNo, 73, 74});
    gbCorFundo->setTitle(uiText(75)); // "Cor de Fundo"
    configSetItems(cbCorFundo, {76, 77, 388}); // 76 "Azul", 77 "Preto", 388 "Branco"
    gbImpressao->setTitle(uiText(78)); // "Impressão"
    configSetItems(cbCorRelat, {79, 80}); // 79 "Colorida", 80 "Branco & Preto"
    gbIniciaGrav->setTitle(uiText(81)); // "Inicia Gravação"
    configSetItems(cbIniciaGrav, {82, 83}); // 82 "Gravando", 83 "Interrompida"
    gbDrIndica->setTitle(uiText(606)); // "'Dr' antes da Indicação"
    // Yes comes first here, so a stored 0 means yes, the reverse of the grid boxes above. Swapping
    // the two would invert settings already stored.
    configSetItems(cbDrIndica, {TextYes, TextNo});
    gbTipoJanela->setTitle(uiText(607)); // "Tipo de Janela ao iniciar"
    configSetItems(cbTipoJanela, {TextSeparateLeads, TextSimultaneousLeads});
    // The byte stored for this box is the position, not a number of minutes: 1 means "10 minutos"
    // and 5 means "Nunca".
    gbTLogOut->setTitle(uiText(608)); // "Tempo para finalizar sessão após exame"
    // 609 "Imediato", 610 "10 minutos", 611 "30 minutos", 612 "1 hora", 613 "2 horas", 614 "Nunca"
    configSetItems(cbTLogOut, {609, 610, 611, 612, 613, 614});
    ckbNaoEditaExameN->setText(uiText(615)); // "Impedir edição do No. do Exame"
    gblistas->setTitle(uiText(535)); // "Listas"
    btMedicam->setText(uiText(450)); // "Medicamentos"
    btRitmos->setText(uiText(11)); // "Ritmos"
    btIndica->setText(uiText(TextIndication));
    btRespons->setText(uiText(12)); // "Responsáveis"
    btTitulos->setText(uiText(TextCaptureTitles));
    btOK->setText(QStringLiteral("OK"));
    btCancel->setText(uiText(TextCancel));

    // One index serves both arrays: i = 0 is edD1 with the first lead label and edF1 with the
    // first mark text. CopyToRecord relies on the same pairing.
    for (std::size_t i = 0; i < 12; ++i) {
        edD[i]->setText(platform::bytes::fieldToQString(ConfigRecord.LeadLabels[i]));
        edF[i]->setText(platform::bytes::fieldToQString(ConfigRecord.MarkTexts[i]));
    }
    {
        const QSignalBlocker quiet(cbCanalSerial);
        cbCanalSerial->clear();
        // A fixed single item; CopyToRecord does not read this box.
        cbCanalSerial->addItem(QStringLiteral("USB"));
        cbCanalSerial->setCurrentIndex(0);
    }
    configSelectPosition(cbReticulado, ConfigRecord.MeasureGrid);
    configSelectPosition(cbReticTela, ConfigRecord.ScreenGrid);
    configSelectPosition(cbReticImpr, ConfigRecord.PrintGrid);
    configSelectPosition(cbCorRelat, ConfigRecord.ReportColour);
    configSelectPosition(cbCorFundo, ConfigRecord.Background);
    configSelectPosition(cbIniciaGrav, ConfigRecord.RecordingStart);
    configSelectPosition(cbDrIndica, ConfigRecord.DrBeforeReferrer);
    // Shows the variable in use rather than the record's WindowType; CopyToRecord gives both the
    // same value.
    configSelectPosition(cbTipoJanela, StartWindowType);
    configSelectPosition(cbTLogOut, ConfigRecord.LogoutTime);
    ckbNaoEditaExameN->setChecked(ConfigRecord.ExamNumberLocked != 0);
    // Comes last because the texts and items set above can change the size of the dialog.
    platform::ui::CentreOnScreen(this);
}

// Changes memory only and writes no file. It does not validate either: an empty edit is stored as
// an empty text.
void TfrmConfig::CopyToRecord()
{
    for (std::size_t i = 0; i < 12; ++i)
        configStoreText(ConfigRecord.LeadLabels[i], edD[i]);
    for (std::size_t i = 0; i < 12; ++i)
        configStoreText(ConfigRecord.MarkTexts[i], edF[i]);
    // Comes from a constant and not from a control, so every copy-back stamps the record with the
    // same value.
    ConfigRecord.FormatByte = FormatByteValue;
    ConfigRecord.MeasureGrid = ListPosition(cbReticulado);
    ConfigRecord.ScreenGrid = ListPosition(cbReticTela);
    ConfigRecord.PrintGrid = ListPosition(cbReticImpr);
    ConfigRecord.ReportColour = ListPosition(cbCorRelat);
    ConfigRecord.Background = ListPosition(cbCorFundo);
    ConfigRecord.RecordingStart = ListPosition(cbIniciaGrav);
    ConfigRecord.DrBeforeReferrer = ListPosition(cbDrIndica);
    ConfigRecord.WindowType = ListPosition(cbTipoJanela);
    // Without this line the next FormActivate would select the earlier window type, as it reads
    // StartWindowType.
    StartWindowType = ConfigRecord.WindowType;
    ConfigRecord.LogoutTime = ListPosition(cbTLogOut);
}

// An empty result and an empty list differ: nullopt tells the caller to leave its controls alone,
// while a list without entries is a valid outcome that clears them down to their built-in texts.
std::optional<QStringList> TfrmConfig::runListEditor(TListEditorForm *editor,
                                                     const ListFileSpec &spec)
{
    // Comes before the file is read, so a user who is refused sees neither the list nor the
    // editor.
    if (!RequireRights(ConfigRights, this))
        return std::nullopt;
    QString refusal;
    // When no text is returned, refusal tells two cases apart: a reason is shown in a box, and
    // without one nothing is said. The editor opens in both cases.
    if (const auto text = LoadListText(spec.fileName, &refusal))
        editor->setMemoText(*text);
    else if (!refusal.isEmpty())
        platform::ui::messageBox(this, refusal, uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
    // Any result but OK leaves the file untouched.
    if (editor->ShowModal() != platform::ui::mrOk)
        return std::nullopt;
    QString error;
    // On failure the log gets the detailed error, while the user gets the general write error with
    // the file's path.
    if (!SaveListFile(spec.fileName, SplitListText(editor->editorMemo()->toPlainText()), &error)) {
        qWarning("%s", qPrintable(error));
        const QString path = ConfigFilePath(QString::fromLatin1(spec.fileName));
        platform::ui::messageBox(this,
                                 uiText(TextWriteError) + u' ' + QDir::toNativeSeparators(path),
                                 uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
        return std::nullopt;
    }
    // Reading the file back, instead of reusing the memo's lines, gives the controls what the file
    // now yields. If this read fails the controls stay as they were, although the save succeeded.
    return ReadListFile(spec);
}

// The form pointer is tested before its control is touched, because configRefill can only catch a
// null control, not a null form.
void TfrmConfig::btMedicamClick()
{
    const auto entries = runListEditor(frmMedicamentos, ListMedicam);
    if (entries && frmDadosExame)
        configRefill(frmDadosExame->lbMedicamentos, *entries);
}

// The three built-in rhythms are taken from the current text table at each refill and keep
// positions 0 to 2 ahead of the file's entries.
void TfrmConfig::btRitmosClick()
{
    const auto entries = runListEditor(frmRitmos, ListRitmos);
    if (entries && frmMedidas)
        configRefill(
            frmMedidas->cbRitmo,
            {uiText(TextSinusRhythm), uiText(TextSinusTachycardia), uiText(TextJunctionalRhythm)},
            *entries);
}

// One list feeds controls on three forms. Each form is tested on its own, so a missing one does
// not keep the others from being refilled.
void TfrmConfig::btIndicaClick()
{
    const auto entries = runListEditor(frmIndica, ListIndica);
    if (!entries)
        return;
    if (frmLaudo)
        configRefill(frmLaudo->cbIndicacao, {}, *entries);
    if (frmDadosExame)
        configRefill(frmDadosExame->cbIndicacao, {}, *entries);
    if (MainForm)
        configRefill(MainForm->cbBuscaIndica, {}, *entries);
}

// There are no built-in entries here, so saving an empty list leaves the box with nothing to
// choose.
void TfrmConfig::btResponsClick()
{
    const auto entries = runListEditor(frmResponsaveis, ListRespons);
    if (entries && frmLaudo)
        configRefill(frmLaudo->cbResponsavel, {}, *entries);
}

// The built-in title stays first, so there is a choice even when the file has no entries.
void TfrmConfig::btTitulosClick()
{
    const auto entries = runListEditor(frmTitulos, ListTitulos);
    if (entries && Monitor12)
        configRefill(Monitor12->edCapTitulo, {uiText(TextElectrocardiogram)}, *entries);
}
