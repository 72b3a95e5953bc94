/*
 * Edits the exam fields of the program-wide ExamHeader in a form. The constructor builds the
 * widgets and fills the lists; FormActivate then loads the values according to Mode, so Mode and
 * ExamHeader must be set before the form is shown. On OK, entry() collects the raw texts and
 * store::storeExamEntry checks and stores them; a refusal keeps the form open and moves the focus
 * to the field concerned. The memos are guarded twice: the event filter judges keys by the line
 * count, and limitMemo cuts what exceeds the stored length. The monitoring window is reached
 * through ExamDataMonitorLink.
 */
#include "store/forms/frm_dados_exame.h"

#include "acquisition/device_link.h"
#include "acquisition/forms/monitor12.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/list_fill.h"
#include "shell/list_file.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/date_checks.h"
#include "store/sample_ring.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using platform::bytes::fieldView;
using platform::ui::messageBox;
using platform::ui::MsgIcon;

TfrmDadosExame *frmDadosExame = nullptr;

namespace {

// Holds the replaced parts only. Being a local static, it is built at the first call and does not
// depend on the initialization order of other globals.
ExamDataMonitorLink &installedLink()
{
    static ExamDataMonitorLink link;
    return link;
}

// The monitoring window itself, for every part of the link that was not replaced.
ExamDataMonitorLink monitorLink()
{
    // Works on a copy, so the defaults filled in below never enter the installed link, and a part
    // emptied later falls back on Monitor12 at the next call.
    ExamDataMonitorLink link = installedLink();
    // Calling an empty std::function throws std::bad_function_call, so each of the six parts is
    // filled before the link is returned.
    if (!link.running)
        link.running = [] { return Monitor12 && TMonitor12::Running.load() != 0; };
    // Without a monitoring window the page counts as 0. The lambdas read Monitor12 when they run,
    // not when the link is built.
    if (!link.pageIndex)
        link.pageIndex = [] { return Monitor12 ? Monitor12->CurrentPage() : 0; };
    if (!link.setCaption)
        link.setCaption = [](const QString &caption) {
            if (Monitor12)
                Monitor12->setWindowTitle(caption);
        };
    if (!link.highPassChecked)
        link.highPassChecked = [] { return Monitor12 && Monitor12->ckPassaAltas->isChecked(); };
    if (!link.uncheckHighPass)
        link.uncheckHighPass = [] {
            if (Monitor12)
                Monitor12->ckPassaAltas->setChecked(false);
        };
    if (!link.disableHighPassFilter)
        link.disableHighPassFilter = [] { DisableHighPassFilter(); };
    return link;
}

bool monitorRunning()
{
    return monitorLink().running();
}

// Taking the array by reference keeps its size N in the type, which a plain char pointer would
// lose.
template<std::size_t N>
QString headerText(const char (&field)[N])
{
    return platform::bytes::fromCp1252(fieldView(field));
}

// Characters of a memo as the header stores it (each line break as CR LF).
int examStoredLength(const QString &text)
{
    // The memo text holds a line break as one LF, so one byte is added for each CR. For example,
    // "ab", a break and "cd" are 5 characters here and 6 bytes in the header.
    return int(platform::bytes::toCp1252(text).size() + text.count(u'\n'));
}

QLineEdit *numberEdit(QWidget *parent, int digits)
{
    auto *e = new QLineEdit(parent);
    e->setMaxLength(digits);
    e->setAlignment(Qt::AlignRight);
    // One digit more than allowed is measured, plus 16 pixels for frame and margins: a 3-digit
    // edit is as wide as "0000" and 16 pixels.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(digits + 1, u'0')) + 16);
    platform::ui::makeNumericEdit(e);
    return e;
}

// The text in widest is only measured for the fixed width and is not shown; the callers pass one
// character more than the field displays.
platform::ui::TMaskEdit *maskEdit(QWidget *parent, const char *mask, const char *widest)
{
    auto *e = new platform::ui::TMaskEdit(QString::fromLatin1(mask), parent);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString::fromLatin1(widest)) + 18);
    return e;
}

QLabel *rightLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

void setExamDataMonitorLink(ExamDataMonitorLink link)
{
    // The whole link is replaced, so a part left empty in the new one returns to its default even
    // if an earlier call had set it.
    installedLink() = std::move(link);
}

TfrmDadosExame::TfrmDadosExame(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmDadosExame"));

    lbPaciente = rightLabel(this);
    stPaciente = new QLabel(this);
    QFont bold = stPaciente->font();
    bold.setBold(true);
    stPaciente->setFont(bold);
    stPaciente->setFrameShape(QFrame::StyledPanel);
    stPaciente->setMinimumWidth(360);
    lbNExame = rightLabel(this);
    edNExame = new QLineEdit(this);
    edNExame->setMaxLength(10);
    edNExame->setFixedWidth(edNExame->fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMMMM"))
                            + 12);
    lbIndicacao = rightLabel(this);
    cbIndicacao = new QComboBox(this);
    cbIndicacao->setEditable(true);
    // Without this, Enter in the editable box would add the typed text to the entries that came
    // from the list file.
    cbIndicacao->setInsertPolicy(QComboBox::NoInsert);
    cbIndicacao->lineEdit()->setMaxLength(40);
    cbIndicacao->setMinimumWidth(360);
    lbIdade = rightLabel(this);
    medIdade = numberEdit(this, 3);
    lbAnos = new QLabel(this);
    medMeses = numberEdit(this, 2);
    lbMeses = new QLabel(this);
    lbPeso = rightLabel(this);
    medPeso = numberEdit(this, 3);
    medGramas = numberEdit(this, 3);
    lbEstatura = rightLabel(this);
    medEstatura = maskEdit(this, "!0,99;1;_", "0,000");
    lbMarcapasso = rightLabel(this);
    edMarcapasso = new QLineEdit(this);
    edMarcapasso->setMaxLength(30);
    edMarcapasso->setMinimumWidth(220);
    lbDataImplan = rightLabel(this);
    medDataImplan = maskEdit(this, "!00/00/00;0;_", "00/00/000");
    lbData = rightLabel(this);
    medData = maskEdit(this, "!90/90/00;0;_", "00/00/000");
    lbHora = rightLabel(this);
    medHora = maskEdit(this, "!00:00;1;_", "00:000");

    lbDadosClinicos = new QLabel(this);
    mmDadosClinicos = new QPlainTextEdit(this);
    mmDadosClinicos->setTabChangesFocus(true);
    lbFatores = new QListWidget(this);
    lbMedicamentosUso = new QLabel(this);
    mmMedicamentos = new QPlainTextEdit(this);
    mmMedicamentos->setTabChangesFocus(true);
    lbMedicamentos = new QListWidget(this);
    lbMedicamentos->addItem(QStringLiteral("AAS"));
    // The clinical data memo is as tall as the seven risk factors, so they show without a
    // scroll bar; the medications memo shows its printed lines and one more.
    const int lineHeight = mmDadosClinicos->fontMetrics().lineSpacing();
    // Filled before the heights are worked out, because sizeHintForRow(0) gives -1 for a list
    // without rows.
    fillRiskFactors();
    // With rows of 18 pixels and a frame of 1, seven rows give 18 * 7 + 2 + 2 = 130. Against a
    // line height of 16, that is 16 * 5 + 14 = 94, the list decides the memo's height.
    const int factorsHeight
        = lbFatores->sizeHintForRow(0) * lbFatores->count() + 2 * lbFatores->frameWidth() + 2;
    mmDadosClinicos->setFixedHeight(std::max(lineHeight * 5 + 14, factorsHeight));
    mmMedicamentos->setFixedHeight(lineHeight * 5 + 14);
    lbFatores->setFixedSize(180, mmDadosClinicos->height());
    lbMedicamentos->setFixedSize(180, mmMedicamentos->height());
    mmDadosClinicos->setMinimumWidth(420);

    pnPassaAltas = new QFrame(this);
    pnPassaAltas->setFrameShape(QFrame::StyledPanel);
    // A child widget does not paint its palette's window colour by itself; without this the notice
    // colour set below would not show.
    pnPassaAltas->setAutoFillBackground(true);
    QPalette notice = pnPassaAltas->palette();
    notice.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC8));
    pnPassaAltas->setPalette(notice);
    lbPassaAltas1 = new QLabel(pnPassaAltas);
    lbPassaAltas2 = new QLabel(pnPassaAltas);
    lbPassaAltas3 = new QLabel(pnPassaAltas);
    btDesligar = new QPushButton(pnPassaAltas);
    {
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        lines->addWidget(lbPassaAltas1);
        lines->addWidget(lbPassaAltas2);
        lines->addWidget(lbPassaAltas3);
        auto *row = new QHBoxLayout(pnPassaAltas);
        row->addLayout(lines, 1);
        row->addWidget(btDesligar, 0, Qt::AlignVCenter);
    }
    pnPassaAltas->hide();

    btOK = new QPushButton(this);
    btCancel = new QPushButton(this);
    SetDefaultButton(btOK);
    for (QPushButton *b : {btOK, btCancel})
        b->setMinimumSize(120, 30);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // Packs widgets to the left in one grid cell; the stretch at the end takes the spare width.
    // The row has no parent until addLayout takes it over, so each result must be handed to a
    // layout.
    auto inRow = [this](std::initializer_list<QWidget *> widgets) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        for (QWidget *w : widgets)
            row->addWidget(w);
        row->addStretch(1);
        return row;
    };
    grid->addWidget(lbPaciente, 0, 0);
    grid->addWidget(stPaciente, 0, 1, 1, 3);
    grid->addWidget(lbNExame, 1, 0);
    grid->addWidget(edNExame, 1, 1, Qt::AlignLeft);
    grid->addWidget(lbData, 1, 2);
    grid->addLayout(inRow({medData, lbHora, medHora}), 1, 3);
    grid->addWidget(lbIndicacao, 2, 0);
    grid->addWidget(cbIndicacao, 2, 1, 1, 3);
    grid->addWidget(lbIdade, 3, 0);
    grid->addLayout(inRow({medIdade, lbAnos, medMeses, lbMeses}), 3, 1);
    grid->addWidget(lbPeso, 3, 2);
    grid->addLayout(inRow({medPeso, new QLabel(QStringLiteral("kg"), this), medGramas,
                           new QLabel(QStringLiteral("g"), this)}),
                    3, 3);
    grid->addWidget(lbEstatura, 4, 0);
    grid->addLayout(inRow({medEstatura, new QLabel(QStringLiteral("m"), this)}), 4, 1);
    grid->addWidget(lbMarcapasso, 5, 0);
    grid->addWidget(edMarcapasso, 5, 1);
    grid->addWidget(lbDataImplan, 5, 2);
    grid->addWidget(medDataImplan, 5, 3, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto *memos = new QGridLayout;
    memos->setHorizontalSpacing(8);
    memos->setVerticalSpacing(4);
    memos->addWidget(lbDadosClinicos, 0, 0);
    memos->addWidget(mmDadosClinicos, 1, 0);
    memos->addWidget(lbFatores, 1, 1);
    memos->addWidget(lbMedicamentosUso, 2, 0);
    memos->addWidget(mmMedicamentos, 3, 0);
    memos->addWidget(lbMedicamentos, 3, 1);
    memos->setColumnStretch(0, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(16, 16, 16, 12);
    main->addLayout(grid);
    main->addSpacing(8);
    main->addLayout(memos);
    main->addWidget(pnPassaAltas);
    main->addSpacing(8);
    main->addLayout(buttons);
    // Hidden widgets take no room in a layout, so the window grows when pnPassaAltas is shown and
    // shrinks again when it is hidden.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btCancel, platform::ui::mrCancel);
    connect(btDesligar, &QPushButton::clicked, this, &TfrmDadosExame::btDesligarClick);
    connect(lbFatores, &QListWidget::itemClicked, this, &TfrmDadosExame::lbFatoresClick);
    connect(lbMedicamentos, &QListWidget::itemClicked, this, &TfrmDadosExame::lbMedicamentosClick);
    // Catches text that comes in without a key press the filter could judge, such as a paste with
    // the mouse or an entry clicked in the lists.
    connect(mmDadosClinicos, &QPlainTextEdit::textChanged, this,
            [this] { limitMemo(mmDadosClinicos, store::ClinicalDataMaxChars); });
    connect(mmMedicamentos, &QPlainTextEdit::textChanged, this,
            [this] { limitMemo(mmMedicamentos, store::MedicationsMaxChars); });
    // The filter gets a key before the memo does, which is what lets it swallow the key.
    mmDadosClinicos->installEventFilter(this);
    mmMedicamentos->installEventFilter(this);

    // Comes last, since it fills the combo box and the lists created above.
    FormCreate();
}

// Can be called again to reload the lists. The risk factors are cleared before they are filled, so
// a second call does not double them.
void TfrmDadosExame::FormCreate()
{
    RefillFromListFile(cbIndicacao, ListIndica);
    RefillFromListFile(lbMedicamentos, ListMedicam);
    fillRiskFactors();
}

void TfrmDadosExame::fillRiskFactors()
{
    // The seven entries are the heading 439, the texts 440 to 444 and the fixed last one.
    // FormActivate fills them again so that they follow a change of the text table.
    lbFatores->clear();
    lbFatores->addItem(uiText(439)); // "Fatores de Risco:"
    for (int n = 440; n <= 444; ++n)
        lbFatores->addItem(uiText(n));
    // The leading blank and the trailing comma let clicked entries follow one another: the heading
    // and then this one give "Fatores de Risco: stress,".
    lbFatores->addItem(QStringLiteral(" stress,"));
}

// Sets the captions, loads the values by Mode, then settles date, time and age. The last two steps
// come after the Mode branch because they also apply to a new exam, whose age edits that branch
// has just cleared.
void TfrmDadosExame::FormActivate()
{
    lbPaciente->setText(uiText(TextPatientColon)); // "Paciente:"
    lbNExame->setText(uiText(TextExamNumber)); // "Exame No.:"
    lbIndicacao->setText(ConfigRecord.DrBeforeReferrer == 0 ? uiText(TextReferrerDr)
                                                            : uiText(TextIndication));
    lbIdade->setText(uiText(TextAge)); // "Idade:"
    lbAnos->setText(uiText(TextYearsAnd)); // "anos e"
    lbMeses->setText(uiText(TextMonths)); // "meses"
    lbPeso->setText(uiText(TextWeight)); // "Peso:"
    lbMarcapasso->setText(uiText(TextPacemaker)); // "Marcapasso:"
    lbDataImplan->setText(uiText(TextImplantedOn)); // "implantado em:"
    lbEstatura->setText(uiText(TextHeight)); // "Altura:"
    lbData->setText(uiText(TextDateColon)); // "Data:"
    lbHora->setText(uiText(TextTimeColon)); // "Hora:"
    lbPassaAltas1->setText(uiText(219)); // "O filtro passa altas está ligado."
    lbPassaAltas2->setText(uiText(220)); // "Isto estabiliza a linha de base,"
    lbPassaAltas3->setText(uiText(221)); // "mas distorce o segmento ST."
    btDesligar->setText(uiText(222)); // "Desligar"
    btOK->setText(uiText(223)); // "Monitorizar"
    btCancel->setText(uiText(TextCancel));
    lbDadosClinicos->setText(uiText(TextClinicalData)); // "Dados Clínicos:"
    lbMedicamentosUso->setText(uiText(TextMedication)); // "Medicamentos em Uso:"
    fillRiskFactors();

    // A notice shown in an earlier activation must not stay; further down it appears only in mode
    // 2 with the high-pass box checked.
    pnPassaAltas->hide();
    edNExame->setReadOnly(ConfigRecord.ExamNumberLocked == 1);
    stPaciente->setText(headerText(ExamHeader.PatientName));

    if (Mode == 1) {
        setWindowTitle(uiText(TextNewExam));
        // Merely a proposal: LastExamNumber does not move on until btOKClick has stored an
        // accepted entry.
        const QByteArray proposal = store::proposeExamNumber(LastExamNumber, ExamHeader);
        edNExame->setText(platform::bytes::fromCp1252(
            std::string_view(proposal.constData(), std::size_t(proposal.size()))));
        cbIndicacao->setEditText(QString());
        // Only the edits are emptied here; ExamHeader keeps its values until OK. The date and time
        // are not cleared, as they are set for every mode below.
        for (QLineEdit *e : {medIdade, medMeses, medPeso, medGramas, edMarcapasso})
            e->clear();
        medEstatura->Clear();
        medDataImplan->Clear();
        mmDadosClinicos->clear();
        mmMedicamentos->clear();
        btOK->setText(uiText(223)); // "Monitorizar"
    } else {
        // Modes 2 and 3 both come here and show what the header holds; mode 2 then changes the
        // title and may show the notice.
        setWindowTitle(uiText(325)); // "Dados do Exame"
        edNExame->setText(headerText(ExamHeader.ExamNumber));
        cbIndicacao->setEditText(headerText(ExamHeader.Referrer));
        medIdade->setText(headerText(ExamHeader.AgeYears));
        medMeses->setText(headerText(ExamHeader.AgeMonths));
        medPeso->setText(headerText(ExamHeader.WeightKg));
        medGramas->setText(headerText(ExamHeader.WeightGrams));
        medEstatura->SetText(headerText(ExamHeader.Height));
        // The yes or no word of any language (the header keeps the recording station's).
        if (YesNoTextIndex(fieldView(ExamHeader.Pacemaker)) != 0
            && ExamHeader.PacemakerType[0] != '\0') {
            // With a yes or no word in Pacemaker and a type present, the type is the more telling
            // text: "Sim" with type "VVI" shows "VVI" and the implant date.
            edMarcapasso->setText(headerText(ExamHeader.PacemakerType));
            medDataImplan->SetText(headerText(ExamHeader.ImplantDate));
        } else {
            // Otherwise Pacemaker itself is shown, for example "Não", and no date goes with it.
            edMarcapasso->setText(headerText(ExamHeader.Pacemaker));
            medDataImplan->Clear();
        }
        mmDadosClinicos->setPlainText(store::memoText(fieldView(ExamHeader.ClinicalData)));
        mmMedicamentos->setPlainText(store::memoText(fieldView(ExamHeader.Medications)));
        btOK->setText(QStringLiteral("OK"));
        if (Mode == 2) {
            setWindowTitle(uiText(224)); // "Confirmar dados para gravação"
            if (monitorLink().highPassChecked())
                pnPassaAltas->show();
        }
    }

    // Date and time are taken as a pair. If one is missing both come from the clock, so a stored
    // date is never joined to the present time.
    if (ExamHeader.ExamDate[0] != '\0' && ExamHeader.ExamTime[0] != '\0') {
        medData->SetText(headerText(ExamHeader.ExamDate));
        medHora->SetText(headerText(ExamHeader.ExamTime));
    } else {
        // Refreshes TodayDateText and NowTimeText, so it has to run just before they are read.
        FormatCurrentDateTime();
        medData->SetText(QString::fromLatin1(TodayDateText));
        medHora->SetText(QString::fromLatin1(NowTimeText));
    }

    // An age already in the header wins, even if only the months are given. The birth date is used
    // when both parts are empty.
    if (ExamHeader.AgeYears[0] == '\0' && ExamHeader.AgeMonths[0] == '\0'
        && ExamHeader.BirthDate[0] != '\0') {
        // The age counts from today as DDMMYY; the buffer may hold another shape since the
        // patient form ran, so it is produced again here.
        FormatCurrentDateTime();
        // The result is read back from ExamHeader.AgeYears, so the header already has the age
        // before OK is pressed.
        ComputeAgeYears();
        medIdade->setText(headerText(ExamHeader.AgeYears));
    }
}

// Hands over the widget texts as they stand, without checks or changes to the header;
// storeExamEntry does both, which leaves one place for the rules.
store::ExamEntry TfrmDadosExame::entry() const
{
    store::ExamEntry e;
    e.examNumber = edNExame->text();
    e.referrer = cbIndicacao->currentText();
    e.ageYears = medIdade->text();
    e.ageMonths = medMeses->text();
    e.weightKg = medPeso->text();
    e.weightGrams = medGramas->text();
    e.height = medEstatura->Text();
    e.pacemaker = edMarcapasso->text();
    e.implantDate = medDataImplan->Text();
    e.examDate = medData->Text();
    e.examTime = medHora->Text();
    e.clinicalData = mmDadosClinicos->toPlainText();
    e.medications = mmMedicamentos->toPlainText();
    return e;
}

// None leaves the focus where it is. A further refusable field needs its own case here, or its
// message would not lead the user to the edit.
void TfrmDadosExame::focusField(store::ExamField field)
{
    switch (field) {
    case store::ExamField::ImplantDate:
        medDataImplan->setFocus();
        break;
    case store::ExamField::ExamDate:
        medData->setFocus();
        break;
    case store::ExamField::ExamTime:
        medHora->setFocus();
        break;
    case store::ExamField::ExamNumber:
        edNExame->setFocus();
        break;
    case store::ExamField::None:
        break;
    }
}

void TfrmDadosExame::btOKClick()
{
    // Checks and storing happen in this one call. What follows reads ExamHeader and not the edits,
    // so it must come after acceptance.
    const store::ExamRefusal refusal = store::storeExamEntry(entry(), ExamHeader);
    if (!refusal.accepted()) {
        messageBox(this, uiText(refusal.text), uiText(TextErrorCaption), MsgIcon::Error);
        focusField(refusal.field);
        // mrNone keeps the form open, with the typed values still in the edits.
        SetModalResult(platform::ui::mrNone);
        return;
    }
    // ExamSource is 1 while TfrmExamesAnteriores::btDetalhesClick shows a stored stretch; a number
    // confirmed then does not become the base of the next proposal.
    if (ExamSource == 0)
        platform::bytes::setField(LastExamNumber, fieldView(ExamHeader.ExamNumber));
    if (monitorRunning()) {
        const int page = monitorLink().pageIndex();
        // Page 0 gives monitoring and page 1 gives capture while RecordingState is 0. Page 1 with
        // another state, or a page such as 2, gives recording.
        const int text = page == 0               ? TextMonitoring
            : (page == 1 && RecordingState == 0) ? TextCapture
                                                 : TextRecording;
        monitorLink().setCaption(uiText(text) + QStringLiteral(" - ")
                                 + headerText(ExamHeader.PatientName));
    }
}

void TfrmDadosExame::btDesligarClick()
{
    // One copy of the link serves both steps. Unchecking the box from code emits no clicked
    // signal, so the device command is sent as a step of its own.
    const ExamDataMonitorLink link = monitorLink();
    link.uncheckHighPass();
    link.disableHighPassFilter();
}

void TfrmDadosExame::lbFatoresClick(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString text = mmDadosClinicos->toPlainText() + item->text();
    // An entry goes in whole or not at all. Without this test limitMemo would cut it in the middle
    // when setPlainText reports the change.
    if (examStoredLength(text) <= store::ClinicalDataMaxChars)
        mmDadosClinicos->setPlainText(text);
}

void TfrmDadosExame::lbMedicamentosClick(QListWidgetItem *item)
{
    if (!item)
        return;
    // The separator is part of the added text and counts towards the limit: "AAS" adds five
    // characters, "AAS, ".
    const QString text = mmMedicamentos->toPlainText() + item->text() + QStringLiteral(", ");
    if (examStoredLength(text) <= store::MedicationsMaxChars)
        mmMedicamentos->setPlainText(text);
}

bool TfrmDadosExame::mmDadosClinicosKeyPress(QChar key)
{
    // "Apenas as 4 primeiras linhas são impressas, as..."
    return memoKeyPress(mmDadosClinicos, key, store::ClinicalDataPrintedLines, 446);
}

bool TfrmDadosExame::mmMedicamentosKeyPress(QChar key)
{
    // "Apenas as 3 primeiras linhas são impressas, as..."
    return memoKeyPress(mmMedicamentos, key, store::MedicationsPrintedLines, 447);
}

bool TfrmDadosExame::memoKeyPress(QPlainTextEdit *memo, QChar key, int maxLines, int warningText)
{
    const bool isEnter = key == u'\r' || key == u'\n';
    // The lines are counted before the key takes effect, so the rule sees the memo as it was when
    // the key was pressed.
    switch (store::memoKeyRule(store::memoLineCount(memo->toPlainText()), isEnter, maxLines)) {
    case store::MemoKey::Swallow:
        QApplication::beep();
        return false;
    case store::MemoKey::WarnAndAccept:
        messageBox(this, uiText(warningText), uiText(TextErrorCaption), MsgIcon::Warning);
        return true;
    case store::MemoKey::Accept:
        return true;
    }
    // Reached only by a value outside the three cases; such a key is let through.
    return true;
}

// Runs on each change of a memo and trims from the end, so a text pasted into the middle stays and
// the tail is lost.
void TfrmDadosExame::limitMemo(QPlainTextEdit *memo, int maxChars)
{
    const QString text = memo->toPlainText();
    if (examStoredLength(text) <= maxChars)
        return;
    QString cut = text;
    // Cut one character at a time, since a line break counts as two. With a limit of 10,
    // "abcdefgh", a break and "ij" count 12; dropping "j" gives 11 and dropping "i" gives 10,
    // where the loop stops.
    while (!cut.isEmpty() && examStoredLength(cut) > maxChars)
        cut.chop(1);
    // setPlainText would emit textChanged and enter this method again.
    const QSignalBlocker block(memo);
    memo->setPlainText(cut);
    // setPlainText puts the cursor at the start; typing should go on at the end.
    memo->moveCursor(QTextCursor::End);
}

bool TfrmDadosExame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && (watched == mmDadosClinicos || watched == mmMedicamentos)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return and the keypad's Enter are separate keys in Qt; both are passed on as a carriage
        // return.
        const bool isEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const QString text = key->text();
        // Keys without text, such as the arrows, skip the rule and stay usable when the memo is
        // full.
        if (isEnter || !text.isEmpty()) {
            const QChar c = isEnter ? QChar(u'\r') : text.at(0);
            const bool taken = watched == mmDadosClinicos ? mmDadosClinicosKeyPress(c)
                                                          : mmMedicamentosKeyPress(c);
            // Returning true ends the event here, so the memo does not see the key.
            if (!taken)
                return true;
        }
    }
    return TForm::eventFilter(watched, event);
}
