/*
 * Edits, signs, saves and prints the report of an ECG exam. The constructor builds the controls in
 * three areas; FormActivate finds the exam, completes ReportRecord, sets ReportLocked and copies
 * the record into the controls. On the way back, StoreReportFields moves the typed texts into
 * ReportRecord, and must run before saveChecks and SaveReport, which work on the record and not on
 * the controls. ExamHeader, ReportRecord, ReportLocked and ReportPrintOptions are shared with the
 * rest of the program. The buttons that end the window tell its caller what to do next through the
 * modal result.
 */
#include "reports/forms/frm_laudo.h"

#include "acquisition/open_exam.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table_model.h"
#include "platform/fs/fs.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "reports/forms/frm_frases.h"
#include "reports/forms/frm_rel_livre.h"
#include "reports/forms/frm_report.h"
#include "reports/phrases.h"
#include "reports/render/memo_lines.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "reports/report_save.h"
#include "shell/config_record.h"
#include "shell/forms/list_fill.h"
#include "shell/forms/main_form.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/exam_entry.h"
#include "store/exam_header.h"
#include "store/forms/frm_aviso_fim.h"
#include "store/forms/store_writers.h"
#include "store/sample_ring.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

TfrmLaudo *frmLaudo = nullptr;

using platform::bytes::fieldView;
using platform::bytes::setField;
using platform::ui::messageBox;
using platform::ui::mrCancel;
using platform::ui::mrNo;
using platform::ui::mrNone;
using platform::ui::mrOk;
using platform::ui::mrYes;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

namespace {

// Characters of the memos as the record keeps them: each line break is CR LF, two characters.
constexpr int ClinicalDataMaxChars = 279;
// These character limits cut the text as it is typed; the line limits below work separately,
// through the key handlers.
constexpr int MedicationsMaxChars = 188;
constexpr int ConclusionsMaxChars = 477;
// Wrapped lines count too. At the limit memoKeyPress refuses Enter, but text that wraps past it
// brings a warning and stays.
constexpr int ClinicalDataLines = 4;
constexpr int MedicationsLines = 3;
constexpr int ConclusionsLines = 6;

// The heights of the window by the screen's height, and of its fixed parts.
constexpr int SmallWindowHeight = 574;
// Both window heights include the frame; placeWindowByScreen takes the frame off to get the client
// height.
constexpr int WindowHeight = 728;
constexpr int TitleRowHeight = 28;
constexpr int Panel2Height = 190;
constexpr int WindowWidth = 1014;
// How far right the medication block moves when it takes the clinical data's row.
constexpr int MedicationShiftRight = 322;

template<std::size_t N>
QString reportText(const char (&field)[N])
{
    return platform::bytes::fieldToQString(field);
}

int reportStoredLength(const QString &text)
{
    // "a", a line break and "b" convert to three bytes and hold one break, which makes 4.
    return int(platform::bytes::toCp1252(text).size() + text.count(u'\n'));
}

// Cuts the user's name to the length the record keeps, so that comparing the two does not fail for
// a longer name. The 36 bytes are 35 characters and the terminator.
QString nameCut35(const UserRecord &user)
{
    char name[36] = {};
    setField(name, fieldView(user.Name));
    return reportText(name);
}

QLabel *reportLabel(QWidget *parent, int x, int y, bool bold = false)
{
    auto *l = new QLabel(parent);
    l->move(x, y);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

QLineEdit *reportEdit(QWidget *parent, const QRect &r, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setGeometry(r);
    // A maxLength of 0 or less leaves the edit with Qt's own limit.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

platform::ui::TMaskEdit *reportMaskEdit(QWidget *parent, const QRect &r, const char *mask)
{
    auto *e = new platform::ui::TMaskEdit(QString::fromLatin1(mask), parent);
    e->setGeometry(r);
    return e;
}

QComboBox *combo(QWidget *parent, const QRect &r, int maxLength)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    // A text typed by hand is kept in the field but does not become an entry of the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setMaxLength(maxLength);
    box->setGeometry(r);
    return box;
}

QPlainTextEdit *memo(QWidget *parent, const QRect &r)
{
    auto *m = new QPlainTextEdit(parent);
    m->setGeometry(r);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A fixed scroll bar keeps the text width the same shown or not, so the lines counted for
    // the limits and the printed lines are those the memo shows.
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setTabChangesFocus(true);
    return m;
}

QPushButton *button(QWidget *parent, const QRect &r)
{
    auto *b = new QPushButton(parent);
    b->setGeometry(r);
    // Enter in a field must not press a button by default, since some of these buttons save or
    // close the exam.
    b->setAutoDefault(false);
    return b;
}

// The print toggles: a printer, crossed out when the block is not printed.
QIcon printerIcon(bool printed)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(230, 230, 230));
    // The half-pixel coordinates put the one-pixel outline on whole pixels, which keeps it sharp
    // with antialiasing on.
    p.drawRect(QRectF(2.5, 7.5, 15, 7)); // body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 2.5, 9, 5)); // paper in
    p.drawRect(QRectF(5.5, 12.5, 9, 5)); // paper out
    if (!printed) {
        p.setPen(QPen(QColor(200, 0, 0), 2.2));
        p.drawLine(QPointF(2, 2), QPointF(18, 18));
        p.drawLine(QPointF(18, 2), QPointF(2, 18));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 150, 0));
        p.drawEllipse(QRectF(14, 9, 3, 3));
    }
    return QIcon(pm);
}

// Each printable block has two of these at the same place, one for each icon. The state is shown
// by which of the pair is visible, so a button's icon does not change.
QToolButton *toggle(QWidget *parent, int x, int y, bool printed)
{
    auto *t = new QToolButton(parent);
    t->setAutoRaise(true);
    t->setIcon(printerIcon(printed));
    t->setIconSize(QSize(20, 20));
    t->setGeometry(x, y, 22, 22);
    t->setCursor(Qt::PointingHandCursor);
    return t;
}

void fillBackground(QWidget *w, const QColor &c)
{
    // A plain child widget does not paint its palette's window colour unless it is told to fill
    // its background.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

QLabel *value(QWidget *parent, const QRect &r)
{
    auto *l = new QLabel(parent);
    l->setGeometry(r);
    l->setFrameShape(QFrame::StyledPanel);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fillBackground(l, Qt::white);
    return l;
}

// Lays a row out from the left: each widget at its designed x, or after the one before it when
// a caption is wider than the design left room for.
void fitRow(std::initializer_list<QWidget *> row)
{
    constexpr int Gap = 4;
    int next = 0;
    for (QWidget *w : row) {
        QVariant design = w->property("designX");
        if (!design.isValid()) {
            // The first x is remembered as a property because setCaptions lays the rows out again
            // at each activation. Starting from the moved position instead, a widget pushed right
            // by a wide caption could not return to its place.
            design = w->x();
            w->setProperty("designX", design);
        }
        // A caption at x 8 that is 90 pixels wide sets next to 8 + 90 + 4 = 102, so a field
        // designed for x 84 moves to 102, while one designed for 198 stays there. Widgets must be
        // listed from left to right.
        const int x = std::max(design.toInt(), next);
        w->move(x, w->y());
        next = x + w->width() + Gap;
    }
}

// A panel shown disabled keeps its captions in the window's text colour (the disabled grey is
// lost on silver); its value boxes keep the disabled look.
void keepCaptionsLegible(QWidget *panel, std::initializer_list<QWidget *> values)
{
    const QPalette app = QApplication::palette();
    QPalette p = panel->palette();
    // Only the disabled group is changed, taking the application's active colours, so the panel
    // looks the same should it be enabled.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, app.color(QPalette::Active, role));
    panel->setPalette(p);
    // The values are read, not edited: the window's text colour, on their white, as well.
    for (QWidget *v : values) {
        QPalette vp = v->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
            vp.setColor(QPalette::Disabled, role, app.color(QPalette::Active, role));
        v->setPalette(vp);
    }
}

// Exam numbers become file names: none of these characters, and not empty.
bool validExamNumber(const char *number)
{
    if (number[0] == '\0')
        return false;
    // strpbrk gives the first forbidden character it meets or null when there is none: "12/07" is
    // refused, "1207" passes.
    return std::strpbrk(number, "?*\\/:<>|\"") == nullptr;
}

} // namespace

TfrmLaudo::TfrmLaudo(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmLaudo"));
    setWindowTitle(QStringLiteral("Laudo"));
    Label45 = reportLabel(this, 8, 6, true);
    cbTitulo = combo(this, QRect(130, 3, 380, 22), 40);

    scbAnamnese = new QScrollArea(this);
    scbAnamnese->setFrameShape(QFrame::NoFrame);
    scbAnamnese->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Built without a parent, because setWidget makes the scroll area its owner.
    pnAnamnese = new QWidget;
    fillBackground(pnAnamnese, QColor(166, 202, 240)); // sky blue
    scbAnamnese->setWidget(pnAnamnese);
    // The panel keeps the height that placeClinicalBlocks gives it. The scroll range follows from
    // that height, which a resizable panel would lose to the viewport.
    scbAnamnese->setWidgetResizable(false);
    fillBackground(scbAnamnese->viewport(), QColor(166, 202, 240));
    buildAnamnesis();

    scbMedTrechos = new QScrollArea(this);
    scbMedTrechos->setFrameShape(QFrame::NoFrame);
    pnTrechos = new QWidget;
    fillBackground(pnTrechos, QColor(192, 192, 192)); // silver
    scbMedTrechos->setWidget(pnTrechos);
    fillBackground(scbMedTrechos->viewport(), QColor(192, 192, 192));
    buildStretches();

    Panel2 = new QWidget(this);
    fillBackground(Panel2, QColor(192, 220, 192)); // money green
    buildConclusions();

    // The filter goes on after the three build methods, since the controls do not exist before
    // them.
    for (QObject *o : std::initializer_list<QObject *> {medIdade, medMeses, medPeso,
                                                        mmDadosClinicos, mmMedicamentos, mmConCom})
        o->installEventFilter(this);
    // The keys typed in an editable combo go to its line edit, so both objects are watched.
    cbFrases->lineEdit()->installEventFilter(this);
    cbFrases->installEventFilter(this);

    // Typing and pasting are held to the memos' lengths; phrases appended by the command are not.
    const auto limit = [](QPlainTextEdit *m, int maxChars) {
        connect(m, &QPlainTextEdit::textChanged, m, [m, maxChars] {
            const QString t = m->toPlainText();
            // The limit acts on each change of the text. A text that a phrase made too long is
            // therefore cut at the first key typed afterwards.
            if (reportStoredLength(t) <= maxChars)
                return;
            QTextCursor cursor = m->textCursor();
            // Without the blocker each deletion would start this handler again from inside its
            // loop.
            const QSignalBlocker quiet(m);
            // Deletes backwards from the cursor, so a paste in the middle loses its own end and
            // the text behind it stays. At the start of the text the loop stops, even when what
            // follows the cursor is still too long.
            while (reportStoredLength(m->toPlainText()) > maxChars && cursor.position() > 0) {
                cursor.deletePreviousChar();
            }
            m->setTextCursor(cursor);
        });
    };
    limit(mmDadosClinicos, ClinicalDataMaxChars);
    limit(mmMedicamentos, MedicationsMaxChars);
    limit(mmConCom, ConclusionsMaxChars);

    connect(btLerFrase, &QPushButton::clicked, this, &TfrmLaudo::btLeFraseClick);
    connect(btBuscarFrase, &QPushButton::clicked, this, &TfrmLaudo::btBuscaClick);
    // Both buttons of a pair call the same slot, which flips the option; the visible one is the
    // one that gets the click.
    for (QToolButton *t : {imPrintDadCli, imNotPrintDadCli})
        connect(t, &QToolButton::clicked, this, &TfrmLaudo::imNotPrintDadCliClick);
    for (QToolButton *t : {imPrintMedicam, imNotPrintMedicam})
        connect(t, &QToolButton::clicked, this, &TfrmLaudo::imNotPrintMedicamClick);
    for (QToolButton *t : {imPrintTabTrechos, imNotPrintTabTrechos})
        connect(t, &QToolButton::clicked, this, &TfrmLaudo::imNotPrintTabTrechosClick);
    for (QToolButton *t : {imPrintMedidas1Trecho, imNotPrintMedidas1Trecho})
        connect(t, &QToolButton::clicked, this, &TfrmLaudo::imNotPrintMedidas1TrechoClick);
    connect(sbtLiberaEd, &QPushButton::clicked, this, &TfrmLaudo::sbtLiberaEdClick);
    connect(sbtConcluiLaudo, &QPushButton::clicked, this, &TfrmLaudo::sbtConcluiLaudoClick);
    connect(btImprime, &QPushButton::clicked, this, &TfrmLaudo::btImprimeClick);
    connect(sbtPrintPreview, &QPushButton::clicked, this, &TfrmLaudo::sbtPrintPreviewClick);
    connect(sbtRelatLivre, &QPushButton::clicked, this, &TfrmLaudo::sbtRelatLivreClick);
    connect(btAbrir, &QPushButton::clicked, this, &TfrmLaudo::btAbrirClick);
    connect(btExcluir, &QPushButton::clicked, this, &TfrmLaudo::btExcluirClick);
    connect(btAbrirRecente, &QPushButton::clicked, this, &TfrmLaudo::btAbrirRecenteClick);
    // btOKClick can set the modal result back to mrNone, which keeps the window open when a check
    // or the saving fails.
    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btNovo, mrNo); // a new capture: nothing is stored
    connectResultButton(btCancel, mrCancel);

    // The frame is not known before the window has been shown, so the full height serves until
    // placeWindowByScreen corrects it at activation.
    m_clientHeight = WindowHeight;
    resize(WindowWidth, m_clientHeight);
    layoutAreas();
    // The captions come after all controls are built: setCaptions measures the labels and moves
    // the fields beside them.
    setCaptions();
    FormCreate();
}

void TfrmLaudo::buildAnamnesis()
{
    QWidget *p = pnAnamnese;
    Label38 = reportLabel(p, 8, 6, true);
    Label2 = reportLabel(p, 8, 33);
    edNExame = reportEdit(p, QRect(84, 30, 100, 22), 10);
    Label1 = reportLabel(p, 198, 33);
    edPaciente = reportEdit(p, QRect(264, 30, 330, 22), 40);
    // Name, date and time are shown from the record and cannot be typed; StoreReportFields does
    // not collect them either.
    edPaciente->setReadOnly(true);
    Label11 = reportLabel(p, 610, 33);
    medData = reportMaskEdit(p, QRect(652, 30, 80, 22), "!90/90/00;0;_");
    medData->setReadOnly(true);
    Label28 = reportLabel(p, 748, 33);
    medHora = reportMaskEdit(p, QRect(790, 30, 56, 22), "!00:00;1;_");
    medHora->setReadOnly(true);

    gbIndicacao = new QGroupBox(p);
    gbIndicacao->setGeometry(8, 56, 440, 50);
    Label25 = reportLabel(gbIndicacao, 10, 24);
    cbIndicacao = combo(gbIndicacao, QRect(36, 20, 394, 22), 40);
    Label44 = reportLabel(p, 462, 77);
    cbSexo = new QComboBox(p);
    cbSexo->setGeometry(506, 74, 120, 22);
    // The sex is only displayed. refreshPatientControls fills the two entries and picks one.
    cbSexo->setEnabled(false);
    Label29 = reportLabel(p, 640, 77);
    medIdade = reportEdit(p, QRect(690, 74, 40, 22), 3);
    Label30 = reportLabel(p, 736, 77);
    medMeses = reportEdit(p, QRect(796, 74, 32, 22), 2);
    Label35 = reportLabel(p, 834, 77);

    Label31 = reportLabel(p, 8, 117);
    medPeso = reportEdit(p, QRect(54, 114, 40, 22), 3);
    medGramas = reportEdit(p, QRect(100, 114, 40, 22), 3);
    Label26 = reportLabel(p, 158, 117);
    medEstatura = reportMaskEdit(p, QRect(208, 114, 50, 22), "!0,99;1;_");
    Label33 = reportLabel(p, 276, 117);
    edMarcapasso = reportEdit(p, QRect(370, 114, 240, 22), 30);
    Label36 = reportLabel(p, 624, 117);
    medDataImplan = reportMaskEdit(p, QRect(730, 114, 80, 22), "!00/00/00;0;_");
    for (QLineEdit *e : {medIdade, medMeses, medPeso, medGramas})
        e->setAlignment(Qt::AlignRight);

    lbCampo1 = reportLabel(p, 8, 144);
    edIdentCampo1 = reportEdit(p, QRect(130, 141, 150, 22), 16);
    lbCampo2 = reportLabel(p, 296, 144);
    edIdentCampo2 = reportEdit(p, QRect(418, 141, 150, 22), 16);
    lbCampo3 = reportLabel(p, 584, 144);
    edIdentCampo3 = reportEdit(p, QRect(706, 141, 150, 22), 16);
    for (QLineEdit *e : {edIdentCampo1, edIdentCampo2, edIdentCampo3})
        e->setReadOnly(true);

    // The two toggles lie on the same spot, and placeClinicalBlocks shows one of them.
    imPrintDadCli = toggle(p, 8, 167, true);
    imNotPrintDadCli = toggle(p, 8, 167, false);
    Label23 = reportLabel(p, 34, 169);
    mmDadosClinicos = memo(p, QRect(34, 189, 620, 56));
    imPrintMedicam = toggle(p, 8, 247, true);
    imNotPrintMedicam = toggle(p, 8, 247, false);
    Label37 = reportLabel(p, 34, 249);
    mmMedicamentos = memo(p, QRect(34, 271, 620, 60));
    // A first size only; placeClinicalBlocks sets the height anew from the blocks that are shown.
    pnAnamnese->resize(WindowWidth - 20, 330);
}

void TfrmLaudo::buildStretches()
{
    QWidget *p = pnTrechos;
    Label3 = reportLabel(p, 8, 4, true);
    imPrintTabTrechos = toggle(p, 100, 1, true);
    imNotPrintTabTrechos = toggle(p, 100, 1, false);
    Label4 = reportLabel(p, 126, 4);
    imPrintMedidas1Trecho = toggle(p, 330, 1, true);
    imNotPrintMedidas1Trecho = toggle(p, 330, 1, false);
    Label5 = reportLabel(p, 356, 4);

    dbgTrechos = new QTableView(p);
    dbgTrechos->setGeometry(8, 26, 880, 96);
    dbgTrechos->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgTrechos->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows leave the table only through "Excluir", with its right and its file.
    dbgTrechos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgTrechos->verticalHeader()->setDefaultSectionSize(20);
    dbgTrechos->verticalHeader()->setFixedWidth(12);
    dbgTrechos->horizontalHeader()->setHighlightSections(false);
    // Without the table the grid stays without a model and dsTrechos stays null, which setCaptions
    // checks before it titles the columns.
    if (MainForm && MainForm->tbTrechos) {
        dsTrechos = new platform::dbase::TableModel(MainForm->tbTrechos, this);
        // The order of these eleven fields is shared by the widths below, the titles in
        // setCaptions and the Design widths in fitStretchColumns. A column added or moved here
        // must be changed in all four lists, and the loops that count to 11 with it.
        const char *fields[]
            = {"TITULO",   "RITMO",     "FC_MEDIA", "PS",         "PD",       "SEGMENTO_P",
               "SEGTO_PR", "SEGTO_QRS", "SEGTO_QT", "ANGULO_SAP", "ANG_SAQRS"};
        QList<platform::dbase::TableModel::Column> columns;
        for (const char *f : fields)
            columns.append({QString::fromLatin1(f), QString()});
        dsTrechos->setColumns(columns);
        dbgTrechos->setModel(dsTrechos);
        // Opening and deleting act on the current row of the table cursor, not on the view's
        // selection, so the two have to be tied together.
        dsTrechos->bindSelectionModel(dbgTrechos->selectionModel());
        const int widths[] = {135, 159, 55, 60, 61, 55, 53, 55, 51, 58, 59};
        for (int c = 0; c < 11; ++c)
            dbgTrechos->setColumnWidth(c, widths[c]);
    }
    btNovo = button(p, QRect(896, 26, 90, 26));
    btAbrir = button(p, QRect(896, 56, 90, 26));
    btExcluir = button(p, QRect(896, 86, 90, 26));

    // Lies over the same place as the grid. showStretchArea sees to it that the two are not
    // visible together.
    pnMedidas1Trecho = new QWidget(p);
    pnMedidas1Trecho->setGeometry(8, 26, 880, 100);
    // Disabling the whole panel marks its boxes as values to read; keepCaptionsLegible below
    // undoes the greying of the text.
    pnMedidas1Trecho->setEnabled(false);
    QWidget *m = pnMedidas1Trecho;
    Label43 = reportLabel(m, 4, 8);
    lbRitmo = value(m, QRect(90, 4, 190, 22));
    lbRitmo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label41 = reportLabel(m, 4, 38);
    lbFC = value(m, QRect(150, 34, 50, 22));
    Label15 = reportLabel(m, 4, 68);
    lbPS = value(m, QRect(150, 64, 50, 22));
    lbPD = value(m, QRect(206, 64, 50, 22));
    gbSegmentos = new QGroupBox(m);
    gbSegmentos->setGeometry(300, 0, 360, 94);
    const char *segments[] = {"P (ms):", "PR (ms):", "QRS (ms):", "QT (ms):", "QTc:"};
    // Pointers to the member pointers, so that the loop can create each box and store it in its
    // own member.
    QLabel **values[] = {&lbSegP, &lbSegPR, &lbSegQRS, &lbSegQT, &lblQTc};
    for (int i = 0; i < 5; ++i) {
        // Three boxes to a row: the fifth, i = 4, has column 1 and row 1, which gives x = 10 + 116
        // = 126 and y = 22 + 32 = 54.
        const int x = 10 + (i % 3) * 116, y = 22 + (i / 3) * 32;
        auto *caption = reportLabel(gbSegmentos, x, y + 3);
        caption->setText(QString::fromLatin1(segments[i]));
        *values[i] = value(gbSegmentos, QRect(x + 62, y, 46, 22));
    }
    gbAngulos = new QGroupBox(m);
    gbAngulos->setGeometry(670, 0, 206, 94);
    auto *sap = reportLabel(gbAngulos, 10, 25);
    sap->setText(QStringLiteral("S\u00c2P:"));
    lbSAP = value(gbAngulos, QRect(70, 22, 46, 22));
    Label20 = reportLabel(gbAngulos, 122, 25);
    auto *saqrs = reportLabel(gbAngulos, 10, 57);
    saqrs->setText(QStringLiteral("S\u00c2QRS:"));
    lbSAQRS = value(gbAngulos, QRect(70, 54, 46, 22));
    Label21 = reportLabel(gbAngulos, 122, 57);
    keepCaptionsLegible(
        pnMedidas1Trecho,
        {lbRitmo, lbFC, lbPS, lbPD, lbSegP, lbSegPR, lbSegQRS, lbSegQT, lblQTc, lbSAP, lbSAQRS});
    // Takes the same place as btNovo; showStretchArea shows at most one of them.
    btAbrirRecente = button(p, QRect(896, 26, 90, 26));
    pnTrechos->resize(WindowWidth - 20, 132);
}

void TfrmLaudo::buildConclusions()
{
    QWidget *p = Panel2;
    Label40 = reportLabel(p, 8, 4, true);
    Label22 = reportLabel(p, 8, 22);
    mmConCom = memo(p, QRect(8, 40, 620, 104));
    gbFrases = new QGroupBox(p);
    gbFrases->setGeometry(640, 2, 366, 56);
    cbFrases = combo(gbFrases, QRect(10, 22, 110, 24), reports::PhraseIdentifierMaxChars);
    btLerFrase = button(gbFrases, QRect(128, 21, 100, 26));
    btBuscarFrase = button(gbFrases, QRect(234, 21, 122, 26));
    gbResponsavel = new QGroupBox(p);
    gbResponsavel->setGeometry(640, 62, 366, 56);
    Label24 = reportLabel(gbResponsavel, 10, 26);
    cbResponsavel = combo(gbResponsavel, QRect(36, 22, 320, 24), 35);
    // Covers the same rectangle as the combo above. With a login the signer is shown in this
    // label, without one he is chosen in the combo; FormActivate switches between them.
    stResponsavel = new QLabel(gbResponsavel);
    stResponsavel->setGeometry(36, 22, 320, 24);
    stResponsavel->setFrameShape(QFrame::StyledPanel);
    fillBackground(stResponsavel, Qt::white);
    sbtLiberaEd = button(p, QRect(640, 124, 180, 28));
    sbtConcluiLaudo = button(p, QRect(826, 124, 180, 28));
    btImprime = button(p, QRect(8, 152, 120, 30));
    sbtPrintPreview = button(p, QRect(134, 152, 170, 30));
    sbtRelatLivre = button(p, QRect(310, 152, 150, 30));
    btOK = button(p, QRect(640, 156, 180, 30));
    btCancel = button(p, QRect(826, 156, 180, 30));
}

void TfrmLaudo::layoutAreas()
{
    // The title row, the anamnesis, the stretches and, at the bottom, the conclusions.
    const int anamnesis = m_smallScreen ? 197 : 350;
    const int stretchesTop = TitleRowHeight + anamnesis;
    scbAnamnese->setGeometry(0, TitleRowHeight, WindowWidth, anamnesis);
    Panel2->setGeometry(0, m_clientHeight - Panel2Height, WindowWidth, Panel2Height);
    // The stretches get what is left between the other two areas. At the full height without a
    // frame, that is 728 - 190 - (28 + 350) = 160 pixels; on a small screen 574 - 190 - (28 + 197)
    // = 159. The minimum of 30 keeps the row of toggles visible.
    scbMedTrechos->setGeometry(0, stretchesTop, WindowWidth,
                               std::max(30, m_clientHeight - Panel2Height - stretchesTop));
}

// The constructor calls this, and FormActivate does not: the two lists are read once, and later
// changes to their files do not show in this window.
void TfrmLaudo::FormCreate()
{
    RefillFromListFile(cbResponsavel, ListRespons);
    RefillFromListFile(cbIndicacao, ListIndica);
}

void TfrmLaudo::setCaptions()
{
    setWindowTitle(uiText(TextReport));
    Label45->setText(uiText(586)); // "Título do Exame:"
    Label2->setText(uiText(TextExamNumber));
    Label1->setText(uiText(TextPatientColon));
    // Without the caption the field stands alone, for stations that have the title written with
    // the referrer's name.
    Label25->setText(ConfigRecord.DrBeforeReferrer != 0 ? QString() : uiText(TextDr));
    Label29->setText(uiText(TextAge));
    Label30->setText(uiText(TextYearsAnd));
    Label35->setText(uiText(TextMonths));
    Label31->setText(uiText(TextWeight));
    Label26->setText(uiText(TextHeight));
    Label33->setText(uiText(TextPacemaker));
    Label36->setText(uiText(TextImplantedOn));
    Label44->setText(uiText(TextSex));
    Label11->setText(uiText(TextDateColon));
    Label28->setText(uiText(TextTimeColon));
    Label23->setText(uiText(TextClinicalData));
    Label37->setText(uiText(TextMedication));
    Label38->setText(uiText(582)); // "ANAMNESE"
    Label3->setText(uiText(583)); // "TRECHOS"
    Label4->setText(uiText(233)); // "Parâmetros Observados"
    Label5->setText(uiText(584)); // "Medidas mais Recentes"
    gbSegmentos->setTitle(uiText(119)); // "Segmentos"
    Label43->setText(uiText(376)); // "Ritmo:"
    Label15->setText(uiText(121)); // "Pressão Arterial:"
    Label41->setText(uiText(122)); // "Freqüência Cardíaca:"
    gbAngulos->setTitle(uiText(123)); // "Ângulos"
    Label20->setText(uiText(124)); // "graus"
    Label21->setText(uiText(124)); // "graus"
    Label40->setText(uiText(248)); // "LAUDO"
    Label22->setText(uiText(125)); // "Conclusões e Comentários:"
    gbFrases->setTitle(QStringLiteral(" %1 ").arg(uiText(TextPhrases)));
    btLerFrase->setText(uiText(397)); // "Inserir"
    btBuscarFrase->setText(uiText(398)); // "Ver/Editar"
    Label24->setText(uiText(TextDr));
    gbResponsavel->setTitle(uiText(128)); // "Responsável"
    gbIndicacao->setTitle(uiText(377)); // "Indicação"
    btImprime->setText(uiText(TextPrint));
    btOK->setText(uiText(TextCloseExam));
    btCancel->setText(uiText(TextCancel));
    sbtLiberaEd->setText(uiText(378)); // "Liberar Alteração"
    sbtConcluiLaudo->setText(uiText(508)); // "Concluir Laudo"
    sbtRelatLivre->setText(uiText(393)); // "Relatório Livre"
    btNovo->setText(uiText(TextNew));
    btAbrir->setText(uiText(TextOpen));
    btAbrirRecente->setText(uiText(TextOpen));
    btExcluir->setText(uiText(TextRemove));
    sbtPrintPreview->setText(uiText(TextPrintPreview));
    if (dsTrechos) {
        const QString titles[] = {uiText(212), // "TRECHO"
                                  uiText(416), // "Ritmo"
                                  uiText(TextHeartRateBpm),
                                  uiText(338), // "PS (mmHg)"
                                  uiText(339), // "PD (mmHg)"
                                  QStringLiteral(" P (ms)"),
                                  QStringLiteral(" PR (ms)"),
                                  QStringLiteral(" QRS (ms)"),
                                  QStringLiteral(" QT (ms)"),
                                  QStringLiteral(" S\u00c2P (\u00b0)"),
                                  QStringLiteral(" S\u00c2QRS (\u00b0)")};
        // Must follow the field order given to the model in buildStretches.
        for (int c = 0; c < 11; ++c)
            dsTrechos->setColumnTitle(c, titles[c]);
        // The columns are fitted after the titles are set, because their least width depends on
        // the translated text.
        fitStretchColumns(titles);
    }
    // fitRow works with each label's width, so every label must first take the size of its new
    // text.
    for (QWidget *w : std::initializer_list<QWidget *> {
             Label45, Label2,  Label1,  Label25, Label29, Label30, Label35,
             Label31, Label26, Label33, Label36, Label44, Label11, Label28,
             Label23, Label37, Label38, Label3,  Label4,  Label5,  Label43,
             Label15, Label41, Label20, Label21, Label40, Label22, Label24})
        w->adjustSize();
    // Captions of another language may be wider than the design's: the rows make room.
    fitRow({Label45, cbTitulo});
    fitRow({Label2, edNExame, Label1, edPaciente, Label11, medData, Label28, medHora});
    fitRow({Label44, cbSexo, Label29, medIdade, Label30, medMeses, Label35});
    fitRow({Label31, medPeso, medGramas, Label26, medEstatura, Label33, edMarcapasso, Label36,
            medDataImplan});
}

bool TfrmLaudo::mayEdit() const
{
    // Where no login is required there are no user rights to ask for, so editing is allowed. This
    // says nothing about the lock: the callers test ReportLocked as well.
    return ConfigRecord.LoginRequired == 0 || shell::rightsAllow(RightExam | RightReport);
}

void TfrmLaudo::FormActivate()
{
    // 1. The exam of the report.
    m_examFound = false;
    platform::dbase::Cursor *tbPacientes = MainForm ? MainForm->tbPacientes : nullptr;
    platform::dbase::Cursor *tbExames = MainForm ? MainForm->tbExames : nullptr;
    platform::dbase::Cursor *tbTrechos = MainForm ? MainForm->tbTrechos : nullptr;
    if (tbExames && tbPacientes) {
        // With no exam named in the header, the one the exam table stands on is taken, and its
        // number is written to the header for the steps that follow. Otherwise the tables are
        // moved to the header's exam.
        if (ExamHeader.IdExame[0] == '\0') {
            if (tbExames->isOpen() && !tbExames->isNull(QStringLiteral("IdExame"))) {
                setField(ExamHeader.IdExame,
                         platform::bytes::toCp1252(tbExames->fieldText(QStringLiteral("IdExame")))
                             .toStdString());
                m_examFound = true;
            }
        } else if (store::PacientesTableExists(*tbPacientes)) {
            bool open = true;
            if (!tbPacientes->isOpen()) {
                // The attempt to open comes before "&& open", so the remaining tables are still
                // opened after one has failed, while a single failure keeps open false.
                for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos})
                    open = (t->isOpen() || t->open()) && open;
            }
            if (open) {
                // The patient is looked up first, but its result is not kept: m_examFound depends
                // on the exam alone.
                tbPacientes->locate(QStringLiteral("IdPaciente"),
                                    QVariant(qlonglong(CurrentPatientId)), false);
                m_examFound = tbExames->locate(QStringLiteral("IdExame"),
                                               QVariant(reportText(ExamHeader.IdExame)), false);
            }
        }
    }

    // 2. Captions; the grid is as tall as a header when there are no stretches to show.
    setCaptions();
    dbgTrechos->setFixedHeight(m_examFound ? 96 : 30);

    // 3. A report never filled takes the header's data.
    FillReportFromHeader();

    // 4. The exam's stretches (the grid shows them all, the record keeps ten).
    if (m_examFound && tbTrechos && tbTrechos->isOpen())
        reports::loadReportStretches(*tbTrechos);

    // 5. The lock.
    ReportLocked = 1;
    // The report starts locked and is released only while nobody has signed it. Where a login is
    // required, the user needs the rights as well.
    if (ConfigRecord.LoginRequired != 0) {
        if (shell::rightsAllow(RightExam | RightReport) && ReportRecord.Responsible[0] == '\0')
            ReportLocked = 0;
        // With a login the signer is the logged-in user, so his name is shown and not chosen. The
        // hidden combo is still filled, because StoreReportFields reads the signer from it.
        cbResponsavel->hide();
        stResponsavel->show();
        sbtConcluiLaudo->show();
    } else {
        if (ReportRecord.Responsible[0] == '\0')
            ReportLocked = 0;
        cbResponsavel->show();
        cbResponsavel->setEnabled(true);
        stResponsavel->hide();
        sbtConcluiLaudo->hide();
    }
    // Comes after both cases above, so that a viewer station stays locked whatever they decided.
    if (ViewerMode)
        ReportLocked = 1;
    applyLock();

    // 6. Titles: the Portuguese table offers three more.
    cbTitulo->clear();
    cbTitulo->addItem(uiText(587)); // "Eletrocardiograma de Repouso"
    if (ConfigRecord.Language == 0) {
        cbTitulo->addItem(QStringLiteral("Avalia\u00e7\u00e3o de Marcapasso"));
        cbTitulo->addItem(QStringLiteral("TILT-TEST"));
        cbTitulo->addItem(QStringLiteral("C\u00e1rdio-estimula\u00e7\u00e3o Transesof\u00e1gica"));
    }
    // A title stored in the record wins over the list, even when it is not one of the entries
    // offered.
    cbTitulo->setEditText(ReportRecord.Title[0] != '\0' ? reportText(ReportRecord.Title)
                                                        : cbTitulo->itemText(0));

    // 7 and 8. Identification fields and the record's controls.
    showRecord();

    // 9. The latest measurements, of the stretch on screen.
    showLatestMeasures();

    // 10. Conclusions and signer.
    setMemoText(mmConCom, reports::recordMemoText(ReportRecord.Conclusions));
    cbResponsavel->setEditText(reportText(ReportRecord.Responsible));
    stResponsavel->setText(reportText(ReportRecord.Responsible));

    // 11. Date and time, today's when the record has none.
    if (ReportRecord.ExamDate[0] == '\0' || ReportRecord.ExamTime[0] == '\0') {
        // When just one of the two is missing, both are replaced, so that date and time belong to
        // the same moment.
        FormatCurrentDateTime();
        setField(ReportRecord.ExamDate, fieldView(TodayDateText));
        setField(ReportRecord.ExamTime, fieldView(NowTimeText));
    }
    medData->SetText(reportText(ReportRecord.ExamDate));
    medHora->SetText(reportText(ReportRecord.ExamTime));

    // 12. The phrases.
    fillPhraseList();

    // 13 to 15. Print options, the window's size, the stretch area.
    reports::loadReportWindowPrintOptions();
    scrollAnamnesis(0);
    // This call and the two after it read ReportPrintOptions, so the options have to be loaded
    // before them. placeWindowByScreen also sets m_smallScreen, on which the layout and the
    // scrolling in the toggle slots depend.
    placeClinicalBlocks();
    placeWindowByScreen();
    showStretchArea();
}

void TfrmLaudo::setEditable(bool editable)
{
    // The exam number has a lock of its own in the configuration, which holds even while the rest
    // of the report can be edited.
    const bool numberEditable = editable && ConfigRecord.ExamNumberLocked == 0;
    edNExame->setReadOnly(!numberEditable);
    // The casts give the list a single element type, since the mask edits are a class of their
    // own.
    for (QLineEdit *e : {static_cast<QLineEdit *>(medIdade), medMeses, medPeso, medGramas,
                         static_cast<QLineEdit *>(medEstatura), edMarcapasso,
                         static_cast<QLineEdit *>(medDataImplan)})
        e->setReadOnly(!editable);
    // Read-only and not disabled: a locked report can still be scrolled, selected and copied.
    for (QPlainTextEdit *m : {mmConCom, mmDadosClinicos, mmMedicamentos})
        m->setReadOnly(!editable);
    for (QWidget *w :
         std::initializer_list<QWidget *> {gbIndicacao, cbFrases, btLerFrase, btBuscarFrase})
        w->setEnabled(editable);
    // With a login required the signer comes from the logged-in user, so the field stays closed
    // even in an editable report.
    gbResponsavel->setEnabled(editable && ConfigRecord.LoginRequired == 0);
}

void TfrmLaudo::applyLock()
{
    if (ReportLocked) {
        setEditable(false);
        gbResponsavel->setEnabled(false);
        // A viewer station gets no button to release the report.
        sbtLiberaEd->setVisible(ViewerMode == 0);
    } else {
        setEditable(true);
        sbtLiberaEd->hide();
        // FormActivate calls showRecord after this, so the controls are filled from the record as
        // it stands once the patient block has been refreshed.
        reports::refreshReportPatientBlock();
    }
}

void TfrmLaudo::refreshPatientControls()
{
    edPaciente->setText(reportText(ReportRecord.PatientName));
    // The entries are built again each time, so that they appear in the language now in use.
    cbSexo->clear();
    cbSexo->addItem(uiText(TextMale));
    cbSexo->addItem(uiText(TextFemale));
    // The record holds the sex in the language of the station that registered the patient.
    cbSexo->setCurrentIndex(SexTextIndex(platform::bytes::fieldView(ReportRecord.Sex)));
    edIdentCampo1->setText(reportText(ReportRecord.Ident1));
    edIdentCampo2->setText(reportText(ReportRecord.Ident2));
    edIdentCampo3->setText(reportText(ReportRecord.Ident3));
}

void TfrmLaudo::showRecord()
{
    QLabel *labels[] = {lbCampo1, lbCampo2, lbCampo3};
    QLineEdit *edits[] = {edIdentCampo1, edIdentCampo2, edIdentCampo3};
    for (int i = 0; i < 3; ++i) {
        const QString name = platform::bytes::fieldToQString(ConfigRecord.IdentLabels[i]);
        // A configurable field without a name in the configuration disappears together with its
        // edit.
        labels[i]->setVisible(!name.isEmpty());
        edits[i]->setVisible(!name.isEmpty());
        labels[i]->setText(name);
        labels[i]->adjustSize();
    }
    edNExame->setText(reportText(ReportRecord.ExamNumber));
    refreshPatientControls();
    cbIndicacao->setEditText(reportText(ReportRecord.Referrer));
    medIdade->setText(reportText(ReportRecord.AgeYears));
    medMeses->setText(reportText(ReportRecord.AgeMonths));
    medPeso->setText(reportText(ReportRecord.WeightKg));
    medGramas->setText(reportText(ReportRecord.WeightGrams));
    // The yes or no word of any language (the record keeps the recording station's).
    if (YesNoTextIndex(platform::bytes::fieldView(ReportRecord.Pacemaker)) != 0
        && ReportRecord.PacemakerType[0] != '\0') {
        // The type and the implant date are shown when the yes or no index is not 0 and a type is
        // recorded. Otherwise the field carries the recorded word itself, and the date is emptied
        // so that one from an earlier report does not stay.
        edMarcapasso->setText(reportText(ReportRecord.PacemakerType));
        medDataImplan->SetText(reportText(ReportRecord.ImplantDate));
    } else {
        edMarcapasso->setText(reportText(ReportRecord.Pacemaker));
        medDataImplan->Clear();
    }
    medEstatura->SetText(reportText(ReportRecord.Height));
    setMemoText(mmDadosClinicos, reports::recordMemoText(ReportRecord.ClinicalData));
    setMemoText(mmMedicamentos, reports::recordMemoText(ReportRecord.Medications));
}

// These values come from ExamHeader, the stretch on screen, and not from ReportRecord. They are
// display only and are not collected when the report is stored.
void TfrmLaudo::showLatestMeasures()
{
    const TExamHeader &h = ExamHeader;
    lbSegP->setText(reportText(h.PDuration));
    lbSegPR->setText(reportText(h.PRInterval));
    lbSegQRS->setText(reportText(h.QRSDuration));
    lbSegQT->setText(reportText(h.QTInterval));
    lbRitmo->setText(reportText(h.Rhythm));
    lbPS->setText(reportText(h.SystolicPressure));
    lbPD->setText(reportText(h.DiastolicPressure));
    lbFC->setText(reportText(h.HeartRate));
    lbSAP->setText(reportText(h.AxisP));
    lbSAQRS->setText(reportText(h.AxisQRS));
    // QTc by Bazett: QT (ms) over the square root of RR (s).
    const int rate = std::atoi(std::string(fieldView(h.HeartRate)).c_str());
    // A missing or unreadable rate reads as 0 and would divide by zero below, so QTc shows "0"
    // instead.
    if (rate < 1) {
        lblQTc->setText(QStringLiteral("0"));
    } else {
        // At 75 beats a minute RR is 60 / 75 = 0.8 s with a root of 0.894, so a QT of 400 ms gives
        // a QTc of 447.
        const double qt = std::atof(std::string(fieldView(h.QTInterval)).c_str());
        const double rr = std::atof(std::string(fieldView(h.HeartRate)).c_str());
        lblQTc->setText(QString::asprintf("%4.0f", qt / std::sqrt(60.0 / rr)));
    }
}

void TfrmLaudo::fillPhraseList()
{
    // Both are read before clear(), which wipes the index and the typed text.
    const int index = cbFrases->currentIndex();
    const QString typed = cbFrases->currentText();
    cbFrases->clear();
    cbFrases->addItems(reports::phraseIdentifiers());
    // The choice is restored by position, not by name. When the list has become shorter than the
    // old position the field is left empty; a text that was typed and not chosen comes back as it
    // was.
    if (index >= 0 && index < cbFrases->count())
        cbFrases->setCurrentIndex(index);
    else
        cbFrases->setEditText(index < 0 ? typed : QString());
}

void TfrmLaudo::scrollAnamnesis(int position)
{
    scbAnamnese->verticalScrollBar()->setValue(position);
}

void TfrmLaudo::placeClinicalBlocks()
{
    const bool clinical = ReportPrintOptions.PrintClinicalData != 0;
    const bool medications = ReportPrintOptions.PrintMedications != 0;
    imPrintDadCli->setVisible(clinical);
    mmDadosClinicos->setVisible(clinical);
    imNotPrintDadCli->setVisible(!clinical);
    // The medication block moves up into the clinical data's place when those are not shown,
    // beside their toggle and caption, which stay to switch them on again.
    const int shift = clinical ? 0 : -80;
    // Without clinical data the medication toggle goes from (8, 247) to (330, 167), on a level
    // with the clinical toggle at y 167, and its memo from (34, 271) to (356, 191).
    const int right = clinical ? 0 : MedicationShiftRight;
    imPrintMedicam->move(8 + right, 247 + shift);
    imNotPrintMedicam->move(8 + right, 247 + shift);
    Label37->move(34 + right, 249 + shift);
    mmMedicamentos->move(34 + right, 271 + shift);
    imPrintMedicam->setVisible(medications);
    mmMedicamentos->setVisible(medications);
    imNotPrintMedicam->setVisible(!medications);
    // With everything shown, the memo ends at y 330 and the panel is 340 high: it fits the 350
    // pixels of a large screen, while the 197 of a small one need scrolling. With medications off,
    // the panel ends below their caption.
    const int bottom
        = medications ? mmMedicamentos->geometry().bottom() : Label37->geometry().bottom();
    pnAnamnese->resize(pnAnamnese->width(), bottom + 10);
}

void TfrmLaudo::placeWindowByScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 1080;
    // Decides between the two layouts; layoutAreas and the toggle slots read it later, so it must
    // be set before layoutAreas runs.
    m_smallScreen = screenHeight < 750;
    const bool printed
        = ReportPrintOptions.PrintClinicalData || ReportPrintOptions.PrintMedications;
    // Until this window has a frame of its own, the last frame seen on another window stands in
    // for it.
    const QMargins frame = platform::ui::windowFrameMargins(this);
    const int outer = m_smallScreen ? SmallWindowHeight : WindowHeight;
    // resize sets the size inside the frame. With a title bar of 30 and a lower border of 8, 728
    // becomes 690.
    m_clientHeight = outer - frame.top() - frame.bottom();
    resize(WindowWidth, m_clientHeight);
    layoutAreas();
    if (m_smallScreen) {
        // On a small screen the anamnesis needs scrolling only when one of the two memos is shown.
        scbAnamnese->setVerticalScrollBarPolicy(printed ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
    } else {
        scrollAnamnesis(0);
        scbAnamnese->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    int top = 0;
    // The window is centred and then raised by 40 pixels if there is room. On a 1080-pixel screen
    // the top is (1080 - 728) / 2 = 176, raised to 136; on an 800-pixel one it is 36 and stays.
    if (screenHeight >= 770) {
        top = area.top() + (area.height() - outer) / 2;
        if (top - area.top() > 40)
            top -= 40;
    }
    // WindowWidth is the inner width, so the frame's sides are taken off separately, unlike the
    // height above, where outer already includes the frame. Screens below 770 pixels put the
    // window at their top edge, even those that use the large layout.
    move(area.left() + (area.width() - WindowWidth - frame.left() - frame.right()) / 2,
         m_smallScreen || screenHeight < 770 ? area.top() : top);
}

void TfrmLaudo::showStretchArea()
{
    const TReportPrintOptions &o = ReportPrintOptions;
    const bool newCaptures = ExamSource == 0 || RecordingState != 0;
    if (o.PrintStretchTable) {
        imPrintTabTrechos->show();
        dbgTrechos->show();
        btAbrir->show();
        imNotPrintTabTrechos->hide();
        imPrintMedidas1Trecho->hide();
        imNotPrintMedidas1Trecho->show();
        btAbrirRecente->hide();
        pnMedidas1Trecho->hide();
        // A new capture and the removal of a stretch are offered under the same condition; opening
        // a stretch is offered with the table in any case.
        btNovo->setVisible(newCaptures);
        btExcluir->setVisible(newCaptures);
    } else {
        for (QWidget *w : std::initializer_list<QWidget *> {dbgTrechos, imPrintTabTrechos, btAbrir,
                                                            btNovo, btExcluir})
            w->hide();
        imNotPrintTabTrechos->show();
    }
    // The table and the latest measurements share one place. This part runs second and hides what
    // the first showed, so with both options set the measurements are what is seen.
    if (o.PrintLatestMeasures) {
        for (QWidget *w : std::initializer_list<QWidget *> {imPrintMedidas1Trecho, pnMedidas1Trecho,
                                                            btAbrirRecente, imNotPrintTabTrechos})
            w->show();
        for (QWidget *w :
             std::initializer_list<QWidget *> {imNotPrintMedidas1Trecho, imPrintTabTrechos,
                                               dbgTrechos, btAbrir, btNovo, btExcluir})
            w->hide();
    } else {
        imPrintMedidas1Trecho->hide();
        pnMedidas1Trecho->hide();
        btAbrirRecente->hide();
        imNotPrintMedidas1Trecho->show();
    }
}

void TfrmLaudo::writePrintOptions()
{
    QString error;
    if (!reports::saveReportPrintOptions(&error))
        qWarning("%s", qPrintable(error)); // the options stay in memory only
}

// ---- print toggles -------------------------------------------------------------------------

void TfrmLaudo::imNotPrintDadCliClick()
{
    ReportPrintOptions.PrintClinicalData = ReportPrintOptions.PrintClinicalData ? 0 : 1;
    // Read before the blocks move: a panel that becomes shorter can pull the scroll bar back by
    // itself.
    const int position = scbAnamnese->verticalScrollBar()->value();
    placeClinicalBlocks();
    // The large layout shows the whole panel, so there is nothing to scroll.
    if (m_smallScreen) {
        QScrollBar *bar = scbAnamnese->verticalScrollBar();
        if (!ReportPrintOptions.PrintClinicalData) {
            if (!ReportPrintOptions.PrintMedications) {
                scrollAnamnesis(0);
                scbAnamnese->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            } else {
                // The panel has lost a row of 80 pixels; scrolling no further than 55 keeps the
                // remaining blocks in view.
                scrollAnamnesis(std::min(position, 55));
            }
        } else {
            scbAnamnese->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // The memo that reappears lies between y 189 and 245. Scrolled to 55, the 197 visible
            // pixels reach down to 252, so it is seen whole. A position further down is kept.
            scrollAnamnesis(std::max(bar->value(), 55));
        }
    }
    writePrintOptions();
}

void TfrmLaudo::imNotPrintMedicamClick()
{
    ReportPrintOptions.PrintMedications = ReportPrintOptions.PrintMedications ? 0 : 1;
    // Kept from before the move, for the same reason as in the clinical data's slot.
    const int position = scbAnamnese->verticalScrollBar()->value();
    placeClinicalBlocks();
    if (m_smallScreen) {
        QScrollBar *bar = scbAnamnese->verticalScrollBar();
        if (!ReportPrintOptions.PrintMedications) {
            if (!ReportPrintOptions.PrintClinicalData) {
                scrollAnamnesis(0);
                scbAnamnese->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            } else {
                scrollAnamnesis(std::min(position, 55));
            }
        } else {
            scbAnamnese->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // Beside the clinical caption the memo lies between y 191 and 251, which a position of
            // 55 brings into view. Below the clinical data it starts at 271, and 128 shows the
            // panel down to 325.
            scrollAnamnesis(
                std::max(bar->value(), ReportPrintOptions.PrintClinicalData ? 128 : 55));
        }
    }
    writePrintOptions();
}

void TfrmLaudo::imNotPrintTabTrechosClick()
{
    if (ReportPrintOptions.PrintStretchTable) {
        // Switching off hides the table and puts nothing in its place; the measurements have to be
        // switched on by their own toggle.
        ReportPrintOptions.setPrintStretchTable(false);
        for (QWidget *w : std::initializer_list<QWidget *> {dbgTrechos, imPrintTabTrechos, btAbrir,
                                                            btNovo, btExcluir})
            w->hide();
        imNotPrintTabTrechos->show();
    } else {
        ReportPrintOptions.setPrintStretchTable(true);
        // Switching on goes through showStretchArea, because the measurements may be occupying the
        // table's place.
        showStretchArea();
    }
    writePrintOptions();
}

void TfrmLaudo::imNotPrintMedidas1TrechoClick()
{
    if (ReportPrintOptions.PrintLatestMeasures) {
        ReportPrintOptions.setPrintLatestMeasures(false);
        pnMedidas1Trecho->hide();
        btAbrirRecente->hide();
        imPrintMedidas1Trecho->hide();
        imNotPrintMedidas1Trecho->show();
    } else {
        ReportPrintOptions.setPrintLatestMeasures(true);
        // The table gives up its place to the measurements here, so the whole area is arranged
        // again and not just this panel.
        showStretchArea();
    }
    writePrintOptions();
}

// ---- keys ----------------------------------------------------------------------------------

bool TfrmLaudo::medIdadeKeyPress(QChar key)
{
    // The key handlers return false to swallow a key; eventFilter then keeps the event from the
    // control.
    if (platform::ui::isRefusedNumericKey(key.unicode())) {
        platform::ui::beep1000();
        return false;
    }
    return true;
}

bool TfrmLaudo::memoKeyPress(QPlainTextEdit *m, QChar key, int maxLines, int warningText)
{
    const bool isEnter = key == u'\r' || key == u'\n';
    // Counted before the key takes effect, because the filter runs ahead of the memo. Lines made
    // by word wrap are included.
    const int lines = int(MemoLines(m).size());
    if (isEnter) {
        // With a limit of 4, Enter is accepted on a text of 3 lines, which makes the fourth, and
        // refused at 4.
        if (lines >= maxLines) {
            QApplication::beep();
            return false;
        }
        return true;
    }
    // Text past the limit is accepted and only warned about, at each further key, because wrapping
    // cannot be refused as Enter can.
    if (lines > maxLines)
        messageBox(this, uiText(warningText), uiText(TextErrorCaption), MsgIcon::Warning);
    return true;
}

bool TfrmLaudo::mmDadosClinicosKeyPress(QChar key)
{
    return memoKeyPress(mmDadosClinicos, key, ClinicalDataLines, 446);
}

bool TfrmLaudo::mmMedicamentosKeyPress(QChar key)
{
    return memoKeyPress(mmMedicamentos, key, MedicationsLines, 447);
}

bool TfrmLaudo::mmConComKeyPress(QChar key)
{
    return memoKeyPress(mmConCom, key, ConclusionsLines, 617);
}

bool TfrmLaudo::cbFrasesKeyPress(QChar key)
{
    // Enter inserts the phrase and is swallowed, so that it does not go on to the dialog as well.
    // With an empty field it passes as an ordinary key.
    if ((key == u'\r' || key == u'\n') && !cbFrases->currentText().isEmpty()) {
        btLeFraseClick();
        return false;
    }
    return true;
}

bool TfrmLaudo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool isEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const QString typed = key->text();
        // Keys without text, such as the arrows, are not checked and go straight to the control.
        if (isEnter || !typed.isEmpty()) {
            // Both Enter keys are handed on as a carriage return, whatever text the platform gives
            // them.
            const QChar c = isEnter ? QChar(u'\r') : typed.at(0);
            bool taken = true;
            // Enter is let through in the number fields without a check, as it enters no character
            // there.
            if (watched == medIdade || watched == medMeses || watched == medPeso)
                taken = isEnter || medIdadeKeyPress(c);
            else if (watched == mmDadosClinicos)
                taken = mmDadosClinicosKeyPress(c);
            else if (watched == mmMedicamentos)
                taken = mmMedicamentosKeyPress(c);
            else if (watched == mmConCom)
                taken = mmConComKeyPress(c);
            else if (watched == cbFrases || watched == cbFrases->lineEdit())
                taken = cbFrasesKeyPress(c);
            // Returning true ends the event here; the control does not see the key.
            if (!taken)
                return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

void TfrmLaudo::setMemoText(QPlainTextEdit *m, const QString &t)
{
    // Text set by the program must not run into the length limits tied to textChanged, which would
    // cut a longer record or phrase.
    const QSignalBlocker quiet(m);
    m->setPlainText(t);
}

QStringList TfrmLaudo::MemoLines(const QPlainTextEdit *m)
{
    // Makes the style and the font final, so that the lines are measured correctly even before the
    // memo has been shown.
    m->ensurePolished();
    // The width is worked out from the memo's outer size, since the viewport may not be laid out
    // before the window shows. A memo of 620 with a frame of 1, a scroll bar of 16 and a margin of
    // 4 leaves 620 - 2 - 16 - 8 = 594 pixels for text.
    int width = m->width() - 2 * m->frameWidth();
    if (m->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
        || (m->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
            && m->verticalScrollBar()->isVisible()))
        width
            -= m->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m->verticalScrollBar());
    const qreal textWidth = width - 2 * m->document()->documentMargin();
    return reports::render::memoLines(m->toPlainText(), m->font(), textWidth,
                                      m->lineWrapMode() != QPlainTextEdit::NoWrap);
}

// ---- the record ----------------------------------------------------------------------------

void TfrmLaudo::StoreReportFields()
{
    // The texts travel in one structure, so that the function that fills the record needs no
    // access to the controls.
    ReportFormTexts t;
    t.title = cbTitulo->currentText();
    t.examNumber = edNExame->text();
    t.referrer = cbIndicacao->currentText();
    t.ageYears = medIdade->text();
    t.ageMonths = medMeses->text();
    t.weightKg = medPeso->text();
    t.weightGrams = medGramas->text();
    t.pacemaker = edMarcapasso->text();
    // Blanks are dropped, so a date field that holds nothing but spaces counts as empty.
    t.implantDate = medDataImplan->Text().remove(u' ');
    t.height = medEstatura->Text();
    t.clinicalData = mmDadosClinicos->toPlainText();
    t.medications = mmMedicamentos->toPlainText();
    t.conclusions = mmConCom->toPlainText();
    t.responsible = cbResponsavel->currentText();
    // The leading :: calls the global function; without it the name would mean this method, which
    // takes no argument. A bad implant date is only reported here, and it is saveChecks that stops
    // the saving.
    if (::StoreReportFields(t) == StoreReportResult::InvalidImplantDate)
        messageBox(this, uiText(TextBadShortDate), uiText(TextErrorCaption), MsgIcon::Error);
}

bool TfrmLaudo::SaveReport()
{
    if (!MainForm)
        return false;
    // Tells the two kinds of failure apart for the callers: false with this flag set means that
    // another report is now on screen, false without it that the write did not succeed.
    m_keptChangedReport = false;
    const reports::ReportSaveOutcome outcome
        = reports::SaveReport(MainFormTables(), ProgramWriterHooks());
    if (outcome.write == reports::ReportWrite::KeptChanged) {
        // Another station stored this exam's report meanwhile (the centre's signed one): the
        // window shows that report now, locked as any stored report is.
        m_keptChangedReport = true;
        QString error;
        if (!reports::readReportFile(ReportFilePath, &error))
            qWarning("%s", qPrintable(error));
        // Fills all controls again from the report just read, which replaces what was typed here.
        // Callers must therefore not go on with the old texts.
        FormActivate();
        return false;
    }
    // A report written to the fallback place counts as saved.
    return outcome.write == reports::ReportWrite::Saved
        || outcome.write == reports::ReportWrite::SavedInFallback;
}

bool TfrmLaudo::saveChecks()
{
    // The date matters only for a recorded pacemaker, and an empty one is accepted. No message is
    // shown, since StoreReportFields has already reported a bad date; the focus goes to the field.
    if (YesNoTextIndex(platform::bytes::fieldView(ReportRecord.Pacemaker)) == 1
        && ReportRecord.ImplantDate[0] != '\0' && IsValidShortDate(ReportRecord.ImplantDate) == 0) {
        medDataImplan->setFocus();
        return false;
    }
    if (!validExamNumber(ReportRecord.ExamNumber)) {
        messageBox(this, uiText(131), uiText(TextErrorCaption),
                   MsgIcon::Error); // "'Exame No.' não pode ser nulo nem conter: \ / :..."
        edNExame->setFocus();
        return false;
    }
    // Remembered after both checks have passed, so that a refused number does not become the last
    // one used.
    if (ExamSource == 0)
        setField(LastExamNumber, fieldView(ReportRecord.ExamNumber));
    return true;
}

void TfrmLaudo::fitStretchColumns(const QString (&titles)[11])
{
    // Every title shows whole: a column is at least as wide as its title (the design's width
    // when that is wider); what the titles take beyond the table's width comes out of the two
    // text columns, never below their own titles.
    static constexpr int Design[11] = {135, 159, 55, 60, 61, 55, 53, 55, 51, 58, 59};
    QHeaderView *header = dbgTrechos->horizontalHeader();
    const QFontMetrics metrics(header->font());
    const int padding
        = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 6;
    int widths[11];
    int minimum[11];
    int total = 0;
    for (int c = 0; c < 11; ++c) {
        // The least width is the title's own, with the header's margin on both sides and 6 pixels
        // to spare.
        minimum[c] = metrics.horizontalAdvance(titles[c].trimmed()) + padding;
        widths[c] = std::max(Design[c], minimum[c]);
        total += widths[c];
    }
    // The grid's width less its row header and its frame on both sides is what the columns can
    // share.
    const int room = dbgTrechos->width() - dbgTrechos->verticalHeader()->width()
        - 2 * dbgTrechos->frameWidth();
    for (int c = 0; c < 2 && total > room; ++c) {
        // The designed widths add up to 801. If the titles bring the total to 890 in a room of
        // 866, 24 pixels must go: a first column of 135 that needs 120 gives 15, and the second
        // gives the other 9. When neither has enough to give, the table stays wider than its room.
        const int give = std::min(total - room, widths[c] - minimum[c]);
        if (give > 0) {
            widths[c] -= give;
            total -= give;
        }
    }
    for (int c = 0; c < 11; ++c)
        dbgTrechos->setColumnWidth(c, widths[c]);
}

void TfrmLaudo::fillPrintedLines()
{
    // Lines are taken as the memos wrap them on the screen, so this has to run after the last
    // change to their text and before printing.
    reports::fillPrintedReportLines(MemoLines(mmDadosClinicos), MemoLines(mmMedicamentos),
                                    MemoLines(mmConCom));
}

// ---- phrases -------------------------------------------------------------------------------

void TfrmLaudo::btLeFraseClick()
{
    QString phrase;
    // A phrase that cannot be read leaves the conclusions untouched.
    if (!reports::readPhrase(cbFrases->currentText(), &phrase)) {
        messageBox(this, uiText(139), uiText(TextErrorCaption),
                   MsgIcon::Error); // "Não conseguiu ler a frase"
        return;
    }
    // The phrase goes on new lines at the end, as many as it holds.
    QString conclusions = mmConCom->toPlainText();
    // The break is added only when one is missing, so no blank line appears after a text that
    // already ends with one, nor before the first phrase.
    if (!conclusions.isEmpty() && !conclusions.endsWith(u'\n'))
        conclusions += u'\n';
    setMemoText(mmConCom, conclusions + phrase);
    mmConCom->moveCursor(QTextCursor::End);
    // Seven lines are one more than ConclusionsLines. The whole phrase stays in the memo, and the
    // user is told what will not print.
    if (MemoLines(mmConCom).size() >= 7)
        messageBox(this, uiText(617), uiText(TextErrorCaption),
                   MsgIcon::Warning); // "Apenas as 6 primeiras linhas são impressas, as ..."
}

void TfrmLaudo::btBuscaClick()
{
    if (!frmFrases)
        return;
    // Any other way of closing the editor leaves the phrase field as it was.
    if (frmFrases->ShowModal() == mrOk)
        cbFrases->setEditText(frmFrases->edIdentFrase->text());
}

// ---- printing ------------------------------------------------------------------------------

void TfrmLaudo::btImprimeClick()
{
    StoreReportFields();
    // Stretches opened from a file and locked reports are printed without saving. A failed write
    // does not stop the print by itself; only a report replaced by a newer one does.
    if (!StretchFromFile && !ReportLocked && !SaveReport() && m_keptChangedReport)
        return; // the window shows the report stored meanwhile: printed at the next press
    // Comes after the saving, so that the printed lines match the texts stored in the record.
    fillPrintedLines();
    writePrintOptions();
    frmReport->PrintCopies(this, [] { return frmReport->PrintReportPage(); });
}

void TfrmLaudo::sbtPrintPreviewClick()
{
    StoreReportFields();
    // Same rule as for printing: the preview is given up only when the window has changed to
    // another report.
    if (!StretchFromFile && !ReportLocked && !SaveReport() && m_keptChangedReport)
        return;
    fillPrintedLines();
    // OK in the preview goes through the whole print command, which stores and saves again before
    // it prints.
    if (frmReport->ShowPreview() == mrOk)
        btImprimeClick();
}

// ---- concluding and releasing --------------------------------------------------------------

void TfrmLaudo::sbtConcluiLaudoClick()
{
    if (!shell::rightsAllow(RightReport)) {
        messageBox(this, uiText(TextNoRights), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    // The record keeps 35 characters of the signer's name; a longer name is compared cut so.
    const QString signer = nameCut35(CurrentUser);
    // What the stamp replaces, put back when the report is not concluded after all.
    char oldResponsible[sizeof ReportRecord.Responsible];
    char oldRegistration[sizeof ReportRecord.ResponsibleRegistration];
    uint8_t oldConcludedAt[sizeof ReportRecord.ConcludedAt];
    // Whole arrays are copied, terminators and unused bytes included, so the restored record is
    // the same byte for byte.
    std::memcpy(oldResponsible, ReportRecord.Responsible, sizeof oldResponsible);
    std::memcpy(oldRegistration, ReportRecord.ResponsibleRegistration, sizeof oldRegistration);
    std::memcpy(oldConcludedAt, ReportRecord.ConcludedAt, sizeof oldConcludedAt);
    // The two controls are put back with the record. Otherwise the next StoreReportFields would
    // read the withdrawn name from the combo.
    const auto takeStampBack = [&] {
        std::memcpy(ReportRecord.Responsible, oldResponsible, sizeof oldResponsible);
        std::memcpy(ReportRecord.ResponsibleRegistration, oldRegistration, sizeof oldRegistration);
        std::memcpy(ReportRecord.ConcludedAt, oldConcludedAt, sizeof oldConcludedAt);
        stResponsavel->setText(reportText(ReportRecord.Responsible));
        cbResponsavel->setEditText(reportText(ReportRecord.Responsible));
    };
    // An unsigned report is stamped with the user's name, registration and the time. One already
    // signed by the same user keeps its first stamp and can be concluded again.
    if (ReportRecord.Responsible[0] == '\0') {
        setField(ReportRecord.Responsible, fieldView(CurrentUser.Name));
        setField(ReportRecord.ResponsibleRegistration, fieldView(CurrentUser.Crm));
        const QDateTime now = QDateTime::currentDateTime();
        // Day, month, year, hour, minute and second, a byte each. The year keeps its last two
        // digits, so 2031 is stored as 31.
        const uint8_t stamp[6] = {uint8_t(now.date().day()),        uint8_t(now.date().month()),
                                  uint8_t(now.date().year() % 100), uint8_t(now.time().hour()),
                                  uint8_t(now.time().minute()),     uint8_t(now.time().second())};
        std::memcpy(ReportRecord.ConcludedAt, stamp, sizeof stamp);
        stResponsavel->setText(reportText(ReportRecord.Responsible));
        // The combo is hidden when a login is required, yet StoreReportFields takes the signer
        // from it. Without this line the stamp would be replaced by the old text.
        cbResponsavel->setEditText(reportText(ReportRecord.Responsible));
    } else if (reportText(ReportRecord.Responsible) != signer) {
        messageBox(this, uiText(TextReportSignedByOther), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    if (messageBox(this, uiText(510), uiText(TextNotice), MsgIcon::Question,
                   MsgButtons::YesNo) // "Este comando salva as informações e conclui o l..."
        != mrYes) {
        takeStampBack();
        return;
    }
    StoreReportFields();
    // The stamp was set before these checks, so a refusal has to take it back, or an unsaved
    // report would look signed.
    if (!saveChecks()) {
        takeStampBack();
        return;
    }
    // A report that was not written is not concluded; one another station stored meanwhile
    // is shown as it was stored.
    if (!StretchFromFile && !SaveReport() && !m_keptChangedReport)
        takeStampBack();
}

void TfrmLaudo::sbtLiberaEdClick()
{
    if (ViewerMode)
        return;
    if (ReportRecord.RemoteReport != 0 && ConfigRecord.ReportingCentre == 0) {
        messageBox(this, uiText(471), uiText(TextErrorCaption),
                   MsgIcon::Error); // "Laudo remoto só pode ser alterado onde foi elab..."
        return;
    }
    // Without a login the user just confirms, with the signer's name in the question. With one,
    // the report right is needed and the report must be unsigned or signed by this same user.
    if (ConfigRecord.LoginRequired == 0) {
        const QString question = QStringLiteral("%1%2 %3").arg(uiText(TextResponsibleDr),
                                                               reportText(ReportRecord.Responsible),
                                                               uiText(TextAuthoriseExamChange));
        if (messageBox(this, question, uiText(TextAllowExamChange), MsgIcon::Question,
                       MsgButtons::YesNo)
            != mrYes)
            return;
    } else {
        if (!shell::rightsAllow(RightReport)) {
            messageBox(this, uiText(TextNoRights), uiText(TextErrorCaption), MsgIcon::Error);
            return;
        }
        if (ReportRecord.Responsible[0] != '\0'
            && reportText(ReportRecord.Responsible) != nameCut35(CurrentUser)) {
            // Compared with the name cut to the record's 35 characters; a longer name would
            // otherwise lock its owner out.
            messageBox(this, uiText(TextReportSignedByOther), uiText(TextErrorCaption),
                       MsgIcon::Error);
            return;
        }
        // Releasing an unsigned report makes the user its signer. The time of conclusion is not
        // touched here.
        if (ReportRecord.Responsible[0] == '\0') {
            setField(ReportRecord.Responsible, fieldView(CurrentUser.Name));
            setField(ReportRecord.ResponsibleRegistration, fieldView(CurrentUser.Crm));
            stResponsavel->setText(reportText(ReportRecord.Responsible));
            cbResponsavel->setEditText(reportText(ReportRecord.Responsible));
        }
    }
    // Reached after every refusal above has returned, so the lock opens only for a permitted
    // change.
    ReportLocked = 0;
    setEditable(true);
    sbtLiberaEd->hide();
    reports::refreshReportPatientBlock();
    // The controls were filled while the report was locked, so the refreshed patient data must be
    // copied into them. The other fields are not reloaded.
    refreshPatientControls();
}

// ---- ending the exam and the stretches -----------------------------------------------------

void TfrmLaudo::endNotice()
{
    if (!frmAvisoFim)
        return;
    frmAvisoFim->Label1->setText(uiText(532)); // "Salvando e encerrando o exame."
    frmAvisoFim->pbAvisoFim->setValue(0);
    // The notice as wide as its text, centred when it shows.
    frmAvisoFim->resize(frmAvisoFim->sizeHint().expandedTo(frmAvisoFim->minimumSize()));
    frmAvisoFim->ShowNotice();
    // Five steps of 600 ms make three seconds, and the bar goes up by 20 each time, from 0 to 100.
    for (int step = 0; step < 5; ++step) {
        QElapsedTimer t;
        t.start();
        // Events are processed during the wait so that the notice is painted. User input is held
        // back, so that a click cannot start another command in the middle of the closing.
        while (t.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        frmAvisoFim->pbAvisoFim->setValue(frmAvisoFim->pbAvisoFim->value() + 20);
        frmAvisoFim->Repaint();
    }
    frmAvisoFim->HideNotice();
}

void TfrmLaudo::btOKClick()
{
    // The modal result is left as the OK button set it, so the window closes.
    if (!mayEdit() || ReportLocked)
        return; // closes without saving
    StoreReportFields();
    if (!saveChecks()) {
        // Keeps the window open on the field that saveChecks has put the focus on.
        SetModalResult(mrNone);
        return;
    }
    // An exam opened from a file is not written back, and the closing notice is skipped too.
    if (StretchFromFile)
        return;
    if (!SaveReport()) {
        // The report was not written (the message is shown): the window stays with what was
        // typed, so nothing is lost by ending the exam.
        SetModalResult(mrNone);
        return;
    }
    // Shown after the report has been written, so the progress bar does not measure the saving; it
    // only marks the end of the exam.
    endNotice();
}

void TfrmLaudo::btAbrirClick()
{
    // The window is about to close: what was typed goes into ReportRecord, though not yet into a
    // file. A locked report has nothing new to keep.
    if (mayEdit() && !ReportLocked)
        StoreReportFields();
    platform::dbase::Cursor *tbTrechos = MainForm ? MainForm->tbTrechos : nullptr;
    // A row without a file name has no stretch to read, so the reading is skipped.
    if (tbTrechos && tbTrechos->isOpen() && !tbTrechos->isNull(QStringLiteral("Arquivo"))) {
        QString message;
        if (!acquisition::ReadStoredStretch(tbTrechos->fieldText(QStringLiteral("Arquivo")),
                                            &message))
            messageBox(this, message, uiText(TextErrorCaption), MsgIcon::Error);
    }
    SetModalResult(mrYes);
}

void TfrmLaudo::btExcluirClick()
{
    // Removing a stretch asks for the administrator's right, and unlike editing it is checked
    // whether or not a login is required.
    if (!shell::rightsAllow(RightAdmin)) {
        messageBox(this, uiText(TextNoRights), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    if (messageBox(this, uiText(386), uiText(TextNotice), MsgIcon::Question,
                   MsgButtons::YesNo) // "Remover trecho?"
        != mrYes)
        return;
    platform::dbase::Cursor *tbTrechos = MainForm ? MainForm->tbTrechos : nullptr;
    if (!tbTrechos || !tbTrechos->isOpen())
        return;
    // The name is read before the row is removed, as the cursor stands on another row afterwards.
    const QString arquivo = tbTrechos->fieldText(QStringLiteral("Arquivo"));
    if (IsTextEmpty(arquivo))
        return;
    // A name that could leave the exam store deletes nothing, neither a file nor the row.
    const auto path = acquisition::stretchPathFromArquivo(arquivo);
    if (!path) {
        messageBox(this, uiText(TextStretchNotRemoved), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    if (!QFile::remove(*path))
        messageBox(this, uiText(TextStretchNotRemoved), uiText(TextErrorCaption), MsgIcon::Error);
    // If the row cannot be removed, the window stays as it is and the table's own message is
    // shown.
    if (!tbTrechos->remove()) {
        messageBox(this, tableMessage(*tbTrechos), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    // With no stretch left there is nothing to open, so the window ends with the same result as
    // the button for a new capture.
    if (tbTrechos->isEmpty() || IsTextEmpty(tbTrechos->fieldText(QStringLiteral("Arquivo")))) {
        SetModalResult(mrNo);
        return;
    }
    // The record keeps its own copy of the stretches, which still holds the removed one until it
    // is loaded again.
    reports::loadReportStretches(*tbTrechos);
    // btAbrirClick opens the row the cursor stands on, so the move to the last stretch has to come
    // first.
    tbTrechos->last();
    btAbrirClick();
    SetModalResult(mrYes);
}

void TfrmLaudo::btAbrirRecenteClick()
{
    if (mayEdit() && !ReportLocked) {
        StoreReportFields();
        // Only a report replaced by another station's keeps the window open. After any other
        // failed write it closes, with the texts still in ReportRecord.
        if (!SaveReport() && m_keptChangedReport) {
            SetModalResult(mrNone); // the window shows the report stored meanwhile
            return;
        }
    }
    // The same result as the cancel button: the caller goes back to the stretch already on screen,
    // but here the report has been saved first where that was allowed.
    SetModalResult(mrCancel);
}

void TfrmLaudo::sbtRelatLivreClick()
{
    // The typed texts are put into ReportRecord before the other window opens, and this window
    // stays open behind it. No file is written here.
    StoreReportFields();
    if (frmRelLivre)
        frmRelLivre->ShowModal();
}
