/*
 * Lets the user browse one patient's earlier exams and their stretches with a drawn preview, and
 * open, export or remove them; the main window's two openers stand at the end. An opener settles
 * the patient, sets PreviousExamsReload and shows the window, whose FormActivate opens tbExames
 * under the main form's patient and tbTrechos under tbExames. Cursor moves lead through the
 * afterScroll handlers to LoadSectionPreview, which reads a stretch into program-wide records that
 * the commands then use. m_quiet and PreviewSuspended hold the handlers back while code moves the
 * cursors itself.
 */
#include "store/forms/frm_exames_anteriores.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/forms/open_exam_road.h"
#include "acquisition/open_exam.h"
#include "acquisition/render/pixel_canvas.h"
#include "acquisition/render/stretch_preview.h"
#include "exchange/exam_export.h"
#include "exchange/forms/mail_sender.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/table_model.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_wait.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/screen_colours.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_removal.h"
#include "store/exam_report.h"
#include "store/folder_copies.h"
#include "store/forms/frm_aviso_fim.h"
#include "store/patient_rewrite.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <cstring>

using platform::ui::messageBox;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

// A one-time request: the openers set it before ShowModal and FormActivate clears it. Activations
// without it keep the open tables and the row.
uint8_t PreviousExamsReload = 0;
TfrmExamesAnteriores *frmExamesAnteriores = nullptr;

namespace {

constexpr int PreviousExamsWidth = 792;
constexpr int PreviousExamsHeight = 553;
constexpr int MemoLimit = 480;

const QString ArquivoField = QStringLiteral("Arquivo");
const QString DirGravaField = QStringLiteral("DIRGRAVA");
const QString IdExameField = QStringLiteral("IdExame");

void showPreviousExamsError(QWidget *owner, const QString &text)
{
    messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

bool askYes(QWidget *owner, int text, MsgIcon icon = MsgIcon::Question)
{
    // Closing the box without an answer is not mrYes and so counts as no.
    return messageBox(owner, uiText(text), uiText(TextNotice), icon, MsgButtons::YesNo)
        == platform::ui::mrYes;
}

// A wait cursor for the life of a scope.
struct WaitCursor
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Code that lifts
    // the cursor inside the scope must put one back before the scope ends.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and take away a cursor set by someone else.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The removal's messages in OK boxes over the window; the removal goes on.
store::RemovalMessage removalMessages(QWidget *owner)
{
    // Keeps the bare pointer, so the window has to outlive the returned function; the callers use
    // it within a single removal call.
    return [owner](const QString &text, const QString &caption) {
        messageBox(owner, text, caption, MsgIcon::Error);
    };
}

// A program-wide text field as the window shows it.
template<std::size_t N>
QString previousExamText(const char (&field)[N])
{
    return platform::bytes::fieldToQString(field);
}

} // namespace

TfrmExamesAnteriores::TfrmExamesAnteriores(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmExamesAnteriores"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(PreviousExamsWidth, PreviousExamsHeight);

    pnDraw = new QWidget(this);
    pnDraw->setGeometry(0, 0, acquisition::PreviewWidth, acquisition::PreviewHeight);
    imDraw = new QLabel(pnDraw);
    imDraw->setGeometry(0, 0, acquisition::PreviewWidth, acquisition::PreviewHeight);
    // Drawing goes into this image. The label shows a pixmap made from it, which showPicture must
    // renew after each change.
    m_picture = QImage(acquisition::PreviewWidth, acquisition::PreviewHeight, QImage::Format_RGB32);
    fillBackground();

    const int x = acquisition::PreviewWidth + 6;
    const int w = PreviousExamsWidth - x - 6;
    const auto grid = [this](platform::dbase::TableModel *model) {
        auto *view = new QTableView(this);
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(18);
        view->horizontalHeader()->setStretchLastSection(true);
        // The view has its selection model for this table only after setModel, so the binding
        // comes after it.
        model->bindSelectionModel(view->selectionModel());
        return view;
    };
    store::setUpExames(tbExames);
    store::setUpTrechos(tbTrechos);
    dsExames = new platform::dbase::TableModel(&tbExames, this);
    dsExames->setColumns({{QStringLiteral("EXAME_N"), QString()},
                          {QStringLiteral("DATA"), QString()},
                          {QStringLiteral("HORA"), QString()}});
    dsTrechos = new platform::dbase::TableModel(&tbTrechos, this);
    dsTrechos->setColumns({{QStringLiteral("TITULO"), QString()}});
    dbgExames = grid(dsExames);
    dbgExames->setGeometry(x, 6, w, 150);
    for (int column : {0, 1}) // the number and the date whole; the time takes the rest
        dbgExames->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    dbgTrechos = grid(dsTrechos);
    dbgTrechos->setGeometry(x, 162, w, 120);

    Label1 = new QLabel(this);
    Label1->setGeometry(x, 288, w, 16);
    mmComent = new QPlainTextEdit(this);
    mmComent->setReadOnly(true);
    mmComent->setGeometry(x, 306, w, 104);
    Label2 = new QLabel(this);
    Label2->setGeometry(x, 414, w, 16);
    Label3 = new QLabel(this);
    Label3->setGeometry(x, 434, 22, 22);
    edResponsavel = new QLineEdit(this);
    edResponsavel->setReadOnly(true);
    edResponsavel->setGeometry(x + 24, 434, w - 24, 22);
    btAbrirGrava = new QPushButton(this);
    btAbrirGrava->setGeometry(x, 462, w, 26);
    btDetalhes = new QPushButton(this);
    // Half the width less a gap of 4: for w = 180 both buttons are 88 wide, and 88 + 4 + 88 fills
    // the column.
    btDetalhes->setGeometry(x, 492, (w - 4) / 2, 26);
    btJanela = new QPushButton(this);
    btJanela->setGeometry(x + (w - 4) / 2 + 4, 492, (w - 4) / 2, 26);
    btOK = new QPushButton(this);
    btOK->setGeometry(x, 522, w, 26);

    pmExAnt = new QMenu(this);
    miExportarExame = pmExAnt->addAction(QString());
    miExcluirEx = pmExAnt->addAction(QString());
    miExcluirTrecho = pmExAnt->addAction(QString());
    miExcluirGrava = pmExAnt->addAction(QString());
    for (QWidget *w2 : {static_cast<QWidget *>(this), static_cast<QWidget *>(dbgExames),
                        static_cast<QWidget *>(dbgTrechos), static_cast<QWidget *>(imDraw)}) {
        w2->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives relative to the widget clicked, so w2 is captured by value and maps
        // it to the screen.
        connect(w2, &QWidget::customContextMenuRequested, this,
                [this, w2](const QPoint &at) { pmExAnt->popup(w2->mapToGlobal(at)); });
    }
    connect(miExportarExame, &QAction::triggered, this,
            &TfrmExamesAnteriores::miExportarExameClick);
    connect(miExcluirEx, &QAction::triggered, this, &TfrmExamesAnteriores::miExcluirExClick);
    connect(miExcluirTrecho, &QAction::triggered, this,
            &TfrmExamesAnteriores::miExcluirTrechoClick);
    connect(miExcluirGrava, &QAction::triggered, this, &TfrmExamesAnteriores::miExcluirGravaClick);

    connect(btAbrirGrava, &QPushButton::clicked, this, &TfrmExamesAnteriores::btAbrirGravaClick);
    connect(btDetalhes, &QPushButton::clicked, this, &TfrmExamesAnteriores::btDetalhesClick);
    connect(btJanela, &QPushButton::clicked, this, &TfrmExamesAnteriores::btJanelaClick);
    // The button that leaves the window gives mrCancel, the same result that the removals set when
    // nothing is left to show.
    connectResultButton(btOK, platform::ui::mrCancel);
    connect(&tbExames, &platform::dbase::Cursor::afterScroll, this,
            &TfrmExamesAnteriores::tbExamesAfterScroll);
    connect(&tbTrechos, &platform::dbase::Cursor::afterScroll, this,
            &TfrmExamesAnteriores::tbTrechosAfterScroll);
    setCaptions();
}

TfrmExamesAnteriores::~TfrmExamesAnteriores()
{
    // Closing a table may move its cursor; the handlers must not start a preview in a
    // half-dismantled window.
    m_quiet = true;
    // The stretches hang on the exams, so the dependent table is closed first. The links are
    // lifted as well, because tbExames points to a patient table that belongs to the main form.
    tbTrechos.close();
    tbExames.close();
    (void)tbTrechos.setMaster(nullptr, QString()); // only lifts the links
    (void)tbExames.setMaster(nullptr, QString());
}

void TfrmExamesAnteriores::setCaptions()
{
    dsExames->setColumnTitle(0, uiText(TextNumber));
    dsExames->setColumnTitle(1, uiText(TextDate));
    dsExames->setColumnTitle(2, uiText(TextTime));
    dsTrechos->setColumnTitle(0, uiText(330)); // "Trecho"
    Label1->setText(uiText(236)); // "Conclusões e Comentários"
    Label2->setText(uiText(237)); // "Responsável"
    Label3->setText(uiText(TextDr));
    btAbrirGrava->setText(uiText(TextOpenRecording));
    btOK->setText(uiText(332)); // "Voltar"
    btDetalhes->setText(uiText(333)); // "Detalhes"
    btJanela->setText(uiText(334)); // "Janela"
    miExportarExame->setText(uiText(TextExportExam));
    miExcluirEx->setText(uiText(429)); // "Remover Exame"
    miExcluirTrecho->setText(uiText(430)); // "Remover Trecho"
    miExcluirGrava->setText(uiText(36)); // "Remover Gravação"
    // The name is that of the patient row current in the main form; without an open table the
    // title ends after the fixed text.
    const QString name = MainForm && MainForm->tbPacientes && MainForm->tbPacientes->isOpen()
        ? MainForm->tbPacientes->fieldText(QStringLiteral("Nome"))
        : QString();
    setWindowTitle(uiText(327) + name); // "Exames anteriores de"
}

// Closes both tables, points them at the configured folder, links them and opens them from master
// to detail. The first failure is kept in error and the later steps are skipped; it is logged and
// shown, and the caller gets false.
bool TfrmExamesAnteriores::reopenTables()
{
    // Opening, filtering and closing move the cursors, and each move would otherwise read a
    // stretch file. The caller starts the preview once the tables stand.
    m_quiet = true;
    tbTrechos.close();
    tbExames.close();
    const QString folder = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
    QString error;
    // Both folder calls share one message: that of tbExames if it has one, else that of tbTrechos.
    if (!tbExames.setDatabaseFolder(folder) || !tbTrechos.setDatabaseFolder(folder))
        error = tableMessage(tbExames).isEmpty() ? tableMessage(tbTrechos) : tableMessage(tbExames);
    // Restricts the exams to the patient current in the main form, so that row must be right
    // before this method is called.
    if (error.isEmpty() && MainForm)
        (void)tbExames.setMaster(MainForm->tbPacientes, QStringLiteral("IdPaciente"));
    (void)tbTrechos.setMaster(&tbExames, IdExameField);
    if (error.isEmpty() && !tbExames.open())
        error = tableMessage(tbExames);
    // Exams whose ESTADO is 5555 are left out, by the same filter that sbEvolucaoClick sets on the
    // main form's table.
    if (error.isEmpty()
        && !(tbExames.setFilter(QStringLiteral("ESTADO <> 5555")) && tbExames.setFiltered(true)))
        error = tableMessage(tbExames);
    if (error.isEmpty() && !tbTrechos.open())
        error = tableMessage(tbTrechos);
    // Lifted before the message box and on the failing path too; left on, it would stop the
    // previews for good.
    m_quiet = false;
    if (!error.isEmpty()) {
        qWarning("%s", qPrintable(error));
        showPreviousExamsError(this, error);
        return false;
    }
    return true;
}

void TfrmExamesAnteriores::FormActivate()
{
    PreviewSuspended = 0;
    // For the screen classes 0 and 1 the window goes to the top of the usable screen area and
    // keeps its horizontal place.
    if (ScreenClass < 2) {
        if (const QScreen *s = screen())
            move(x(), s->availableGeometry().top());
    }
    if (PreviousExamsReload) {
        // Cleared before the attempt, so a later activation does not try again after a failure.
        PreviousExamsReload = 0;
        if (reopenTables()) {
            // Goes to the last exam without waking the handler; the preview below then runs once,
            // even when the cursor was on that row already.
            m_quiet = true;
            (void)tbExames.last();
            m_quiet = false;
            previewExamStretches();
        }
    }
    setCaptions();
}

void TfrmExamesAnteriores::hideEvent(QHideEvent *event)
{
    TForm::hideEvent(event);
    // A spontaneous hide comes from the window system, and the tables must survive it. A hide by
    // the program ends the visit.
    if (!event->spontaneous()) // not a minimize
        FormClose();
}

// Ends a visit: the tables are released, and the cleared path and m_previewLoaded leave no stretch
// that btDetalhesClick could open. The tables come back through PreviousExamsReload.
void TfrmExamesAnteriores::FormClose()
{
    m_quiet = true;
    tbTrechos.close();
    tbExames.close();
    m_quiet = false;
    m_previewLoaded = false;
    StretchPath[0] = '\0';
}

// ---- Previews -------------------------------------------------------------------------------

void TfrmExamesAnteriores::previewExamStretches()
{
    // Asks the next LoadSectionPreview that reads a stretch whole to take CaptureCounter from its
    // header. The last stretch is visited first, so it normally supplies the number.
    SeedCaptureCounter = 1;
    btAbrirGrava->setEnabled(tbExames.isOpen() && !tbExames.isNull(DirGravaField));
    // An exam may have a recording but no stretch: the picture is blanked, while the recording
    // button keeps the state set above.
    if (!tbTrechos.isOpen() || tbTrechos.isEmpty()) {
        CaptureCounter = 0;
        blankPreview();
        return;
    }
    int shown = -1; // the record previewed last: moving onto it again reads nothing twice
    const auto previewHere = [&] {
        if (tbTrechos.recordNumber() == shown)
            return;
        shown = tbTrechos.recordNumber();
        LoadSectionPreview();
    };
    // Moves without the scroll handler, which would load the same stretch once more besides
    // previewHere.
    const auto quietly = [this](auto move) {
        m_quiet = true;
        (void)move();
        m_quiet = false;
    };
    quietly([this] { return tbTrechos.last(); });
    if (tbTrechos.isNull(ArquivoField)) {
        // The last stretch has no file to take a number from, so the counter starts at 0 until a
        // stretch visited below is read.
        CaptureCounter = 0;
        shown = tbTrechos.recordNumber();
    } else {
        previewHere();
    }
    // On from the first stretch to the first measured one, or to the end.
    quietly([this] { return tbTrechos.first(); });
    previewHere();
    // With three stretches of which the second alone is measured, the files are read in the order
    // 3, 1, 2 and the cursor rests on 2. If the first is measured, the order is 3, 1. A single
    // stretch is read once, because shown already names it.
    while (tbTrechos.isNull(QStringLiteral("SEGTO_QRS"))) {
        quietly([this] { return tbTrechos.next(); });
        if (tbTrechos.eof())
            break;
        previewHere();
    }
}

void TfrmExamesAnteriores::tbExamesAfterScroll()
{
    // Quiet moves by code, a suspended preview and a closed table end here; what is left are moves
    // such as the user's choice in the grid.
    if (m_quiet || PreviewSuspended || !tbExames.isOpen())
        return;
    previewExamStretches();
}

void TfrmExamesAnteriores::tbTrechosAfterScroll()
{
    // Choosing a stretch loads just that one; the search for a measured stretch belongs to a
    // change of exam.
    if (m_quiet || PreviewSuspended || !tbTrechos.isOpen())
        return;
    LoadSectionPreview();
}

void TfrmExamesAnteriores::fillBackground()
{
    m_picture.fill(acquisition::rgbFromColour(ScreenBackgroundColour));
    showPicture();
}

void TfrmExamesAnteriores::showPicture()
{
    // The pixmap is a copy, so later painting in m_picture stays unseen until the next call.
    imDraw->setPixmap(QPixmap::fromImage(m_picture));
}

void TfrmExamesAnteriores::blankPreview()
{
    // Also forgets the report of the exam shown before; btDetalhesClick reads its Responsible to
    // set ReportLocked.
    std::memset(static_cast<void *>(&ReportRecord), 0, sizeof ReportRecord);
    btAbrirGrava->setEnabled(tbExames.isOpen() && !tbExames.isNull(DirGravaField));
    fillBackground();
    mmComent->clear();
    edResponsavel->clear();
    m_previewLoaded = false;
}

void TfrmExamesAnteriores::showMemoAndResponsible()
{
    // Both texts follow the same ranking: the exam's table field, then the report read last, then
    // the stretch header. The table wins as soon as its field is not null, even if its text is
    // empty.
    QString memo = tbExames.isNull(QStringLiteral("CONCLUSOES"))
        ? QString()
        : tbExames.fieldText(QStringLiteral("CONCLUSOES"));
    if (tbExames.isNull(QStringLiteral("CONCLUSOES"))) {
        memo = previousExamText(ReportRecord.Conclusions);
        if (memo.isEmpty())
            memo = previousExamText(ExamHeader.Conclusions);
    }
    // No more than 480 characters are shown; the sources themselves are not changed.
    mmComent->setPlainText(memo.left(MemoLimit));
    QString responsible = tbExames.fieldText(QStringLiteral("RESPONSAV"));
    if (tbExames.isNull(QStringLiteral("RESPONSAV"))) {
        responsible = previousExamText(ReportRecord.Responsible);
        if (responsible.isEmpty())
            responsible = previousExamText(ExamHeader.Responsible);
    }
    edResponsavel->setText(responsible);
}

void TfrmExamesAnteriores::LoadSectionPreview()
{
    // Reads the current stretch into the program-wide records, adds the exam's report and draws
    // the picture. The picture is wiped first, so a failure leaves an empty background and not the
    // previous stretch under the new row.
    WaitCursor wait;
    btAbrirGrava->setEnabled(!tbExames.isNull(DirGravaField));
    // Nothing has been touched at this point, so the records in memory still match the picture
    // that stays.
    if (tbTrechos.isEmpty() || tbTrechos.isNull(ArquivoField))
        return; // the picture stays
    const QString storeDir = store::examStorePlace();
    const QString arquivo = tbTrechos.fieldText(ArquivoField);
    // Remains false on both error paths below and turns true at the very end, so btDetalhesClick
    // cannot open a stretch that was read in part.
    m_previewLoaded = false;
    fillBackground();
    mmComent->clear();
    edResponsavel->clear();

    // A name that would leave the exam store, or a path StretchPath cannot hold whole, is a
    // file that does not open. StretchPath names the file only once all of it was read.
    const auto path = store::storeFilePath(storeDir, arquivo);
    // Serves the error message alone: when the checked path is refused, the user still sees which
    // file was meant.
    const QString shownPath = path.value_or(platform::fs::joinPath(storeDir, arquivo));
    const QString previousPath = store::stretchPathText();
    if (!path || !acquisition::KeepStretchPath(*path)) {
        // The message box should show a normal cursor. One is lifted and one put back, so the
        // WaitCursor at the top still finds its own entry to remove.
        QApplication::restoreOverrideCursor();
        showPreviousExamsError(
            this, acquisition::StretchReadMessage(store::StretchError::CannotOpen, shownPath));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    store::StretchError why = store::StretchError::None;
    QString detail;
    if (!store::readStretchFile(*path, &why, &detail)) {
        // KeepStretchPath has already entered the new name, so the earlier one is put back after a
        // failed read.
        store::setStretchPath(previousPath);
        if (!detail.isEmpty())
            qWarning("%s", qPrintable(detail));
        QApplication::restoreOverrideCursor();
        showPreviousExamsError(this, acquisition::StretchReadMessage(why, *path));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }

    // A report fills this record only if one is found; without the wipe the previous exam's
    // conclusions would show up here.
    std::memset(static_cast<void *>(&ReportRecord), 0, sizeof ReportRecord);
    // A default from the stretch header that was just read. It has to come before the report,
    // which may bring its own.
    platform::bytes::setField(ReportRecord.Responsible,
                              platform::bytes::fieldView(ExamHeader.Responsible), true);
    // The exam's report by the store's one rule (never another person's of a folder of several);
    // the folder is not made.
    if (const auto folder = store::examFolderPath(storeDir, ExamHeader)) {
        const store::ExamPerson exam = store::examPersonOf(ExamHeader);
        // Stays empty without the main form's patient table; the search for the report then runs
        // without other persons to tell apart.
        std::vector<store::ExamPerson> others;
        if (MainForm && MainForm->tbPacientes)
            others = store::keyOtherPersons(
                *MainForm->tbPacientes, tbExames, exam.idExame,
                qint32(tbExames.fieldInt(QStringLiteral("IdPaciente")).value_or(0)));
        // The persons found in the folder are needed twice, to settle who this exam's person is
        // there and to choose the report.
        const std::vector<store::ExamPerson> inFolder = store::folderPersons(*folder, exam.idExame);
        const store::ExamReportFile report = store::findExamReport(
            *folder, store::folderExamPerson(inFolder, exam, others), others, inFolder);
        if (report.outcome == store::ExamReportFile::Outcome::Found) {
            // Changed only when a report is found; otherwise the path of the last one stays.
            ReportFilePath = report.path;
            QString error;
            if (!reports::readReportFile(ReportFilePath, &error))
                qWarning("%s", qPrintable(error)); // not reported: the record stays as it is
        }
    }
    // The drawing form is a setting and not a property of the stretch; btJanelaClick switches it.
    if (ConfigRecord.WindowType != 0)
        DrawPreviewAlt();
    else
        DrawPreview12();
    // Comes after the report has been read, since both texts may fall back on ReportRecord.
    showMemoAndResponsible();
    if (SeedCaptureCounter) {
        // Used up by the first complete read, so further stretches loaded by the same walk or
        // chosen later do not change the counter.
        SeedCaptureCounter = 0;
        CaptureCounter = ExamHeader.CaptureNumber;
    }
    m_previewLoaded = true;
}

void TfrmExamesAnteriores::DrawPreview12()
{
    acquisition::DrawPreview12(m_picture, store::stretchPathText());
    showPicture();
}

void TfrmExamesAnteriores::DrawPreviewAlt()
{
    acquisition::DrawPreviewAlt(m_picture, store::stretchPathText());
    showPicture();
}

// ---- Commands -------------------------------------------------------------------------------

void TfrmExamesAnteriores::btDetalhesClick()
{
    // Only the stretch the last preview read whole: after a failed one the records in memory
    // belong to another stretch.
    if (!tbTrechos.isOpen() || tbTrechos.isNull(ArquivoField) || !m_previewLoaded)
        return;
    // A report that already names a responsible person opens locked.
    ReportLocked = previousExamText(ReportRecord.Responsible).isEmpty() ? 0 : 1;
    // The main form's own tables are brought to the same exam and then to the same stretch title
    // before the monitoring window opens.
    if (MainForm) {
        (void)MainForm->tbExames->locate(IdExameField, previousExamText(ExamHeader.IdExame), true);
        (void)MainForm->tbTrechos->locate(QStringLiteral("TITULO"),
                                          previousExamText(ExamHeader.StretchTitle), true);
    }
    RecordingState = 0;
    // Marks the data as a stored stretch while the window runs and goes back to 0 afterwards; the
    // exam data form reads it before it updates LastExamNumber.
    ExamSource = 1;
    // Stretches of the old kind hold their cursor entries in another form, so the kind is passed
    // along for each of the six.
    const bool oldKind = StretchMagic == StretchMagicOld;
    for (int k = 0; k < 6; ++k)
        CursorPositions[k] = store::cursorFromEntry(ExamHeader.CursorPositions[k], oldKind);
    // Must follow the loop, which fills the CursorPositions it takes over.
    acquisition::TakeStretchCursors();
    // The path is kept across the modal run, because a later switch by btJanelaClick draws with
    // the path in force.
    const QString kept = store::stretchPathText();
    TMonitor12::Running = 0;
    Monitor12->ShowModal();
    ExamSource = 0;
    store::setStretchPath(kept);
    // The texts are shown again, as ReportRecord may have changed during the run.
    showMemoAndResponsible();
}

void TfrmExamesAnteriores::btJanelaClick()
{
    // Redraws from the records in memory without reading the file again. The choice stays in
    // ConfigRecord and applies to the next previews too.
    if (ConfigRecord.WindowType != 0) {
        ConfigRecord.WindowType = 0;
        DrawPreview12();
    } else {
        ConfigRecord.WindowType = 1;
        DrawPreviewAlt();
    }
}

void TfrmExamesAnteriores::btAbrirGravaClick()
{
    if (!tbExames.isOpen() || tbExames.isNull(DirGravaField))
        return;
    const QString folderName = tbExames.fieldText(DirGravaField);
    const QByteArray folderBytes = platform::bytes::toCp1252(folderName);
    // Three conditions: the name stays inside the exam store, code page 1252 can express it, and
    // it fits with its terminating zero. If the array had 20 bytes, 19 would pass and 20 would be
    // refused.
    if (!platform::fs::checkedJoin(store::examStorePlace(), folderName)
        || !platform::bytes::isCp1252Encodable(folderName)
        || folderBytes.size() >= qsizetype(sizeof RecordingFolderName)) {
        showPreviousExamsError(
            this,
            uiText(TextNetworkRecordingReadError)); // no folder of the store can bear that name
        return;
    }
    platform::bytes::setField(
        RecordingFolderName,
        std::string_view(folderBytes.constData(), std::size_t(folderBytes.size())), true);
    // The copy comes before the opening, and a failure of either ends the command with the window
    // and its preview as they were.
    if (!CopyRecordingForReview(this, folderName))
        return;
    if (!acquisition::OpenRecordingForReview(folderBytes, ReviewRoadHooks(this)))
        return;
    // A cursor move during the modal run would read a stretch over the ExamHeader under review.
    PreviewSuspended = 1;
    TMonitor12::Running = 0;
    Monitor12->ShowModal();
    ExamSource = 0;

    // Taken before the tables reopen, since the previews that follow load other headers into
    // ExamHeader.
    const QString idExame = previousExamText(ExamHeader.IdExame);
    PreviewSuspended = 0;
    // reopenTables links the exams to the main form's current patient, so that row is restored
    // first.
    if (MainForm)
        (void)MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), qint64(CurrentPatientId),
                                            true);
    if (!reopenTables())
        return;
    // A successful search that moves the cursor previews through the scroll handler; when the
    // search fails the preview is made here as well.
    if (!tbExames.locate(IdExameField, idExame, true) || tbExames.rowIndex() == 0)
        previewExamStretches(); // the first row needs no move: preview it here
}

void TfrmExamesAnteriores::closeWhenEmptyElsePreview()
{
    if (tbExames.isEmpty()) {
        // Closes the modal window when no exam is left or the current one has no stretch. A window
        // that is not visible gets no hide event, so FormClose is called directly to release the
        // tables.
        SetModalResult(platform::ui::mrCancel);
        if (!isVisible())
            FormClose();
        return;
    }
    if (tbTrechos.isEmpty()) {
        SetModalResult(platform::ui::mrCancel);
        if (!isVisible())
            FormClose();
        return;
    }
    previewExamStretches();
}

void TfrmExamesAnteriores::miExcluirTrechoClick()
{
    if (!tbTrechos.isOpen() || tbTrechos.isEmpty() || tbTrechos.isNull(ArquivoField))
        return;
    // Asked after the row has been checked, so nobody has to prove their rights when there is
    // nothing to remove.
    if (!RequireRights(RightAdmin, this))
        return;
    if (!askYes(this, 386))
        return;
    PreviewSuspended = 1;
    store::StretchRemoval removed = store::StretchRemoval::Failed;
    {
        // The removal moves both cursors and may delete the file a preview would read; the
        // handlers stay silent until it has finished.
        m_quiet = true;
        removed = store::RemoveStretchWithFiles(tbExames, tbTrechos, removalMessages(this));
        m_quiet = false;
    }
    PreviewSuspended = 0;
    // If the exam remains, the stretch now current is loaded. If the exam went with its last
    // stretch, the window closes or shows the next exam.
    switch (removed) {
    case store::StretchRemoval::StretchRemoved:
        LoadSectionPreview();
        break;
    case store::StretchRemoval::ExamRemoved:
        closeWhenEmptyElsePreview();
        break;
    case store::StretchRemoval::ExamKept:
    case store::StretchRemoval::Failed:
        break; // nothing is redrawn
    }
}

void TfrmExamesAnteriores::miExcluirExClick()
{
    if (!tbExames.isOpen())
        return;
    if (!RequireRights(RightAdmin, this))
        return;
    if (!askYes(this, 385, MsgIcon::None))
        return;
    PreviewSuspended = 1;
    bool removed = false;
    {
        // The block ends the wait cursor before the window closes or loads a preview, which sets
        // its own.
        WaitCursor wait;
        m_quiet = true;
        removed = store::RemoveExamWithFiles(tbExames, tbTrechos, removalMessages(this));
        m_quiet = false;
    }
    PreviewSuspended = 0;
    if (!removed)
        return;
    // Only an empty exam list closes the window here; a next exam without stretches gets the blank
    // picture from previewExamStretches.
    if (tbExames.isEmpty()) {
        SetModalResult(platform::ui::mrCancel);
        if (!isVisible())
            FormClose();
        return;
    }
    previewExamStretches();
}

void TfrmExamesAnteriores::miExcluirGravaClick()
{
    if (!RequireRights(RightAdmin, this))
        return;
    if (!tbExames.isOpen() || tbExames.isEmpty() || tbExames.isNull(DirGravaField))
        return;
    if (!askYes(this, 29))
        return;
    WaitCursor wait;
    m_quiet = true;
    // The exam and its stretches stay, so no new preview is needed and just the button for the
    // recording is switched off.
    const bool removed = store::RemoveRecordingFiles(tbExames, removalMessages(this));
    m_quiet = false;
    if (removed)
        btAbrirGrava->setEnabled(false);
}

void TfrmExamesAnteriores::miExportarExameClick()
{
    if (!tbExames.isOpen() || tbExames.isEmpty() || !MainForm)
        return;
    // The name comes from the recording folder and the current stretch file; an exam without
    // stretches passes an empty text. An empty result means there is nothing to export.
    const QString folderName = exchange::ExportFolderName(
        tbExames.fieldText(DirGravaField),
        tbTrechos.isOpen() && !tbTrechos.isEmpty() ? tbTrechos.fieldText(ArquivoField) : QString());
    if (folderName.isEmpty())
        return;
    exchange::ExportAnswers answers;
    // Both questions are put while the export runs, through these functions; they capture this and
    // are used within this call only.
    answers.emergency = [this] {
        return messageBox(this, QStringLiteral("Exame de emerg\u00eancia?)"),
                          uiText(TextWarningCaption), MsgIcon::Question, MsgButtons::YesNo)
            == platform::ui::mrYes;
    };
    answers.replace = [this] {
        return messageBox(this, uiText(TextCopyInOutbox), uiText(TextWarningCaption),
                          MsgIcon::Question, MsgButtons::YesNo)
            == platform::ui::mrYes;
    };
    // Number and patient are read before the export, which works on the same cursors.
    const QByteArray idExame = platform::bytes::toCp1252(tbExames.fieldText(IdExameField));
    const qint32 patient = qint32(tbExames.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    exchange::ExportResult result;
    {
        WaitCursor wait;
        m_quiet = true;
        result = exchange::ExportExamKeepingFolder({*MainForm->tbPacientes, tbExames, tbTrechos},
                                                   folderName, idExame, patient, answers);
        m_quiet = false;
    }
    // Without a copy the command ends here. Errors that come with a finished copy are shown below,
    // and the command goes on.
    if (!result.copied) {
        if (!result.copyError.isEmpty())
            qWarning("%s", qPrintable(result.copyError));
        messageBox(this, folderName, uiText(TextWriteError), MsgIcon::Error);
        return;
    }
    if (!result.errors.isEmpty())
        showPreviousExamsError(this, result.errors.join(u'\n'));
    if (frmAvisoFim) {
        frmAvisoFim->Label1->setText(uiText(533)); // "Copiando o Exame na pasta de saída."
        frmAvisoFim->pbAvisoFim->setValue(0);
        // Wide enough for this longer text on one line.
        frmAvisoFim->resize(std::max(frmAvisoFim->width(), frmAvisoFim->sizeHint().width()),
                            frmAvisoFim->height());
        frmAvisoFim->ShowNotice();
        frmAvisoFim->Repaint();
        // The copy is already done, so the bar runs by time: five steps of 600 milliseconds and 20
        // points take it from 0 to 100 in three seconds.
        for (int step = 0; step < 5; ++step) {
            platform::ui::pausePainting(600);
            frmAvisoFim->pbAvisoFim->setValue(frmAvisoFim->pbAvisoFim->value() + 20);
            frmAvisoFim->Repaint();
        }
        frmAvisoFim->HideNotice();
    }
    // The visible icon is also a signal: previousExamsEnding starts the mail sender when it finds
    // it shown.
    if (MainForm)
        MainForm->imExOut->show();
}

// ---- The main window's openers --------------------------------------------------------------

namespace {

constexpr int PreviousExamsPage = 1;

} // namespace

void TMainForm::miAnterioresClick()
{
    tmrLogOut->stop();
    // On this page the exam list decides, so the patient is taken from the exam row by
    // sbEvolucaoClick; elsewhere the current patient row counts.
    if (Notebook->currentIndex() == PreviousExamsPage) {
        sbEvolucaoClick();
        return;
    }
    if (!RequireRights(RightView, this))
        return;
    StretchFromFile = 0;
    if (!store::PacientesTableExists(*tbPacientes)) {
        showPreviousExamsError(this, uiText(TextNoDatabaseUseSettings));
        return;
    }
    QString error;
    if (!tbPacientes->isOpen() && !OpenTables(&error)) {
        showPreviousExamsError(this, error);
        return;
    }
    if (tbPacientes->isEmpty() || tbPacientes->isNull(QStringLiteral("IdPaciente"))) {
        showPreviousExamsError(this, uiText(TextPatientRequired));
        return;
    }
    // Remembered because the window and the refresh may move the patient table; the row is found
    // again by this number afterwards.
    CurrentPatientId = int32_t(tbPacientes->fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    // Neither a stretch file nor a recording in the current rows means there is nothing to show.
    if (tbTrechos->isNull(ArquivoField) && tbExames->isNull(DirGravaField)) {
        showPreviousExamsError(this,
                               uiText(307)); // "Não existem exames anteriores cadastrados para ..."
        return;
    }
    // A refresh by the timer would move the patient row that the window's tables hang on. The
    // refusals above return before this point, so the timer runs on after them.
    tmrAtualiza->stop();
    // Must be set before ShowModal, or FormActivate would leave the tables closed.
    PreviousExamsReload = 1;
    frmExamesAnteriores->ShowModal();
    sbtAtualizarClick();
    if (!lastRefreshError().isEmpty())
        showPreviousExamsError(this, lastRefreshError());
    (void)tbPacientes->locate(QStringLiteral("IdPaciente"), qint64(CurrentPatientId), true);
    previousExamsEnding();
}

void TMainForm::sbEvolucaoClick()
{
    tmrLogOut->stop();
    if (Notebook->currentIndex() != PreviousExamsPage)
        return;
    if (!RequireRights(RightView, this))
        return;
    StretchFromFile = 0;
    if (!store::PacientesTableExists(*tbPacientes)) {
        showPreviousExamsError(this, uiText(TextNoDatabaseUseSettings));
        return;
    }
    QString error;
    if (!tbPacientes->isOpen() && !OpenTables(&error)) {
        showPreviousExamsError(this, error);
        return;
    }
    // Noted before the filter and the link change the table; restoreList uses it to return to the
    // row the user started from.
    const QString examId = tbExames->fieldText(IdExameField);
    const auto patient = tbExames->fieldInt(QStringLiteral("IdPaciente"));
    // A patient that is not found is no patient: the window would show another one's exams.
    if (!patient || !tbPacientes->locate(QStringLiteral("IdPaciente"), *patient, true)
        || tbPacientes->isNull(QStringLiteral("IdPaciente"))) {
        showPreviousExamsError(this, uiText(TextPatientRequired));
        return;
    }
    CurrentPatientId = int32_t(tbPacientes->fieldInt(QStringLiteral("IdPaciente")).value_or(0));

    // The exams of the patient for the window's run.
    (void)tbExames->setFilter(QStringLiteral("ESTADO <> 5555"));
    (void)tbExames->setFiltered(true);
    // The filter just set replaces the list's own one, so the filter line is reset with it.
    resetExamFilterLine();
    (void)tbExames->setMaster(tbPacientes, QStringLiteral("IdPaciente"));
    (void)tbExames->setIndexFieldNames(QStringLiteral("IdPaciente"));
    // Takes back the link, the order and the filter set above. Each way out from here on has to
    // call it, or the main list would go on showing a single patient.
    const auto restoreList = [&] {
        (void)tbExames->setMaster(nullptr, QString());
        (void)tbExames->setIndexFieldNames(QStringLiteral("OrdenaDesc"));
        // The pressed status button rebuilds its own list, so the user gets back the selection
        // that was in force. The search for examId comes last, in the finished list.
        switch (statusButtonDown()) {
        case ExamStatusButton::SemLaudo:
            sbSemLaudoClick();
            break;
        case ExamStatusButton::ComLaudo:
            sbComLaudoClick();
            break;
        case ExamStatusButton::Externos:
            sbExternosClick();
            break;
        case ExamStatusButton::Todos:
            sbtAtualizarClick();
            if (!lastRefreshError().isEmpty())
                showPreviousExamsError(this, lastRefreshError());
            break;
        }
        (void)tbExames->locate(IdExameField, examId, true);
    };
    // Tested after the link is set, so the rows looked at belong to this patient; the refusal has
    // to restore the list as well.
    if (tbTrechos->isNull(ArquivoField) && tbExames->isNull(DirGravaField)) {
        showPreviousExamsError(this,
                               uiText(307)); // "Não existem exames anteriores cadastrados para ..."
        restoreList();
        return;
    }
    tmrAtualiza->stop();
    PreviousExamsReload = 1;
    frmExamesAnteriores->ShowModal();
    // The list is rebuilt before previousExamsEnding starts the timer, so no refresh meets the
    // patient link.
    restoreList();
    previousExamsEnding();
}

// Shared end of both openers: it restarts the refresh timer they stopped and sets the countdown,
// the status line and the mail icons back.
void TMainForm::previousExamsEnding()
{
    tmrAtualiza->start();
    MaintenanceCountdown = 60;
    stRodape->clearMessage();
    imExIn->hide();
    imMail->hide();
    // Shown unless the telemedicine setting equals its off value.
    if (ConfigRecord.TelemedMode != TelemedOffValue)
        imNotMail->show();
    // An exam exported during the visit, or one still waiting, has left this icon visible, and
    // sending starts now.
    if (imExOut->isVisible())
        KickMailSender();
}
