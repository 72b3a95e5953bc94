/*
 * Lets the user choose which parts of a captured ECG go on a patient card, complete the card's
 * fields and print it. The constructor builds the controls once; FormActivate refills them from
 * ExamHeader, resets both strip positions and draws the preview. Each scroll bar stores its value
 * in CardUpperStart or CardLowerStart and redraws through DrawCardStrips. Fields() then collects
 * the card's data from the controls, so what the user corrected is what it returns, while
 * ExamHeader stays as it was.
 */
#include "reports/forms/frm_cartao.h"

#include "platform/bytes/cp1252.h"
#include "platform/ui/mask_edit.h"
#include "reports/forms/frm_report.h"
#include "reports/render/card_strips.h"
#include "reports/render/memo_lines.h"
#include "shell/config_record.h"
#include "shell/forms/list_fill.h"
#include "shell/list_file.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

TfrmCartao *frmCartao = nullptr;

namespace {

constexpr int CardClientWidth = 666, CardClientHeight = 567;
constexpr int FreeTextMaxChars = 200;

// N is deduced from the array, so the length passed on matches the field. A plain char pointer
// does not compile here, which guards against a wrong length.
template<std::size_t N>
QString text(const char (&field)[N])
{
    return platform::bytes::fieldToQString(field, N);
}

QLabel *label(QWidget *parent, int x, int y)
{
    auto *l = new QLabel(parent);
    // The caption is 16 pixels high and the edits beside it 22, so 3 pixels down centres it on the
    // row.
    l->move(x, y + 3);
    l->resize(80, 16);
    return l;
}

QLineEdit *edit(QWidget *parent, const QRect &at, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setGeometry(at);
    e->setMaxLength(maxLength);
    return e;
}

platform::ui::TMaskEdit *cardMaskEdit(QWidget *parent, const QRect &at, const char *mask)
{
    auto *e = new platform::ui::TMaskEdit(QString::fromLatin1(mask), parent);
    e->setGeometry(at);
    return e;
}

QScrollBar *scrollBar(QWidget *parent, const QRect &at, int maximum, int small, int large)
{
    auto *s = new QScrollBar(Qt::Horizontal, parent);
    s->setGeometry(at);
    s->setRange(0, maximum);
    s->setSingleStep(small);
    s->setPageStep(large);
    return s;
}

} // namespace

TfrmCartao::TfrmCartao(QWidget *parent)
    : TForm(parent)
{
    frmCartao = this;
    setObjectName(QStringLiteral("frmCartao"));
    setWindowTitle(QStringLiteral("Impress\u00E3o de Cart\u00E3o"));

    panSup = new QWidget(this);
    panSup->setGeometry(0, 0, CardClientWidth, 42);
    Label1 = new QLabel(panSup);
    Label1->setGeometry(8, 2, 650, 16);
    // The position runs from 0 to 12640; an arrow click moves it by 40 and a click in the trough
    // by 400.
    sbSup = scrollBar(panSup, QRect(8, 20, 650, 18), 12640, 40, 400);

    imDraw = new QLabel(this);
    imDraw->setObjectName(QStringLiteral("imDraw"));
    imDraw->setGeometry((CardClientWidth - reports::render::CardPreviewWidth) / 2, 42,
                        reports::render::CardPreviewWidth, reports::render::CardPreviewHeight);
    // One image is kept for the life of the window and drawn over at each change. Its size equals
    // that of imDraw, so the pixmap is shown unscaled.
    Preview = QImage(reports::render::CardPreviewWidth, reports::render::CardPreviewHeight,
                     QImage::Format_RGB32);
    Preview.fill(Qt::white);

    panDados = new QWidget(this);
    panDados->setGeometry(0, 404, CardClientWidth, CardClientHeight - 404);
    QWidget *p = panDados;
    sbInf = scrollBar(p, QRect(8, 0, 650, 18), 9216, 400, 4000);
    constexpr int row[6] = {22, 46, 70, 94, 118, 142};
    Label2 = label(p, 8, row[0]);
    edPaciente = edit(p, QRect(76, row[0], 254, 22), 40);
    Label5 = label(p, 338, row[0]);
    medDataNasc = cardMaskEdit(p, QRect(410, row[0], 82, 22), "!90/90/0000;1;_");
    Label8 = label(p, 8, row[1]);
    edEndereco = edit(p, QRect(76, row[1], 416, 22), 80);
    Label16 = label(p, 8, row[2]);
    edTelRes = edit(p, QRect(76, row[2], 104, 22), 14);
    Label17 = label(p, 186, row[2]);
    edTelCom = edit(p, QRect(250, row[2], 104, 22), 14);
    Label11 = label(p, 362, row[2]);
    medDataEmiss = cardMaskEdit(p, QRect(424, row[2], 68, 22), "!90/90/00;0;_");
    // The issue date cannot be typed: FormActivate fills it from the exam's date, and Fields()
    // still reads it while it is disabled.
    medDataEmiss->setEnabled(false);
    Label3 = label(p, 8, row[3]);
    medPeso = edit(p, QRect(76, row[3], 40, 22), 3);
    Label6 = label(p, 124, row[3]);
    medEstatura = cardMaskEdit(p, QRect(176, row[3], 48, 22), "!0,99;1;_");
    Label14 = label(p, 232, row[3]);
    medFrequencia = edit(p, QRect(262, row[3], 40, 22), 3);
    Label12 = label(p, 310, row[3]);
    medPS = edit(p, QRect(340, row[3], 40, 22), 3);
    medPD = edit(p, QRect(388, row[3], 40, 22), 3);
    Label25 = label(p, 8, row[4]);
    cbIndicacao = new QComboBox(p);
    cbIndicacao->setEditable(true);
    cbIndicacao->setGeometry(76, row[4], 254, 22);
    cbIndicacao->lineEdit()->setMaxLength(40);
    // A referrer typed by hand is used for this card and is not added to the list.
    cbIndicacao->setInsertPolicy(QComboBox::NoInsert);
    Label10 = label(p, 338, row[4]);
    edTelMed = edit(p, QRect(400, row[4], 92, 22), 14);
    mmLivre = new QPlainTextEdit(p);
    mmLivre->setGeometry(500, row[0], 158, 70);
    mmLivre->setTabChangesFocus(true);
    btImprimir = new QPushButton(p);
    btImprimir->setGeometry(500, row[3] + 4, 158, 44);
    // Without this, Enter in one of the edits could press the button and start a print.
    btImprimir->setAutoDefault(false);
    for (QLabel *l : {Label5, Label11, Label17})
        l->resize(70, 16);

    connect(sbSup, &QScrollBar::valueChanged, this, &TfrmCartao::sbSupChange);
    connect(sbInf, &QScrollBar::valueChanged, this, &TfrmCartao::sbInfChange);
    connect(btImprimir, &QPushButton::clicked, this, &TfrmCartao::btImprimirClick);
    // The memo holds 200 characters; typing or pasting more is cut.
    connect(mmLivre, &QPlainTextEdit::textChanged, this, [this] {
        // toPlainText counts a line break as one character, so breaks use up the 200 as letters
        // do.
        if (mmLivre->toPlainText().size() <= FreeTextMaxChars)
            return;
        // Each deletion changes the text again; with the signal live, the handler would call
        // itself from inside its own loop.
        const QSignalBlocker quiet(mmLivre);
        QTextCursor cursor = mmLivre->textCursor();
        // Characters go backwards from the cursor, so a paste loses its own tail and the text
        // after it stays: 198 characters plus 5 pasted make 203, and three are deleted. The
        // position test ends the loop at the start of the text.
        while (mmLivre->toPlainText().size() > FreeTextMaxChars && cursor.position() > 0)
            cursor.deletePreviousChar();
        mmLivre->setTextCursor(cursor);
    });
    setFixedSize(CardClientWidth, CardClientHeight);

    // The referrer list is read once, at creation: later changes reach the card next start. A
    // missing list (a new data root has none) leaves the combo as it is and is no news; a list
    // that exists and cannot be read is said. A name can still be typed.
    if (!RefillFromListFile(cbIndicacao, ListIndica)
        && QFileInfo::exists(ConfigFilePath(QString::fromLatin1(ListIndica.fileName))))
        qInfo("The card's referrer list was not read: INDICA.TXT does not open.");
}

void TfrmCartao::FormActivate()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowTitle(uiText(363)); // "Impressão de Cartão"
    Label1->setText(uiText(364)); // "Ajuste a posição do ECG, confira e complete os dados..."
    Label2->setText(uiText(TextName));
    Label5->setText(uiText(TextBirthDate));
    Label16->setText(uiText(TextHomePhone));
    Label8->setText(uiText(TextAddress));
    Label17->setText(uiText(TextWorkPhone));
    Label3->setText(uiText(TextWeight));
    Label6->setText(uiText(TextHeight));
    Label14->setText(uiText(TextCardHeartRate));
    Label12->setText(uiText(TextCardPressure));
    Label11->setText(uiText(TextCardIssue));
    Label25->setText(uiText(TextCardDoctorDr));
    Label10->setText(uiText(TextCardPhone));
    btImprimir->setText(uiText(TextPrint));

    {
        // With the signals live, the first setValue would draw the preview with the other strip
        // still at its old position. The block ends before the single drawing at the end of this
        // method.
        const QSignalBlocker quietUpper(sbSup), quietLower(sbInf);
        sbSup->setValue(9120);
        sbInf->setValue(5696);
    }
    // The change slots did not run, so the two positions are set by hand, to the same values as
    // the scroll bars.
    CardUpperStart = 9120;
    CardLowerStart = 5696;

    const TExamHeader &h = ExamHeader;
    edPaciente->setText(text(h.PatientName));
    medDataNasc->SetText(text(h.BirthDate));
    const QString sep = QStringLiteral("  ");
    // Empty parts keep their separators: with nothing but a city filled in, the text starts with
    // six spaces. The edit cuts the joined text at its 80 characters.
    edEndereco->setText(text(h.Address) + sep + text(h.AddressComplement) + sep + text(h.District)
                        + sep + text(h.City) + sep + text(h.State));
    edTelRes->setText(text(h.HomePhone));
    edTelCom->setText(text(h.WorkPhone));
    medPeso->setText(text(h.WeightKg));
    medEstatura->SetText(text(h.Height));
    medPS->setText(text(h.SystolicPressure));
    medPD->setText(text(h.DiastolicPressure));
    medFrequencia->setText(text(h.HeartRate));
    cbIndicacao->setEditText(text(h.Referrer));
    medDataEmiss->SetText(text(h.ExamDate));
    DrawCardStrips();
}

void TfrmCartao::sbSupChange()
{
    // The position is stored before drawing, since DrawCardStrips is handed no position.
    CardUpperStart = sbSup->value();
    DrawCardStrips();
}

void TfrmCartao::sbInfChange()
{
    CardLowerStart = sbInf->value();
    DrawCardStrips();
}

void TfrmCartao::DrawCardStrips()
{
    reports::render::DrawCardStrips(Preview);
    // The label keeps a pixmap, a converted copy of the image, so drawing into Preview shows
    // nothing until it is set again.
    imDraw->setPixmap(QPixmap::fromImage(Preview));
}

void TfrmCartao::btImprimirClick()
{
    // The lambda captures nothing: CardUpperStart is read when it runs, not when it is made.
    frmReport->PrintCopies(this, [] { return frmReport->PrintPatientCard(CardUpperStart); });
}

reports::render::CardFields TfrmCartao::Fields() const
{
    reports::render::CardFields f;
    f.name = edPaciente->text();
    f.birthDate = medDataNasc->Text();
    f.address = edEndereco->text();
    f.homePhone = edTelRes->text();
    f.workPhone = edTelCom->text();
    f.weight = medPeso->text();
    f.height = medEstatura->Text();
    f.heartRate = medFrequencia->text();
    f.systolic = medPS->text();
    f.diastolic = medPD->text();
    f.referrer = cbIndicacao->currentText();
    f.doctorPhone = edTelMed->text();
    f.issueDate = medDataEmiss->Text();
    // The memo's lines as it shows them: its own line breaks and its word wrap.
    const qreal width = mmLivre->viewport()->width() - 2 * mmLivre->document()->documentMargin();
    // Wrapping at the memo's own font and text width makes a line on the screen a line in the
    // result. A viewport 156 pixels wide with a document margin of 4 leaves 148 for the text.
    f.freeLines = reports::render::memoLines(mmLivre->toPlainText(), mmLivre->font(), width);
    return f;
}
