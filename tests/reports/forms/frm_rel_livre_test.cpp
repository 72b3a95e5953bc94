// The free report window: its file beside the report, formatting kept through a save, the
// font and size lists, phrases with their undo and drop-down logic, the parameter rows, models
// and their name dialog, the close question, the lock, viewer mode and the outbox copy; printing
// page by page under the letterhead, copies, the strip sheet, the text rectangle in the PDF.
#include "reports/forms/frm_rel_livre.h"

#include "platform/archive/archive.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/rtf/rtf.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_salva_modelo.h"
#include "reports/forms/print_backend.h"
#include "reports/forms/rich_edit.h"
#include "reports/free_report.h"
#include "reports/page_layout.h"
#include "reports/phrases.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/text_table.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

using platform::bytes::setField;
using platform::ui::mrCancel;
using platform::ui::mrNo;
using platform::ui::mrOk;
using platform::ui::mrYes;

namespace {

QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

/// Lets the event loop run until done() holds or a minute has passed; done()'s last answer.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class FreeReportWindow : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite() { forms.reset(); }

    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        ConfigRecord = {};
        LoadConfigRecord(root->path(), CopyLeadLabelsToHeader);
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        ExamHeader = {};
        setExam("240102101530LOCAL001", "77", "MARIA");
        ReportLocked = 0;
        ViewerMode = 0;
        boxes.clear();
        answers.clear();
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes << text;
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return int(mrOk);
        });
    }

    void TearDown() override
    {
        frmRelLivre->Modified = 0; // no close question when the window goes
        frmRelLivre->Hide();
        frmSalvaModelo->Hide();
        platform::ui::setMessageBoxHook({});
        ConfigRecord = {};
        ExamHeader = {};
        ViewerMode = 0;
        ReportLocked = 0;
        ExamSource = 0;
        root.reset();
    }

    static void setExam(const char *id, const char *number, const char *patient)
    {
        setField(ExamHeader.IdExame, id);
        setField(ExamHeader.ExamNumber, number);
        setField(ExamHeader.PatientName, patient);
        setField(ExamHeader.ExamDate, "020124");
    }

    QString place(const char *folder) const
    {
        return QDir(root->path()).filePath(QString::fromLatin1(folder));
    }

    QString examFolder() const
    {
        return QDir(place("EXAMES")).filePath(platform::bytes::fromCp1252(ExamFolderName()));
    }

    QStringList allFiles() const
    {
        QStringList files;
        QDirIterator it(root->path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }

    static TRichEdit *editor() { return frmRelLivre->reLivre; }

    static void type(const QString &text)
    {
        editor()->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == u'\r' ? int(Qt::Key_Return) : 0, Qt::NoModifier,
                            QString(c));
            QCoreApplication::sendEvent(editor(), &press);
        }
    }

    static void select(int from, int to)
    {
        QTextCursor c = editor()->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        editor()->setTextCursor(c);
    }

    static QString dump() { return platform::rtf::dumpDocument(*editor()->document()); }

    static QByteArray document(const char *name)
    {
        return testsupport::readFile(testsupport::testDataPath(QStringLiteral("rtf_documents/")
                                                               + QString::fromLatin1(name)));
    }

    /// The exam's free report file, written with bytes.
    QString writeFreeReport(const QByteArray &bytes) const
    {
        QDir().mkpath(examFolder());
        const QString file
            = QDir(examFolder())
                  .filePath(QStringLiteral("0000000077_MARIA_240102101530LOCAL001.RTF"));
        return testsupport::writeFile(file, bytes) ? file : QString();
    }

    static void savePhrase(const char *id, const char *text)
    {
        bool existed = false;
        ASSERT_TRUE(
            reports::savePhrase(QString::fromLatin1(id), QString::fromUtf8(text), &existed));
    }

    std::unique_ptr<testsupport::TempRoot> root;
    QStringList boxes;
    std::vector<int> answers;
};

TEST_F(FreeReportWindow, FirstSaveCreatesTheFileBesideTheReport)
{
    frmRelLivre->Show();
    EXPECT_EQ(frmRelLivre->size(), QSize(1009, 582));
    EXPECT_EQ(frmRelLivre->windowTitle(), T(394));
    EXPECT_EQ(frmRelLivre->lbHeader->text(),
              QStringLiteral("EXAME No: 77          PACIENTE: MARIA") + QString(37, u' ')
                  + QStringLiteral("  02/01/24"));
    EXPECT_EQ(frmRelLivre->lbParametros->count(), 16);
    EXPECT_EQ(frmRelLivre->stPaginas->text(), QStringLiteral("1"));
    EXPECT_TRUE(editor()->document()->isEmpty());
    EXPECT_FALSE(frmRelLivre->ReadOnly());
    EXPECT_EQ(frmRelLivre->Modified, 0);
    const QString expected
        = QDir(examFolder()).filePath(QStringLiteral("0000000077_MARIA_240102101530LOCAL001.RTF"));
    EXPECT_EQ(FreeReportPath, expected);
    EXPECT_TRUE(QFileInfo(examFolder()).isDir());
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(QFileInfo(expected).completeBaseName() + QStringLiteral(".REP"),
              reports::reportFileName(ExamHeader));

    type(QStringLiteral("Ritmo sinusal"));
    EXPECT_EQ(frmRelLivre->Modified, 1);
    EXPECT_TRUE(frmRelLivre->btOKClick());
    EXPECT_EQ(frmRelLivre->Modified, 0);
    const QByteArray file = testsupport::readFile(expected);
    EXPECT_TRUE(file.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0")) << file.toStdString();
    EXPECT_TRUE(file.contains("Ritmo sinusal\\par\r\n")) << file.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

TEST_F(FreeReportWindow, FormattingSurvivesSaveAndReopen)
{
    frmRelLivre->Show();
    type(QStringLiteral("Titulo"));
    select(0, 6);
    frmRelLivre->sbtBoldClick();
    EXPECT_TRUE(frmRelLivre->sbtBold->isChecked());
    frmRelLivre->sbtCenterJClick();
    EXPECT_TRUE(frmRelLivre->sbtCenterJ->isChecked());
    frmRelLivre->cbFontSize->setEditText(QStringLiteral("14"));
    frmRelLivre->cbFontSizeChange();
    select(6, 6);
    frmRelLivre->sbtBoldClick(); // typing after the title is plain again
    type(QStringLiteral("\rItem"));
    frmRelLivre->sbtLeftJClick();
    frmRelLivre->sbtNumberingClick();
    EXPECT_TRUE(frmRelLivre->sbtNumbering->isChecked());
    type(QStringLiteral("\rRecuo"));
    frmRelLivre->sbtNumberingClick();
    EXPECT_FALSE(frmRelLivre->sbtNumbering->isChecked());
    // Off again, the paragraph stands where it stood before (as saved), not at the list's indent.
    EXPECT_EQ(editor()->textCursor().blockFormat().indent(), 0);
    frmRelLivre->sbtIncIndentClick();
    frmRelLivre->sbtIncIndentClick();
    frmRelLivre->sbtDecIndentClick();
    select(7, 11); // "Item"
    frmRelLivre->sbtItalicClick();
    frmRelLivre->sbtUnderlineClick();
    frmRelLivre->cbFontName->setEditText(QStringLiteral("Times New Roman"));
    frmRelLivre->cbFontNameChange();

    const QString shown = dump();
    EXPECT_EQ(shown.toStdString(),
              "centre li0 fi0 ri0\n"
              "  Arial 14 b \"Titulo\"\n"
              "left li600 fi0 ri0 bullet\n" // the list's indent is the paragraph's in the file
              "  Times New Roman 14 i u \"Item\"\n"
              "left li200 fi0 ri0\n"
              "  Arial 14 \"Recuo\"\n");
    ASSERT_TRUE(frmRelLivre->btOKClick());
    frmRelLivre->Hide();
    editor()->clear();
    frmRelLivre->Show();
    EXPECT_EQ(dump().toStdString(), shown.toStdString());
    EXPECT_EQ(frmRelLivre->Modified, 0);

    // The indent never goes below the margin.
    select(14, 14);
    for (int k = 0; k < 3; ++k)
        frmRelLivre->sbtDecIndentClick();
    EXPECT_EQ(editor()->textCursor().blockFormat().leftMargin(), 0.0);
}

/// The ink left of a line's text start on shown (the editor's viewport): its bullet.
QRect inkInFront(const QImage &shown, const QRect &line)
{
    QRect ink;
    for (int y = std::max(line.top(), 0); y <= line.bottom() && y < shown.height(); ++y)
        for (int x = 0; x < line.left() - 1; ++x)
            if (qGray(shown.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The editor draws a bullet once, where the control puts it: a paragraph read with a hanging
// indent at its first-line indent (\li720 \fi-360: 24 pixels from the margin, its text at 48),
// one made with the bullet button in the hanging part of its list's indent, as it is saved
// (\li600 \fi-360: 16 pixels from the margin, its text at 40).
TEST_F(FreeReportWindow, BulletsShowAtTheFirstLineIndent)
{
    frmRelLivre->Show();
    QString error;
    ASSERT_TRUE(editor()->setRtf(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil"
        "\\fcharset2 Symbol;}}\r\n\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt"
        "\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\f0\\fs20 Item\\par\r\n\\pard "
        "Novo\\par\r\n}",
        &error))
        << error.toStdString();
    select(5, 5); // "Novo"
    frmRelLivre->sbtNumberingClick();
    ASSERT_NE(editor()->textCursor().currentList(), nullptr);
    const QImage shown = editor()->viewport()->grab().toImage();
    const qreal margin = editor()->document()->documentMargin();
    const struct
    {
        int position; // the paragraph's first character
        double disc; // where its disc begins (viewport pixels)
    } rows[] = {{0, margin + 24.0}, {5, margin + 16.0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.position);
        QTextCursor at(editor()->document());
        at.setPosition(row.position);
        const QRect line = editor()->cursorRect(at);
        EXPECT_NEAR(line.left(), margin + (row.position == 0 ? 48 : 40), 1.5);
        const QRect ink = inkInFront(shown, line);
        ASSERT_FALSE(ink.isEmpty()) << "no bullet";
        EXPECT_LE(ink.width(), line.height() / 3 + 1) << "more than one disc";
        EXPECT_NEAR(ink.center().y(), line.center().y(), 2.0);
        EXPECT_NEAR(ink.left(), row.disc, 1.0);
    }
}

// A list made with the bullet button is saved with its indent, its bullet in the hanging part:
// opened again, its discs stand inside the page where they stood and its text where it was.
TEST_F(FreeReportWindow, BulletButtonListSurvivesSaveAndReopen)
{
    frmRelLivre->Show();
    type(QStringLiteral("Linha\rItem um"));
    frmRelLivre->sbtNumbering->click();
    type(QStringLiteral("\rItem dois"));
    ASSERT_NE(editor()->textCursor().currentList(), nullptr);
    const qreal margin = editor()->document()->documentMargin();
    // Where each item's text and disc stand, as shown.
    const auto places = [] {
        std::vector<std::pair<QRect, QRect>> out; // text line, disc
        const QImage shown = editor()->viewport()->grab().toImage();
        for (const int n : {1, 2}) {
            QTextCursor at(editor()->document()->findBlockByNumber(n));
            const QRect line = editor()->cursorRect(at);
            out.emplace_back(line, inkInFront(shown, line));
        }
        return out;
    };
    const auto made = places();
    for (const auto &[line, disc] : made) {
        EXPECT_NEAR(line.left(), margin + 40, 1.5); // 10.6 mm in
        ASSERT_FALSE(disc.isEmpty()) << "no bullet";
        EXPECT_GE(disc.left(), margin);
    }
    ASSERT_TRUE(frmRelLivre->btOKClick());
    EXPECT_TRUE(testsupport::readFile(FreeReportPath).contains("\\fi-360\\li600 Item um"))
        << testsupport::readFile(FreeReportPath).toStdString();
    frmRelLivre->Hide();
    editor()->clear();
    frmRelLivre->Show();
    ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
    ASSERT_EQ(editor()->document()->blockCount(), 3);
    EXPECT_NE(editor()->document()->findBlockByNumber(1).textList(), nullptr);
    const auto read = places();
    for (std::size_t k = 0; k < made.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(read[k].first.left(), made[k].first.left());
        ASSERT_FALSE(read[k].second.isEmpty()) << "no bullet after the save";
        EXPECT_NEAR(read[k].second.left(), made[k].second.left(), 1.0);
    }
}

TEST_F(FreeReportWindow, FontSizeListFollowsTheFontName)
{
    frmRelLivre->Show();
    struct Case
    {
        const char *family;
        int size;
        const char *selected; // empty: no entry
        int entries;
    };
    const Case cases[] = {
        {"MS Sans Serif", 18, "18", 6}, {"MS Sans Serif", 13, "", 6}, {"Arial", 13, "", 16},
        {"Arial", 72, "72", 16},        {"Small Fonts", 7, "7", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.size));
        frmRelLivre->cbFontName->setEditText(QString::fromLatin1(c.family));
        frmRelLivre->FillFontSizes(c.size);
        EXPECT_EQ(frmRelLivre->cbFontSize->count(), c.entries);
        EXPECT_EQ(frmRelLivre->cbFontSize->currentIndex() >= 0, *c.selected != '\0');
        EXPECT_EQ(frmRelLivre->cbFontSize->currentText(), QString::fromLatin1(c.selected));
    }
    // The selection's font and size choose the list.
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("MS Sans Serif")});
    f.setFontPointSize(18);
    QTextCursor c = editor()->textCursor();
    c.insertText(QStringLiteral("x"), f);
    editor()->setTextCursor(c);
    frmRelLivre->reLivreSelectionChange();
    EXPECT_EQ(frmRelLivre->cbFontName->currentText(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(frmRelLivre->cbFontSize->currentText(), QStringLiteral("18"));
}

TEST_F(FreeReportWindow, PhraseUndoRemovesExactlyThePhrase)
{
    savePhrase("norm", "Ritmo sinusal\nnormal");
    frmRelLivre->Show();
    EXPECT_EQ(frmRelLivre->cbFrases->count(), 1);
    type(QStringLiteral("Laudo: "));
    frmRelLivre->cbFrases->setEditText(QStringLiteral("NORM"));
    frmRelLivre->btLerFraseClick();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Laudo: Ritmo sinusal\nnormal"));
    EXPECT_EQ(frmRelLivre->UndoPosition, 7);
    frmRelLivre->sbtUndoClick();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Laudo: "));
    EXPECT_EQ(frmRelLivre->UndoPosition, -1);
    frmRelLivre->sbtUndoClick(); // a second press does nothing
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Laudo: "));

    // Typing after the phrase is kept; so is typing before it, which moves it.
    frmRelLivre->btLerFraseClick();
    type(QStringLiteral(" e regular"));
    select(0, 0);
    type(QStringLiteral(">"));
    frmRelLivre->sbtUndoClick();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral(">Laudo:  e regular"));

    // A phrase changed after its insertion stays as it is.
    select(editor()->document()->characterCount() - 1, editor()->document()->characterCount() - 1);
    frmRelLivre->btLerFraseClick();
    select(20, 21);
    type(QStringLiteral("X"));
    const QString changed = editor()->toPlainText();
    frmRelLivre->sbtUndoClick();
    EXPECT_EQ(editor()->toPlainText(), changed);
    EXPECT_TRUE(boxes.isEmpty());

    // Names that cannot be phrase files and missing phrases: text 139, nothing inserted.
    for (const char *name : {"..\\x", "a/b", "CON", "falta", ""}) {
        SCOPED_TRACE(name);
        boxes.clear();
        frmRelLivre->cbFrases->setEditText(QString::fromLatin1(name));
        frmRelLivre->btLerFraseClick();
        EXPECT_EQ(boxes, QStringList({T(139)}));
        EXPECT_EQ(editor()->toPlainText(), changed);
    }
}

TEST_F(FreeReportWindow, PhraseChosenFromTheListOrByEnter)
{
    savePhrase("a1", "Primeira");
    savePhrase("b2", "Segunda");
    frmRelLivre->Show();
    ASSERT_EQ(frmRelLivre->cbFrases->count(), 2);
    // Typing a name inserts nothing until Enter.
    frmRelLivre->cbFrases->setEditText(QStringLiteral("b"));
    frmRelLivre->cbFrasesChange();
    EXPECT_TRUE(editor()->toPlainText().isEmpty());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    frmRelLivre->cbFrases->setEditText(QStringLiteral("b2"));
    QCoreApplication::sendEvent(frmRelLivre->cbFrases->lineEdit(), &enter);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Segunda"));
    EXPECT_TRUE(frmRelLivre->isVisible()); // Enter pressed no button

    // The list dropped down and an entry chosen: inserted once, when the list has closed.
    frmRelLivre->cbFrasesDropDown();
    EXPECT_EQ(frmRelLivre->PhraseListOpen, 1);
    frmRelLivre->cbFrases->setCurrentIndex(0);
    EXPECT_EQ(frmRelLivre->PhraseListOpen, 0);
    frmRelLivre->cbFrasesClick();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("SegundaPrimeira"));
    // Any other key, and leaving the list, clear the flag.
    frmRelLivre->cbFrasesDropDown();
    frmRelLivre->cbFrasesKeyPress(u'x');
    EXPECT_EQ(frmRelLivre->PhraseListOpen, 0);
    frmRelLivre->cbFrasesDropDown();
    frmRelLivre->cbFrasesExit();
    EXPECT_EQ(frmRelLivre->PhraseListOpen, 0);
}

TEST_F(FreeReportWindow, ParametersInsertTheirTexts)
{
    setField(ExamHeader.WeightKg, "72");
    setField(ExamHeader.WeightGrams, "500");
    setField(ExamHeader.ClinicalData, "linha 1\r\nlinha 2");
    frmRelLivre->Show();
    type(QStringLiteral("apagar"));
    select(0, 6);
    frmRelLivre->lbParametros->setCurrentRow(8);
    frmRelLivre->btInserirClick();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Peso : 72,500 kg"));
    frmRelLivre->lbParametros->setCurrentRow(2);
    frmRelLivre->btInserirClick();
    EXPECT_EQ(editor()->document()->blockCount(), 2); // CR LF is one paragraph break
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("Peso : 72,500 kglinha 1\nlinha 2"));
    // No row: the selection goes, nothing comes.
    frmRelLivre->lbParametros->clearSelection();
    select(0, 4);
    frmRelLivre->btInserirClick();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral(" : 72,500 kglinha 1\nlinha 2"));
    EXPECT_EQ(frmRelLivre->UndoPosition, -1); // parameters leave the phrase undo alone
}

TEST_F(FreeReportWindow, ModelsSavedAndReadIntoAnotherExam)
{
    frmRelLivre->Show();
    type(QStringLiteral("Modelo de laudo"));
    select(0, 6);
    frmRelLivre->sbtBoldClick();
    const QString model = dump();

    // The name dialog refuses device names and bad names, and stays open.
    auto nameThen = [this](std::vector<const char *> names) {
        QTimer::singleShot(0, frmSalvaModelo, [names] {
            for (const char *n : names) {
                frmSalvaModelo->edNome->setText(QString::fromLatin1(n));
                frmSalvaModelo->btSalvar->click();
            }
            if (frmSalvaModelo->isVisible())
                frmSalvaModelo->btCancel->click();
        });
    };
    nameThen({"CON", "lpt1", "a?b", "", "normal"});
    frmRelLivre->cbModelos->setEditText(QStringLiteral("inicial"));
    frmRelLivre->btSalvarModeloClick();
    EXPECT_EQ(boxes, QStringList({T(424), T(424), T(132), T(132)}));
    EXPECT_EQ(frmSalvaModelo->windowTitle(), T(419));
    const QString file = QDir(place("CONFIG")).filePath(QStringLiteral("normal.RTF"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(frmRelLivre->cbModelos->count(), 1);

    // Saving under an existing name asks first; No keeps the old file.
    boxes.clear();
    editor()->moveCursor(QTextCursor::End);
    type(QStringLiteral(" novo"));
    answers = {mrNo};
    nameThen({"NORMAL"});
    frmRelLivre->btSalvarModeloClick();
    EXPECT_EQ(boxes, QStringList({T(423)}));
    EXPECT_FALSE(testsupport::readFile(file).contains("novo"));

    // Another exam reads the model: an empty editor is not asked.
    ASSERT_TRUE(frmRelLivre->btOKClick());
    frmRelLivre->Hide();
    ExamHeader = {};
    setExam("240103090000LOCAL001", "78", "JOAO");
    boxes.clear();
    frmRelLivre->Show();
    EXPECT_TRUE(editor()->document()->isEmpty());
    frmRelLivre->cbModelos->setEditText(QStringLiteral("Normal"));
    frmRelLivre->btLerModeloClick();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(dump().toStdString(), model.toStdString());
    EXPECT_EQ(frmRelLivre->Modified, 1);

    // A non-empty editor asks; No leaves it.
    type(QStringLiteral("!"));
    const QString typed = dump();
    answers = {mrNo};
    frmRelLivre->btLerModeloClick();
    EXPECT_EQ(boxes, QStringList({T(421)}));
    EXPECT_EQ(dump(), typed);

    // Device names and missing models: text 21 and the editor as it was.
    for (const char *name : {"CON", "lpt1", "falta"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        answers = {mrYes};
        frmRelLivre->cbModelos->setEditText(QString::fromLatin1(name));
        frmRelLivre->btLerModeloClick();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().startsWith(T(21))) << boxes.last().toStdString();
        EXPECT_EQ(dump(), typed);
    }
}

TEST_F(FreeReportWindow, CloseQuestion)
{
    frmRelLivre->Show();
    EXPECT_TRUE(frmRelLivre->FormCloseQuery()); // nothing changed: no question
    EXPECT_TRUE(boxes.isEmpty());
    type(QStringLiteral("texto"));
    answers = {mrCancel};
    EXPECT_FALSE(frmRelLivre->FormCloseQuery());
    EXPECT_EQ(boxes, QStringList({T(422)}));
    answers = {mrNo};
    EXPECT_TRUE(frmRelLivre->FormCloseQuery());
    EXPECT_FALSE(QFileInfo::exists(FreeReportPath));
    answers = {mrYes};
    EXPECT_TRUE(frmRelLivre->FormCloseQuery());
    EXPECT_TRUE(testsupport::readFile(FreeReportPath).contains("texto"));

    // Yes with a save that fails keeps the window open, and the old file.
    type(QStringLiteral(" mais"));
    boxes.clear();
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Rename; });
    answers = {mrYes};
    EXPECT_FALSE(frmRelLivre->FormCloseQuery());
    platform::fs::setWriteFaultHook({});
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes.at(1).startsWith(T(137))) << boxes.at(1).toStdString();
    EXPECT_EQ(frmRelLivre->Modified, 1);
    const QByteArray kept = testsupport::readFile(FreeReportPath);
    EXPECT_TRUE(kept.contains("texto") && !kept.contains("mais"));
}

TEST_F(FreeReportWindow, LockedAndViewerModeWriteNothing)
{
    ASSERT_TRUE(QDir().mkpath(examFolder()));
    const QString file
        = QDir(examFolder()).filePath(QStringLiteral("0000000077_MARIA_240102101530LOCAL001.RTF"));
    ASSERT_TRUE(testsupport::writeFile(
        file, "{\\rtf1\\ansi {\\fonttbl{\\f0 Arial;}}\\pard\\b concluido\\par}"));
    ReportLocked = 1;
    frmRelLivre->Show();
    EXPECT_TRUE(frmRelLivre->ReadOnly());
    EXPECT_TRUE(editor()->isReadOnly());
    EXPECT_FALSE(frmRelLivre->gbModelos->isEnabled());
    EXPECT_FALSE(frmRelLivre->gbFrases->isEnabled());
    EXPECT_FALSE(frmRelLivre->gbParametros->isEnabled());
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("concluido"));
    frmRelLivre->sbtBoldClick();
    frmRelLivre->sbtIncIndentClick();
    frmRelLivre->btInserirClick();
    EXPECT_FALSE(frmRelLivre->btOKClick());
    EXPECT_TRUE(frmRelLivre->FormCloseQuery());
    EXPECT_EQ(testsupport::readFile(file),
              QByteArray("{\\rtf1\\ansi {\\fonttbl{\\f0 Arial;}}\\pard\\b concluido\\par}"));
    EXPECT_EQ(dump().toStdString(), "left li0 fi0 ri0\n  Arial 12 b \"concluido\"\n");
    frmRelLivre->Hide();

    // Viewer mode: no folder is made and nothing is saved.
    ReportLocked = 0;
    ViewerMode = 1;
    ExamHeader = {};
    setExam("240104090000LOCAL001", "79", "ANA");
    const QStringList before = allFiles();
    frmRelLivre->Show();
    EXPECT_TRUE(frmRelLivre->ReadOnly());
    EXPECT_FALSE(frmRelLivre->btOKClick());
    frmRelLivre->btSalvarModeloClick();
    EXPECT_EQ(allFiles(), before);
}

TEST_F(FreeReportWindow, UnreadableReportIsKept)
{
    ASSERT_TRUE(QDir().mkpath(examFolder()));
    const QString file
        = QDir(examFolder()).filePath(QStringLiteral("0000000077_MARIA_240102101530LOCAL001.RTF"));
    ASSERT_TRUE(testsupport::writeFile(file, "not a report"));
    frmRelLivre->Show();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(T(21)));
    EXPECT_TRUE(frmRelLivre->ReadOnly());
    EXPECT_FALSE(frmRelLivre->btOKClick());
    EXPECT_EQ(testsupport::readFile(file), QByteArray("not a report"));
}

TEST_F(FreeReportWindow, AutomaticTelemedicineCopiesEverySave)
{
    ConfigRecord.TelemedMode = 1;
    frmRelLivre->Show();
    type(QStringLiteral("enviar"));
    ASSERT_TRUE(frmRelLivre->btOKClick());
    const QString copy = QDir(QDir(place("SAIDA")).filePath(QStringLiteral("240102101530LOCAL001")))
                             .filePath(QFileInfo(FreeReportPath).fileName());
    EXPECT_EQ(testsupport::readFile(copy), testsupport::readFile(FreeReportPath));
    type(QStringLiteral(" de novo"));
    ASSERT_TRUE(frmRelLivre->btOKClick());
    EXPECT_TRUE(testsupport::readFile(copy).contains("de novo"));

    // A web-shared centre whose station folder is missing: the path is shown, the report stays.
    ConfigRecord.WebShare = 1;
    ConfigRecord.ReportingCentre = 1;
    boxes.clear();
    type(QStringLiteral("!"));
    EXPECT_TRUE(frmRelLivre->btOKClick());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("LOCAL001"))) << boxes.first().toStdString();
    EXPECT_TRUE(testsupport::readFile(FreeReportPath).contains("!"));
    EXPECT_EQ(frmRelLivre->Modified, 0);
}

// A numbered list of a word processor keeps its labels in the editor and after a save.
TEST_F(FreeReportWindow, NumberedListsKeepTheirLabels)
{
    for (const char *file : {"lists.rtf", "richedit_numbered.rtf"}) {
        SCOPED_TRACE(file);
        const QString path = writeFreeReport(document(file));
        ASSERT_FALSE(path.isEmpty());
        frmRelLivre->Hide();
        boxes.clear();
        frmRelLivre->Show();
        for (const QString &box : boxes) // at most the notice of the page-number footer
            EXPECT_FALSE(box.startsWith(T(21))) << box.toStdString();
        const QString text = editor()->document()->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("1.\tRitmo sinusal"))) << text.toStdString();
        ASSERT_TRUE(frmRelLivre->btOKClick());
        EXPECT_TRUE(testsupport::readFile(path).contains("1.\\tab Ritmo sinusal"));
        frmRelLivre->Hide();
        frmRelLivre->Show();
        EXPECT_EQ(editor()->document()->toPlainText(), text);
    }
}

// What the editor does not show is told once, in the settings' language, before any save; a
// file without such content and a report that cannot be saved say nothing.
TEST_F(FreeReportWindow, NoticeOfWhatASaveDrops)
{
    struct Case
    {
        uint8_t language;
        QByteArray bytes;
        const char16_t *notice; // nullptr: none
        uint8_t locked = 0;
    };
    const QByteArray notes
        = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard texto{\\super\\chftn}{\\footnote"
          "\\pard\\plain{\\super\\chftn} nota}. {\\*\\atnid JS}{\\*\\atnauthor Jo}\\chatn"
          "{\\*\\annotation\\pard\\plain coment\\'e1rio}fim\\par}";
    const QByteArray johab = "{\\rtf1\\ansi\\ansicpg1361{\\fonttbl{\\f0 Batang;}}\\pard "
                             "\\'84\\'41\\'88\\'61{\\pict\\wmetafile8 00}\\par}";
    // A clinic's template: the patient's data in a table, a link, the conclusion in a text box.
    const QByteArray clinic
        = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\trowd\\cellx3000\\cellx6000\\pard\\intbl "
          "Paciente\\cell MARIA\\cell\\row\\pard ver {\\field{\\*\\fldinst{HYPERLINK "
          "\"https://clinica/laudo\"}}{\\fldrslt{laudo}}} {\\shp{\\*\\shpinst{\\shptxt\\pard "
          "CONCLUS\\'c3O NA CAIXA: ECG normal.\\par}}}\\par}";
    // A finding the author deleted (a change not accepted) and hidden text; Wingdings marks.
    const QByteArray tracked
        = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Ritmo sinusal {\\deleted\\revauthdel1 COM "
          "BLOQUEIO AV}{\\revised\\revauth1 normal}. {\\v TEXTO OCULTO}\\par}";
    const QByteArray wingdings = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Wingdings;}}"
                                 "\\pard Sim {\\f2\\'fe} N\\'e3o {\\f2\\'a8\\'50}\\par}";
    const Case cases[] = {
        {0, tracked,
         u"Este relatório contém itens que não são mostrados: trechos apagados com o controle de "
         u"alterações e texto oculto pelo autor. Ao salvar, eles serão removidos."},
        {1, tracked,
         u"Este informe contiene elementos que no se muestran: fragmentos eliminados con el "
         u"control de cambios y texto oculto por el autor. Al guardar, se eliminarán."},
        {2, tracked,
         u"This report holds content that is not shown: text deleted with tracked changes and "
         u"text hidden by the author. Saving removes it."},
        {0, wingdings,
         u"Alguns símbolos da fonte Wingdings não podem ser mostrados nem impressos; ao salvar, "
         u"ficam gravados como estavam."},
        {1, wingdings,
         u"Algunos símbolos de la fuente Wingdings no se pueden mostrar ni imprimir; al guardar, "
         u"se escriben tal como estaban."},
        {2, wingdings,
         u"Some symbols of the font Wingdings cannot be shown or printed; saving writes them back "
         u"as they were."},
        {0, clinic,
         u"Este relatório contém itens que não são mostrados: tabelas (mostradas como texto com "
         u"tabulações), caixas de texto (com o seu texto) e os destinos dos links (o texto fica). "
         u"Ao salvar, eles serão removidos."},
        {1, clinic,
         u"Este informe contiene elementos que no se muestran: tablas (mostradas como texto con "
         u"tabulaciones), cuadros de texto (con su texto) y los destinos de los enlaces (el texto "
         u"queda). Al guardar, se eliminarán."},
        {2, clinic,
         u"This report holds content that is not shown: tables (shown as text with tabs), text "
         u"boxes (with their text) and the targets of links (their text stays). Saving removes "
         u"it."},
        {0, document("picture_header.rtf"),
         u"Este relatório contém itens que não são mostrados: figuras e cabeçalhos ou rodapés. "
         u"Ao salvar, eles serão removidos."},
        {1, document("picture_header.rtf"),
         u"Este informe contiene elementos que no se muestran: imágenes y encabezados o pies de "
         u"página. Al guardar, se eliminarán."},
        {2, document("picture_header.rtf"),
         u"This report holds content that is not shown: pictures and headers or footers. Saving "
         u"removes it."},
        {0, notes,
         u"Este relatório contém itens que não são mostrados: notas de rodapé e comentários. Ao "
         u"salvar, eles serão removidos."},
        {2, notes,
         u"This report holds content that is not shown: footnotes and comments. Saving removes "
         u"it."},
        {2, johab,
         u"This report holds content that is not shown: pictures. Saving removes it.\n"
         u"Text in code page 1361 could not be decoded and is shown as Windows-1252; saving "
         u"writes it so."},
        {1, johab,
         u"Este informe contiene elementos que no se muestran: imágenes. Al guardar, se "
         u"eliminarán.\nEl texto en la página de códigos 1361 no se pudo decodificar y se "
         u"muestra como Windows-1252; al guardar, queda grabado así."},
        {2, document("tabs.rtf"), nullptr},
        {0, document("picture_header.rtf"), nullptr, 1},
    };
    setField(ExamHeader.Responsible, "DR X");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bytes.left(60).toStdString() << " language " << int(c.language));
        ConfigRecord.Language = c.language;
        ReportLocked = c.locked;
        const QByteArray bytes = c.bytes;
        const QString path = writeFreeReport(bytes);
        boxes.clear();
        frmRelLivre->Hide();
        frmRelLivre->Show();
        if (c.notice) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.first(), QString::fromUtf16(c.notice));
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        }
        EXPECT_EQ(frmRelLivre->Modified, 0);
        EXPECT_EQ(testsupport::readFile(path), bytes); // nothing saved
    }
    // A model read into the editor tells it too.
    ReportLocked = 0;
    ConfigRecord.Language = 2;
    ASSERT_TRUE(testsupport::writeFile(QDir(place("CONFIG")).filePath(QStringLiteral("FIGURA.RTF")),
                                       document("picture_header.rtf")));
    editor()->clear();
    frmRelLivre->FillModelAndPhraseLists();
    frmRelLivre->cbModelos->setEditText(QStringLiteral("FIGURA"));
    boxes.clear();
    frmRelLivre->btLerModeloClick();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("This report holds content that is not "
                                                        "shown: pictures and headers")));
}

// A 0-byte or blank file (an interrupted copy) is an empty report a save replaces; a refused one
// says why in the chosen language, with its path once, and that "Salvar" replaces it unread; only
// a file that is no RTF, or no file at all (a folder, a link), keeps the window read-only.
TEST_F(FreeReportWindow, EmptyAndRefusedFiles)
{
    enum class At { File, Folder, Link };
    QByteArray manyRuns = "{\\rtf1 ";
    for (qsizetype n = 0; n <= platform::rtf::MaxParagraphRuns; ++n)
        manyRuns += n % 2 ? "{\\i b}" : "{\\b a}";
    manyRuns += "}";
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qint64 size; // grown to this size with zeros when larger than bytes
        const char *reason; // in the box after the path; nullptr: no box
        bool readOnly;
        At at = At::File;
        uint8_t language = 0;
        const char *replaced = nullptr; // the box's last line: a save replaces the file unread
    };
    const char *const replacedPt = "O arquivo não foi lido; \"Salvar\" o substituirá pelo que "
                                   "estiver no editor.";
    const Case cases[] = {
        {"0 bytes", QByteArray(), 0, nullptr, false},
        {"blanks", QByteArray("  \r\n\r\n "), 0, nullptr, false},
        {"not RTF", QByteArray("not a report"), 0, "o arquivo não é RTF", true},
        {"a folder at the path", QByteArray(), 0,
         "o caminho não é um arquivo comum (é uma pasta ou um dispositivo)", true, At::Folder},
        {"a folder, in Spanish", QByteArray(), 0,
         "la ruta no es un archivo común (es una carpeta o un dispositivo)", true, At::Folder, 1},
        {"a link at the path", QByteArray("{\\rtf1 enlace\\par}"), 0,
         "the path is a symbolic link, which is not followed", true, At::Link, 2},
        {"larger than the bound", QByteArray("{\\rtf1 "), platform::rtf::MaxInputSize + 1,
         "o arquivo é maior que 32 MB", false, At::File, 0, replacedPt},
        {"a paragraph of more runs than the bound", manyRuns, 0,
         "um parágrafo tem mais de 1000 trechos de formatação", false, At::File, 0, replacedPt},
        {"more runs, in English", manyRuns, 0, "a paragraph has more than 1000 format runs", false,
         At::File, 2,
         "The file was not read; \"Save\" will replace it with what the editor holds."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord.Language = c.language;
        SelectTextTable(c.language); // as the settings' language selects it at start
        QString path = writeFreeReport(c.bytes);
        ASSERT_FALSE(path.isEmpty());
        if (c.at != At::File) {
            const QString target = QDir(root->path()).filePath(QStringLiteral("target.rtf"));
            ASSERT_TRUE(QFile::remove(path));
            if (c.at == At::Folder) {
                ASSERT_TRUE(QDir().mkpath(path));
            } else {
                ASSERT_TRUE(testsupport::writeFile(target, c.bytes));
                ASSERT_TRUE(QFile::link(target, path));
            }
        }
        if (c.size > c.bytes.size()) {
            ASSERT_TRUE(QFile::resize(path, c.size));
        }
        boxes.clear();
        frmRelLivre->Hide();
        frmRelLivre->Show();
        if (c.reason) {
            ASSERT_EQ(boxes.size(), 1);
            const QString box = boxes.first();
            EXPECT_TRUE(box.startsWith(platform::bytes::fromCp1252(TextTableFor(c.language)[21])))
                << box.toStdString();
            EXPECT_EQ(box.count(path), 1) << box.toStdString();
            QStringList lines = box.split(u'\n');
            if (c.replaced) {
                EXPECT_EQ(lines.takeLast().toStdString(), std::string(c.replaced));
            }
            EXPECT_EQ(lines.last().toStdString(), std::string(c.reason));
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        }
        EXPECT_TRUE(editor()->document()->isEmpty());
        EXPECT_EQ(frmRelLivre->ReadOnly(), c.readOnly);
        type(QStringLiteral("novo"));
        EXPECT_EQ(frmRelLivre->btOKClick(), !c.readOnly);
        if (c.at == At::File) {
            EXPECT_EQ(testsupport::readFile(path).contains("novo"), !c.readOnly);
        } else {
            EXPECT_TRUE(c.at == At::Folder ? QFileInfo(path).isDir() : QFileInfo(path).isSymLink());
            ASSERT_TRUE(c.at == At::Folder ? QDir(path).removeRecursively() : QFile::remove(path));
        }
    }
    ConfigRecord.Language = 0;
    SelectTextTable(0);

    // A 0-byte model reads as an empty report.
    ASSERT_TRUE(
        QFile::copy(testsupport::testDataPath(QStringLiteral("rtf_documents/empty_model.rtf")),
                    QDir(place("CONFIG")).filePath(QStringLiteral("VAZIO.RTF"))));
    frmRelLivre->FillModelAndPhraseLists();
    frmRelLivre->cbModelos->setEditText(QStringLiteral("VAZIO"));
    boxes.clear();
    answers = {mrYes};
    frmRelLivre->btLerModeloClick();
    EXPECT_EQ(boxes, QStringList({T(421)})); // the replace question only
    EXPECT_TRUE(editor()->document()->isEmpty());
    EXPECT_EQ(frmRelLivre->Modified, 1);
}

// A capture station corrects the free report of an exam it sent: under automatic telemedicine the
// copy in the outbox becomes a package, as the end of an exam makes one; a package still waiting
// keeps its files and takes the new report. A new exam's copy waits for the end of its exam.
TEST_F(FreeReportWindow, CorrectedReportOfASentExamLeavesAsAPackage)
{
    ConfigRecord.TelemedMode = 1;
    const QString outbox = place("SAIDA");
    const QString folder = QStringLiteral("240102101530LOCAL001");
    const QString package = QDir(outbox).filePath(folder + QStringLiteral(".ZIP"));
    const QString name = QStringLiteral("0000000077_MARIA_240102101530LOCAL001.RTF");
    // The entries of the package and the free report in it.
    auto unpacked = [&](QStringList *names, QByteArray *report) {
        QTemporaryDir into;
        platform::archive::Archiver zip;
        zip.setBaseDir(into.path());
        zip.setFileName(package);
        QString error;
        if (!zip.openForReading(&error) || !zip.extractFiles(QStringLiteral("*.*"), &error)
            || !zip.close(&error))
            return false;
        *names = QDir(into.path()).entryList(QDir::Files, QDir::Name);
        *report = testsupport::readFile(QDir(into.path()).filePath(name));
        return true;
    };

    // A new exam: the copy waits in its folder.
    frmRelLivre->Show();
    type(QStringLiteral("novo exame"));
    ASSERT_TRUE(frmRelLivre->btOKClick());
    EXPECT_TRUE(QFileInfo(QDir(outbox).filePath(folder)).isDir());
    EXPECT_FALSE(QFileInfo::exists(package));
    ASSERT_TRUE(QDir(QDir(outbox).filePath(folder)).removeRecursively());

    // The exam opened again from the store, its package long gone.
    ExamSource = 1;
    frmRelLivre->Hide();
    frmRelLivre->Show();
    type(QStringLiteral("corrigido "));
    boxes.clear();
    ASSERT_TRUE(frmRelLivre->btOKClick());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(outbox).filePath(folder)));
    QStringList names;
    QByteArray report;
    ASSERT_TRUE(unpacked(&names, &report));
    EXPECT_EQ(names, QStringList({name, QStringLiteral("OK.TXT")}));
    EXPECT_TRUE(report.contains("corrigido"));

    // Corrected again while an older package of the exam waits with a stretch in it.
    ASSERT_TRUE(testsupport::writeFile(
        package,
        testsupport::buildZip(
            {{"TRECHO.TEP", "stretch"}, {name.toLatin1(), "old"}, {"OK.TXT", folder.toLatin1()}})));
    type(QStringLiteral("de novo "));
    ASSERT_TRUE(frmRelLivre->btOKClick());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    ASSERT_TRUE(unpacked(&names, &report));
    EXPECT_EQ(names, QStringList({name, QStringLiteral("OK.TXT"), QStringLiteral("TRECHO.TEP")}));
    EXPECT_TRUE(report.contains("de novo"));
    EXPECT_EQ(QDir(outbox).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({folder + QStringLiteral(".ZIP")}));
}

bool everyParagraphLaidOut(const QTextDocument &doc)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!b.layout() || b.layout()->lineCount() == 0)
            return false;
    }
    return true;
}

// Keys typed at once into a long report (the caret in it as the window opens), while its layout
// still runs, wait for the layout (the editor read-only meanwhile) and are typed after it: every
// paragraph is laid out, the page estimate is the whole report's and the text stands where it was
// typed.
TEST_F(FreeReportWindow, TypeAheadWaitsForTheLayout)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\viewkind4\\uc1"
                     "\\pard\\f0\\fs20 ";
    int paragraphs = 0;
    while (rtf.size() < 250 * 1024)
        rtf += "Par\\'e1grafo " + QByteArray::number(paragraphs++)
            + " do laudo: ritmo sinusal regular, eixo normal.\\par\r\n";
    rtf += "}";
    ASSERT_FALSE(writeFreeReport(rtf).isEmpty());
    frmRelLivre->Hide();
    frmRelLivre->Show();
    ASSERT_EQ(editor()->document()->blockCount(), paragraphs);
    // The caret stands in the report as the window opens.
    EXPECT_EQ(frmRelLivre->focusWidget(), editor());
    // The first key lands while the layout is incomplete.
    ASSERT_TRUE(editor()->layoutPending());
    ASSERT_FALSE(everyParagraphLaidOut(*editor()->document()));
    type(QStringLiteral("Novo "));
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(editor(), &end);
    type(QStringLiteral(" fim"));
    EXPECT_TRUE(editor()->isReadOnly());
    EXPECT_EQ(frmRelLivre->Modified, 0);
    EXPECT_TRUE(editor()->document()->begin().text().startsWith(QStringLiteral("Parágrafo 0 ")));

    ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
    EXPECT_FALSE(editor()->isReadOnly());
    EXPECT_TRUE(everyParagraphLaidOut(*editor()->document()));
    EXPECT_EQ(editor()->document()->blockCount(), paragraphs);
    EXPECT_EQ(editor()->document()->begin().text().toStdString(),
              "Novo Parágrafo 0 do laudo: ritmo sinusal regular, eixo normal.");
    EXPECT_EQ(editor()->document()->lastBlock().text().toStdString(),
              "Parágrafo " + std::to_string(paragraphs - 1)
                  + " do laudo: ritmo sinusal regular, eixo normal. fim");
    EXPECT_EQ(frmRelLivre->Modified, 1);
    const int height
        = int(std::ceil(editor()->document()->documentLayout()->documentSize().height()));
    EXPECT_GT(reports::estimatedPages(height), 14);
    EXPECT_EQ(frmRelLivre->stPaginas->text(), QString::number(reports::estimatedPages(height)));
}

// Keys typed while a long report is laid out belong to it: the window opened again for an exam
// without a free report before that layout ends shows an empty report, nothing typed into it.
TEST_F(FreeReportWindow, TypeAheadStaysWithItsReport)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0\\fs20 ";
    while (rtf.size() < 250 * 1024)
        rtf += "Linha do laudo: ritmo sinusal regular, eixo normal.\\par\r\n";
    rtf += "}";
    const QString path = writeFreeReport(rtf);
    ASSERT_FALSE(path.isEmpty());
    frmRelLivre->Hide();
    frmRelLivre->Show();
    ASSERT_TRUE(editor()->layoutPending());
    type(QStringLiteral("digitado"));
    frmRelLivre->Hide();
    ASSERT_TRUE(QFile::remove(path));
    frmRelLivre->Show();
    ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor()->document()->isEmpty()) << editor()->toPlainText().toStdString();
    EXPECT_EQ(frmRelLivre->Modified, 0);
}

/// A report long enough that its layout still runs when the window has opened: paragraphs
/// "Parágrafo N do laudo: ...", each of its own line.
QByteArray longReport(int *paragraphs)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\viewkind4\\uc1"
                     "\\pard\\f0\\fs20 ";
    int n = 0;
    while (rtf.size() < 250 * 1024)
        rtf += "Par\\'e1grafo " + QByteArray::number(n++)
            + " do laudo: ritmo sinusal regular, eixo normal.\\par\r\n";
    rtf += "}";
    if (paragraphs)
        *paragraphs = n;
    return rtf;
}

// A press while a long report is still being laid out lands, after the keys typed before it,
// where it was pressed in the text as then shown, even when those keys moved the view to the end.
TEST_F(FreeReportWindow, APressWhileTheReportOpensLandsAfterTheTypedKeys)
{
    int paragraphs = 0;
    ASSERT_FALSE(writeFreeReport(longReport(&paragraphs)).isEmpty());
    for (const bool toTheEnd : {false, true}) {
        SCOPED_TRACE(toTheEnd ? "Ctrl+End among the keys" : "keys at the start");
        frmRelLivre->Modified = 0;
        frmRelLivre->Hide();
        frmRelLivre->Show();
        ASSERT_TRUE(editor()->layoutPending());
        type(QStringLiteral("ABC"));
        if (toTheEnd) {
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QCoreApplication::sendEvent(editor(), &end);
            type(QStringLiteral("XYZ"));
        }
        // Between "Parágrafo 6 " and "do" of the seventh paragraph, as shown now.
        const QTextBlock seventh = editor()->document()->findBlockByNumber(6);
        QTextCursor at(editor()->document());
        at.setPosition(seventh.position() + 12);
        const QRect place = editor()->cursorRect(at);
        const QPoint click(place.left(), place.center().y());
        ASSERT_TRUE(editor()->layoutPending());
        QMouseEvent press(QEvent::MouseButtonPress, click, editor()->viewport()->mapToGlobal(click),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor()->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, click,
                            editor()->viewport()->mapToGlobal(click), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(editor()->viewport(), &release);
        type(QStringLiteral("DEF"));
        ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
        const QTextDocument &doc = *editor()->document();
        EXPECT_EQ(doc.begin().text().toStdString(),
                  "ABCParágrafo 0 do laudo: ritmo sinusal regular, eixo normal.");
        EXPECT_EQ(doc.findBlockByNumber(6).text().toStdString(),
                  "Parágrafo 6 DEFdo laudo: ritmo sinusal regular, eixo normal.");
        EXPECT_EQ(doc.lastBlock().text().toStdString(),
                  "Parágrafo " + std::to_string(paragraphs - 1)
                      + " do laudo: ritmo sinusal regular, eixo normal." + (toTheEnd ? "XYZ" : ""));
    }
}

// A short report laid out whole in the layout's first step, inside the activation, has its
// page estimate at once.
TEST_F(FreeReportWindow, PageEstimateFromTheFirstLayoutStep)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0\\fs20 ";
    for (int n = 0; n < 252; ++n)
        rtf += "a\\par\r\n";
    rtf += "}";
    ASSERT_FALSE(writeFreeReport(rtf).isEmpty());
    frmRelLivre->Hide();
    frmRelLivre->Show();
    ASSERT_FALSE(editor()->layoutPending());
    const int height
        = int(std::ceil(editor()->document()->documentLayout()->documentSize().height()));
    EXPECT_GT(reports::estimatedPages(height), 1);
    EXPECT_EQ(frmRelLivre->stPaginas->text(), QString::number(reports::estimatedPages(height)));
}

// A Return typed into the one empty paragraph of a file (LibreOffice's empty document: a paragraph
// of tab stops and nothing else) makes a paragraph of the same format: the text typed after it
// stands in the second one, after a save and a new open too.
TEST_F(FreeReportWindow, ReturnIntoAnEmptyParagraphOfAFile)
{
    const QByteArray rtf
        = "{\\rtf1\\ansi\\deff0\\adeflang1025{\\fonttbl{\\f0\\fswiss\\fprq2"
          "\\fcharset0 Arial;}}\\deftab709\\pard\\plain \\s0\\rtlch\\af8\\afs24 "
          "\\ltrch\\lang1046\\loch\\f0\\fs20\\ql\\tx2268\\ltrpar{\\loch\n}\n\\par }";
    ASSERT_FALSE(writeFreeReport(rtf).isEmpty());
    frmRelLivre->Hide();
    frmRelLivre->Show();
    ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
    ASSERT_EQ(editor()->document()->blockCount(), 1);
    type(QStringLiteral("\rx"));
    const std::string expected = "left li0 fi0 ri0 tx2268\n"
                                 "left li0 fi0 ri0 tx2268\n"
                                 "  Arial 10 \"x\"\n";
    EXPECT_EQ(dump().toStdString(), expected);
    ASSERT_TRUE(frmRelLivre->btOKClick());
    frmRelLivre->Hide();
    frmRelLivre->Show();
    ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
    EXPECT_EQ(dump().toStdString(), expected);
}

// A decimal stop follows the text typed at it: a number without a mark ends on the stop, and
// once it has one its mark stands there; undoing the typing puts the stop back as it was.
TEST_F(FreeReportWindow, DecimalStopFollowsTheTypedMark)
{
    ASSERT_FALSE(writeFreeReport("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard"
                                 "\\tqdec\\tx2880\\f0\\fs20 FC\\tab 72\\par}")
                     .isEmpty());
    frmRelLivre->Hide();
    frmRelLivre->Show();
    ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
    // Where the text at position at stands on its laid-out line, from the margin.
    const auto xOf = [](int at) {
        const QTextBlock b = editor()->document()->begin();
        (void)editor()->document()->documentLayout()->documentSize();
        const QTextLine line = b.layout()->lineForTextPosition(at);
        return b.layout()->position().x() + line.cursorToX(at)
            - editor()->document()->documentMargin();
    };
    const double stop = 2880 / platform::rtf::TwipsPerPixel;
    const double halfMm = 96.0 / 25.4 / 2;
    EXPECT_NEAR(xOf(5), stop, halfMm); // "FC\t72": the number's end
    QTextCursor end = editor()->textCursor();
    end.movePosition(QTextCursor::EndOfBlock);
    editor()->setTextCursor(end);
    type(QStringLiteral(",5 bpm"));
    QCoreApplication::processEvents(); // the stop is placed after the edit
    EXPECT_EQ(editor()->document()->begin().text(), QStringLiteral("FC\t72,5 bpm"));
    EXPECT_NEAR(xOf(5), stop, halfMm); // the comma
    EXPECT_TRUE(frmRelLivre->btOKClick());
    EXPECT_TRUE(testsupport::readFile(FreeReportPath).contains("\\tqdec\\tx2880"));
    for (int n = 0; n < 20 && editor()->document()->isUndoAvailable(); ++n) {
        editor()->undo();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(editor()->document()->begin().text(), QStringLiteral("FC\t72"));
    EXPECT_NEAR(xOf(5), stop, halfMm);
}

TEST_F(FreeReportWindow, PasteTakesPlainTextOrRtfOnly)
{
    frmRelLivre->Show();
    struct Case
    {
        const char *name;
        std::function<void(QMimeData &)> fill;
        bool accepted;
        const char *dump;
    };
    const Case cases[] = {
        {"plain text", [](QMimeData &m) { m.setText(QStringLiteral("simples")); }, true,
         "left li0 fi0 ri0\n  Arial 10 \"simples\"\n"},
        {"rtf",
         [](QMimeData &m) {
             m.setData(QStringLiteral("text/rtf"),
                       "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\\b forte}");
             m.setText(QStringLiteral("forte"));
         },
         true, "left li0 fi0 ri0\n  Arial 10 b \"forte\"\n"},
        {"html with its text",
         [](QMimeData &m) {
             m.setHtml(QStringLiteral("<img src=\"file:///etc/passwd\"><b>html</b>"));
             m.setText(QStringLiteral("html"));
         },
         true, "left li0 fi0 ri0\n  Arial 10 \"html\"\n"},
        {"html alone", [](QMimeData &m) { m.setHtml(QStringLiteral("<b>html</b>")); }, false,
         "left li0 fi0 ri0\n"},
        {"image alone", [](QMimeData &m) { m.setImageData(QImage(4, 4, QImage::Format_RGB32)); },
         false, "left li0 fi0 ri0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor()->clear();
        QTextCharFormat f;
        f.setFontFamilies({QStringLiteral("Arial")});
        f.setFontPointSize(10);
        editor()->setCurrentCharFormat(f);
        auto *mime = new QMimeData;
        c.fill(*mime);
        QApplication::clipboard()->setMimeData(mime);
        EXPECT_EQ(editor()->canPaste(), c.accepted);
        frmRelLivre->sbtColarClick();
        EXPECT_EQ(dump().toStdString(), std::string(c.dump));
    }
    // Copying gives RTF and plain text.
    editor()->clear();
    type(QStringLiteral("copiado"));
    editor()->selectAll();
    frmRelLivre->sbtCopiarClick();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), QStringLiteral("copiado"));
    EXPECT_TRUE(copied->data(TRichEdit::rtfMimeType()).contains("copiado"));
    EXPECT_FALSE(copied->hasHtml());
}

// --- printing ----------------------------------------------------------------------------

class FreeReportPrinting : public FreeReportWindow
{
protected:
    void SetUp() override
    {
        FreeReportWindow::SetUp();
        setField(ConfigRecord.TradeName, "CLINICA TIMBRE");
        StripBatchCount = 0;
        auto owned = std::make_unique<reports::forms::FakePrintBackend>();
        fake = owned.get();
        reports::forms::setPrintBackend(std::move(owned));
    }
    void TearDown() override
    {
        reports::forms::setPrintBackend(nullptr);
        StripBatchCount = 0;
        FreeReportWindow::TearDown();
    }

    // Lines enough for three printed pages (about 58 lines of 10 points fill one).
    static void writeThreePages()
    {
        QStringList lines;
        for (int n = 1; n <= 150; ++n)
            lines << QStringLiteral("Linha %1 do relatorio").arg(n);
        editor()->setPlainText(lines.join(u'\n'));
    }

    static QString run(const QString &program, const QStringList &arguments)
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return QStringLiteral("%1 is missing (scripts/setup.sh installs poppler-utils)")
                .arg(program);
        QProcess process;
        process.start(path, arguments);
        if (!process.waitForFinished(60000))
            return QStringLiteral("%1 did not finish").arg(program);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    reports::forms::FakePrintBackend *fake = nullptr;
};

// Every page under the clinic's frame on plain paper and none on letterhead paper; one job per
// copy; nothing saved.
TEST_F(FreeReportPrinting, PagesUnderTheLetterheadOneJobPerCopy)
{
    frmRelLivre->Show();
    writeThreePages();
    const uint8_t modified = frmRelLivre->Modified;
    struct Case
    {
        uint8_t letterhead;
        int copies;
    };
    for (const Case c : {Case {0, 1}, Case {1, 1}, Case {0, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << "letterhead " << int(c.letterhead) << " copies " << c.copies);
        ConfigRecord.Letterhead = c.letterhead;
        fake->documents.clear();
        fake->log.clear();
        fake->dialogCopies = c.copies;
        frmRelLivre->btImprimirClick();
        ASSERT_EQ(fake->documents.size(), std::size_t(c.copies));
        for (const auto &document : fake->documents) {
            ASSERT_EQ(document.size(), 3U);
            for (const auto &page : document) {
                const bool framed = page->findText(QStringLiteral("CLINICA TIMBRE")) != nullptr;
                EXPECT_EQ(framed, c.letterhead == 0);
                EXPECT_EQ(page->calls.empty(), c.letterhead != 0);
            }
        }
        EXPECT_EQ(fake->log.front(), QStringLiteral("dialog"));
        EXPECT_EQ(fake->log.count(QStringLiteral("begin ZUV")), c.copies);
    }
    EXPECT_EQ(frmRelLivre->Modified, modified);
    EXPECT_FALSE(QFileInfo::exists(FreeReportPath));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();

    // An empty report is one framed page; a cancelled dialog prints nothing.
    editor()->clear();
    ConfigRecord.Letterhead = 0;
    fake->documents.clear();
    fake->dialogCopies = 1;
    frmRelLivre->btImprimirClick();
    ASSERT_EQ(fake->documents.size(), 1U);
    EXPECT_EQ(fake->documents[0].size(), 1U);
    fake->documents.clear();
    fake->dialogCopies = std::nullopt;
    frmRelLivre->btImprimirClick();
    EXPECT_TRUE(fake->documents.empty());
}

// An open strip sheet is printed before the dialog; a refused printer is shown, the sheet is not
// reopened and nothing stays open.
TEST_F(FreeReportPrinting, StripSheetEndedFirstAndRefusalsShown)
{
    frmRelLivre->Show();
    type(QStringLiteral("Laudo livre"));
    std::vector<TfrmReport::PageRoutine> saved(std::begin(frmReport->PageRoutines),
                                               std::end(frmReport->PageRoutines));
    frmReport->PageRoutines[int(TfrmReport::PrintJobKind::LeadStrip)]
        = [](reports::render::PageCanvas &canvas, QString *) {
              canvas.textOut(0, 0, QStringLiteral("strip"));
              return true;
          };
    ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 0));
    ASSERT_TRUE(frmReport->PlaceLeadStrip(0, 1));
    std::copy(saved.begin(), saved.end(), frmReport->PageRoutines);
    fake->log.clear();
    frmRelLivre->btImprimirClick();
    EXPECT_EQ(StripBatchCount, 0);
    EXPECT_EQ(fake->log, QStringList({"end", "dialog", "begin ZUV", "end"}));
    ASSERT_EQ(fake->documents.size(), 2U);
    EXPECT_NE(fake->documents[0][0]->findText(QStringLiteral("strip")), nullptr);

    fake->refuseBegin = true;
    fake->dialogCopies = 3;
    fake->log.clear();
    frmRelLivre->btImprimirClick();
    EXPECT_EQ(fake->log, QStringList({"dialog", "begin ZUV"})); // the other copies not tried
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("printer refused"));
    EXPECT_FALSE(fake->documentOpen());
}

// The printed PDF: three pages, the text inside the rectangle 2/3 in, 4/3 in to 23/3 in, 32/3 in
// (48, 96 to 552, 768 points), its lines in order across the pages, the frame on each page.
TEST_F(FreeReportPrinting, PdfPagesHoldTheTextInItsRectangle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    frmRelLivre->Show();
    writeThreePages();
    for (const uint8_t letterhead : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(letterhead));
        ConfigRecord.Letterhead = letterhead;
        ASSERT_TRUE(frmRelLivre->PrintFreeReport());
        const QString pdf = dir.filePath(
            QStringLiteral("print-%1.pdf").arg(letterhead + 1, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFileInfo::exists(pdf));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
            << info.toStdString();

        int next = 1; // the next line number expected
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            const QString n = QString::number(page);
            const QString text
                = run(QStringLiteral("pdftotext"),
                      {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
            EXPECT_EQ(text.contains(QStringLiteral("CLINICA TIMBRE")), letterhead == 0);
            const QString words = run(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-bbox"), QStringLiteral("-f"), n,
                                       QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
            static const QRegularExpression word(
                QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                               "yMax=\"([\\d.]+)\">([^<]*)</word>"));
            int first = 0, last = 0;
            for (auto it = word.globalMatch(words); it.hasNext();) {
                const auto m = it.next();
                if (m.captured(5) != QStringLiteral("Linha"))
                    continue;
                EXPECT_NEAR(m.captured(1).toDouble(), 48.0, 1.0);
                EXPECT_GE(m.captured(2).toDouble(), 96.0 - 1.0);
                EXPECT_LE(m.captured(4).toDouble(), 768.0 + 1.0);
                if (!first)
                    first = 1;
            }
            // The lines of this page continue from the last page's.
            static const QRegularExpression numbered(QStringLiteral("Linha (\\d+) do"));
            for (auto it = numbered.globalMatch(text); it.hasNext();) {
                last = it.next().captured(1).toInt();
                EXPECT_EQ(last, next);
                next = last + 1;
            }
            EXPECT_EQ(first, 1) << "no text on the page";
        }
        EXPECT_EQ(next, 151);
    }
}

// A print into a file on a disk that takes no more (here a file size limit, as a full disk): the
// file cut short is told in the language of the settings and does not stay; with room, it prints.
TEST_F(FreeReportPrinting, APrintIntoAFileOnAFullDiskIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    frmRelLivre->Show();
    writeThreePages();
    const struct
    {
        uint8_t language;
        const char *said;
    } languages[] = {{1, "(el disco puede estar lleno); no se imprimi\u00f3."},
                     {2, "(the disk may be full); nothing was printed."}};
    struct rlimit before
    { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto &l : languages) {
        SCOPED_TRACE(l.said);
        ConfigRecord.Language = l.language;
        boxes.clear();
        struct rlimit full = before;
        full.rlim_cur = 2000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool printed = frmRelLivre->PrintFreeReport();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_FALSE(printed);
        ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
        EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(l.said))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("print-0001.pdf"))) << boxes[0].toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {});
    }
    std::signal(SIGXFSZ, oldHandler);
    ConfigRecord.Language = 0;
    boxes.clear();
    EXPECT_TRUE(frmRelLivre->PrintFreeReport());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {"print-0001.pdf"});
}

// Indents print where the editor shows them: 1 in of left indent is 72 points on paper, not the
// 72/12.5 points of screen pixels laid on printer pixels. Each row is a paragraph of the model,
// the word looked for and its left edge in points (the text rectangle begins at 48), and for a
// bullet paragraph where its drawn disc begins.
TEST_F(FreeReportPrinting, IndentedParagraphsPrintAtTheirPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    frmRelLivre->Show();
    ConfigRecord.Letterhead = 1;
    constexpr double NoDisc = -1.0;
    constexpr double InFront = -2.0; // a space in front of the text, as the text layout puts it
    struct Case
    {
        const char *paragraph;
        const char *word;
        double x;
        double disc = NoDisc; // left edge of the bullet's disc
    };
    const Case cases[] = {
        {"\\pard\\f0\\fs20 Margem", "Margem", 48.0},
        {"\\pard\\li1440 Recuado", "Recuado", 48.0 + 72.0},
        {"\\pard\\fi720 Primeira", "Primeira", 48.0 + 36.0},
        {"\\pard\\li2880 Fundo", "Fundo", 48.0 + 144.0},
        {"\\pard\\fi-720\\li1440 Pendente", "Pendente", 48.0 + 36.0},
        // Bullets as the control sets them: the text at the left indent (0.5 in), the bullet
        // at the first-line indent (0.25 in), drawn or a literal "\\bullet\\tab" whose text
        // goes to the hanging indent's tab stop.
        {"\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
         "\\fi-360\\li720 Item",
         "Item", 48.0 + 36.0, 48.0 + 18.0},
        {"{\\pntext\\f1\\'B7\\tab}Segundo", "Segundo", 48.0 + 36.0, 48.0 + 18.0}, // the next item
        {"\\pard\\fi-360\\li720\\bullet\\tab Marcado", "\xE2\x80\xA2", 48.0 + 18.0},
        {nullptr, "Marcado", 48.0 + 36.0}, // the same paragraph's text
        // A bullet without a hanging part has no first-line place of its own.
        {"\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
         "\\li720 Solto",
         "Solto", 48.0 + 36.0, InFront},
        {"\\pard Peso\\tab Setenta", "Setenta", 48.0 + 36.0}, // default tab stops: 720 twips
    };
    QByteArray body;
    for (const Case &c : cases)
        if (c.paragraph)
            body += QByteArray(c.paragraph) + "\\par\r\n";
    // A long paragraph with 3 in of right indent wraps before 552 - 216 points.
    body += "\\pard\\ri4320";
    for (int n = 0; n < 40; ++n)
        body += " Direita";
    body += "\\par\r\n";
    QString error;
    ASSERT_TRUE(frmRelLivre->reLivre->setRtf(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil"
        "\\fcharset2 Symbol;}}\r\n\\viewkind4\\uc1"
            + body + "}\r\n",
        &error))
        << error.toStdString();
    ASSERT_TRUE(frmRelLivre->PrintFreeReport());
    const QString pdf = dir.filePath(QStringLiteral("print-0001.pdf"));
    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString words
        = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QHash<QString, QRectF> placed; // points, the first word of each text
    double rightmost = 0.0;
    int right = 0;
    for (auto it = word.globalMatch(words); it.hasNext();) {
        const auto m = it.next();
        if (!placed.contains(m.captured(5)))
            placed.insert(m.captured(5),
                          QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                 QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
        if (m.captured(5) == QStringLiteral("Direita")) {
            rightmost = std::max(rightmost, m.captured(3).toDouble());
            ++right;
        }
    }
    // The discs are drawn, not text: found as dark pixels of the page at 4 pixels a point.
    constexpr int PixelsPerPoint = 4;
    const QString png = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(72 * PixelsPerPoint), QStringLiteral("-gray"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, png});
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const QString key = QString::fromUtf8(c.word);
        ASSERT_TRUE(placed.contains(key)) << words.toStdString();
        const QRectF box = placed.value(key);
        EXPECT_NEAR(box.left(), c.x, 1.5);
        if (c.disc == NoDisc)
            continue;
        // All ink between the text rectangle's edge and the word, on the word's line.
        QRect ink;
        for (int y = int(box.top() * PixelsPerPoint); y < int(box.bottom() * PixelsPerPoint); ++y)
            for (int x = 48 * PixelsPerPoint - 2; x < int(box.left() * PixelsPerPoint) - 2; ++x)
                if (qGray(page.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << "no disc";
        const QRectF disc(QPointF(ink.left(), ink.top()) / PixelsPerPoint,
                          QSizeF(ink.width(), ink.height()) / PixelsPerPoint);
        // One disc (a second one in front of the text would widen the ink), a third of the line
        // spacing of 10 points, round, centred on the text's height.
        EXPECT_NEAR(disc.width(), 11.5 / 3, 1.0);
        EXPECT_NEAR(disc.height(), disc.width(), 0.5);
        EXPECT_NEAR(disc.center().y(), box.center().y(), 1.0);
        if (c.disc == InFront) {
            EXPECT_GT(disc.right(), box.left() - 5.0);
            EXPECT_LT(disc.right(), box.left() - 1.0);
        } else {
            EXPECT_NEAR(disc.left(), c.disc, 1.0);
        }
    }
    EXPECT_EQ(right, 40);
    EXPECT_LE(rightmost, 552.0 - 216.0 + 1.0);
    EXPECT_GT(rightmost, 552.0 - 216.0 - 60.0); // the lines fill the narrowed width
}

// Numbered labels and tabbed words print at the file's own stops (within 1 mm): left stops at
// the word's left, centre stops at its middle, right stops at its right; then the default
// interval ("\deftab", 720 twips without one) from the margin. The editor puts them there too.
TEST_F(FreeReportPrinting, TabsAndLabelsPrintAtTheFileStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    frmRelLivre->Show();
    ConfigRecord.Letterhead = 1;
    enum Edge { Left, Centre, Right };
    struct Stop
    {
        const char *word;
        int twips; // from the margin
        Edge edge = Left;
    };
    struct Case
    {
        const char *file;
        std::vector<Stop> stops;
    };
    const Case cases[] = {
        {"tabs.rtf",
         {{"Ana", 2268},
          {"centro", 5102, Centre},
          {"direita", 6803, Right},
          {"PR", 5102, Centre},
          {"QRS", 2550},
          {"b", 850},
          {"c", 1700},
          {"d", 2550}}},
        {"default_tabs.rtf", // "Um" runs past 720: to the next stop
         {{"72", 720},
          {"bpm", 1440},
          {"QRS", 2160},
          {"90", 2880},
          {"ms", 3600},
          {"Um", 567},
          {"dois", 1440},
          {"tres", 2160}}},
        {"lists.rtf", {{"1.", 360}, {"Ritmo", 720}, {"a)", 360}, {"Repetir", 720}}},
        {"pandoc_lists.rtf", {{"2.", 0}, {"Eixo", 360}}},
    };
    constexpr double Mm = 72.0 / 25.4;
    int job = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QString error;
        ASSERT_TRUE(editor()->setRtf(document(c.file), &error)) << error.toStdString();
        // In the editor: the word's edge from the text's left edge, in pixels of 96 per inch.
        QTextDocument *doc = editor()->document();
        for (const Stop &stop : c.stops) {
            SCOPED_TRACE(stop.word);
            const QString word = QString::fromUtf8(stop.word);
            bool found = false;
            for (QTextBlock b = doc->begin(); b.isValid() && !found; b = b.next()) {
                const QString text = b.text();
                qsizetype at = -1;
                for (qsizetype i = text.indexOf(word); i >= 0; i = text.indexOf(word, i + 1)) {
                    const bool starts = i == 0 || text.at(i - 1) == u'\t' || text.at(i - 1) == u' ';
                    const qsizetype end = i + word.size();
                    if (starts
                        && (end == text.size() || text.at(end) == u'\t' || text.at(end) == u' ')) {
                        at = i;
                        break;
                    }
                }
                if (at < 0)
                    continue;
                found = true;
                const QTextLine line = b.layout()->lineForTextPosition(int(at));
                const qreal origin
                    = doc->documentLayout()->blockBoundingRect(b).left() - doc->documentMargin();
                const qreal left = origin + line.cursorToX(int(at));
                const qreal right = origin + line.cursorToX(int(at + word.size()));
                const qreal x = stop.edge == Left ? left
                    : stop.edge == Right          ? right
                                                  : (left + right) / 2;
                EXPECT_NEAR(x, stop.twips / 15.0, 96.0 / 25.4);
            }
            EXPECT_TRUE(found);
        }
        // On paper.
        ASSERT_TRUE(frmRelLivre->PrintFreeReport());
        const QString pdf
            = dir.filePath(QStringLiteral("print-%1.pdf").arg(++job, 4, 10, QLatin1Char('0')));
        const QString words
            = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        static const QRegularExpression box(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                           "yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QHash<QString, std::pair<double, double>> placed;
        for (auto it = box.globalMatch(words); it.hasNext();) {
            const auto m = it.next();
            if (!placed.contains(m.captured(5)))
                placed.insert(m.captured(5), {m.captured(1).toDouble(), m.captured(3).toDouble()});
        }
        for (const Stop &stop : c.stops) {
            SCOPED_TRACE(stop.word);
            const QString word = QString::fromUtf8(stop.word);
            ASSERT_TRUE(placed.contains(word)) << words.toStdString();
            const auto [left, right] = placed.value(word);
            const double x = stop.edge == Left ? left
                : stop.edge == Right           ? right
                                               : (left + right) / 2;
            EXPECT_NEAR(x, 48.0 + stop.twips / 20.0, Mm);
        }
    }
}

// Symbol-font characters and text of another code page print as the characters they are.
TEST_F(FreeReportPrinting, SymbolAndCodePageTextPrint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    frmRelLivre->Show();
    ConfigRecord.Letterhead = 1;
    struct Case
    {
        const char *file;
        const char *printed;
    };
    const Case cases[] = {
        {"symbol_bytes.rtf", "QTc \u2265 450 ms, \u03b1 onda, \u00b15\u00b0"},
        {"symbol.rtf", "QTc \u2265 450 ms, \u03b1 onda, \u00b15 \u00b0"},
        {"cp1251_wordpad.rtf",
         "\u0421\u0438\u043d\u0443\u0441\u043e\u0432\u044b\u0439 \u0440\u0438\u0442\u043c, "
         "\u0427\u0421\u0421 72."},
        {"cp1251_wordpad.rtf", "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148"},
        // Wingdings check boxes print as the marked and the empty box.
        {"libreoffice_marks.rtf", "Ritmo sinusal: \u2611 Sim \u2610 N\u00e3o"},
    };
    int job = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QString error;
        ASSERT_TRUE(editor()->setRtf(document(c.file), &error)) << error.toStdString();
        EXPECT_TRUE(editor()->document()->toPlainText().contains(QString::fromUtf8(c.printed)));
        ASSERT_TRUE(frmRelLivre->PrintFreeReport());
        const QString pdf
            = dir.filePath(QStringLiteral("print-%1.pdf").arg(++job, 4, 10, QLatin1Char('0')));
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.printed))) << text.toStdString();
    }
}

// Each action of the window, taken while a long report is still being laid out after keys were
// typed into it, first lays the rest out and types the keys: the keys are in the saved file and
// in a model, "Fechar" asks, the print holds them, and bold pressed after them makes the next
// keys bold.
TEST_F(FreeReportPrinting, ActionsWhileTheReportOpensTakeWhatWasTyped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString model = QDir(place("CONFIG")).filePath(QStringLiteral("tipado.RTF"));
    struct Case
    {
        const char *action;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Salvar", [] { frmRelLivre->btOK->click(); },
         [] { EXPECT_TRUE(testsupport::readFile(FreeReportPath).contains("ABCPar")); }},
        {"model saved",
         [] {
             QTimer::singleShot(0, frmSalvaModelo, [] {
                 frmSalvaModelo->edNome->setText(QStringLiteral("tipado"));
                 frmSalvaModelo->btSalvar->click();
             });
             frmRelLivre->btSalvarModeloClick();
         },
         [&model] { EXPECT_TRUE(testsupport::readFile(model).contains("ABCPar")); }},
        {"Fechar",
         [this] {
             answers = {mrCancel};
             frmRelLivre->btCancel->click();
         },
         [this] {
             EXPECT_EQ(boxes, QStringList({T(422)}));
             EXPECT_TRUE(frmRelLivre->isVisible()); // Cancel keeps it open
         }},
        {"print",
         [] {
             ConfigRecord.Letterhead = 1;
             frmRelLivre->btImprimir->click();
         },
         [&dir] {
             const QString pdf = dir.filePath(QStringLiteral("print-0001.pdf"));
             const QString text
                 = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                        QStringLiteral("1"), pdf, QStringLiteral("-")});
             EXPECT_TRUE(text.startsWith(QStringLiteral("ABCParágrafo 0 "))) << text.toStdString();
         }},
        {"Bold then keys",
         [] {
             frmRelLivre->sbtBold->click();
             type(QStringLiteral("DEF"));
         },
         [] {
             EXPECT_TRUE(dump().contains(QStringLiteral("  Arial 10 \"ABC\"\n"
                                                        "  Arial 10 b \"DEF\"\n"
                                                        "  Arial 10 \"Parágrafo 0 ")))
                 << dump().left(200).toStdString();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
        ASSERT_FALSE(writeFreeReport(longReport(nullptr)).isEmpty());
        QFile::remove(model);
        boxes.clear();
        frmRelLivre->Modified = 0;
        frmRelLivre->Hide();
        frmRelLivre->Show();
        ASSERT_TRUE(editor()->layoutPending());
        type(QStringLiteral("ABC"));
        ASSERT_TRUE(editor()->layoutPending()); // the keys and the action come while it runs
        c.act();
        EXPECT_FALSE(editor()->layoutPending());
        EXPECT_TRUE(editor()->document()->begin().text().contains(QStringLiteral("Parágrafo 0 ")));
        EXPECT_TRUE(editor()->document()->begin().text().startsWith(QStringLiteral("ABC")));
        c.check();
    }
}

// A report's page breaks start pages of the print, the space in front of a paragraph is kept at
// the printer's scale, and a right-to-left paragraph aligned right prints at the right margin.
TEST_F(FreeReportPrinting, PageBreaksSpacingAndDirectionPrint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    ConfigRecord.Letterhead = 1;
    ASSERT_FALSE(
        writeFreeReport("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0\\fs20 "
                        "um\\par\\page\\pard\\sb720 dois\\par\\pard\\pagebb tres\\par"
                        "\\pard\\rtlpar\\qr \\u1513?\\u1500?\\u1493?\\u1501?\\par}")
            .isEmpty());
    frmRelLivre->Show();
    ASSERT_TRUE(frmRelLivre->PrintFreeReport());
    const QString pdf = dir.filePath(QStringLiteral("print-0001.pdf"));
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
        << info.toStdString();
    // Each word's box on its page (points; the text rectangle is 48 to 552 across, from 96 down).
    const auto box = [&](int page, const QString &text) {
        const QString n = QString::number(page);
        const QString words = run(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), QStringLiteral("-f"), n,
                                   QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                           "yMax=\"([\\d.]+)\">([^<]*)</word>"));
        for (auto it = word.globalMatch(words); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(5) == text)
                return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                              QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        }
        return QRectF();
    };
    // The Hebrew word comes letter by letter: their united box.
    QRectF shalom;
    for (const QChar letter : QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd"))
        shalom |= box(3, QString(letter));
    const QRectF um = box(1, QStringLiteral("um"));
    const QRectF dois = box(2, QStringLiteral("dois"));
    const QRectF tres = box(3, QStringLiteral("tres"));
    ASSERT_FALSE(um.isNull() || dois.isNull() || tres.isNull() || shalom.isNull())
        << run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).toStdString();
    EXPECT_NEAR(dois.top() - um.top(), 36.0, 1.5); // \sb720: half an inch
    EXPECT_NEAR(tres.top(), um.top(), 1.0);
    EXPECT_NEAR(shalom.right(), 552.0, 2.0);
    EXPECT_NEAR(tres.left(), 48.0, 1.0);
}

// A paragraph that begins a page keeps its break through an edit that makes paragraphs of it
// (Return at its start or end, a parameter of two lines, a paste): the paragraphs the edit makes
// begin no page, so the print has the file's three pages and the saved file its two breaks.
TEST_F(FreeReportPrinting, AnEditAtAPageBreakMakesNoOtherBreak)
{
    setField(ExamHeader.ClinicalData, "linha 1\r\nlinha 2");
    // As LibreOffice writes page breaks.
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}"
                           "\\pard\\plain\\f0\\fs20 um\\par"
                           "\\pard\\plain\\pagebb\\f0\\fs20 dois\\par"
                           "\\pard\\plain\\pagebb\\f0\\fs20 tr\\'eas\\par}";
    struct Case
    {
        const char *name;
        bool atEnd; // the caret at the end of "dois", else at its start
        std::function<void()> edit;
    };
    const auto paste = [](QMimeData *mime) {
        QApplication::clipboard()->setMimeData(mime);
        frmRelLivre->sbtColarClick();
    };
    const Case cases[] = {
        {"Return at the start", false, [] { type(QStringLiteral("\r")); }},
        {"Return at the end", true, [] { type(QStringLiteral("\r")); }},
        {"a parameter of two lines", false,
         [] {
             frmRelLivre->lbParametros->setCurrentRow(2);
             frmRelLivre->btInserirClick();
         }},
        {"pasted text of two lines", true,
         [&] {
             auto *mime = new QMimeData;
             mime->setText(QStringLiteral("colado 1\ncolado 2"));
             paste(mime);
         }},
        {"pasted RTF of two paragraphs", false,
         [&] {
             auto *mime = new QMimeData;
             mime->setData(
                 QStringLiteral("text/rtf"),
                 "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 colado 1\\par colado 2\\par}");
             paste(mime);
         }},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigRecord.Letterhead = 1;
    int printed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
        ASSERT_FALSE(writeFreeReport(rtf).isEmpty());
        frmRelLivre->Hide();
        frmRelLivre->Show();
        ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
        const QTextBlock dois = editor()->document()->findBlockByNumber(1);
        ASSERT_EQ(dois.text(), QStringLiteral("dois"));
        const int at = dois.position() + (c.atEnd ? dois.length() - 1 : 0);
        select(at, at);
        c.edit();
        EXPECT_GT(editor()->document()->blockCount(), 3);
        int breaks = 0;
        for (QTextBlock b = editor()->document()->begin(); b.isValid(); b = b.next())
            breaks += (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) ? 1
                                                                                                : 0;
        EXPECT_EQ(breaks, 2) << dump().toStdString();
        ASSERT_TRUE(frmRelLivre->PrintFreeReport());
        const QString pdf
            = dir.filePath(QStringLiteral("print-%1.pdf").arg(++printed, 4, 10, QLatin1Char('0')));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
            << info.toStdString();
        ASSERT_TRUE(frmRelLivre->btOKClick());
        const QByteArray saved = testsupport::readFile(FreeReportPath);
        EXPECT_EQ(saved.count("\\pagebb"), 2) << saved.toStdString();
        // Undone, the edit leaves the file's paragraphs as they were.
        while (editor()->document()->isUndoAvailable())
            editor()->undo();
        EXPECT_EQ(platform::rtf::writeRtf(*editor()->document()), [&] {
            QTextDocument read;
            QString error;
            EXPECT_TRUE(platform::rtf::readRtf(rtf, read, &error));
            return platform::rtf::writeRtf(read);
        }());
    }
}

// A justified paragraph of a file prints justified: each of its lines but the last ends at the
// right margin.
TEST_F(FreeReportPrinting, JustifiedParagraphsPrintJustified)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(dir.path()));
    ConfigRecord.Letterhead = 1;
    QByteArray text;
    for (int n = 0; n < 12; ++n)
        text += "Ritmo sinusal regular, eixo el\\'e9trico normal e sem altera\\'e7\\'f5es "
                "agudas da repolariza\\'e7\\'e3o ventricular. ";
    // As LibreOffice writes a justified paragraph.
    ASSERT_FALSE(writeFreeReport("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                                 "\\pard\\plain\\s0\\qj\\f0\\fs20 "
                                 + text + "\\par}")
                     .isEmpty());
    frmRelLivre->Show();
    ASSERT_TRUE(frmRelLivre->PrintFreeReport());
    const QString words = run(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), dir.filePath(QStringLiteral("print-0001.pdf")), QStringLiteral("-")});
    // The right end of each printed line, by its top (points).
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\""));
    QMap<int, double> rightOf;
    for (auto it = word.globalMatch(words); it.hasNext();) {
        const auto m = it.next();
        const int top = int(std::lround(m.captured(2).toDouble()));
        rightOf[top] = std::max(rightOf.value(top), m.captured(3).toDouble());
    }
    ASSERT_GE(rightOf.size(), 8) << words.toStdString();
    const double halfMm = 72.0 / 25.4 / 2;
    const QList<int> tops = rightOf.keys();
    for (qsizetype n = 0; n + 1 < tops.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(rightOf.value(tops.at(n)), 552.0, halfMm);
    }
    EXPECT_LT(rightOf.value(tops.last()), 552.0 - 10 * halfMm); // the last line ends short
}

// Text an input method commits as the editor turns editable at the end of a long report's
// layout (a dead key's accented letter) lands after the keys typed before it, as does a commit
// that comes while the layout runs.
TEST_F(FreeReportWindow, ComposedTextKeepsItsPlaceAmongTheTypedKeys)
{
    struct Committer : QObject
    {
        bool armed = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (armed && event->type() == QEvent::ReadOnlyChange && !editor()->isReadOnly()) {
                armed = false;
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("\u00e9"));
                QCoreApplication::sendEvent(watched, &commit);
            }
            return false;
        }
    };
    struct Case
    {
        const char *name;
        bool asTheLayoutEnds;
    };
    for (const Case &c : {Case {"committed as the layout ends", true},
                          Case {"committed while the layout runs", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(writeFreeReport(longReport(nullptr)).isEmpty());
        frmRelLivre->Hide();
        frmRelLivre->Show();
        ASSERT_TRUE(editor()->layoutPending());
        Committer committer;
        editor()->installEventFilter(&committer);
        type(QStringLiteral("ab"));
        if (c.asTheLayoutEnds) {
            committer.armed = true;
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\u00e9"));
            QCoreApplication::sendEvent(editor(), &commit);
        }
        ASSERT_TRUE(editor()->layoutPending());
        ASSERT_TRUE(waitUntil([] { return !editor()->layoutPending(); }));
        editor()->removeEventFilter(&committer);
        EXPECT_FALSE(committer.armed);
        EXPECT_TRUE(editor()->document()->begin().text().startsWith(QStringLiteral("ab\u00e9Par")))
            << editor()->document()->begin().text().left(20).toStdString();
    }
}

// RTF pasted through "Colar" tells what it held that the report does not show, in the notice a
// file gives; RTF of nothing dropped, and plain text, tell nothing.
TEST_F(FreeReportWindow, PastedRtfNamesWhatItDrops)
{
    ConfigRecord.Language = 2;
    frmRelLivre->Show();
    struct Case
    {
        const char *name;
        QByteArray rtf; // empty: plain text
        const char16_t *notice; // nullptr: none
    };
    const Case cases[] = {
        {"a footnote and a text box",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 texto{\\footnote nota} {\\shp{\\*\\shpinst"
         "{\\shptxt\\pard caixa\\par}}}fim}",
         u"This report holds content that is not shown: footnotes and text boxes (with their "
         u"text). Saving removes it."},
        {"a tracked deletion", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 ritmo {\\deleted AV}normal}",
         u"This report holds content that is not shown: text deleted with tracked changes. "
         u"Saving removes it."},
        {"plain RTF", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 simples}", nullptr},
        {"plain text", QByteArray(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor()->clear();
        boxes.clear();
        auto *mime = new QMimeData;
        if (!c.rtf.isEmpty())
            mime->setData(QStringLiteral("text/rtf"), c.rtf);
        mime->setText(QStringLiteral("texto"));
        QApplication::clipboard()->setMimeData(mime);
        frmRelLivre->sbtColarClick();
        EXPECT_FALSE(editor()->toPlainText().isEmpty());
        if (c.notice) {
            EXPECT_EQ(boxes, QStringList {QString::fromUtf16(c.notice)});
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        }
    }
}

} // namespace
