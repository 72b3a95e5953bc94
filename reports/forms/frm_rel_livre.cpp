#include "reports/forms/frm_rel_livre.h"

#include "acquisition/acquisition_state.h"
#include "exchange/exam_out.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "platform/rtf/rtf.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_frases.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_salva_modelo.h"
#include "reports/forms/print_backend.h"
#include "reports/forms/rich_edit.h"
#include "reports/free_report.h"
#include "reports/phrases.h"
#include "reports/report_record.h"
#include "reports/report_save.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

TfrmRelLivre *frmRelLivre = nullptr;

using platform::bytes::fieldToQString;
using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

namespace {

constexpr int FreeReportWidth = 1009;
constexpr int FreeReportHeight = 582;
constexpr uint8_t TelemedAutomaticMode = 1;
constexpr int IndentStepTwips = 200; // 10 points
/// The printed text column is 7 in wide (2/3 in to 23/3 in): the editor wraps at that width
/// in pixels of 96 per inch, so its lines and its page estimate are those of the page.
constexpr int PrintedTextWidth = 672;
const char *const EditorFontFamily = "Arial";
constexpr int EditorFontSize = 10;

// A combo box that tells when its list drops down (the phrase list's flag logic needs it).
class DropDownCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    bool droppedDown() const { return view() && view()->isVisible(); }

    void showPopup() override
    {
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
};

enum class Glyph { Left, Centre, Right, Bullets, Indent, Outdent, Undo };

// The speed buttons' pictures, drawn here (the program's bitmaps are not ours to copy).
QIcon glyphIcon(Glyph g)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, g == Glyph::Undo || g == Glyph::Bullets);
    p.setPen(QPen(Qt::black, 1));
    auto line = [&](int x1, int x2, int y) { p.drawLine(x1, y, x2, y); };
    switch (g) {
    case Glyph::Left:
    case Glyph::Centre:
    case Glyph::Right:
        for (int k = 0; k < 5; ++k) {
            const int w = k % 2 ? 10 : 16;
            const int x = g == Glyph::Left ? 2 : g == Glyph::Right ? 18 - w : 10 - w / 2;
            line(x, x + w - 1, 3 + k * 3);
        }
        break;
    case Glyph::Bullets:
        p.setBrush(Qt::black);
        for (int k = 0; k < 3; ++k) {
            p.drawEllipse(QPointF(4, 4.5 + k * 5), 1.5, 1.5);
            line(8, 18, 4 + k * 5);
        }
        break;
    case Glyph::Indent:
    case Glyph::Outdent:
        for (int k = 0; k < 5; ++k)
            line(k == 0 || k == 4 ? 2 : 9, 18, 3 + k * 3);
        p.setBrush(Qt::black);
        if (g == Glyph::Indent)
            p.drawPolygon(QPolygon({QPoint(2, 6), QPoint(6, 9), QPoint(2, 12)}));
        else
            p.drawPolygon(QPolygon({QPoint(6, 6), QPoint(2, 9), QPoint(6, 12)}));
        break;
    case Glyph::Undo: {
        QPainterPath arc;
        arc.moveTo(5, 8);
        arc.cubicTo(8, 2, 17, 4, 16, 11);
        arc.cubicTo(15, 16, 10, 17, 7, 15);
        p.setPen(QPen(Qt::black, 1.6));
        p.drawPath(arc);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(2, 4), QPointF(8, 4.5), QPointF(4, 10)}));
        break;
    }
    }
    return QIcon(pm);
}

bool isBold(const QTextCharFormat &f)
{
    return f.fontWeight() > QFont::Medium;
}
bool isItalic(const QTextCharFormat &f)
{
    return f.fontItalic();
}
bool isUnderlined(const QTextCharFormat &f)
{
    return f.fontUnderline();
}
void setBold(QTextCharFormat &f, bool on)
{
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
}
void setItalic(QTextCharFormat &f, bool on)
{
    f.setFontItalic(on);
}
void setUnderlined(QTextCharFormat &f, bool on)
{
    f.setFontUnderline(on);
}

QString familyOf(const QTextCharFormat &f, const QTextDocument *doc)
{
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    return doc->defaultFont().family();
}

int pointSizeOf(const QTextCharFormat &f, const QTextDocument *doc)
{
    const double points = f.hasProperty(QTextFormat::FontPointSize)
        ? f.fontPointSize()
        : doc->defaultFont().pointSizeF();
    return int(std::lround(points));
}

// "%-w.ps": at most p characters, padded on the right to w.
QString padded(const QString &text, int width)
{
    return text.left(width).leftJustified(width, u' ');
}

template<std::size_t N>
QString freeReportText(const char (&field)[N])
{
    return fieldToQString(field);
}

// Why a report file was not taken, in the language of the settings.
QString refusalText(platform::rtf::Refusal why)
{
    using platform::rtf::Refusal;
    switch (why) {
    case Refusal::NotRtf:
        return ownText(OwnTextId::RtfNotRtf);
    case Refusal::TooLarge:
        return ownText(OwnTextId::RtfTooLarge).arg(platform::rtf::MaxInputSize >> 20);
    case Refusal::TooManyParagraphs:
        return ownText(OwnTextId::RtfTooManyParagraphs).arg(platform::rtf::MaxParagraphs);
    case Refusal::ParagraphTooLong:
        return ownText(OwnTextId::RtfParagraphTooLong).arg(platform::rtf::MaxParagraphLength);
    case Refusal::TooManyRuns:
        return ownText(OwnTextId::RtfTooManyRuns).arg(platform::rtf::MaxParagraphRuns);
    case Refusal::TooManyTabs:
        return ownText(OwnTextId::RtfTooManyTabs).arg(platform::rtf::MaxParagraphTabs);
    case Refusal::WordTooLong:
        return ownText(OwnTextId::RtfWordTooLong).arg(platform::rtf::MaxUnbrokenLength);
    case Refusal::None:
        break;
    }
    return QString();
}

// What a read file held that the editor does not show, so a save drops it; empty for nothing.
QString droppedNotice(const platform::rtf::ReadNotes &notes)
{
    QStringList what;
    if (notes.pictures)
        what << ownText(OwnTextId::RtfDroppedPictures);
    if (notes.headers)
        what << ownText(OwnTextId::RtfDroppedHeaders);
    if (notes.footnotes)
        what << ownText(OwnTextId::RtfDroppedFootnotes);
    if (notes.comments)
        what << ownText(OwnTextId::RtfDroppedComments);
    if (notes.tables)
        what << ownText(OwnTextId::RtfDroppedTables);
    if (notes.textBoxes)
        what << ownText(OwnTextId::RtfDroppedTextBoxes);
    if (notes.links)
        what << ownText(OwnTextId::RtfDroppedLinks);
    if (notes.depthCapped)
        what << ownText(OwnTextId::RtfDroppedNested);
    if (notes.deletions)
        what << ownText(OwnTextId::RtfDroppedDeletions);
    if (notes.hiddenText)
        what << ownText(OwnTextId::RtfDroppedHidden);
    // "a, b and c" in the chosen language.
    const auto listed = [](QStringList items) {
        const QString last = items.takeLast();
        return items.isEmpty()
            ? last
            : items.join(QStringLiteral(", ")) + ownText(OwnTextId::ListAnd) + last;
    };
    QStringList told;
    if (!what.isEmpty())
        told << ownText(OwnTextId::RtfDroppedNotice).arg(listed(what));
    if (!notes.undecodedCodePages.isEmpty())
        told << ownText(OwnTextId::RtfUndecodedCodePage).arg(listed(notes.undecodedCodePages));
    if (!notes.unshownSymbolFonts.isEmpty())
        told << ownText(OwnTextId::RtfUnshownSymbols).arg(listed(notes.unshownSymbolFonts));
    return told.join(QLatin1Char('\n'));
}

// Why a file at the report's path was not read, without its path (the box names it once).
QString faultText(platform::fs::SmallFileFault fault)
{
    using platform::fs::SmallFileFault;
    switch (fault) {
    case SmallFileFault::TooLarge:
        return refusalText(platform::rtf::Refusal::TooLarge);
    case SmallFileFault::NotRegular:
        return ownText(OwnTextId::RtfNotRegular);
    case SmallFileFault::Link:
        return ownText(OwnTextId::RtfLink);
    case SmallFileFault::None:
    case SmallFileFault::Missing:
    case SmallFileFault::Unreadable:
        break;
    }
    return ownText(OwnTextId::RtfUnreadable);
}

} // namespace

TfrmRelLivre::TfrmRelLivre(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmRelLivre"));
    lbHeader = new QLabel(this);
    lbHeader->setGeometry(8, 6, 760, 20);
    QFont mono = lbHeader->font();
    mono.setFamily(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    lbHeader->setFont(mono);

    reLivre = new TRichEdit(this);
    reLivre->setObjectName(QStringLiteral("reLivre"));
    reLivre->setGeometry(8, 64, 760, 470);
    reLivre->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reLivre->setLineWrapMode(QTextEdit::FixedPixelWidth);
    reLivre->setLineWrapColumnOrWidth(PrintedTextWidth);
    reLivre->document()->setDefaultFont(
        QFont(QString::fromLatin1(EditorFontFamily), EditorFontSize));
    platform::rtf::setDefaultTab(*reLivre->document(), platform::rtf::DefaultTabTwips);

    buildToolBar();
    buildSide();

    btImprimir = new QPushButton(this);
    btImprimir->setGeometry(8, 544, 120, 30);
    btOK = new QPushButton(this);
    btOK->setGeometry(776, 544, 108, 30);
    btCancel = new QPushButton(this);
    btCancel->setGeometry(893, 544, 108, 30);
    for (QPushButton *b : {btImprimir, btOK, btCancel})
        b->setAutoDefault(false);
    setFixedSize(FreeReportWidth, FreeReportHeight);

    connect(reLivre, &QTextEdit::textChanged, this, &TfrmRelLivre::reLivreChange);
    connect(reLivre, &QTextEdit::cursorPositionChanged, this,
            &TfrmRelLivre::reLivreSelectionChange);
    connect(reLivre, &QTextEdit::selectionChanged, this, &TfrmRelLivre::reLivreSelectionChange);
    connect(reLivre, &TRichEdit::contentSizeChanged, this,
            [this](const QSizeF &size) { reLivreResizeRequest(int(std::ceil(size.height()))); });
    // Pasted or dropped RTF tells what it held that the report does not show, as a file does.
    connect(reLivre, &TRichEdit::rtfInserted, this, [this](const platform::rtf::ReadNotes &notes) {
        const QString notice = droppedNotice(notes);
        if (!notice.isEmpty())
            messageBox(this, notice, uiText(TextWarningCaption), MsgIcon::Warning);
    });
    connect(btImprimir, &QPushButton::clicked, this, &TfrmRelLivre::btImprimirClick);
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); }); // it shows its failures
    // "Fechar" closes through the close query, as the window's close box does.
    connect(btCancel, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmRelLivre::buildToolBar()
{
    cbFontName = new QComboBox(this);
    cbFontName->setEditable(true);
    cbFontName->setInsertPolicy(QComboBox::NoInsert);
    cbFontName->setGeometry(8, 32, 190, 26);
    cbFontSize = new QComboBox(this);
    cbFontSize->setEditable(true);
    cbFontSize->setInsertPolicy(QComboBox::NoInsert);
    cbFontSize->setGeometry(202, 32, 58, 26);

    auto tool = [this](int x, int width) {
        auto *b = new QToolButton(this);
        b->setGeometry(x, 32, width, 26);
        b->setAutoRaise(false);
        return b;
    };
    sbtFont = tool(264, 56);
    sbtBold = tool(328, 26);
    sbtItalic = tool(356, 26);
    sbtUnderline = tool(384, 26);
    QFont f = sbtBold->font();
    f.setBold(true);
    sbtBold->setFont(f);
    f = sbtItalic->font();
    f.setItalic(true);
    sbtItalic->setFont(f);
    f = sbtUnderline->font();
    f.setUnderline(true);
    sbtUnderline->setFont(f);
    sbtBold->setText(QStringLiteral("N"));
    sbtItalic->setText(QStringLiteral("I"));
    sbtUnderline->setText(QStringLiteral("S"));
    // Each style is a group of its own: every one may be up.
    for (QToolButton *b : {sbtBold, sbtItalic, sbtUnderline})
        b->setCheckable(true);

    sbtLeftJ = tool(420, 26);
    sbtCenterJ = tool(448, 26);
    sbtRightJ = tool(476, 26);
    sbtLeftJ->setIcon(glyphIcon(Glyph::Left));
    sbtCenterJ->setIcon(glyphIcon(Glyph::Centre));
    sbtRightJ->setIcon(glyphIcon(Glyph::Right));
    auto *alignment = new QButtonGroup(this);
    alignment->setExclusive(true);
    for (QToolButton *b : {sbtLeftJ, sbtCenterJ, sbtRightJ}) {
        b->setCheckable(true);
        alignment->addButton(b);
    }
    sbtLeftJ->setChecked(true);

    sbtNumbering = tool(512, 26);
    sbtNumbering->setIcon(glyphIcon(Glyph::Bullets));
    sbtNumbering->setCheckable(true);
    sbtIncIndent = tool(548, 26);
    sbtIncIndent->setIcon(glyphIcon(Glyph::Indent));
    sbtDecIndent = tool(576, 26);
    sbtDecIndent->setIcon(glyphIcon(Glyph::Outdent));

    sbtCopiar = tool(610, 50);
    sbtRecortar = tool(662, 58);
    sbtColar = tool(722, 46);

    connect(cbFontName, &QComboBox::textActivated, this, &TfrmRelLivre::cbFontNameChange);
    connect(cbFontSize, &QComboBox::textActivated, this, &TfrmRelLivre::cbFontSizeChange);
    connect(sbtFont, &QToolButton::clicked, this, &TfrmRelLivre::sbtFontClick);
    connect(sbtBold, &QToolButton::clicked, this, &TfrmRelLivre::sbtBoldClick);
    connect(sbtItalic, &QToolButton::clicked, this, &TfrmRelLivre::sbtItalicClick);
    connect(sbtUnderline, &QToolButton::clicked, this, &TfrmRelLivre::sbtUnderlineClick);
    connect(sbtLeftJ, &QToolButton::clicked, this, &TfrmRelLivre::sbtLeftJClick);
    connect(sbtCenterJ, &QToolButton::clicked, this, &TfrmRelLivre::sbtCenterJClick);
    connect(sbtRightJ, &QToolButton::clicked, this, &TfrmRelLivre::sbtRightJClick);
    connect(sbtNumbering, &QToolButton::clicked, this, &TfrmRelLivre::sbtNumberingClick);
    connect(sbtIncIndent, &QToolButton::clicked, this, &TfrmRelLivre::sbtIncIndentClick);
    connect(sbtDecIndent, &QToolButton::clicked, this, &TfrmRelLivre::sbtDecIndentClick);
    connect(sbtCopiar, &QToolButton::clicked, this, &TfrmRelLivre::sbtCopiarClick);
    connect(sbtRecortar, &QToolButton::clicked, this, &TfrmRelLivre::sbtRecortarClick);
    connect(sbtColar, &QToolButton::clicked, this, &TfrmRelLivre::sbtColarClick);
}

void TfrmRelLivre::buildSide()
{
    constexpr int X = 776;
    constexpr int W = 225;
    gbModelos = new QGroupBox(this);
    gbModelos->setGeometry(X, 28, W, 88);
    cbModelos = new QComboBox(gbModelos);
    cbModelos->setEditable(true);
    cbModelos->setInsertPolicy(QComboBox::NoInsert);
    cbModelos->lineEdit()->setMaxLength(reports::ModelNameMaxChars);
    cbModelos->setGeometry(10, 22, W - 20, 26);
    btLerModelo = new QPushButton(gbModelos);
    btLerModelo->setGeometry(10, 52, 100, 28);
    btSalvarModelo = new QPushButton(gbModelos);
    btSalvarModelo->setGeometry(115, 52, 100, 28);

    gbFrases = new QGroupBox(this);
    gbFrases->setGeometry(X, 122, W, 88);
    auto *phrases = new DropDownCombo(gbFrases);
    phrases->onDropDown = [this] { cbFrasesDropDown(); };
    cbFrases = phrases;
    cbFrases->setEditable(true);
    cbFrases->setInsertPolicy(QComboBox::NoInsert);
    cbFrases->lineEdit()->setMaxLength(reports::PhraseIdentifierMaxChars);
    cbFrases->setGeometry(10, 22, W - 20, 26);
    btLerFrase = new QPushButton(gbFrases);
    btLerFrase->setGeometry(10, 52, 84, 28);
    btBuscarFrase = new QPushButton(gbFrases);
    btBuscarFrase->setGeometry(98, 52, 88, 28);
    sbtUndo = new QToolButton(gbFrases);
    sbtUndo->setGeometry(190, 52, 26, 28);
    sbtUndo->setIcon(glyphIcon(Glyph::Undo));

    gbParametros = new QGroupBox(this);
    gbParametros->setGeometry(X, 216, W, 286);
    lbParametros = new QListWidget(gbParametros);
    lbParametros->setGeometry(10, 22, W - 20, 220);
    btInserir = new QPushButton(gbParametros);
    btInserir->setGeometry(10, 248, 100, 28);

    Label1 = new QLabel(this);
    Label1->setGeometry(X, 510, 180, 20);
    stPaginas = new QLabel(QStringLiteral("1"), this);
    stPaginas->setGeometry(X + 180, 510, 40, 20);

    for (QPushButton *b : {btLerModelo, btSalvarModelo, btLerFrase, btBuscarFrase, btInserir})
        b->setAutoDefault(false);

    connect(btLerModelo, &QPushButton::clicked, this, &TfrmRelLivre::btLerModeloClick);
    connect(btSalvarModelo, &QPushButton::clicked, this, &TfrmRelLivre::btSalvarModeloClick);
    connect(btLerFrase, &QPushButton::clicked, this, &TfrmRelLivre::btLerFraseClick);
    connect(btBuscarFrase, &QPushButton::clicked, this, &TfrmRelLivre::btBuscarFraseClick);
    connect(sbtUndo, &QToolButton::clicked, this, &TfrmRelLivre::sbtUndoClick);
    connect(btInserir, &QPushButton::clicked, this, &TfrmRelLivre::btInserirClick);
    connect(lbParametros, &QListWidget::itemDoubleClicked, this, &TfrmRelLivre::btInserirClick);
    connect(cbFrases, &QComboBox::editTextChanged, this, &TfrmRelLivre::cbFrasesChange);
    connect(cbFrases, &QComboBox::activated, this, &TfrmRelLivre::cbFrasesClick);
    cbFrases->installEventFilter(this);
    cbFrases->lineEdit()->installEventFilter(this);
}

void TfrmRelLivre::setCaptions()
{
    setWindowTitle(uiText(394)); // "Relatório com formatação livre"
    sbtFont->setText(uiText(400)); // "Fonte"
    sbtFont->setToolTip(uiText(400));
    sbtBold->setToolTip(uiText(401)); // "Negrito"
    sbtItalic->setToolTip(uiText(402)); // "Itálico"
    sbtUnderline->setToolTip(uiText(403)); // "Sublinhado"
    sbtLeftJ->setToolTip(uiText(404)); // "Alinha à esquerda"
    sbtCenterJ->setToolTip(uiText(406)); // "Centralizado"
    sbtRightJ->setToolTip(uiText(405)); // "Alinha à direita"
    sbtNumbering->setToolTip(uiText(407)); // "Tópico"
    sbtIncIndent->setToolTip(uiText(408)); // "Indenta"
    sbtDecIndent->setToolTip(uiText(409)); // "Desindenta"
    sbtCopiar->setText(uiText(410)); // "Copiar"
    sbtRecortar->setText(uiText(411)); // "Recortar"
    sbtColar->setText(uiText(412)); // "Colar"
    Label1->setText(uiText(395)); // "Páginas para Impressão:"
    gbModelos->setTitle(uiText(396)); // " Modelos "
    btLerModelo->setText(uiText(126)); // "Ler"
    btSalvarModelo->setText(uiText(92)); // "Salvar"
    gbFrases->setTitle(QStringLiteral(" ") + uiText(87) + QStringLiteral(" ")); // "Frases"
    btLerFrase->setText(uiText(397)); // "Inserir"
    btBuscarFrase->setText(uiText(398)); // "Ver/Editar"
    gbParametros->setTitle(QStringLiteral(" ") + uiText(390) + QStringLiteral(" "));
    btInserir->setText(uiText(397));
    btImprimir->setText(uiText(TextPrint));
    btOK->setText(uiText(92));
    btCancel->setText(uiText(399)); // "Fechar"
}

void TfrmRelLivre::FormActivate()
{
    // 1. Small screens show the window in the top left corner.
    if (ScreenClass < 3)
        move(0, 0);

    // 2. Captions and the parameter list.
    setCaptions();
    lbParametros->clear();
    for (int i = 0; i < reports::FreeReportParameterCount; ++i)
        lbParametros->addItem(reports::parameterCaption(i));

    // 3. The exam line.
    const QString date = freeReportText(ExamHeader.ExamDate);
    lbHeader->setText(
        uiText(229) + QLatin1Char(' ') + padded(freeReportText(ExamHeader.ExamNumber), 10)
        + QStringLiteral("  ") + uiText(230) + QLatin1Char(' ')
        + padded(freeReportText(ExamHeader.PatientName), 42) + QStringLiteral("  ") + date.mid(0, 2)
        + QLatin1Char('/') + date.mid(2, 2) + QLatin1Char('/') + date.mid(4, 2));

    // 4. An exam without its key takes it from the exam list's current row.
    platform::dbase::Cursor *tbExames = MainForm ? MainForm->tbExames : nullptr;
    if (ExamHeader.IdExame[0] == '\0' && tbExames && tbExames->isOpen()
        && !tbExames->isNull(QStringLiteral("IdExame"))) {
        const QByteArray id
            = platform::bytes::toCp1252(tbExames->fieldText(QStringLiteral("IdExame")));
        platform::bytes::setField(ExamHeader.IdExame,
                                  std::string_view(id.constData(), std::size_t(id.size())));
    }

    // 5. The exam's free report (viewer mode makes no folder), read when it exists.
    QString error;
    bool unreadable = false;
    const auto path = reports::freeReportPath(!ViewerMode, &error);
    FreeReportPath = path.value_or(QString());
    reLivre->clear();
    platform::rtf::setDefaultTab(*reLivre->document(), platform::rtf::DefaultTabTwips);
    reLivre->setCurrentCharFormat(QTextCharFormat());
    QString notice;
    if (!path) {
        qWarning("%s", qPrintable(error));
    } else if (QFileInfo::exists(*path) || QFileInfo(*path).isSymLink()) {
        // A file that is no RTF, or cannot be read, stays as it is: the window opens read-only,
        // so no save replaces it. One refused by a bound leaves an empty editor that may.
        const Load load = loadReport(*path);
        unreadable = load == Load::Kept;
        if (load == Load::Read)
            notice = droppedNotice(m_readNotes);
    }
    QTextCharFormat typing;
    typing.setFontFamilies({QString::fromLatin1(EditorFontFamily)});
    typing.setFontPointSize(EditorFontSize);
    if (reLivre->document()->isEmpty())
        reLivre->setCurrentCharFormat(typing);
    UndoPosition = -1; // a phrase of the content shown before is no longer there
    m_undoStart = QTextCursor();
    m_undoText.clear();

    // 6. Fonts, buttons and lists; the content as read is unchanged.
    {
        const QString shown = cbFontName->currentText();
        cbFontName->clear();
        cbFontName->addItems(QFontDatabase::families());
        cbFontName->setEditText(shown);
    }
    reLivreSelectionChange();
    FillModelAndPhraseLists();
    // The estimate follows the layout as it goes (a long report is laid out step by step, the
    // window usable meanwhile); an empty one is one page now.
    if (reLivre->document()->isEmpty())
        reLivreResizeRequest(0);
    Modified = 0;

    // 7. A locked report is shown read-only; viewer mode writes nothing.
    m_readOnly = ReportLocked != 0 || ViewerMode != 0 || unreadable;
    setEditable(!m_readOnly);
    // The caret stands in the report: what is typed at once goes there (a locked one can still
    // be read, selected and copied from the keyboard).
    reLivre->setFocus();
    // Told before anything can be saved; a report that cannot be saved loses nothing.
    if (!notice.isEmpty() && !m_readOnly)
        messageBox(this, notice, uiText(TextWarningCaption), MsgIcon::Warning);
}

TfrmRelLivre::Load TfrmRelLivre::loadReport(const QString &path, bool isReport)
{
    m_readNotes = platform::rtf::ReadNotes();
    QString error;
    platform::fs::SmallFileFault fault = platform::fs::SmallFileFault::None;
    const auto bytes
        = platform::fs::readSmallFile(path, platform::rtf::MaxInputSize, &fault, &error);
    Load load = Load::Read;
    QString reason;
    if (!bytes) {
        reason = faultText(fault);
        load = fault == platform::fs::SmallFileFault::TooLarge ? Load::Refused : Load::Kept;
    } else if (!reLivre->setRtf(*bytes, &error, &m_readNotes)) {
        reason = refusalText(m_readNotes.refusal);
        load = m_readNotes.refusal == platform::rtf::Refusal::NotRtf ? Load::Kept : Load::Refused;
    }
    if (load == Load::Read)
        return load;
    qWarning("%s: %s", qPrintable(path), qPrintable(error));
    // An empty editor that a save puts in the file's place says so.
    if (load == Load::Refused && isReport)
        reason += QStringLiteral("\n") + ownText(OwnTextId::RtfRefusedReplace).arg(uiText(92));
    messageBox(
        this, uiText(TextReadError) + QStringLiteral(": \n") + path + QStringLiteral("\n") + reason,
        uiText(TextErrorCaption), MsgIcon::Error);
    return load;
}

void TfrmRelLivre::setEditable(bool editable)
{
    reLivre->setEditable(editable);
    for (QGroupBox *g : {gbModelos, gbFrases, gbParametros})
        g->setEnabled(editable);
}

void TfrmRelLivre::settleEditor()
{
    reLivre->finishLayout();
}

bool TfrmRelLivre::editorLocked()
{
    settleEditor();
    return m_readOnly || reLivre->layoutPending();
}

bool TfrmRelLivre::FormCloseQuery()
{
    settleEditor(); // what was typed while the report opened is a change too
    if (m_readOnly || !Modified)
        return true;
    const int answer = messageBox(this, uiText(422), uiText(TextWarningCaption), MsgIcon::Question,
                                  MsgButtons::YesNoCancel);
    if (answer == platform::ui::mrYes)
        return btOKClick(); // a failed save keeps the window and what was written
    return answer == platform::ui::mrNo;
}

bool TfrmRelLivre::saveEditorTo(const QString &path, QString *error)
{
    return platform::fs::atomicWriteFile(path, reLivre->rtf(), error);
}

bool TfrmRelLivre::btOKClick()
{
    settleEditor();
    if (m_readOnly)
        return false;
    QString error;
    if (FreeReportPath.isEmpty() || !saveEditorTo(FreeReportPath, &error)) {
        qWarning("%s: %s", qPrintable(FreeReportPath), qPrintable(error));
        messageBox(this, uiText(TextWriteError) + QStringLiteral(": \n") + FreeReportPath,
                   uiText(TextErrorCaption), MsgIcon::Error);
        return false;
    }
    if (ConfigRecord.TelemedMode == TelemedAutomaticMode) {
        store::WriterHooks hooks;
        hooks.message = [this](const QString &text, const QString &caption) {
            messageBox(this, text, caption, MsgIcon::Error);
        };
        const QByteArray folder = ExamFolderName(ExamHeader);
        const auto copy
            = reports::copyIntoOutbox(FreeReportPath,
                                      platform::bytes::fromCp1252(std::string_view(
                                          folder.constData(), std::size_t(folder.size()))),
                                      hooks, &error);
        if (copy == reports::ReportOutboxCopy::Failed)
            qWarning("%s", qPrintable(error)); // shown; the free report stays saved
        // An exam opened from the store has left already, and its end packs nothing here:
        // the corrected report goes out as a package of its own.
        if (copy == reports::ReportOutboxCopy::Copied && ExamSource != 0
            && ConfigRecord.ReportingCentre == 0) {
            const exchange::ExamOutResult out
                = exchange::SendFreeReportOut(platform::bytes::fromCp1252(std::string_view(
                                                  folder.constData(), std::size_t(folder.size()))),
                                              QFileInfo(FreeReportPath).fileName(), [] {
                                                  if (MainForm && MainForm->imExOut)
                                                      MainForm->imExOut->show();
                                              });
            if (!out.errors.isEmpty())
                messageBox(this, out.errors.join(u'\n'), uiText(TextErrorCaption),
                           MsgIcon::Error); // the free report stays saved and copied
        }
    }
    Modified = 0;
    return true;
}

void TfrmRelLivre::btImprimirClick()
{
    settleEditor();
    if (!frmReport || !frmReport->EndStripSheet()) // its error is shown
        return;
    int copies = 0;
    if (!reports::forms::RunPrintDialog(this, &copies))
        return;
    // One job per copy; after a failed one (shown by the job) the others would fail alike.
    for (int n = 0; n < std::max(1, copies); ++n)
        if (!PrintFreeReport())
            return;
}

namespace {

/// The printed text rectangle in printer pixels for px x py pixels per inch: 2/3 in from the
/// left, 4/3 in from the top, to 23/3 in and 32/3 in (integer arithmetic).
QRect freeReportTextRect(int px, int py)
{
    return QRect(QPoint(px * 2 / 3, py * 4 / 3), QPoint(px * 23 / 3 - 1, py * 32 / 3 - 1));
}

/// Scales the paragraph indents of doc from the editor's pixels (96 per inch) to a device of
/// dpi pixels per inch: the block margins and first-line indents. The layout scales the
/// list and block indent width, the paragraphs' top and bottom spacing, the tab stops and the
/// fonts to the device by itself.
void scaleIndentsToDevice(QTextDocument &doc, int dpi)
{
    const qreal scale = dpi / (1440.0 / platform::rtf::TwipsPerPixel);
    // One edit.
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        f.setLeftMargin(f.leftMargin() * scale);
        f.setRightMargin(f.rightMargin() * scale);
        f.setTextIndent(f.textIndent() * scale);
        edit.setPosition(b.position());
        edit.setBlockFormat(f);
    }
    edit.endEditBlock();
}

} // namespace

bool TfrmRelLivre::PrintFreeReport()
{
    settleEditor();
    if (!frmReport)
        return false;
    return frmReport->RunDocumentJob([this](QString *error) {
        // The document is laid out page by page into the text rectangle on the printer's own
        // device (its fonts and resolution). A canvas without a device (the test backend) lays
        // out as a 600 dpi printer and draws only the frames.
        QImage nominal(1, 1, QImage::Format_Mono);
        nominal.setDotsPerMeterX(23622);
        nominal.setDotsPerMeterY(23622);
        QPainter *painter = frmReport->PageCanvas ? frmReport->PageCanvas->painter() : nullptr;
        QPaintDevice *device = painter && painter->device() ? painter->device() : &nominal;
        const QRect area = freeReportTextRect(device->logicalDpiX(), device->logicalDpiY());

        std::unique_ptr<QTextDocument> document(reLivre->document()->clone());
        // The copy is changed before it has a layout (made when first asked for): each change
        // after would lay the whole copy out again.
        platform::rtf::setDefaultTab(*document,
                                     platform::rtf::defaultTabTwips(*reLivre->document()));
        // The indents are the editor's pixels: on the printer's finer pixels they would shrink.
        scaleIndentsToDevice(*document, device->logicalDpiX());
        document->setDocumentMargin(0);
        document->documentLayout()->setPaintDevice(device);
        // Last: the page size starts the one layout, on the device.
        document->setPageSize(QSizeF(area.size()));
        const int pages = std::max(1, document->pageCount());
        for (int page = 0; page < pages; ++page) {
            if (page > 0 && !frmReport->NewPage(error))
                return false;
            if (ConfigRecord.Letterhead == 0) // plain paper: the clinic's frame on every page
                frmReport->DrawLetterheadFrame();
            painter = frmReport->PageCanvas ? frmReport->PageCanvas->painter() : nullptr;
            if (!painter)
                continue;
            // This page's slice of the document, in plain device pixels.
            const QRectF view(0, page * area.height(), area.width(), area.height());
            painter->save();
            painter->resetTransform();
            painter->translate(area.left(), area.top() - view.top());
            painter->setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            // The layout draws a line that starts on the clip's bottom edge too: that line
            // begins the next page and stays off this one, even hidden.
            context.clip = view.adjusted(0, 0, 0, -1);
            context.palette.setColor(QPalette::Text, Qt::black);
            document->documentLayout()->draw(painter, context);
            platform::rtf::drawBullets(*painter, *document, context.clip, QBrush(Qt::black),
                                       device->logicalDpiX() / 1440.0);
            painter->restore();
        }
        return true;
    });
}

void TfrmRelLivre::FillModelAndPhraseLists()
{
    const QString model = cbModelos->currentText();
    cbModelos->clear();
    cbModelos->addItems(reports::modelNames());
    cbModelos->setEditText(model);

    const QString phrase = cbFrases->currentText();
    QStringList phrases = reports::phraseIdentifiers();
    std::sort(phrases.begin(), phrases.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker quiet(cbFrases);
    cbFrases->clear();
    cbFrases->addItems(phrases);
    cbFrases->setEditText(phrase);
}

void TfrmRelLivre::btLerModeloClick()
{
    settleEditor();
    const QString name = cbModelos->currentText();
    const auto path = reports::modelFilePath(name);
    if (!path) {
        messageBox(this, uiText(TextReadError), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    if (!reLivre->document()->isEmpty()
        && messageBox(this, uiText(421), uiText(TextWarningCaption), MsgIcon::Question,
                      MsgButtons::YesNo)
            != platform::ui::mrYes)
        return; // "Deseja substituir o texto existente pelo modelo?"
    // A model that cannot be read leaves the editor as it was (shown with its reason).
    if (loadReport(*path, false) != Load::Read)
        return;
    Modified = 1;
    reLivreSelectionChange();
    const QString notice = droppedNotice(m_readNotes);
    if (!notice.isEmpty())
        messageBox(this, notice, uiText(TextWarningCaption), MsgIcon::Warning);
}

void TfrmRelLivre::btSalvarModeloClick()
{
    settleEditor();
    if (m_readOnly || !frmSalvaModelo)
        return;
    frmSalvaModelo->edNome->setText(cbModelos->currentText());
    if (frmSalvaModelo->ShowModal() != platform::ui::mrOk)
        return;
    const auto path = reports::modelFilePath(frmSalvaModelo->edNome->text());
    if (!path)
        return; // the dialog lets no such name through
    if (QFileInfo::exists(*path)
        && messageBox(this, uiText(423), uiText(TextWarningCaption), MsgIcon::Question,
                      MsgButtons::YesNo)
            != platform::ui::mrYes)
        return; // "Já existe modelo com este nome. Deseja substituí-lo?"
    QString error;
    if (!saveEditorTo(*path, &error)) {
        qWarning("%s", qPrintable(error));
        messageBox(this, uiText(TextWriteError) + QStringLiteral(": \n") + *path,
                   uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    FillModelAndPhraseLists();
}

void TfrmRelLivre::insertAtCaret(const QString &inserted)
{
    if (editorLocked())
        return;
    QString lines = inserted;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    reLivre->setFocus();
    reLivre->insertLines(lines);
}

void TfrmRelLivre::insertPhrase()
{
    if (editorLocked())
        return;
    QString phrase;
    QString error;
    if (!reports::readPhrase(cbFrases->currentText(), &phrase, &error)) {
        qWarning("%s", qPrintable(error));
        // "Não conseguiu ler a frase"
        messageBox(this, uiText(139), uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    const QTextCursor caret = reLivre->textCursor();
    UndoPosition = caret.selectionStart();
    insertAtCaret(phrase);
    QString held = phrase;
    held.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    held.replace(u'\n', QChar(QChar::ParagraphSeparator));
    m_undoText = held;
    m_undoStart = QTextCursor(reLivre->document());
    m_undoStart.setPosition(UndoPosition);
}

void TfrmRelLivre::btLerFraseClick()
{
    insertPhrase();
}

void TfrmRelLivre::sbtUndoClick()
{
    if (editorLocked() || UndoPosition == -1)
        return;
    // Only the phrase itself goes, and only while it stands as it was inserted: typing after
    // it (or anywhere else) is kept.
    if (!m_undoStart.isNull() && !m_undoText.isEmpty()) {
        QTextCursor c(reLivre->document());
        const int start = m_undoStart.position();
        c.setPosition(start);
        c.setPosition(
            std::min(start + int(m_undoText.size()), reLivre->document()->characterCount() - 1),
            QTextCursor::KeepAnchor);
        if (c.selectedText() == m_undoText) {
            c.removeSelectedText();
            reLivre->setTextCursor(c);
        }
    }
    UndoPosition = -1;
    m_undoStart = QTextCursor();
    m_undoText.clear();
}

void TfrmRelLivre::btBuscarFraseClick()
{
    if (!frmFrases)
        return;
    if (frmFrases->ShowModal() == platform::ui::mrOk) {
        const QSignalBlocker quiet(cbFrases);
        cbFrases->setEditText(frmFrases->edIdentFrase->text());
    }
    FillModelAndPhraseLists();
}

void TfrmRelLivre::cbFrasesDropDown()
{
    PhraseListOpen = 1;
}

void TfrmRelLivre::cbFrasesClick()
{
    if (static_cast<DropDownCombo *>(cbFrases)->droppedDown())
        PhraseListOpen = 1;
}

void TfrmRelLivre::cbFrasesChange()
{
    const bool dropped = static_cast<DropDownCombo *>(cbFrases)->droppedDown();
    if (PhraseListOpen) {
        PhraseListOpen = 0;
        if (!dropped && !cbFrases->currentText().isEmpty())
            insertPhrase(); // chosen from the list
    } else if (dropped) {
        PhraseListOpen = 1;
    }
}

void TfrmRelLivre::cbFrasesKeyPress(QChar key)
{
    if (key == u'\r') {
        if (!cbFrases->currentText().isEmpty())
            insertPhrase();
        return;
    }
    PhraseListOpen = 0;
}

void TfrmRelLivre::cbFrasesExit()
{
    PhraseListOpen = 0;
}

bool TfrmRelLivre::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cbFrases->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cbFrasesKeyPress(u'\r');
            return true; // Enter inserts; it neither closes nor presses a button
        }
        if (!key->text().isEmpty())
            cbFrasesKeyPress(key->text().at(0));
    }
    if ((watched == cbFrases || watched == cbFrases->lineEdit())
        && event->type() == QEvent::FocusOut) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        if (focus->reason() != Qt::PopupFocusReason)
            cbFrasesExit();
    }
    return TForm::eventFilter(watched, event);
}

void TfrmRelLivre::btInserirClick()
{
    if (editorLocked())
        return;
    const QListWidgetItem *item = lbParametros->currentItem();
    const int row = item && item->isSelected() ? lbParametros->row(item) : -1;
    insertAtCaret(reports::parameterText(row, ExamHeader));
}

void TfrmRelLivre::reLivreChange()
{
    Modified = 1;
}

void TfrmRelLivre::reLivreResizeRequest(int contentHeight)
{
    stPaginas->setText(QString::number(reports::estimatedPages(contentHeight)));
}

bool TfrmRelLivre::selectionHas(bool (*test)(const QTextCharFormat &)) const
{
    const QTextCursor c = reLivre->textCursor();
    if (!c.hasSelection())
        return test(reLivre->currentCharFormat());
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    for (QTextBlock b = reLivre->document()->findBlock(start); b.isValid() && b.position() < end;
         b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.position() + f.length() <= start || f.position() >= end)
                continue;
            if (!test(f.charFormat()))
                return false;
        }
    }
    return true;
}

void TfrmRelLivre::applyCharFormat(const QTextCharFormat &format)
{
    if (editorLocked())
        return;
    reLivre->mergeCurrentCharFormat(format);
}

void TfrmRelLivre::toggleStyle(QToolButton *button, bool (*test)(const QTextCharFormat &),
                               void (*set)(QTextCharFormat &, bool))
{
    if (editorLocked()) {
        button->setChecked(selectionHas(test));
        return;
    }
    const bool has = selectionHas(test);
    QTextCharFormat f;
    set(f, !has);
    applyCharFormat(f);
    button->setChecked(!has);
}

void TfrmRelLivre::sbtBoldClick()
{
    toggleStyle(sbtBold, isBold, setBold);
}

void TfrmRelLivre::sbtItalicClick()
{
    toggleStyle(sbtItalic, isItalic, setItalic);
}

void TfrmRelLivre::sbtUnderlineClick()
{
    toggleStyle(sbtUnderline, isUnderlined, setUnderlined);
}

void TfrmRelLivre::sbtNumberingClick()
{
    if (!editorLocked()) {
        QTextCursor c = reLivre->textCursor();
        c.beginEditBlock();
        if (c.currentList()) {
            QTextDocument *doc = reLivre->document();
            const QTextBlock last = doc->findBlock(c.selectionEnd());
            for (QTextBlock b = doc->findBlock(c.selectionStart()); b.isValid(); b = b.next()) {
                if (QTextList *list = b.textList()) {
                    // Qt moves the list's indent into the paragraph; the paragraph goes back to
                    // where it stood before its bullet instead.
                    const int indent = b.blockFormat().indent();
                    list->remove(b);
                    QTextBlockFormat format = b.blockFormat();
                    format.setIndent(indent);
                    QTextCursor(b).setBlockFormat(format);
                }
                if (b == last)
                    break;
            }
        } else {
            c.createList(platform::rtf::bulletListFormat(1)); // Qt's one level of list indent
        }
        c.endEditBlock();
    }
    sbtNumbering->setChecked(reLivre->textCursor().currentList() != nullptr);
}

void TfrmRelLivre::setAlignment(Qt::Alignment alignment)
{
    if (!editorLocked())
        reLivre->setAlignment(alignment);
    reLivreSelectionChange();
}

void TfrmRelLivre::sbtLeftJClick()
{
    setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); // the page's left, in either direction
}

void TfrmRelLivre::sbtCenterJClick()
{
    setAlignment(Qt::AlignHCenter);
}

void TfrmRelLivre::sbtRightJClick()
{
    setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
}

// The whole paragraph moves by 10 points; never left of the margin.
void TfrmRelLivre::moveIndent(int twips)
{
    if (editorLocked())
        return;
    const QTextCursor caret = reLivre->textCursor();
    QTextDocument *doc = reLivre->document();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    const QTextBlock last = doc->findBlock(caret.selectionEnd());
    for (QTextBlock b = doc->findBlock(caret.selectionStart()); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        const int now = int(std::lround(f.leftMargin() * platform::rtf::TwipsPerPixel));
        const int moved = std::max(now + twips, 0);
        f.setLeftMargin(moved / platform::rtf::TwipsPerPixel);
        // The tab stops stay where they are on the page.
        platform::rtf::placeTabs(f, platform::rtf::defaultTabTwips(*doc));
        (void)platform::rtf::placeDecimalMark(f, b.text());
        edit.setPosition(b.position());
        edit.setBlockFormat(f);
        if (b == last)
            break;
    }
    edit.endEditBlock();
}

void TfrmRelLivre::sbtIncIndentClick()
{
    moveIndent(IndentStepTwips);
}

void TfrmRelLivre::sbtDecIndentClick()
{
    moveIndent(-IndentStepTwips);
}

void TfrmRelLivre::sbtFontClick()
{
    settleEditor();
    const QTextCharFormat current = reLivre->currentCharFormat();
    QFont start(familyOf(current, reLivre->document()));
    start.setPointSize(std::max(pointSizeOf(current, reLivre->document()), 1));
    start.setBold(isBold(current));
    start.setItalic(isItalic(current));
    start.setUnderline(isUnderlined(current));
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, start, this, uiText(400));
    if (ok) {
        QTextCharFormat f;
        platform::rtf::setChosenFont(f, chosen.family());
        f.setFontPointSize(chosen.pointSizeF() > 0 ? chosen.pointSizeF() : EditorFontSize);
        setBold(f, chosen.bold());
        setItalic(f, chosen.italic());
        setUnderlined(f, chosen.underline());
        applyCharFormat(f);
    }
    reLivreSelectionChange();
}

void TfrmRelLivre::cbFontNameChange()
{
    const QString family = cbFontName->currentText();
    if (!family.isEmpty()) {
        QTextCharFormat f;
        platform::rtf::setChosenFont(f, family);
        applyCharFormat(f);
    }
    FillFontSizes(pointSizeOf(reLivre->currentCharFormat(), reLivre->document()));
}

void TfrmRelLivre::cbFontSizeChange()
{
    bool ok = false;
    const int size = cbFontSize->currentText().trimmed().toInt(&ok);
    if (!ok || size < 1 || size > 1638)
        return; // no size the editor can take
    QTextCharFormat f;
    f.setFontPointSize(size);
    applyCharFormat(f);
}

void TfrmRelLivre::reLivreSelectionChange()
{
    const QTextCursor c = reLivre->textCursor();
    const Qt::Alignment a = c.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        sbtCenterJ->setChecked(true);
    else if (a & Qt::AlignRight)
        sbtRightJ->setChecked(true);
    else
        sbtLeftJ->setChecked(true);
    sbtBold->setChecked(selectionHas(isBold));
    sbtItalic->setChecked(selectionHas(isItalic));
    sbtUnderline->setChecked(selectionHas(isUnderlined));
    sbtNumbering->setChecked(c.currentList() != nullptr);
    const QTextCharFormat f = reLivre->currentCharFormat();
    cbFontName->setEditText(familyOf(f, reLivre->document()));
    FillFontSizes(pointSizeOf(f, reLivre->document()));
}

void TfrmRelLivre::FillFontSizes(int size)
{
    const QList<int> sizes = reports::fontSizesFor(cbFontName->currentText());
    cbFontSize->clear();
    for (const int s : sizes)
        cbFontSize->addItem(QString::number(s));
    cbFontSize->setCurrentIndex(int(sizes.indexOf(size)));
}

void TfrmRelLivre::sbtCopiarClick()
{
    settleEditor();
    reLivre->copy();
}

void TfrmRelLivre::sbtRecortarClick()
{
    if (!editorLocked())
        reLivre->cut();
}

void TfrmRelLivre::sbtColarClick()
{
    if (!editorLocked())
        reLivre->paste();
}
