/*
 * Runs the main window: builds menus, tool bar, a patients page, an exams page and the table
 * cursors, then turns user commands into work on them. The constructor makes the widgets before
 * MainFormCreate loads the configuration; the first FormActivate opens the tables, asks for the
 * login and starts the maintenance timer. The exams cursor follows the patients cursor on the
 * patients page and stands alone on the exams page, so page switches, refreshes and settings
 * changes must keep link, filter and chosen rows in step.
 */
#include "shell/forms/main_form.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/forms/new_exam_road.h"
#include "acquisition/open_exam.h"
#include "exchange/forms/ended_exams.h"
#include "exchange/forms/frm_tele_med.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/lock_deadline.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/fs/mount_check.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "reports/forms/frm_frases.h"
#include "shell/config_record.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/frm_backup.h"
#include "shell/forms/frm_cad_users.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/frm_config.h"
#include "shell/forms/frm_conflogo.h"
#include "shell/forms/list_fill.h"
#include "shell/forms/require_rights.h"
#include "shell/list_file.h"
#include "shell/own_text.h"
#include "shell/screen_colours.h"
#include "shell/share_mounts.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/exam_header.h"
#include "store/forms/exam_grid_delegate.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/frm_paciente.h"
#include "store/forms/main_tables.h"
#include "store/forms/store_writers.h"
#include "store/list_filters.h"
#include "store/patient_entry.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <vector>

TMainForm *MainForm = nullptr;
TfrmSobre *frmSobre = nullptr;

// The working directory at start, in the file system's encoding, written by MainFormCreate.
char StartFolder[512] = {};
// Nonzero until firstActivation begins; FormActivate does the long start-up only while it is set.
uint8_t FirstActivation = 1;
// Nonzero while firstActivation has frmCamposId create the tables on a first run.
uint8_t FirstRunRebuild = 0;
// While this is set, cmdExitClick and tmrExitTimer leave the last exam number unwritten.
uint8_t ViewerMode = 0;
double MsPerSample = 0.0;
// Ticks of the one-second tmrAtualiza left before the maintenance cycle: 1 lets it run at the next
// tick, and many commands set 60 to put it off for about a minute.
int MaintenanceCountdown = 0;
uint8_t MaintenanceBusy = 0;
// Set by FormClose round its import of exams, which then runs as a closing step and not as a user
// command.
uint8_t QuietImport = 0;
uint8_t ReportsAwaiting = 0;
// Ticks of tmrBusca, 100 ms each, still to pass before a typed patient search is applied; see
// SchedulePatientFilter.
int SearchDelayTicks = 0;

namespace {

// Both pages are laid out for this fixed width; layoutControls centres the notebook and changes
// the heights of the grids, not their widths.
constexpr int NotebookWidth = 960;
constexpr int ToolBarHeight = 56;

// Pictures of the tool bar and the mail icons, drawn once.
QPixmap drawIcon(int size, const std::function<void(QPainter &, int)> &paint)
{
    // The picture starts transparent, and paint gets the size so that shapes can be given as
    // fractions of it: an edge at 0.32 of a 36-pixel icon lies at 11.52.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, size);
    return pm;
}

QPixmap patientIcon(int s)
{
    return drawIcon(s, [](QPainter &p, int n) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0x5F, 0x9F));
        p.drawEllipse(QRectF(n * 0.32, n * 0.08, n * 0.36, n * 0.36));
        QPainterPath body;
        body.addRoundedRect(QRectF(n * 0.16, n * 0.50, n * 0.68, n * 0.42), n * 0.2, n * 0.2);
        p.drawPath(body);
        // The two green bars share the centre (0.83, 0.62) and so make a plus sign.
        p.setBrush(QColor(0x2E, 0xA0, 0x4A));
        p.drawRect(QRectF(n * 0.70, n * 0.58, n * 0.26, n * 0.08));
        p.drawRect(QRectF(n * 0.79, n * 0.49, n * 0.08, n * 0.26));
    });
}

QPixmap searchIcon(int s)
{
    return drawIcon(s, [](QPainter &p, int n) {
        p.setPen(QPen(QColor(0x20, 0x20, 0x60), n * 0.1));
        p.setBrush(QColor(0xE8, 0xF4, 0xFF));
        p.drawEllipse(QRectF(n * 0.12, n * 0.12, n * 0.5, n * 0.5));
        // The handle starts at 0.56, just outside the rim: the glass has its centre at 0.37 and a
        // radius of 0.25, so at 45 degrees the rim lies near 0.547.
        p.setPen(QPen(QColor(0x20, 0x20, 0x60), n * 0.14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(n * 0.56, n * 0.56), QPointF(n * 0.86, n * 0.86));
    });
}

QPixmap aboutIcon(int s)
{
    return drawIcon(s, [](QPainter &p, int n) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x66, 0x99));
        p.drawEllipse(QRectF(n * 0.08, n * 0.08, n * 0.84, n * 0.84));
        p.setPen(QPen(Qt::white, n * 0.07));
        // A heartbeat trace.
        const QPointF pts[] = {{n * 0.18, n * 0.55}, {n * 0.36, n * 0.55}, {n * 0.44, n * 0.30},
                               {n * 0.52, n * 0.74}, {n * 0.60, n * 0.48}, {n * 0.82, n * 0.48}};
        p.drawPolyline(pts, 6);
    });
}

// One drawing in four looks: active chooses a yellow or a grey envelope, outgoing adds a green bar
// above its right side.
QPixmap mailIcon(int s, bool active, bool outgoing)
{
    return drawIcon(s, [active, outgoing](QPainter &p, int n) {
        const QColor body = active ? QColor(0xFF, 0xD7, 0x40) : QColor(0xC8, 0xC8, 0xC8);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
        p.setBrush(body);
        const QRectF r(n * 0.08, n * 0.25, n * 0.84, n * 0.55);
        p.drawRect(r);
        p.drawLine(r.topLeft(), QPointF(r.center().x(), r.center().y()));
        p.drawLine(r.topRight(), QPointF(r.center().x(), r.center().y()));
        if (outgoing) {
            p.setPen(QPen(QColor(0x00, 0x70, 0x00), n * 0.08));
            p.drawLine(QPointF(n * 0.6, n * 0.14), QPointF(n * 0.9, n * 0.14));
        }
    });
}

QToolButton *makeSpeedButton(QWidget *parent, const QPixmap &icon, bool checkable)
{
    auto *b = new QToolButton(parent);
    b->setIcon(QIcon(icon));
    b->setIconSize(icon.size());
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    // Keeps the keyboard focus where it was, so that pressing a tool button does not take it from
    // a search field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QPushButton *makePageButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setMinimumHeight(32);
    b->setFixedSize(150, 32);
    return b;
}

QTableView *makeGrid(QWidget *parent)
{
    auto *g = new QTableView(parent);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setAlternatingRowColors(true);
    g->verticalHeader()->setDefaultSectionSize(22);
    g->verticalHeader()->setFixedWidth(14);
    g->horizontalHeader()->setHighlightSections(false);
    // The last column takes the width that is left, so buildTables gives it none.
    g->horizontalHeader()->setStretchLastSection(true);
    // Without this policy the view would not send customContextMenuRequested, which both pages use
    // to open their pop-up menus.
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    return g;
}

// A wait cursor for the life of a scope.
struct WaitCursorScope
{
    // Qt keeps override cursors on a stack, so scopes may nest; the destructor also takes the
    // cursor away on an early return.
    WaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor once more than it was set, so copying is ruled out.
    WaitCursorScope(const WaitCursorScope &) = delete;
    WaitCursorScope &operator=(const WaitCursorScope &) = delete;
};

// Rights of the patient commands: RightExam, RightReport or RightAdmin (mask 14); with login on,
// the user "ANONIMO" may not register a patient. Login off lets everyone in.
bool PatientCommandAllowed(QWidget *owner, bool refuseAnonymous)
{
    // miNovoPacClick asks for this refusal, cmdPacienteClick does not. The name is compared
    // exactly, capitals included.
    if (refuseAnonymous && ConfigRecord.LoginRequired != 0
        && std::strcmp(CurrentUser.Name, "ANONIMO") == 0) {
        platform::ui::messageBox(owner, uiText(TextNoRights), uiText(TextErrorCaption));
        return false;
    }
    return RequireRights(RightExam | RightReport | RightAdmin, owner);
}

QLabel *mainLabel(QWidget *parent, bool bold = false)
{
    auto *l = new QLabel(parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// A raised tool-bar panel of one colour with its picture and bold label on the left.
QFrame *makeToolPanel(QWidget *parent, const QColor &colour, int width, const QPixmap &picture,
                      QLabel **image, QLabel **label)
{
    // The caller gets the panel and, through image and label, two of its children, which Qt
    // deletes with it. At y = 2 and 52 high the panel ends at 54, inside the 56-pixel tool bar;
    // layoutControls sets its x later.
    auto *panel = new QFrame(parent);
    // A child widget does not paint its own Window colour unless this is on.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, colour);
    panel->setPalette(pal);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(0, 2, width, 52);
    *image = new QLabel(panel);
    (*image)->setPixmap(picture);
    (*image)->setGeometry(6, 8, 36, 36);
    *label = mainLabel(panel, true);
    (*label)->setGeometry(46, 6, 60, 40);
    return panel;
}

// The refresh of a user command (the page switches, "Novo Paciente", "Atualizar"): a failed
// reopen is shown, as the removal and open-exam commands show it.
void refreshShowingError(TMainForm &form)
{
    // sbtAtualizarClick shows no box itself: it keeps the failure text, empty after a good reopen,
    // and the text is read back here at once.
    form.sbtAtualizarClick();
    const QString error = form.lastRefreshError();
    if (error.isEmpty())
        return;
    qWarning("lists not reopened: %s", qUtf8Printable(error));
    platform::ui::messageBox(&form, error, uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
}

} // namespace

// The order of the steps matters: tool bar and notebook need m_client, buildTables attaches models
// to the grids the page builders made, and MainFormCreate, which writes captions to menus, buttons
// and columns, comes last. Opening the tables is left to firstActivation.
TMainForm::TMainForm(QWidget *parent)
    : TMainWindow(parent)
{
    // Set before anything is built, so that code reached from the steps below can already find the
    // window through the global.
    MainForm = this;
    setWindowTitle(QStringLiteral("TALMO"));
    setObjectName(QStringLiteral("MainForm"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80)); // teal
    setPalette(pal);
    setAutoFillBackground(true);

    m_client = new QWidget(this);
    m_client->setAutoFillBackground(true);
    m_client->setPalette(pal);
    setCentralWidget(m_client);

    buildMenus();
    buildToolBar(m_client);
    Notebook = new QStackedWidget(m_client);
    Notebook->setAutoFillBackground(true);
    QPalette pagePal = Notebook->palette();
    pagePal.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xE6));
    Notebook->setPalette(pagePal);
    Notebook->setFrameShape(QFrame::StyledPanel);
    buildPatientsPage();
    buildExamsPage();
    buildStatusBar();
    buildTables();
    // A table lock another station holds is tried again under the busy cursor until its
    // deadline.
    platform::dbase::setLockWaitHook([](bool waiting) {
        // The calls must come in pairs: each set cursor goes on Qt's stack, and a missing restore
        // would leave the wait cursor showing.
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    // The time a box waits for the user is not the command's waiting for a table.
    platform::ui::setBoxWaitHook([](bool waiting) {
        // A stack, because one box may open over another: an opening adds a UserWait and a closing
        // removes the newest. The list is kept per thread, and a closing without an opening
        // removes nothing.
        thread_local std::vector<std::unique_ptr<platform::dbase::LockDeadline::UserWait>> boxes;
        if (waiting)
            boxes.push_back(std::make_unique<platform::dbase::LockDeadline::UserWait>());
        else if (!boxes.empty())
            boxes.pop_back();
    });

    // Fires once, 200 ms after its start; firstActivation uses it to end the program when the
    // message loop is running.
    tmrExit = new QTimer(this);
    tmrExit->setInterval(200);
    tmrExit->setSingleShot(true);
    connect(tmrExit, &QTimer::timeout, this, &TMainForm::tmrExitTimer);
    // ApplyLogoutTime sets the interval. Grid clicks, row moves and many commands stop the timer;
    // when it runs out, the login is shown.
    tmrLogOut = new QTimer(this);
    tmrLogOut->setSingleShot(true);
    connect(tmrLogOut, &QTimer::timeout, this, &TMainForm::tmrLogOutTimer);
    // Started by SchedulePatientFilter and stopped by its own handler when the countdown ends.
    tmrBusca = new QTimer(this);
    tmrBusca->setInterval(100);
    connect(tmrBusca, &QTimer::timeout, this, &TMainForm::tmrBuscaTimer);
    // Not started here: firstActivation does that after the login, and several dialogs stop it
    // while they are open so that no maintenance cycle runs under them.
    tmrAtualiza = new QTimer(this);
    tmrAtualiza->setInterval(1000);
    connect(tmrAtualiza, &QTimer::timeout, this, &TMainForm::tmrAtualizaTimer);

    // The design's client area (the menu bar lies outside it), centred on the screen and never
    // larger than the screen's free area.
    platform::ui::placeWindow(this, QSize(1016, 865 + menuBar()->sizeHint().height()), false);
    MainFormCreate();
}

// Later calls return the same dialog, so whatever one command sets on it is still set for the
// next.
QFileDialog *TMainForm::openDialog()
{
    // A file dialog costs its icons and a file-system watcher: made when a command needs it.
    if (!dlgOpen) {
        dlgOpen = new QFileDialog(this);
        dlgOpen->setFileMode(QFileDialog::ExistingFile);
        dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    }
    return dlgOpen;
}

TMainForm::~TMainForm()
{
    // The tables go with the window; their last moves must not reach a half-destroyed window.
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos, tbUsers}) {
        disconnect(t, nullptr, this, nullptr);
        t->close();
    }
    // Another window may have taken the place meanwhile, so each global is cleared only when it
    // still points here.
    if (platform::ui::mainWindow() == this)
        platform::ui::setMainWindow(nullptr);
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::buildMenus()
{
    // Entries are made without a text. SetCaptions fills in the main menus; the two pop-up menus
    // get fixed texts at the end of this method.
    auto add = [this](QMenu *menu, void (TMainForm::*handler)()) {
        QAction *a = menu->addAction(QString());
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    cmdArquivo = menuBar()->addMenu(QString());
    cmdOpen = add(cmdArquivo, &TMainForm::cmdOpenClick);
    miIncluirExames = add(cmdArquivo, &TMainForm::miIncluirExamesClick);
    miRemovPac = add(cmdArquivo, &TMainForm::miRemovPacClick);
    miExportaCad = add(cmdArquivo, &TMainForm::miExportaCadClick);
    cmdArquivo->addSeparator();
    cmdExit = add(cmdArquivo, &TMainForm::cmdExitClick);

    MenuExame = menuBar()->addMenu(QString());
    miNovoPac = add(MenuExame, &TMainForm::miNovoPacClick);
    cmdPaciente = add(MenuExame, &TMainForm::cmdPacienteClick);
    cmdMonit = add(MenuExame, &TMainForm::cmdMonitClick);
    miAnteriores = add(MenuExame, &TMainForm::miAnterioresClick);
    MenuExame->addSeparator();
    miDesocupar = add(MenuExame, &TMainForm::miDesocuparClick);
    // Enabled only in network operation. ConfigRecord is not loaded yet at this point, so
    // firstActivation and miCamposClick set the state from NetworkMode.
    miDesocupar->setEnabled(false);

    cmdConfig = menuBar()->addMenu(QString());
    miGeral = add(cmdConfig, &TMainForm::cmdConfigClick);
    miTelemedicina = add(cmdConfig, &TMainForm::miTelemedicinaClick);
    miSenhas = add(cmdConfig, &TMainForm::miSenhasClick);
    miCampos = add(cmdConfig, &TMainForm::miCamposClick);
    miLogo = add(cmdConfig, &TMainForm::miLogoClick);
    cmdConfig->addSeparator();
    miFrases = add(cmdConfig, &TMainForm::miFrasesClick);

    miAjuda = menuBar()->addMenu(QString());
    miSobre = add(miAjuda, &TMainForm::miSobreClick);

    // The pop-ups call the same handlers as the menu bar and the page buttons, so checks of rights
    // and selection belong in the handlers and not in the entries.
    pmPacientes = new QMenu(this);
    miPopDadosPac = add(pmPacientes, &TMainForm::cmdPacienteClick);
    miPopNovoExame = add(pmPacientes, &TMainForm::cmdMonitClick);
    miPopEvolucao = add(pmPacientes, &TMainForm::miAnterioresClick);
    miPopDadosPac->setText(QStringLiteral("Dados do Paciente"));
    miPopNovoExame->setText(QStringLiteral("Novo Exame"));
    miPopEvolucao->setText(QStringLiteral("Evolu\u00e7\u00e3o"));
    pmExames = new QMenu(this);
    miPopAbrirExame = add(pmExames, &TMainForm::sbAbrirExClick);
    miPopImprimirExame = add(pmExames, &TMainForm::sbImprimirExClick);
    miPopAbrirExame->setText(QStringLiteral("Abrir Exame"));
    miPopImprimirExame->setText(QStringLiteral("Imprimir Exame"));
}

void TMainForm::buildToolBar(QWidget *client)
{
    panToolBar = new QFrame(client);
    panToolBar->setAutoFillBackground(true);
    QPalette tp = panToolBar->palette();
    tp.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
    panToolBar->setPalette(tp);
    panToolBar->setFrameShape(QFrame::NoFrame);

    // The x of the panels and of sbSobre is provisional; layoutControls derives it from the
    // centred notebook.
    pnNovoPac = makeToolPanel(panToolBar, QColor(0xC0, 0xC0, 0xC0), 190, patientIcon(36), &Image3,
                              &Label4); // silver
    sbtNovoPaciente = makeSpeedButton(pnNovoPac, QPixmap(), false);
    sbtNovoPaciente->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sbtNovoPaciente->setGeometry(100, 8, 84, 36);
    sbtNovoPaciente->setAutoRaise(false);
    connect(sbtNovoPaciente, &QToolButton::clicked, this, &TMainForm::miNovoPacClick);

    pnPacEx = makeToolPanel(panToolBar, QColor(0xA6, 0xCA, 0xF0), 300, searchIcon(36), &Image1,
                            &Label2); // sky blue
    sbBuscaPac = makeSpeedButton(pnPacEx, QPixmap(), true);
    sbBuscaPac->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sbBuscaPac->setAutoRaise(false);
    sbBuscaPac->setGeometry(104, 8, 94, 36);
    sbBuscaEx = makeSpeedButton(pnPacEx, QPixmap(), true);
    sbBuscaEx->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sbBuscaEx->setAutoRaise(false);
    sbBuscaEx->setGeometry(200, 8, 94, 36);
    // The exclusive group keeps one of the two page buttons down. setChecked does not send
    // clicked, so the page switches can set their button themselves without running their handler
    // again.
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(sbBuscaPac);
    group->addButton(sbBuscaEx);
    sbBuscaPac->setChecked(true);
    connect(sbBuscaPac, &QToolButton::clicked, this, &TMainForm::sbBuscaPacClick);
    connect(sbBuscaEx, &QToolButton::clicked, this, &TMainForm::sbBuscaExClick);

    sbSobre = makeSpeedButton(panToolBar, aboutIcon(34), false);
    sbSobre->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbSobre->setGeometry(0, 7, 42, 42);
    connect(sbSobre, &QToolButton::clicked, this, &TMainForm::miSobreClick);

    // Hidden from the start. Its click goes through refreshShowingError, while a direct call of
    // sbtAtualizarClick only keeps the error text.
    sbtAtualizar = makeSpeedButton(panToolBar, QPixmap(), false);
    sbtAtualizar->hide();
    connect(sbtAtualizar, &QToolButton::clicked, this, [this] { refreshShowingError(*this); });
    sbOpen = makeSpeedButton(panToolBar, QPixmap(), false);
    sbOpen->hide();
    connect(sbOpen, &QToolButton::clicked, this, &TMainForm::cmdOpenClick);
    sbAbrirGrav = makeSpeedButton(panToolBar, QPixmap(), false);
    sbAbrirGrav->hide();
    connect(sbAbrirGrav, &QToolButton::clicked, this, &TMainForm::cmdOpenGravClick);
}

void TMainForm::buildPatientsPage()
{
    pagePacientes = new QWidget(Notebook);
    Notebook->addWidget(pagePacientes);
    Label1 = mainLabel(pagePacientes, true);
    Label1->setGeometry(8, 4, 80, 22);
    edBuscaNome = new QLineEdit(pagePacientes);
    edBuscaNome->setMaxLength(40);
    edBuscaNome->setGeometry(90, 4, 280, 22);
    edBuscaSobrenome = new QLineEdit(pagePacientes);
    edBuscaSobrenome->setMaxLength(25);
    edBuscaSobrenome->setGeometry(376, 4, 200, 22);
    edBuscaID1 = new QLineEdit(pagePacientes);
    edBuscaID1->setMaxLength(20);
    edBuscaID1->setGeometry(582, 4, 170, 22);
    edBuscaID2 = new QLineEdit(pagePacientes);
    edBuscaID2->setMaxLength(20);
    edBuscaID2->setGeometry(758, 4, 174, 22);
    // textChanged is also sent when code clears a field, which is why searchEditChanged guards
    // itself with m_settingSearchTexts.
    connect(edBuscaNome, &QLineEdit::textChanged, this, &TMainForm::edBuscaNomeChange);
    connect(edBuscaSobrenome, &QLineEdit::textChanged, this, &TMainForm::edBuscaSobrenomeChange);
    connect(edBuscaID1, &QLineEdit::textChanged, this, &TMainForm::edBuscaID1Change);
    connect(edBuscaID2, &QLineEdit::textChanged, this, &TMainForm::edBuscaID2Change);
    dbgPacientes = makeGrid(pagePacientes);
    connect(dbgPacientes->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TMainForm::dbgPacientesTitleClick);
    // layoutControls replaces the height. The width of 932 from x = 12 ends at 944, where the
    // rightmost page button ends too: 960 - 166 + 150.
    dbgPacientes->setGeometry(12, 30, NotebookWidth - 28, 500);
    connect(dbgPacientes, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pmPacientes->popup(dbgPacientes->viewport()->mapToGlobal(pos));
    });
    sbMonitora = makePageButton(pagePacientes);
    sbExamesAnteriores = makePageButton(pagePacientes);
    sbtExcluirPac = makePageButton(pagePacientes);
    // The page buttons get their final x here; y = 0 holds only until layoutControls moves them
    // below the grid.
    sbMonitora->move(12, 0);
    sbExamesAnteriores->move(172, 0);
    sbtExcluirPac->move(NotebookWidth - 166, 0);
    connect(sbMonitora, &QPushButton::clicked, this, &TMainForm::cmdMonitClick);
    connect(sbExamesAnteriores, &QPushButton::clicked, this, &TMainForm::miAnterioresClick);
    connect(sbtExcluirPac, &QPushButton::clicked, this, &TMainForm::miRemovPacClick);
}

void TMainForm::buildExamsPage()
{
    pageExames = new QWidget(Notebook);
    Notebook->addWidget(pageExames);
    Label3 = mainLabel(pageExames, true);
    Label3->setGeometry(12, 3, 86, 22);
    // Buttons with autoExclusive and the same parent release each other, so statusButtonDown can
    // read the current filter from them. Each is 100 wide with a gap of 2, hence x = 100, 202, 304
    // and 406.
    auto filterButton = [this](int x, void (TMainForm::*handler)()) {
        auto *b = new QToolButton(pageExames);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setGeometry(x, 2, 100, 24);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    sbTodos = filterButton(100, &TMainForm::sbTodosClick);
    sbSemLaudo = filterButton(202, &TMainForm::sbSemLaudoClick);
    sbComLaudo = filterButton(304, &TMainForm::sbComLaudoClick);
    sbExternos = filterButton(406, &TMainForm::sbExternosClick);
    sbTodos->setChecked(true);
    Label5 = mainLabel(pageExames);
    Label5->setGeometry(512, 3, 118, 22);
    cbBuscaIndica = new QComboBox(pageExames);
    // Must precede the length limit: lineEdit() returns null while the box is not editable.
    cbBuscaIndica->setEditable(true);
    cbBuscaIndica->setGeometry(632, 3, 300, 22);
    cbBuscaIndica->lineEdit()->setMaxLength(40);
    connect(cbBuscaIndica, &QComboBox::editTextChanged, this, &TMainForm::cbBuscaIndicaChange);
    Label6 = mainLabel(pageExames);
    Label6->setGeometry(100, 27, 30, 22);
    // No change handler is connected to the two date fields: a range takes effect when sbtOK is
    // pressed.
    medSelecDe = new platform::ui::TMaskEdit(QStringLiteral("!99/99/0000;1;_"), pageExames);
    medSelecDe->setGeometry(130, 27, 100, 22);
    Label7 = mainLabel(pageExames);
    Label7->setGeometry(240, 27, 20, 22);
    medSelecA = new platform::ui::TMaskEdit(QStringLiteral("!99/99/0000;1;_"), pageExames);
    medSelecA->setGeometry(262, 27, 100, 22);
    sbtOK = new QPushButton(QStringLiteral("OK"), pageExames);
    sbtOK->setGeometry(370, 27, 44, 22);
    connect(sbtOK, &QPushButton::clicked, this, &TMainForm::sbtOKClick);
    edBuscaOrigem = new QLineEdit(pageExames);
    edBuscaOrigem->setMaxLength(8);
    edBuscaOrigem->setGeometry(632, 27, 120, 22);
    connect(edBuscaOrigem, &QLineEdit::textChanged, this, &TMainForm::edBuscaOrigemChange);
    dbgExames = makeGrid(pageExames);
    dbgExames->setGeometry(12, 52, NotebookWidth - 28, 480);
    connect(dbgExames, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pmExames->popup(dbgExames->viewport()->mapToGlobal(pos));
    });
    connect(dbgExames, &QTableView::doubleClicked, this, &TMainForm::dbgExamesDblClick);
    sbAbrirEx = makePageButton(pageExames);
    sbEvolucao = makePageButton(pageExames);
    sbExcluirEx = makePageButton(pageExames);
    sbIncluirEx = makePageButton(pageExames);
    sbImprimirEx = makePageButton(pageExames);
    sbExportarEx = makePageButton(pageExames);
    sbAbrirEx->move(12, 0);
    sbEvolucao->move(172, 0);
    sbImprimirEx->move(332, 0);
    sbExportarEx->move(492, 0);
    sbIncluirEx->move(NotebookWidth - 326, 0);
    sbExcluirEx->move(NotebookWidth - 166, 0);
    // statusButtonClick later shows sbIncluirEx for the external exams, and sbExportarEx for the
    // other filters while telemedicine is on.
    sbIncluirEx->hide();
    sbExportarEx->hide();
    connect(sbAbrirEx, &QPushButton::clicked, this, &TMainForm::sbAbrirExClick);
    connect(sbEvolucao, &QPushButton::clicked, this, &TMainForm::sbEvolucaoClick);
    connect(sbExcluirEx, &QPushButton::clicked, this, &TMainForm::sbExcluirExClick);
    connect(sbIncluirEx, &QPushButton::clicked, this, &TMainForm::sbIncluirExClick);
    connect(sbImprimirEx, &QPushButton::clicked, this, &TMainForm::sbImprimirExClick);
    connect(sbExportarEx, &QPushButton::clicked, this, &TMainForm::sbExportarExClick);
    // Given here because SetCaptions writes no text to this button.
    sbImprimirEx->setText(QStringLiteral("Imprimir Exame"));
}

// Runs at each change of the status message and takes the colour from the text itself, so whoever
// shows one of the two alert messages gets the yellow bar, and another text or none takes it away.
// The comparison is exact: a message that differs by one character is no alert.
void TMainForm::ColourStatusByText()
{
    const QString text = stRodape->currentMessage();
    const bool alert = !text.isEmpty()
        && (text == uiText(466) // "Existem exames aguardando laudo!"
            || text == QStringLiteral("Enviando exames por e-mail!"));
    const QString sheet = alert ? QStringLiteral("background: yellow;") : QString();
    // Setting a style sheet makes Qt restyle the widget, so it is done only on a change.
    if (stRodape->styleSheet() != sheet)
        stRodape->setStyleSheet(sheet);
}

void TMainForm::buildStatusBar()
{
    stRodape = new QStatusBar(this);
    stRodape->setSizeGripEnabled(false);
    setStatusBar(stRodape);
    connect(stRodape, &QStatusBar::messageChanged, this, &TMainForm::ColourStatusByText);
    // The icons lie on m_client, not in the status bar, and start hidden with only their x
    // settled; layoutControls moves them to just above the bar.
    auto icon = [this](int size, const QPixmap &pm, int left) {
        auto *l = new QLabel(m_client);
        l->setPixmap(pm);
        l->setGeometry(left, 0, size, size);
        l->hide();
        return l;
    };
    // The yellow and the grey picture of one direction share the same place, so one must be hidden
    // when the other is shown, as statusButtonClick does.
    imMail = icon(48, mailIcon(48, true, false), 8);
    imNotMail = icon(48, mailIcon(48, false, false), 8);
    imExIn = icon(32, mailIcon(32, true, false), 18);
    imMailOut = icon(48, mailIcon(48, true, true), 0);
    imNotMOut = icon(48, mailIcon(48, false, true), 0);
    imExOut = icon(32, mailIcon(32, true, true), 0);
}

void TMainForm::buildTables()
{
    // The data module holds the cursors and their links; the members point to them.
    m_tables = new TMainTables(this);
    // Qt deletes the TMainTables object with the window, after the destructor body, which
    // therefore can still close the tables through these pointers.
    tbPacientes = &m_tables->tbPacientes;
    tbExames = &m_tables->tbExames;
    tbTrechos = &m_tables->tbTrechos;
    tbUsers = &m_tables->tbUsers;

    dsPacientes = new platform::dbase::TableModel(tbPacientes, this);
    // Each pair is a field and a column title. SetCaptions fills in the empty titles, and
    // setIdentifierColumns may replace field and title of columns 2 and 3.
    dsPacientes->setColumns({{QStringLiteral("Nome"), QString()},
                             {QStringLiteral("Sobrenome"), QString()},
                             {QStringLiteral("RG"), QStringLiteral("RG")},
                             {QStringLiteral("CPF"), QStringLiteral("CPF")}});
    dbgPacientes->setModel(dsPacientes);
    // setModel gives the view a new selection model, so the binding must come after it.
    dsPacientes->bindSelectionModel(dbgPacientes->selectionModel());
    dbgPacientes->setColumnWidth(0, 330);
    dbgPacientes->setColumnWidth(1, 210);
    dbgPacientes->setColumnWidth(2, 180);

    dsExames = new platform::dbase::TableModel(tbExames, this);
    dsExames->setColumns({{QStringLiteral("EXAME_N"), QString()},
                          {QStringLiteral("Data"), QString()},
                          {QStringLiteral("Hora"), QString()},
                          {QStringLiteral("Nome"), QString()},
                          {QStringLiteral("ESTADO"), QStringLiteral("Status")},
                          {QStringLiteral("ORIGEM"), QString()}});
    dbgExames->setModel(dsExames);
    dsExames->bindSelectionModel(dbgExames->selectionModel());
    dbgExames->setItemDelegate(new ExamGridDelegate(tbPacientes, dbgExames));
    const int widths[] = {110, 100, 70, 330, 130};
    // Five widths for six columns: the last, ORIGEM, stretches to the edge of the grid.
    for (int c = 0; c < 5; ++c)
        dbgExames->setColumnWidth(c, widths[c]);

    // Every move of the current row and every click in a grid stops the session lock.
    connect(tbPacientes, &platform::dbase::Cursor::afterScroll, this,
            &TMainForm::tbPacientesAfterScroll);
    connect(tbExames, &platform::dbase::Cursor::afterScroll, this, &TMainForm::tbExamesAfterScroll);
    connect(dbgPacientes, &QTableView::clicked, this, &TMainForm::dbgPacientesCellClick);
    connect(dbgExames, &QTableView::clicked, this, &TMainForm::dbgExamesCellClick);
}

// Closes each of the four cursors before giving it the configured folder. firstActivation calls
// this before it looks for the tables; the later folder changes in miCamposClick and
// ReopenExamTables leave tbUsers out.
void TMainForm::PointTablesAtDatabaseDir()
{
    const QString folder = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos, tbUsers}) {
        t->close();
        (void)t->setDatabaseFolder(folder);
    }
}

// Opens whichever of the four cursors is closed and stops at the first failure, with its message
// in error when the caller gave one. Cursors opened before the failure stay open, so a second call
// goes on from there.
bool TMainForm::OpenTables(QString *error)
{
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos, tbUsers}) {
        if (!t->isOpen() && !t->open()) {
            if (error)
                *error = tableMessage(*t);
            return false;
        }
    }
    return true;
}

// Creates the tables that do not exist and leaves the others alone, so it can complete a partly
// filled folder. The first failure ends it; tables already created stay.
bool TMainForm::CreateMissingTables(QString *error)
{
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos, tbUsers}) {
        if (t->exists())
            continue;
        if (!t->createTable()) {
            if (error)
                *error = tableMessage(*t);
            return false;
        }
    }
    return true;
}

// True only when the login box ended with mrOk. Start-up, session lock and close query share it,
// and each decides for itself what a refusal means.
bool TMainForm::ShowLogin()
{
    return frmAbertura->ShowModal() == platform::ui::mrOk;
}

// Notes keys and not row positions, so that reselectRows can find the rows after a reopen or in
// another order. A closed table leaves its keys unset.
TMainForm::SelectedRows TMainForm::selectedRows() const
{
    SelectedRows rows;
    if (tbPacientes->isOpen())
        rows.idPaciente = tbPacientes->fieldInt(QStringLiteral("IdPaciente"));
    if (tbExames->isOpen()) {
        rows.idExame = tbExames->fieldText(QStringLiteral("IdExame"));
        rows.examIdPaciente = tbExames->fieldInt(QStringLiteral("IdPaciente"));
    }
    return rows;
}

// Puts the cursors back on the noted rows, passing over keys that are unset and tables that are
// closed. A row that is no longer there is not reported: the result of locate is dropped.
void TMainForm::reselectRows(const SelectedRows &rows)
{
    // The patient first: on the patients page the exams follow it.
    if (rows.idPaciente && tbPacientes->isOpen())
        (void)tbPacientes->locate(QStringLiteral("IdPaciente"), *rows.idPaciente, true);
    if (rows.idExame.isEmpty() || !tbExames->isOpen())
        return;
    // With the patient's key known both keys must match; without it IdExame alone decides.
    if (rows.examIdPaciente)
        (void)tbExames->locate(QStringLiteral("IdExame;IdPaciente"),
                               {rows.idExame, *rows.examIdPaciente}, true);
    else
        (void)tbExames->locate(QStringLiteral("IdExame"), rows.idExame, true);
}

// Shows the highest patient key in the status bar, taken from the last row in IdPaciente order:
// with keys 1, 2 and 7 it shows 7, and CurrentPatientId becomes 7 too. Without a key, message and
// CurrentPatientId stay as they were. The table keeps the IdPaciente order afterwards.
void TMainForm::showPatientCount()
{
    if (!store::PacientesTableExists(*tbPacientes))
        return;
    // The count's steps (open, order, last, first, the chosen rows again) share one deadline: a
    // table another station holds costs the activation its patience once, not once a step.
    const platform::dbase::LockDeadline countLocks;
    // Closed tables are opened first; a failure ends the method without a message.
    if (!tbPacientes->isOpen()) {
        QString error;
        if (!OpenTables(&error))
            return;
    }
    // The count moves the cursor; the patient and the exam chosen in the grids stay chosen, so
    // that the next command (a new exam above all) works on them and not on the first row.
    const SelectedRows selected = selectedRows();
    (void)tbPacientes->setIndexFieldNames(QStringLiteral("IdPaciente"));
    // A search filter could hide the row with the highest key, so it is lifted for the look-up and
    // switched on again afterwards.
    const bool wasFiltered = tbPacientes->isFiltered();
    if (wasFiltered)
        (void)tbPacientes->setFiltered(false);
    (void)tbPacientes->last();
    if (const auto id = tbPacientes->fieldInt(QStringLiteral("IdPaciente"))) {
        CurrentPatientId = int32_t(*id);
        stRodape->showMessage(
            // 594 "Existem", 595 "pacientes cadastrados"
            QStringLiteral("%1 %2 %3")
                .arg(uiText(594))
                .arg(*id)
                .arg(uiText(595))); // "Existem", "pacientes cadastrados"
    }
    if (wasFiltered)
        (void)tbPacientes->setFiltered(true);
    (void)tbPacientes->first();
    // Done last, since last() and first() above have moved the patients cursor and, where the link
    // is set, the exams with it.
    reselectRows(selected);
}

// Chooses what the third and fourth patient columns show: Ident1 and Ident2 when both labels are
// configured, Ident1 and RG with only the first, RG and CPF with none. A second label without a
// first is not used. SetCaptions leaves these two titles alone, so this must run after the labels
// change.
void TMainForm::setIdentifierColumns()
{
    const QString first = platform::bytes::fieldToQString(ConfigRecord.IdentLabels[0]);
    const QString second = platform::bytes::fieldToQString(ConfigRecord.IdentLabels[1]);
    if (!first.isEmpty()) {
        dsPacientes->setColumnField(2, QStringLiteral("Ident1"));
        dsPacientes->setColumnTitle(2, first);
        if (!second.isEmpty()) {
            dsPacientes->setColumnField(3, QStringLiteral("Ident2"));
            dsPacientes->setColumnTitle(3, second);
        } else {
            dsPacientes->setColumnField(3, QStringLiteral("RG"));
            dsPacientes->setColumnTitle(3, QStringLiteral("RG"));
        }
    } else {
        dsPacientes->setColumnField(2, QStringLiteral("RG"));
        dsPacientes->setColumnTitle(2, QStringLiteral("RG"));
        dsPacientes->setColumnField(3, QStringLiteral("CPF"));
        dsPacientes->setColumnTitle(3, QStringLiteral("CPF"));
    }
}

// Writes texts only, so it can run again at any time: at creation, at each activation and after
// the system settings are accepted. A new widget that takes its caption from the text table needs
// its line here.
void TMainForm::SetCaptions()
{
    setWindowTitle(QStringLiteral("TALMO"));
    cmdArquivo->setTitle(uiText(1)); // "&Arquivo"
    cmdOpen->setText(uiText(3)); // "&Abrir Trecho..."
    miIncluirExames->setText(uiText(453)); // "Incluir Exames (Entrada)"
    miRemovPac->setText(uiText(384)); // "Excluir Paciente"
    miExportaCad->setText(uiText(291)); // "Exportar Cadastro"
    cmdExit->setText(uiText(2)); // "Sai&r"
    MenuExame->setTitle(uiText(5)); // "&Exame"
    miNovoPac->setText(uiText(7)); // "&Novo Paciente..."
    cmdPaciente->setText(uiText(8)); // "&Dados do Paciente..."
    // 9 "&Monitorização", 292 "Novo"
    cmdMonit->setText(uiText(9) + QStringLiteral(" (") + uiText(TextNew)
                      + QStringLiteral(")")); // "&Monitorização"
    miAnteriores->setText(uiText(293)); // "&Anteriores..."
    miDesocupar->setText(uiText(602)); // "Desocupar"
    cmdConfig->setTitle(uiText(6)); // "&Configurar"
    miGeral->setText(uiText(32)); // "Exame"
    miTelemedicina->setText(uiText(TextTelemedicine));
    miSenhas->setText(uiText(539)); // "Segurança"
    miCampos->setText(uiText(13)); // "Sistema"
    miLogo->setText(uiText(TextInstitutional)); // "Institucional"
    miFrases->setText(uiText(TextPhrases)); // "Frases"
    miAjuda->setTitle(uiText(296)); // "A&juda"
    miSobre->setText(uiText(297)); // "&Sobre"
    sbtNovoPaciente->setText(uiText(TextPatient));
    sbBuscaPac->setText(uiText(558)); // "Pacientes"
    sbBuscaEx->setText(uiText(559)); // "Exames"
    sbtAtualizar->setText(uiText(301)); // "Atualizar"
    sbOpen->setToolTip(uiText(TextOpenStretch));
    sbAbrirGrav->setToolTip(uiText(TextOpenRecording)); // "Abrir Gravação"
    sbMonitora->setText(uiText(TextNewExam));
    sbExamesAnteriores->setText(uiText(299)); // "Evolução"
    sbtExcluirPac->setText(uiText(384)); // "Excluir Paciente"
    sbTodos->setText(uiText(605)); // "Todos"
    sbSemLaudo->setText(uiText(300)); // "Sem Laudo"
    sbComLaudo->setText(uiText(484)); // "Com Laudo"
    sbExternos->setText(uiText(603)); // "Externos"
    sbAbrirEx->setText(uiText(TextOpen) + u' ' + uiText(32)); // 34 "Abrir", 32 "Exame"
    sbEvolucao->setText(uiText(299)); // "Evolução"
    sbExcluirEx->setText(uiText(TextRemove) + u' ' + uiText(32)); // 529 "Excluir", 32 "Exame"
    sbIncluirEx->setText(uiText(575)); // "Incluir"
    sbExportarEx->setText(uiText(TextExportExam)); // "Exportar Exame"
    Label1->setText(uiText(302)); // "Busca:"
    Label2->setText(uiText(TextSearch));
    Label3->setText(uiText(336)); // "Selecionar"
    Label4->setText(uiText(TextNewPrefix));
    Label5->setText(uiText(TextReferrerDr));
    dsPacientes->setColumnTitle(0, uiText(33)); // "Nome do Paciente"
    dsPacientes->setColumnTitle(1, uiText(303)); // "Sobrenome"
    dsExames->setColumnTitle(0, uiText(TextNumber)); // "Número"
    dsExames->setColumnTitle(1, uiText(TextDate)); // "Data"
    dsExames->setColumnTitle(2, uiText(TextTime)); // "Hora"
    dsExames->setColumnTitle(3, uiText(TextPatient));
    dsExames->setColumnTitle(5, uiText(604)); // "Origem"
    Label6->setText(QStringLiteral("de:"));
    Label7->setText(QStringLiteral("a:"));
}

int TMainForm::clientWidth() const
{
    return m_client->width();
}

// Adds the visible status bar to the central widget, because layoutControls measures from the
// bottom of the whole area below the menu bar; a hidden status bar adds nothing.
int TMainForm::clientHeight() const
{
    return m_client->height() + (stRodape && stRodape->isVisible() ? stRodape->height() : 0);
}

// Places the widgets from the window's size. For a client area of 1016 by 865 the notebook stands
// at x = (1016 - 960) / 2 = 28 and is 865 - 90 = 775 high, the patients grid is 695 and the exams
// grid 675 high, and the page buttons stand at y = 735. Being 32 high, they end at 767, inside the
// notebook.
void TMainForm::layoutControls(bool withMailIcons)
{
    const int cw = clientWidth();
    const int ch = clientHeight();
    panToolBar->setGeometry(0, 0, cw, ToolBarHeight);
    const int notebookLeft = (cw - NotebookWidth) / 2;
    const int notebookHeight = ch - 90;
    // In a very low window the subtraction turns negative, so this height and those of the grids
    // stop at 0.
    Notebook->setGeometry(notebookLeft, ToolBarHeight + 4, NotebookWidth,
                          std::max(notebookHeight, 0));
    // With the notebook at 28, pnNovoPac goes to 87, pnPacEx to 87 + 190 = 277 and sbSobre to 277
    // + 300 + 5 = 582. Each line reads the position set by the one before, so their order counts.
    pnNovoPac->move(notebookLeft + 59, pnNovoPac->y());
    pnPacEx->move(pnNovoPac->x() + pnNovoPac->width(), pnPacEx->y());
    sbSobre->move(pnPacEx->x() + pnPacEx->width() + 5, sbSobre->y());
    dbgPacientes->resize(dbgPacientes->width(), std::max(ch - 170, 0));
    dbgExames->resize(dbgExames->width(), std::max(ch - 190, 0));
    for (QWidget *b :
         {static_cast<QWidget *>(sbMonitora), static_cast<QWidget *>(sbExamesAnteriores),
          static_cast<QWidget *>(sbtExcluirPac), static_cast<QWidget *>(sbAbrirEx),
          static_cast<QWidget *>(sbEvolucao), static_cast<QWidget *>(sbExcluirEx),
          static_cast<QWidget *>(sbIncluirEx), static_cast<QWidget *>(sbExportarEx),
          static_cast<QWidget *>(sbImprimirEx)})
        b->move(b->x(), notebookHeight - 40);
    // FormActivate leaves the mail icons where they are; a resize moves them too.
    if (!withMailIcons)
        return;
    // The status bar's top in client coordinates.
    const int statusTop = m_client->height();
    // imMail moves first, because the others take their y from it. The 48-pixel icons end 4 above
    // the status bar, and the 32-pixel ones stand directly on top of them, 10 further right. On
    // the right side cw - 58 leaves 10 to the edge.
    imMail->move(imMail->x(), statusTop - 52);
    imNotMail->move(imNotMail->x(), imMail->y());
    imExIn->move(imExIn->x(), imMail->y() - 32);
    imMailOut->move(cw - 58, imMail->y());
    imNotMOut->move(imMailOut->x(), imMail->y());
    imExOut->move(imMailOut->x() + 10, imExIn->y());
}

// Prepares what needs no open table: start folder, data folders, configuration, referrer list and
// captions. Tables and login wait for the first activation.
void TMainForm::MainFormCreate()
{
    const QByteArray cwd = QFile::encodeName(QDir::currentPath());
    // strncpy writes no zero byte when the path fills the buffer, so the next line sets it; a
    // longer path is cut to 511 bytes.
    std::strncpy(StartFolder, cwd.constData(), sizeof StartFolder - 1);
    StartFolder[sizeof StartFolder - 1] = '\0';
    // The first argument is the program itself. A second one names a stretch file for viewer mode,
    // which creates no data folders.
    if (QCoreApplication::arguments().size() < 2) {
        QString error;
        (void)platform::fs::createDataRootFolders(&error); // failures surface in later file work
    }
    // Has to be done before the first activation, which reads the database folder, network mode
    // and backup moment from ConfigRecord.
    LoadConfigRecord(QFile::decodeName(StartFolder), CopyLeadLabelsToHeader);
    MsPerSample = 0.8333333333333;
    // The refill blocks the box's signals, so cbBuscaIndicaChange does not run here, before
    // firstActivation has opened the exams table.
    RefillFromListFile(cbBuscaIndica, ListIndica);
    MaintenanceCountdown = 60;
    SetCaptions();
}

void TMainForm::cmdMonitClick()
{
    RunNewExamRoad(*this);
}

// Runs at each activation of the window, not only at the first. The first goes through
// firstActivation; a call that gets past that point renews the patient count and the layout.
void TMainForm::FormActivate()
{
    // An activation of a window that is not shown is ignored, and FirstActivation stays set for
    // the next one.
    if (!isVisible())
        return;
    if (ScreenClass < 2)
        move(x(), 0);
    ViewerMode = 0;
    StretchFromFile = 0;
    FirstRunRebuild = 0;
    SetCaptions();
    // False means that the program is already on its way out, so no table is touched any more.
    if (FirstActivation && !firstActivation())
        return;
    showPatientCount();
    layoutControls(false);
    // With this setting work starts from the exams. When that page is already open, sbBuscaExClick
    // leaves its filter and rows as they are.
    if (ConfigRecord.ReportingCentre == 1)
        sbBuscaExClick();
}

namespace {

// The default database folder, compared ignoring case through normalised copies (the setting
// itself is never rewritten).
bool isDefaultDatabaseDir(const QString &folder)
{
    // cleanPath works on the text alone: it removes double slashes and dot parts, so "/data//db"
    // and "/data/DB" count as the same folder here, but it does not resolve links.
    const QString normal = QDir::cleanPath(folder);
    const QString standard = QDir::cleanPath(platform::fs::dataPath(platform::fs::DatabaseFolder));
    return normal.compare(standard, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace {

// The shared folders' mounts in network operation: one that keeps its locks on this client is
// logged and told, nothing is refused.
void tellSharedFolderMounts(QWidget *parent)
{
    // An empty notice means that there is nothing to tell.
    const QString notice = shell::checkSharedFolderMounts(platform::fs::readMountInfo());
    if (!notice.isEmpty())
        platform::ui::messageBox(parent, notice, uiText(TextWarningCaption),
                                 platform::ui::MsgIcon::Warning);
}

} // namespace

// Does the start-up once. A file argument turns the window into a viewer of that stretch, without
// tables or login. Otherwise the order is fallback store, start backup, table folder, opening or
// creating the tables, login, identifier columns. Returns false when tmrExit has been started and
// the caller must stop.
bool TMainForm::firstActivation()
{
    using platform::ui::messageBox;
    using platform::ui::MsgButtons;
    using platform::ui::MsgIcon;
    // Cleared before anything else: showing the window and the boxes below can activate it again,
    // and the start-up would then run a second time.
    FirstActivation = 0;
    // Where no window manager maximises, the window still takes the screen's free area.
    platform::ui::placeWindow(this, platform::ui::availableScreenArea(this).size(), true);
    showMaximized();
    frmBackup->Hide();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2) {
        // Viewer mode: a stretch file given on the command line, no tables and no login.
        static const int positions[6][2]
            = {{5, 5}, {80, 120}, {80, 120}, {150, 240}, {150, 240}, {300, 400}};
        // Each pair holds top and left, hence index 1 for x. Class 3 gives x = 240, y = 150; a
        // ScreenClass outside 0 to 5 takes row 1, x = 120, y = 80.
        const int row = ScreenClass >= 0 && ScreenClass <= 5 ? ScreenClass : 1;
        // The window was maximised above; it must be in its normal state to take a geometry of its
        // own.
        showNormal();
        setGeometry(positions[row][1], positions[row][0], 790, 590);
        ViewerMode = 1;
        StretchFromFile = 1;
        // Made absolute, so that the name still fits if the working directory changes later.
        const QString path = QFileInfo(args.at(1)).absoluteFilePath();
        // A path that cannot be kept is told as a file that cannot be opened, and no reading is
        // tried.
        if (!acquisition::KeepStretchPath(path))
            messageBox(this, acquisition::StretchReadMessage(store::StretchError::CannotOpen, path),
                       uiText(TextErrorCaption), MsgIcon::Error);
        else
            ReadStretchFile();
    } else {
        miDesocupar->setEnabled(ConfigRecord.NetworkMode != 0);
        // A failure the move of the fallback store told is not told again when the tables meet
        // it once more.
        QString toldAtStart;
        if (ConfigRecord.NetworkMode != 0) {
            // What the store could not take in the last sessions moves in now, under the notice.
            frmAvisoRede->ShowNotice();
            toldAtStart = syncFallbackStore(0);
            frmAvisoRede->HideNotice();
            tellSharedFolderMounts(this);
        }
        // 1 asks for a backup at the start, 2 for one at the end (see FormClose). This one runs
        // before OpenTables.
        if (ConfigRecord.BackupMoment == 1)
            RunSessionBackup(); // whatever its outcome, the start-up goes on
        PointTablesAtDatabaseDir();
        QString error;
        if (store::PacientesTableExists(*tbPacientes)) {
            // A failed opening is told but does not stop the start-up; a text that
            // syncFallbackStore has just shown is left out.
            if (!OpenTables(&error) && error != toldAtStart)
                messageBox(this, error, uiText(TextErrorCaption), MsgIcon::Error);
        } else {
            const QString folder = tbPacientes->databaseFolder();
            // Stays false when the user declines, when the rebuild leaves no open patients table,
            // and when the folder is not the default one, where no first run is assumed. The
            // question about the settings then follows.
            bool created = false;
            // "Primeira vez que o programa é executado. O..."
            if (isDefaultDatabaseDir(folder)
                // "Primeira vez que o programa é executado. O..."
                && messageBox(
                       this, uiText(381), uiText(TextWarningCaption),
                       MsgIcon::Question, // "Primeira vez que o programa é executado. O Banc..."
                       MsgButtons::OkCancel)
                    == platform::ui::mrOk) {
                // The rebuild creates, opens and fills the tables from the exam store; it has
                // shown what went wrong.
                FirstRunRebuild = 1;
                // The rebuild runs through the settings form's own button handler, with the form
                // shown meanwhile.
                frmCamposId->show();
                frmCamposId->btCriarBDClick();
                frmCamposId->hide();
                FirstRunRebuild = 0;
                created = tbPacientes->isOpen();
            }
            if (!created) {
                // "O Programa não foi completamente instalado ou..."
                if (messageBox(
                        this, uiText(382), uiText(TextWarningCaption),
                        MsgIcon::Question, // "O Programa não foi completamente instalado ou p..."
                        MsgButtons::YesNo)
                    == platform::ui::mrYes) {
                    // Yes leads to the system settings, where the database folder can be
                    // corrected; the start-up then goes on to the login.
                    miCamposClick();
                } else if (!close()) {
                    // The close query kept the program open: the start-up goes on.
                } else {
                    // The closing steps ran, but the message loop has not started yet, so the
                    // closed window cannot end it: the exit timer does, as after a refused
                    // first login.
                    tmrExit->start();
                    return false;
                }
            }
        }
        if (!ShowLogin()) {
            tmrExit->start();
            return false;
        }
        setIdentifierColumns();
        // Exams that ended without leaving: a recording a stopped station kept only here, an
        // outbox folder never packed.
        TellExamsLeftBehind(this);
    }
    // Two ticks: the first maintenance cycle is due about two seconds after the start-up. Viewer
    // mode comes through here too.
    MaintenanceCountdown = 2;
    tmrAtualiza->start();
    // With telemedicine on, the grey icons are the ones shown at the start.
    if (ConfigRecord.TelemedMode != TelemedOffValue) {
        imNotMOut->show();
        imNotMail->show();
    }
    Notebook->setCurrentIndex(0);
    sbBuscaPac->setChecked(true);
    return true;
}

void TMainForm::FormResize()
{
    // Covers a resize that arrives before the constructor has made the notebook.
    if (Notebook)
        layoutControls(true);
}

// Says whether the window may close. An unlocked session closes at once; in a locked one a refused
// login lets it close, while a given login keeps it open, synchronises the fallback store in
// network operation and brings the maintenance cycle forward.
bool TMainForm::FormCloseQuery()
{
    if (!SessionLocked)
        return true;
    // A locked session closes only when its login is not given; logging in goes on working.
    if (!ShowLogin())
        return true;
    if (ConfigRecord.NetworkMode != 0)
        syncFallbackStore(1);
    MaintenanceCountdown = 1;
    return false;
}

// Returns the table failure it has shown, or an empty text, so that firstActivation need not tell
// it twice. Exams that could not be copied get a warning of their own and do not affect the
// result.
QString TMainForm::syncFallbackStore(int argument)
{
    // A table failure ends the synchronisation; what it moved stays, the rest waits for the next
    // run, and the start-up or the session goes on.
    QString error;
    QString notMoved;
    QString told;
    if (!SyncFallbackExams(argument, MainFormTables(), &error, &notMoved)) {
        platform::ui::messageBox(this, error, uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
        told = error;
    }
    // A copy that failed leaves exams waiting in the fallback store: said once, not at every
    // later run that fails the same way.
    static QString toldNotMoved;
    if (!notMoved.isEmpty() && notMoved != toldNotMoved)
        platform::ui::messageBox(this, notMoved, uiText(TextWarningCaption),
                                 platform::ui::MsgIcon::Warning);
    // Stored even when empty: after a run that left nothing behind, the same warning is told again
    // when it next occurs.
    toldNotMoved = notMoved;
    return told;
}

// The closing steps in their order: close the tables, write the last exam number, in network
// operation take in waiting exams and close again, then make the backup, which so comes after the
// last write to the tables.
void TMainForm::FormClose()
{
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos, tbUsers})
        t->close();
    QString error;
    (void)SaveLastExamNumber(&error); // a file that cannot be written is skipped silently
    if (ConfigRecord.NetworkMode != 0) {
        // miIncluirExamesClick is also a menu command; the flag marks this one call and must be
        // cleared right after it.
        QuietImport = 1;
        miIncluirExamesClick();
        QuietImport = 0;
        // The quiet import reopened the tables: write and close them again before the backup.
        for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos, tbUsers}) {
            // A failed flush is only logged; the closing goes on with the next table.
            if (!t->flush())
                qWarning("closing: %s", qUtf8Printable(t->lastError()));
            t->close();
        }
    }
    if (ConfigRecord.BackupMoment == 2)
        RunSessionBackup();
}

void TMainForm::cmdExitClick()
{
    // The quick exit skips the closing steps, but the last exam number is written on every
    // road that ends the program (viewer mode writes nothing).
    if (!ViewerMode)
        (void)SaveLastExamNumber();
    // Ends the program without FormClose, so neither the import of exams nor the closing backup
    // takes place.
    std::exit(0);
}

// The same exit as cmdExitClick, reached from firstActivation after a refused login or a close
// during the start-up.
void TMainForm::tmrExitTimer()
{
    if (!ViewerMode)
        (void)SaveLastExamNumber();
    std::exit(0);
}

void TMainForm::tmrLogOutTimer()
{
    tmrLogOut->stop();
    // Set before the login box opens, so that a close requested meanwhile meets the lock in
    // FormCloseQuery.
    SessionLocked = 1;
    if (ShowLogin()) {
        MaintenanceCountdown = 1; // the maintenance cycle runs at its next tick
        return;
    }
    // Cleared first, or FormCloseQuery would ask for the login a second time.
    SessionLocked = 0;
    closeWindow();
}

// Turns the configured logout time into one of three actions: start the timer with the planned
// interval, set no lock and bring the maintenance cycle forward, or lock at once by calling the
// timer's handler directly.
void TMainForm::ApplyLogoutTime()
{
    const shell::LogoutPlan plan = shell::logoutPlan(ConfigRecord.LogoutTime);
    switch (plan.action) {
    case shell::LogoutPlan::Action::StartTimer:
        tmrLogOut->setInterval(plan.intervalMs);
        tmrLogOut->start();
        break;
    case shell::LogoutPlan::Action::Never:
        MaintenanceCountdown = 1;
        break;
    case shell::LogoutPlan::Action::LockNow:
        tmrLogOutTimer();
        break;
    }
}

void TMainForm::dbgPacientesCellClick()
{
    tmrLogOut->stop();
}

void TMainForm::dbgExamesCellClick()
{
    tmrLogOut->stop();
}

void TMainForm::tbPacientesAfterScroll()
{
    // The signal comes from the cursor and not from the grid, so moves made by code stop the
    // logout timer as well.
    tmrLogOut->stop();
}

void TMainForm::tbExamesAfterScroll()
{
    tmrLogOut->stop();
}

void TMainForm::miSenhasClick()
{
    tmrLogOut->stop();
    // Tested even with login off, where the login gave every right.
    if ((CurrentUser.Rights & RightAdmin) == 0) {
        platform::ui::messageBox(this, uiText(TextNoRights), uiText(TextErrorCaption));
        return;
    }
    // No maintenance cycle runs while the users are edited. No path below leaves the method early,
    // so the timer is started again at the end in each case.
    tmrAtualiza->stop();
    if (frmCadUsers->ShowModal() == platform::ui::mrOk) {
        // Login is switched on only with a way in for an administrator.
        const bool wanted = frmCadUsers->ckbUsarSenhas->isChecked();
        // Login not wanted stores 0; wanted with an administrator who can log in stores 1; wanted
        // without one stores 0 and the box says why. Otherwise a login could be required that no
        // administrator is able to pass.
        ConfigRecord.LoginRequired = wanted && shell::administratorCanLogIn(*tbUsers) ? 1 : 0;
        if (wanted && !ConfigRecord.LoginRequired)
            platform::ui::messageBox(this, uiText(TextFirstUserAdministrator),
                                     uiText(TextErrorCaption));
        QString error;
        // "Erro na abertura do arquivo TALMO.DAT!"
        if (!SaveConfigRecord(&error))
            // "Erro na abertura do arquivo TALMO.DAT!"
            platform::ui::messageBox(
                this, uiText(18),
                uiText(TextErrorCaption)); // "Erro na abertura do arquivo TALMO.DAT!"
    }
    MaintenanceCountdown = 60;
    tmrAtualiza->start();
}

// "Exame" of Configurar: the exam settings dialog; the maintenance timer keeps running.
void TMainForm::cmdConfigClick()
{
    tmrLogOut->stop();
    if (!RequireRights(RightExam | RightReport | RightAdmin, this))
        return;
    if (frmConfig->ShowModal() != platform::ui::mrOk)
        return;
    // The record is filled first, so that the steps below and the file work with the new settings.
    // After a cancel this point is not reached.
    frmConfig->CopyToRecord();
    CopyLeadLabelsToHeader();
    ConfigRecord.ExamNumberLocked = frmConfig->ckbNaoEditaExameN->isChecked() ? 1 : 0;
    ApplyScreenColours();
    QString error;
    // A failed save is told, but the new settings stay in ConfigRecord for the rest of the
    // session.
    if (!SaveConfigRecord(&error)) {
        qWarning("%s", qPrintable(error));
        // "Erro na abertura do arquivo TALMO.DAT!"
        platform::ui::messageBox(
            this, uiText(18), uiText(TextErrorCaption), // "Erro na abertura do arquivo TALMO.DAT!"
            platform::ui::MsgIcon::Error);
    }
}

// "Sistema" of Configurar: the system settings dialog. The exams are no detail of the patients
// while it (and a rebuild run from it) works; on OK the tables move to the database folder.
void TMainForm::miCamposClick()
{
    MaintenanceCountdown = 60; // no cycle fires as the dialog closes on the exams page
    tmrLogOut->stop();
    if (!RequireRights(RightAdmin, this))
        return;
    tmrAtualiza->stop();
    // Noted before the dialog: the link between exams and patients is taken away only on the
    // patients page, and must be put back there after OK and after a cancel.
    const bool patientsPage = Notebook->currentIndex() == 0;
    // The chosen rows, chosen again when OK opens the same tables again (not after a rebuild,
    // a conversion or in another folder: keys are given anew there).
    const SelectedRows chosen = selectedRows();
    // The canonical path resolves links and dot parts, so one folder written in two ways counts as
    // the same. It is empty for a folder that does not exist, and an empty path is not accepted as
    // the same folder below.
    const QString folderBefore = QFileInfo(tbPacientes->databaseFolder()).canonicalFilePath();
    if (patientsPage)
        (void)tbExames->setMaster(nullptr, QString()); // only clears the link
    // Reset before each run of the dialog, so that afterwards it speaks of this run only.
    frmCamposId->TablesRemade = false;
    const QStringList foldersBefore = shell::sharedFolders();
    const bool networkBefore = ConfigRecord.NetworkMode != 0;
    if (frmCamposId->ShowModal() == platform::ui::mrOk) {
        frmCamposId->CopyToRecord();
        miDesocupar->setEnabled(ConfigRecord.NetworkMode != 0); // follows the operation at once
        QString error;
        if (!SaveConfigRecord(&error)) {
            qWarning("%s", qPrintable(error));
            // "Erro na abertura do arquivo TALMO.DAT!"
            platform::ui::messageBox(
                this, uiText(18),
                uiText(TextErrorCaption), // "Erro na abertura do arquivo TALMO.DAT!"
                platform::ui::MsgIcon::Error);
        }
        SetCaptions();
        setIdentifierColumns();
        // tbUsers keeps the folder it was given at start.
        const QString folder = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
        // All three are closed and moved before the first is opened, so that tables of the old and
        // the new folder are not open side by side.
        for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos}) {
            t->close();
            (void)t->setDatabaseFolder(folder);
        }
        QString openError;
        for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos}) {
            // The first failure ends the opening. The tables after it stay closed, and the text is
            // shown once the link has been restored.
            if (!t->open()) {
                openError = tableMessage(*t);
                break;
            }
        }
        const QString folderAfter = QFileInfo(folder).canonicalFilePath();
        const bool sameTables = openError.isEmpty() && !frmCamposId->TablesRemade
            && !folderAfter.isEmpty() && folderAfter == folderBefore;
        // The link comes back before the rows are chosen, because the patient's row decides which
        // exams can be reached.
        if (patientsPage)
            (void)tbExames->setMaster(tbPacientes, QStringLiteral("IdPaciente"));
        if (sameTables)
            reselectRows(chosen);
        if (!openError.isEmpty()) {
            qWarning("%s", qPrintable(openError));
            platform::ui::messageBox(this, openError, uiText(TextErrorCaption),
                                     platform::ui::MsgIcon::Error);
        } else if (patientsPage) {
            showPatientCount();
            dbgPacientes->viewport()->update();
            MaintenanceCountdown = 60;
        }
        // The mounts are checked again when the shared folders have changed or when network
        // operation was off before the dialog.
        if (shell::sharedFolders() != foldersBefore || !networkBefore)
            tellSharedFolderMounts(this);
    } else if (patientsPage) {
        (void)tbExames->setMaster(tbPacientes, QStringLiteral("IdPaciente"));
    }
    tmrAtualiza->start();
}

// "Telemedicina" of Configurar: the telemedicine dialog; on OK its two folders are stored.
void TMainForm::miTelemedicinaClick()
{
    tmrLogOut->stop();
    if (!RequireRights(RightAdmin, this))
        return;
    tmrAtualiza->stop();
    const QStringList foldersBefore = shell::sharedFolders();
    if (frmTeleMed->ShowModal() == platform::ui::mrOk) {
        // The icons follow TelemedMode as it stands after the dialog; from the form's own fields,
        // this method copies the two folders.
        const bool on = ConfigRecord.TelemedMode != TelemedOffValue;
        imNotMOut->setVisible(on);
        imNotMail->setVisible(on);
        // Typed paths are converted to Windows-1252 bytes before they go into the record;
        // fieldToQString is the way back.
        const QByteArray inbox = platform::bytes::toCp1252(frmTeleMed->edDirDefaultEntrada->text());
        const QByteArray outbox = platform::bytes::toCp1252(frmTeleMed->edDirDefaultSaida->text());
        platform::bytes::setField(ConfigRecord.InboxDir,
                                  std::string_view(inbox.constData(), std::size_t(inbox.size())));
        platform::bytes::setField(ConfigRecord.OutboxDir,
                                  std::string_view(outbox.constData(), std::size_t(outbox.size())));
        QString error;
        if (!SaveConfigRecord(&error)) {
            qWarning("%s", qPrintable(error));
            // "Erro na abertura do arquivo TALMO.DAT!"
            platform::ui::messageBox(
                this, uiText(18),
                uiText(TextErrorCaption), // "Erro na abertura do arquivo TALMO.DAT!"
                platform::ui::MsgIcon::Error);
        }
        // Compared with the list taken before the dialog, so the mounts are checked only when a
        // folder has changed.
        if (shell::sharedFolders() != foldersBefore)
            tellSharedFolderMounts(this);
    }
    MaintenanceCountdown = 60;
    tmrAtualiza->start();
}

// "Frases": the stock phrases editor; no right is needed and tmrAtualiza goes on.
void TMainForm::miFrasesClick()
{
    tmrLogOut->stop();
    MaintenanceCountdown = 60;
    frmFrases->ShowModal();
}

void TMainForm::miSobreClick()
{
    tmrLogOut->stop();
    frmSobre->ShowModal();
}

// "Institucional": the clinic's texts and printing flags are stored on OK; the logo path has
// already changed when "Buscar" or "Apagar" acted. The maintenance timer keeps running.
void TMainForm::miLogoClick()
{
    tmrLogOut->stop();
    if (!RequireRights(RightExam | RightReport | RightAdmin, this))
        return;
    if (frmConflogo->ShowModal() != platform::ui::mrOk)
        return;
    // Generic in the field's type, because the size of a character array is part of its type and
    // the three fields may differ.
    const auto store = [](auto &field, const QString &text) {
        const QByteArray bytes = platform::bytes::toCp1252(text);
        platform::bytes::setField(field,
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    store(ConfigRecord.TradeName, frmConflogo->edNomeFantasia->text());
    store(ConfigRecord.CompanyName, frmConflogo->edRazaoSocial->text());
    store(ConfigRecord.Address, frmConflogo->edEndereco->text());
    ConfigRecord.WindowEnvelope = frmConflogo->ckbEnvelopeVazado->isChecked() ? 1 : 0;
    ConfigRecord.Letterhead = frmConflogo->ckbTimbrado->isChecked() ? 1 : 0;
    QString error;
    if (!SaveConfigRecord(&error)) {
        qWarning("%s", qPrintable(error));
        platform::ui::messageBox(
            this, uiText(18) /* "Erro na abertura do arquivo TALMO.DAT!" */, // "Erro na abertura do
                                                                             // arquivo TALMO.DAT!"
            uiText(TextErrorCaption), platform::ui::MsgIcon::Error);
    }
}

// "Novo Paciente": registers a patient typed in the patient form; its "Novo Exame" button goes
// on into the new exam for that patient.
void TMainForm::miNovoPacClick()
{
    tmrLogOut->stop();
    // While maintenance is busy the command is dropped, not postponed.
    if (MaintenanceBusy)
        return;
    MaintenanceCountdown = 60;
    if (!PatientCommandAllowed(this, true))
        return;
    // On the patients page the searched name becomes the new patient's name, since a search
    // without a result often comes before a registration. From the exams page the patients page
    // opens first and the name starts blank.
    if (Notebook->currentIndex() == 0) {
        platform::bytes::setField(ExamHeader.PatientName,
                                  platform::bytes::toCp1252(edBuscaNome->text()).toStdString(),
                                  true);
    } else {
        sbBuscaPacClick();
        std::memset(ExamHeader.PatientName, 0, sizeof ExamHeader.PatientName);
    }
    frmPaciente->Mode = 1;
    // ExamHeader is global and may still hold the last patient's data. Each field is cleared over
    // its full size, so that no old value slips into the new row; another patient field in the
    // header would need its entry here.
    for (auto [field, size] : std::initializer_list<std::pair<char *, std::size_t>> {
             {ExamHeader.Surname, sizeof ExamHeader.Surname},
             {ExamHeader.RG, sizeof ExamHeader.RG},
             {ExamHeader.CPF, sizeof ExamHeader.CPF},
             {ExamHeader.Sex, sizeof ExamHeader.Sex},
             {ExamHeader.BirthDate, sizeof ExamHeader.BirthDate},
             {ExamHeader.MaritalStatus, sizeof ExamHeader.MaritalStatus},
             {ExamHeader.Profession, sizeof ExamHeader.Profession},
             {ExamHeader.Address, sizeof ExamHeader.Address},
             {ExamHeader.AddressComplement, sizeof ExamHeader.AddressComplement},
             {ExamHeader.District, sizeof ExamHeader.District},
             {ExamHeader.City, sizeof ExamHeader.City},
             {ExamHeader.State, sizeof ExamHeader.State},
             {ExamHeader.PostalCode, sizeof ExamHeader.PostalCode},
             {ExamHeader.HomePhone, sizeof ExamHeader.HomePhone},
             {ExamHeader.WorkPhone, sizeof ExamHeader.WorkPhone},
             {ExamHeader.Email, sizeof ExamHeader.Email},
             {ExamHeader.RegistrationDate, sizeof ExamHeader.RegistrationDate}})
        std::memset(field, 0, size);
    tmrAtualiza->stop();
    // The form stores the patient itself and stays open with what was typed when it cannot.
    const bool tables = store::PacientesTableExists(*tbPacientes);
    // Receives the new patient's key from SaveEntry, which can run again when a first attempt to
    // store has failed.
    qint32 key = 0;
    if (tables) {
        frmPaciente->SaveEntry = [this, &key](QString *error) {
            if (!tbPacientes->isOpen() && !OpenTables(error))
                return store::PatientSave::Failed;
            return store::registerNewPatient(*tbPacientes, ExamHeader, &key, error);
        };
    }
    const int result = frmPaciente->ShowModal();
    // Emptied at once: the callback refers to key, a local variable of this method, and must not
    // outlive it.
    frmPaciente->SaveEntry = {};
    MaintenanceCountdown = 60;
    tmrAtualiza->start();
    // Besides OK only mrNovoExame goes on; it leads into the new exam at the end.
    if (result != platform::ui::mrOk && result != mrNovoExame)
        return;
    if (tables) {
        WaitCursorScope wait;
        CurrentPatientId = key;
        stRodape->showMessage(
            // 594 "Existem", 595 "pacientes cadastrados"
            QStringLiteral("%1 %2 %3")
                .arg(uiText(594))
                .arg(key)
                .arg(uiText(595))); // "Existem", "pacientes cadastrados"
        refreshShowingError(*this);
        // The new exam works on the selected patient, so a search filter that may hide the new row
        // is dropped. After a plain OK the search stays in force.
        if (result == mrNovoExame && tbPacientes->isFiltered())
            (void)tbPacientes->setFiltered(false);
        (void)tbPacientes->locate(QStringLiteral("IdPaciente"), qint64(key), false);
    }
    // Also reached when there is no patients table to store into.
    if (result == mrNovoExame)
        cmdMonitClick();
}

// "Dados do Paciente": edits the selected patient in the patient form.
void TMainForm::cmdPacienteClick()
{
    tmrLogOut->stop();
    MaintenanceCountdown = 60;
    if (!PatientCommandAllowed(this, false))
        return;
    // On the exams page no patient counts as selected, whatever row the patients cursor stands on.
    if (Notebook->currentIndex() != 0) {
        platform::ui::messageBox(this, uiText(TextNoPatientSelected), uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
        return;
    }
    const bool tables = store::PacientesTableExists(*tbPacientes);
    if (tables) {
        QString error;
        if (!tbPacientes->isOpen() && !OpenTables(&error)) {
            platform::ui::messageBox(this, error, uiText(TextErrorCaption),
                                     platform::ui::MsgIcon::Error);
            return;
        }
        if (tbPacientes->isEmpty()) {
            // Editing no row would store a patient without a key.
            platform::ui::messageBox(this, uiText(TextNoPatientSelected), uiText(TextErrorCaption),
                                     platform::ui::MsgIcon::Error);
            return;
        }
        // The header is the exchange place: filled from the selected row here, and read by the
        // callbacks below when they store.
        CopyPatientToHeader(*tbPacientes);
    }
    // 0 edits an existing patient; miNovoPacClick sets 1 to register a new one.
    frmPaciente->Mode = 0;
    tmrAtualiza->stop();
    // The row of the patient chosen, by its key: another station may remove her while the form
    // is open, and the cursor then stands on a neighbour, whose row is never written.
    qint32 registeredAgain = 0;
    if (tables) {
        frmPaciente->SaveEntry = [this](QString *error) {
            if (!tbPacientes->isOpen() && !OpenTables(error))
                return store::PatientSave::Failed;
            return store::updatePatientRow(*tbPacientes, frmPaciente->EditedPatientId(), ExamHeader,
                                           error);
        };
        // The second way to store, for a patient whose row is gone: she is registered as new and
        // the key lands in registeredAgain. If that is still 0 after the dialog, the refresh and
        // the search for a new row are skipped.
        frmPaciente->RegisterAgain = [this, &registeredAgain](QString *error) {
            if (!tbPacientes->isOpen() && !OpenTables(error))
                return store::PatientSave::Failed;
            return store::registerNewPatient(*tbPacientes, ExamHeader, &registeredAgain, error);
        };
    }
    const int result = frmPaciente->ShowModal();
    // Both callbacks are emptied, since RegisterAgain refers to a local variable of this method.
    frmPaciente->SaveEntry = {};
    frmPaciente->RegisterAgain = {};
    MaintenanceCountdown = 60;
    tmrAtualiza->start();
    if (result != platform::ui::mrOk && result != mrNovoExame)
        return;
    if (registeredAgain != 0) {
        // The person's new row is the one selected, as after "Novo Paciente".
        WaitCursorScope wait;
        CurrentPatientId = registeredAgain;
        refreshShowingError(*this);
        // Here the filter goes whichever of the two buttons closed the form, unlike in
        // miNovoPacClick: the new row must be found.
        if (tbPacientes->isFiltered())
            (void)tbPacientes->setFiltered(false);
        (void)tbPacientes->locate(QStringLiteral("IdPaciente"), qint64(registeredAgain), false);
    }
    if (result == mrNovoExame)
        cmdMonitClick();
}

TfrmSobre::TfrmSobre(QWidget *parent)
    : TForm(parent)
{
    setFixedSize(420, 190);
    Image1 = new QLabel(this);
    Image1->setPixmap(aboutIcon(64));
    Image1->setGeometry(20, 24, 64, 64);
    lbNomeSp = new QLabel(this);
    QFont f = lbNomeSp->font();
    f.setBold(true);
    // Scaled from the default size, so that the name stays in proportion to the system font.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    lbNomeSp->setFont(f);
    lbNomeSp->setGeometry(100, 28, 300, 28);
    lbNotice = new QLabel(this);
    lbNotice->setWordWrap(true);
    lbNotice->setGeometry(100, 60, 300, 44);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setGeometry(170, 136, 80, 30);
    connectResultButton(btOK, platform::ui::mrOk);
}

void TfrmSobre::FormActivate()
{
    setWindowTitle(uiText(361) + QStringLiteral(" TALMO")); // "Sobre"
    // With the two texts named beside it the line reads "TALMO - Versão 6.5 - Revisão 5".
    lbNomeSp->setText(QStringLiteral("TALMO - ") + uiText(0) + QStringLiteral(" 6.5 - ") // "Versão"
                      + uiText(362) + QStringLiteral(" 5")); // "Revisão"
    lbNotice->setText(ownText(OwnTextId::AboutLine));
}

// ---- Patients page -------------------------------------------------------------------------

void TMainForm::ApplyPatientFilter()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // PatientFilter makes one expression of the four texts. It is also told which identifier
    // labels are configured, the same labels by which setIdentifierColumns chooses the columns.
    PatientSearch search;
    search.name = edBuscaNome->text();
    search.surname = edBuscaSobrenome->text();
    search.id1 = edBuscaID1->text();
    search.id2 = edBuscaID2->text();
    search.firstIdentLabelSet = ConfigRecord.IdentLabels[0][0] != '\0';
    search.secondIdentLabelSet = ConfigRecord.IdentLabels[1][0] != '\0';
    const QString filter = PatientFilter(search);
    // With nothing to search for, filtering is turned off. When the cursor refuses the expression,
    // filtering is not switched on and stays as it was.
    if (filter.isEmpty()) {
        (void)tbPacientes->setFiltered(false);
    } else if (tbPacientes->setFilter(filter)) {
        (void)tbPacientes->setFiltered(true);
    }
    QApplication::restoreOverrideCursor();
}

// Outside network operation each change of the text filters at once. In network operation it sets
// the count back to 10 ticks of 100 ms, so the filter runs about a second after the last
// keystroke.
void TMainForm::SchedulePatientFilter()
{
    if (ConfigRecord.NetworkMode == 0) {
        ApplyPatientFilter();
        return;
    }
    SearchDelayTicks = 10;
    // A running timer is not restarted; the fresh count is enough to delay it.
    if (!tmrBusca->isActive())
        tmrBusca->start();
}

void TMainForm::tmrBuscaTimer()
{
    // From 10, the count reaches 0 at the tenth tick. The timer stops before the filter is
    // applied, and the next keystroke starts it again.
    if (--SearchDelayTicks > 0)
        return;
    tmrBusca->stop();
    ApplyPatientFilter();
}

// Common handler of the four search fields. Name and surname can be combined, but an identifier is
// searched alone: typing in one kind of field empties the others, then the filter is scheduled.
void TMainForm::searchEditChanged(QLineEdit *edit)
{
    tmrLogOut->stop();
    if (m_settingSearchTexts)
        return;
    // A text that does not count leaves the other fields as they are, but the filter is scheduled
    // all the same.
    if (SearchTextCounts(edit->text())) {
        // clear() sends textChanged and would come back into this method. The flag makes those
        // calls return early, so one keystroke schedules one filter.
        m_settingSearchTexts = true;
        if (edit == edBuscaNome || edit == edBuscaSobrenome) {
            edBuscaID1->clear();
            edBuscaID2->clear();
        } else {
            edBuscaNome->clear();
            edBuscaSobrenome->clear();
            (edit == edBuscaID1 ? edBuscaID2 : edBuscaID1)->clear();
        }
        m_settingSearchTexts = false;
    }
    SchedulePatientFilter();
}

void TMainForm::edBuscaNomeChange()
{
    searchEditChanged(edBuscaNome);
}
void TMainForm::edBuscaSobrenomeChange()
{
    searchEditChanged(edBuscaSobrenome);
}
void TMainForm::edBuscaID1Change()
{
    searchEditChanged(edBuscaID1);
}
void TMainForm::edBuscaID2Change()
{
    searchEditChanged(edBuscaID2);
}

void TMainForm::dbgPacientesTitleClick(int column)
{
    tmrLogOut->stop();
    // Only the two name columns sort; a click on an identifier column leaves the order as it is.
    if (column == 0)
        (void)tbPacientes->setIndexFieldNames(QStringLiteral("Nome"));
    else if (column == 1)
        (void)tbPacientes->setIndexFieldNames(QStringLiteral("Sobrenome"));
}

// Empties referrer, origin and dates with the signals blocked. Otherwise clearing a field would
// run its change handler, which would replace the filter the caller has just set.
void TMainForm::resetExamFilterLine()
{
    edBuscaOrigem->blockSignals(true);
    cbBuscaIndica->blockSignals(true);
    edBuscaOrigem->clear();
    // When the index is already -1 this changes nothing and a typed text would remain, hence the
    // empty edit text in the next line.
    cbBuscaIndica->setCurrentIndex(-1);
    cbBuscaIndica->setEditText(QString());
    medSelecDe->Clear();
    medSelecA->Clear();
    edBuscaOrigem->blockSignals(false);
    cbBuscaIndica->blockSignals(false);
}

// Goes to the patients page: the exams are linked to the current patient again, ordered by
// IdPaciente and freed from the filters of the exams page.
void TMainForm::sbBuscaPacClick()
{
    tmrLogOut->stop();
    sbBuscaPac->setChecked(true);
    // Already on the page: link, filters and rows stay as they are.
    if (Notebook->currentIndex() == 0)
        return;
    Notebook->setCurrentIndex(0);
    resetExamFilterLine();
    (void)tbExames->setFilter(QStringLiteral("ESTADO <> 5555"));
    (void)tbExames->setFiltered(true);
    (void)tbExames->setMaster(tbPacientes, QStringLiteral("IdPaciente"));
    (void)tbExames->setIndexFieldNames(QStringLiteral("IdPaciente"));
    // sbBuscaExClick lifted the patients filter but left the search fields filled, so the filter
    // is built from them again.
    ApplyPatientFilter();
    refreshShowingError(*this);
}

// ---- Exams page ----------------------------------------------------------------------------

ExamStatusButton TMainForm::statusButtonDown() const
{
    if (sbSemLaudo->isChecked())
        return ExamStatusButton::SemLaudo;
    if (sbComLaudo->isChecked())
        return ExamStatusButton::ComLaudo;
    if (sbExternos->isChecked())
        return ExamStatusButton::Externos;
    return ExamStatusButton::Todos;
}

void TMainForm::applyExamFilter(const QString &filter)
{
    // Filtering is switched on only when the cursor accepts the expression; the grid is redrawn in
    // either case.
    if (tbExames->setFilter(filter))
        (void)tbExames->setFiltered(true);
    dbgExames->viewport()->update();
}

void TMainForm::sbBuscaExClick()
{
    tmrLogOut->stop();
    sbBuscaEx->setChecked(true);
    if (Notebook->currentIndex() == 1)
        return;
    Notebook->setCurrentIndex(1);
    if (tbPacientes->isFiltered())
        (void)tbPacientes->setFiltered(false);
    (void)tbExames->setMaster(nullptr, QString());
    (void)tbExames->setIndexFieldNames(QStringLiteral("OrdenaDesc"));
    sbTodos->setChecked(true);
    applyExamFilter(StatusButtonFilter(ExamStatusButton::Todos));
    // The other state buttons' rows are made ready with the page, so that their first press
    // finds them as every later one does.
    (void)tbExames->prepareViews({StatusButtonFilter(ExamStatusButton::SemLaudo),
                                  StatusButtonFilter(ExamStatusButton::ComLaudo),
                                  StatusButtonFilter(ExamStatusButton::Externos)});
    resetExamFilterLine();
    sbIncluirEx->hide();
    sbEvolucao->show();
    sbExportarEx->setVisible(ConfigRecord.TelemedMode != TelemedOffValue);
    refreshShowingError(*this);
}

// Common handler of the four state buttons. It sets the filter of the button alone, empties the
// other search fields to match, and shows the page buttons that fit. Away from the exams page it
// only stops the logout timer.
void TMainForm::statusButtonClick(ExamStatusButton button)
{
    tmrLogOut->stop();
    if (Notebook->currentIndex() != 1)
        return;
    QToolButton *pressed = button == ExamStatusButton::SemLaudo ? sbSemLaudo
        : button == ExamStatusButton::ComLaudo                  ? sbComLaudo
        : button == ExamStatusButton::Externos                  ? sbExternos
                                                                : sbTodos;
    // Lets the method be called from code too, where no click has pressed the button.
    pressed->setChecked(true);
    applyExamFilter(StatusButtonFilter(button));
    resetExamFilterLine();
    const bool externals = button == ExamStatusButton::Externos;
    // For the external exams Incluir takes the place of Evolução, and export is hidden; for the
    // other filters export shows only with telemedicine on.
    sbIncluirEx->setVisible(externals);
    sbEvolucao->setVisible(!externals);
    sbExportarEx->setVisible(!externals && ConfigRecord.TelemedMode != TelemedOffValue);
    // Looking at the exams without a report answers the alert: the flag, the yellow message and
    // the mail icons are taken back, and the next maintenance cycle is put off by 60 ticks.
    if (button == ExamStatusButton::SemLaudo && ConfigRecord.ReportingCentre != 0
        && ConfigRecord.TelemedMode == 1) {
        ReportsAwaiting = 0;
        stRodape->setStyleSheet(QString());
        stRodape->clearMessage();
        MaintenanceCountdown = 60;
        imExIn->hide();
        imMail->hide();
        imNotMail->show();
    }
}

void TMainForm::sbTodosClick()
{
    statusButtonClick(ExamStatusButton::Todos);
}
void TMainForm::sbSemLaudoClick()
{
    statusButtonClick(ExamStatusButton::SemLaudo);
}
void TMainForm::sbComLaudoClick()
{
    statusButtonClick(ExamStatusButton::ComLaudo);
}
void TMainForm::sbExternosClick()
{
    statusButtonClick(ExamStatusButton::Externos);
}

void TMainForm::cbBuscaIndicaChange()
{
    tmrLogOut->stop();
    // Combines the referrer with the pressed state button only. Origin and dates have no part in
    // this filter, so they are emptied afterwards and the fields show what is in force.
    applyExamFilter(FilterLine(statusButtonDown(), cbBuscaIndica->currentText(), QString()));
    // Without the block, clearing the origin would run edBuscaOrigemChange, which sets a filter
    // without the referrer and empties that box.
    edBuscaOrigem->blockSignals(true);
    edBuscaOrigem->clear();
    edBuscaOrigem->blockSignals(false);
    medSelecDe->Clear();
    medSelecA->Clear();
}

void TMainForm::edBuscaOrigemChange()
{
    if (Notebook->currentIndex() != 1)
        return;
    // The counterpart of cbBuscaIndicaChange: origin and state button make the filter, and the
    // referrer is then emptied with its signals blocked, so that the two handlers do not undo each
    // other.
    if (tbExames->setFilter(FilterLine(statusButtonDown(), QString(), edBuscaOrigem->text())))
        dbgExames->viewport()->update();
    cbBuscaIndica->blockSignals(true);
    cbBuscaIndica->setCurrentIndex(-1);
    cbBuscaIndica->setEditText(QString());
    cbBuscaIndica->blockSignals(false);
    medSelecDe->Clear();
    medSelecA->Clear();
}

void TMainForm::sbtOKClick()
{
    using platform::ui::messageBox;
    tmrLogOut->stop();
    MaintenanceCountdown = 60;
    // A blank, partly typed or impossible date is refused with the date message.
    for (platform::ui::TMaskEdit *edit : {medSelecDe, medSelecA}) {
        // Both dates are checked before a filter is set. The first bad one gets the focus, and the
        // list stays as it was.
        if (!IsValidSlashedDate(edit->Text().toLatin1().constData())) {
            messageBox(this, uiText(TextBadLongDate), uiText(TextErrorCaption),
                       platform::ui::MsgIcon::Error);
            edit->setFocus();
            return;
        }
    }
    // Here the conditions add up: state button, referrer, origin and both dates. The fields keep
    // their texts afterwards.
    applyExamFilter(FilterLine(statusButtonDown(), cbBuscaIndica->currentText(),
                               edBuscaOrigem->text(), true, medSelecDe->Text(), medSelecA->Text()));
}

// Writes pending changes, closes patients, exams and stretches, opens them again in the configured
// folder and returns to the chosen rows. tbUsers is not touched. On a failure the result is false
// and the message goes to error when the caller gave one.
bool TMainForm::ReopenExamTables(QString *error)
{
    const SelectedRows selected = selectedRows();
    QString failure;
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos}) {
        // An edit still under way is stored before the table is closed.
        if (t->state() != platform::dbase::Cursor::State::Browse && !t->post())
            failure = tableMessage(*t);
        if (t->isOpen() && !t->flush() && failure.isEmpty())
            failure = tableMessage(*t);
        t->close();
    }
    const QString folder = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
    for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos}) {
        (void)t->setDatabaseFolder(folder);
        // A failure in the writing step also prevents the opening, so all three tables then stay
        // closed; a failure here leaves the tables after it closed.
        if (failure.isEmpty() && !t->open())
            failure = tableMessage(*t);
    }
    if (failure.isEmpty())
        reselectRows(selected);
    if (error)
        *error = failure;
    return failure.isEmpty();
}

// Refreshes the page on view by reopening the tables and going back to its chosen row. It shows no
// box, so that each caller decides how a failure is told.
void TMainForm::sbtAtualizarClick()
{
    const bool patientsPage = Notebook->currentIndex() == 0;
    SelectedRows exam;
    // A missing key becomes 0, which further down means that there is no patient to go back to.
    if (patientsPage)
        CurrentPatientId = int32_t(tbPacientes->fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    else
        exam = selectedRows();
    QString error;
    const bool reopened = ReopenExamTables(&error);
    if (patientsPage) {
        dbgPacientes->viewport()->update();
        if (CurrentPatientId != 0)
            (void)tbPacientes->locate(QStringLiteral("IdPaciente"), qint64(CurrentPatientId), true);
    } else {
        dbgExames->viewport()->update();
        exam.idPaciente.reset(); // the exams page: only the exam's row moves
        reselectRows(exam);
    }
    // Written at each refresh, so a good one also wipes out an older error.
    m_lastRefreshError = reopened ? QString() : error;
}
