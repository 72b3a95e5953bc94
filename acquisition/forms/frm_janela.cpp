/*
 * Lets the user choose the monitoring layout, the visible leads and the lead labels. FormActivate
 * loads the controls from the global ConfigRecord and ExamHeader, and btOkClick writes them back,
 * so Cancel leaves both records as they were. The monitor's current page decides what may change:
 * the single-lead type is hidden on the capture page, and labels are locked on the two recording
 * pages. The lead boxes are enabled just for type 1, the simultaneous view.
 */
#include "acquisition/forms/frm_janela.h"

#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "acquisition/trace_rules.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmJanela *frmJanela = nullptr;

namespace {

// With no monitor window the live page is assumed, so labels can be edited and all three types are
// offered.
int monitorPage()
{
    return Monitor12 ? Monitor12->CurrentPage() : TMonitor12::PageMonitora;
}

bool onRecordingPages(int page)
{
    return page == TMonitor12::PageGravacao || page == TMonitor12::PageAnalisaGrav;
}

} // namespace

TfrmJanela::TfrmJanela(QWidget *parent)
    : TForm(parent)
{
    frmJanela = this;
    setObjectName(QStringLiteral("frmJanela"));
    setWindowTitle(QStringLiteral("TALMO - Janela de Sinais"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    auto *outer = new QVBoxLayout(this);
    rgTipoJanela = new QGroupBox(this);
    auto *types = new QVBoxLayout(rgTipoJanela);
    tipoGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        rbTipo[i] = new QRadioButton(rgTipoJanela);
        // The button's id is the WindowType value itself (0 separate, 1 simultaneous, 2 one lead),
        // so checkedId can be stored without a mapping.
        tipoGroup->addButton(rbTipo[i], i);
        types->addWidget(rbTipo[i]);
    }
    outer->addWidget(rgTipoJanela);
    // idClicked answers user clicks, not setChecked, which is why selectType calls the handler
    // itself.
    connect(tipoGroup, &QButtonGroup::idClicked, this, [this](int) { rgTipoJanelaClick(); });

    auto *leads = new QGridLayout;
    lblLigar = new QLabel(this);
    lblRenomear = new QLabel(this);
    leads->addWidget(lblLigar, 0, 0);
    leads->addWidget(lblRenomear, 0, 1);
    lblLigar2 = new QLabel(this);
    lblRenomear2 = new QLabel(this);
    leads->addWidget(lblLigar2, 0, 3);
    leads->addWidget(lblRenomear2, 0, 4);
    leads->setColumnMinimumWidth(2, 24);
    for (int k = 0; k < LeadCount; ++k) {
        ckD[k] = new QCheckBox(this);
        ckD[k]->setObjectName(QStringLiteral("ckD%1").arg(k));
        edD[k] = new QLineEdit(this);
        edD[k]->setObjectName(QStringLiteral("edD%1").arg(k));
        edD[k]->setMaxLength(3);
        edD[k]->setFixedWidth(52);
        // Leads 0 to 5 fill the left pair of columns and 6 to 11 the right pair, below the
        // headings in row 0. Lead 8 gets row 1 + 8 % 6 = 3, with its box in column 3 and its edit
        // in column 4.
        const int row = 1 + k % 6;
        const int col = k < 6 ? 0 : 3;
        leads->addWidget(ckD[k], row, col, Qt::AlignCenter);
        leads->addWidget(edD[k], row, col + 1);
    }
    sbtPrecordiais = new QPushButton(this);
    leads->addWidget(sbtPrecordiais, 7, 3, 1, 2);
    outer->addLayout(leads);
    connect(sbtPrecordiais, &QPushButton::clicked, this, &TfrmJanela::sbtPrecordiaisClick);

    auto *buttons = new QHBoxLayout;
    btOk = new QPushButton(QStringLiteral("OK"), this);
    btCancelar = new QPushButton(this);
    btOk->setAutoDefault(false);
    btCancelar->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancelar);
    outer->addLayout(buttons);
    connectOkButton(btOk, [this] { btOkClick(); });
    connectResultButton(btCancelar, platform::ui::mrCancel);
    // The window follows the layout's size hint, so it refits when FormActivate sets captions of
    // another length.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmJanela::FormActivate()
{
    const int page = monitorPage();
    rgTipoJanela->setTitle(uiText(94)); // "Tipo de Janela"
    rbTipo[0]->setText(uiText(TextSeparateLeads));
    rbTipo[1]->setText(uiText(TextSimultaneousLeads));
    rbTipo[2]->setText(uiText(97)); // "uma derivação"
    rbTipo[2]->setVisible(page != TMonitor12::PageCaptura);
    lblLigar->setText(uiText(98)); // "ligar"
    lblRenomear->setText(uiText(99)); // "renomear"
    lblLigar2->setText(uiText(98)); // the chest leads' column repeats the headings
    lblRenomear2->setText(uiText(99)); // "renomear"
    sbtPrecordiais->setText(uiText(601)); // "Precordiais"
    btCancelar->setText(uiText(TextCancel));
    setWindowTitle(uiText(93)); // "Janela de Sinais"

    const int type = ConfigRecord.WindowType;
    // An exclusive group does not let its checked button be cleared, so exclusivity is lifted
    // while all three are reset.
    tipoGroup->setExclusive(false);
    for (QRadioButton *rb : rbTipo)
        rb->setChecked(false);
    tipoGroup->setExclusive(true);
    // isVisibleTo tests the button's own hidden state even if the window is not on screen yet.
    // With type 2 on the capture page nothing is selected, and OK then keeps type 2.
    if (type >= 0 && type < 3 && rbTipo[type]->isVisibleTo(this))
        rbTipo[type]->setChecked(true);

    const bool labelsEditable = !onRecordingPages(page);
    for (int k = 0; k < LeadCount; ++k) {
        edD[k]->setText(
            platform::bytes::fromCp1252(platform::bytes::fieldView(ExamHeader.LeadLabels[k])));
        // Any value other than LeadHiddenMark counts as visible.
        ckD[k]->setChecked(ExamHeader.LeadHidden[k] != LeadHiddenMark);
        edD[k]->setEnabled(labelsEditable);
    }
    enableBoxes(type == 1);
}

int TfrmJanela::selectedType() const
{
    return tipoGroup->checkedId();
}

void TfrmJanela::selectType(int type)
{
    if (type >= 0 && type < 3) {
        rbTipo[type]->setChecked(true);
        rgTipoJanelaClick();
    }
}

// Disabled boxes keep their ticks, and btOkClick still reads them.
void TfrmJanela::enableBoxes(bool on)
{
    for (QCheckBox *box : ckD)
        box->setEnabled(on);
    sbtPrecordiais->setEnabled(on);
}

void TfrmJanela::rgTipoJanelaClick()
{
    enableBoxes(selectedType() == 1);
}

void TfrmJanela::sbtPrecordiaisClick()
{
    // The first chest lead decides for all six: if it is ticked, they are all cleared, even when
    // the others were mixed.
    const bool check = !ckD[6]->isChecked();
    for (int k = 6; k < LeadCount; ++k)
        ckD[k]->setChecked(check);
}

void TfrmJanela::btOkClick()
{
    bool any = false;
    for (QCheckBox *box : ckD)
        any = any || box->isChecked();
    if (!any) {
        // "Pelo menos uma derivação deve estar ligada!"
        platform::ui::messageBox(
            this, uiText(104),
            uiText(TextErrorCaption)); // "Pelo menos uma derivação deve estar ligada!"
        // Withdraws the OK result so the window stays open; nothing has been written to the
        // records yet.
        SetModalResult(platform::ui::mrNone);
        return;
    }
    for (int k = 0; k < LeadCount; ++k)
        ExamHeader.LeadHidden[k] = ckD[k]->isChecked() ? 0 : LeadHiddenMark;
    // With no type selected the id is -1, which would be stored as 255 in the byte field.
    if (selectedType() >= 0)
        ConfigRecord.WindowType = uint8_t(selectedType());
    // On the recording pages the visibility and type are already applied, but labels, lead lists
    // and the saved visibility file stay unchanged.
    if (onRecordingPages(monitorPage()))
        return;
    for (int k = 0; k < LeadCount; ++k) {
        // Windows-1252 uses one byte per character, so three characters give at most three bytes
        // for the label field.
        const QByteArray label = platform::bytes::toCp1252(edD[k]->text().left(3));
        platform::bytes::setField(ExamHeader.LeadLabels[k],
                                  std::string_view(label.constData(), std::size_t(label.size())));
    }
    // The monitor's lead lists hold copies of the labels and must be refilled after a rename.
    if (Monitor12)
        Monitor12->RefillLeadCombos();
    if (ConfigRecord.WindowType == 1) {
        // A file that cannot be written is skipped: the choice still holds for this exam.
        (void)SaveLeadVisibility(ExamHeader.LeadHidden);
    }
}
