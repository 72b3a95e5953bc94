#pragma once

#include "platform/dbase/cursor.h"
#include "platform/dbase/table_model.h"
#include "platform/ui/form.h"
#include "platform/ui/mask_edit.h"
#include "store/list_filters.h"

#include <QTimer>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QComboBox;
class QFileDialog;
class QMenu;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QToolButton;
class QFrame;
class QPushButton;
class QWidget;
class TMainTables;

// The main window: the shell the user works in for the whole session.
class TMainForm : public platform::ui::TMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    void MainFormCreate();
    void FormActivate() override;
    void FormResize() override;
    bool FormCloseQuery() override;
    void FormClose() override;

    // Commands (handlers keep the program's names and may be called directly).
    void cmdOpenClick();
    /// "Abrir Gravação" (the hidden sbAbrirGrav) and a handler bound to nothing: both empty.
    void cmdOpenGravClick();
    void miAbrirGrAntClick();
    void miIncluirExamesClick();
    void miRemovPacClick();
    void miExportaCadClick();
    void cmdExitClick();
    void miNovoPacClick();
    void cmdPacienteClick();
    void cmdMonitClick();
    void miAnterioresClick();
    void miDesocuparClick();
    void cmdConfigClick();
    void miTelemedicinaClick();
    void miSenhasClick();
    void miCamposClick();
    void miLogoClick();
    void miFrasesClick();
    void miSobreClick();
    void sbBuscaPacClick();
    void sbBuscaExClick();
    void sbtAtualizarClick();
    void sbTodosClick();
    void sbSemLaudoClick();
    void sbComLaudoClick();
    void sbExternosClick();
    /// "Abrir Exame": the selected exam in the monitoring window, its recording on the review
    /// page or one of its stretches with its report on the capture page.
    void sbAbrirExClick();
    void dbgExamesDblClick();
    void sbEvolucaoClick();
    void sbExcluirExClick();
    void sbIncluirExClick();
    void sbImprimirExClick();
    void sbExportarExClick();
    void sbtOKClick();
    void tmrExitTimer();
    void tmrLogOutTimer();
    void tmrAtualizaTimer();
    // Grid clicks and row moves of the tables only stop the session lock.
    void dbgPacientesCellClick();
    void dbgExamesCellClick();
    void tbPacientesAfterScroll();
    void tbExamesAfterScroll();

    /// The session lock at the end of an exam, by ConfigRecord.LogoutTime: arms tmrLogOut
    /// (10, 30, 60 or 120 minutes), never locks (MaintenanceCountdown := 1), or locks at once.
    void ApplyLogoutTime();
    void tmrBuscaTimer();

    // The patients page and its search.
    void ApplyPatientFilter();
    void SchedulePatientFilter();
    void edBuscaNomeChange();
    void edBuscaSobrenomeChange();
    void edBuscaID1Change();
    void edBuscaID2Change();
    void dbgPacientesTitleClick(int column);
    // The exams page's filter line.
    void cbBuscaIndicaChange();
    void edBuscaOrigemChange();
    /// The error of the last refresh (empty when it went through); the maintenance cycle logs
    /// it and a user command shows it.
    QString lastRefreshError() const { return m_lastRefreshError; }

    /// Reads the stretch file named by StretchPath and shows it in the monitoring window.
    void ReadStretchFile();

    /// Sets every caption of the window from the current text table.
    void SetCaptions();

    // Menus and commands.
    QMenu *cmdArquivo = nullptr;
    QAction *cmdOpen = nullptr;
    QAction *miIncluirExames = nullptr;
    QAction *miRemovPac = nullptr;
    QAction *miExportaCad = nullptr;
    QAction *cmdExit = nullptr;
    QMenu *MenuExame = nullptr;
    QAction *miNovoPac = nullptr;
    QAction *cmdPaciente = nullptr;
    QAction *cmdMonit = nullptr;
    QAction *miAnteriores = nullptr;
    QAction *miDesocupar = nullptr;
    QMenu *cmdConfig = nullptr;
    QAction *miGeral = nullptr;
    QAction *miTelemedicina = nullptr;
    QAction *miSenhas = nullptr;
    QAction *miCampos = nullptr;
    QAction *miLogo = nullptr;
    QAction *miFrases = nullptr;
    QMenu *miAjuda = nullptr;
    QAction *miSobre = nullptr;
    QMenu *pmPacientes = nullptr;
    QAction *miPopDadosPac = nullptr;
    QAction *miPopNovoExame = nullptr;
    QAction *miPopEvolucao = nullptr;
    QMenu *pmExames = nullptr;
    QAction *miPopAbrirExame = nullptr;
    QAction *miPopImprimirExame = nullptr;

    // Tool bar.
    QFrame *panToolBar = nullptr;
    QFrame *pnNovoPac = nullptr;
    QLabel *Image3 = nullptr;
    QLabel *Label4 = nullptr;
    QToolButton *sbtNovoPaciente = nullptr;
    QFrame *pnPacEx = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label2 = nullptr;
    QToolButton *sbBuscaPac = nullptr;
    QToolButton *sbBuscaEx = nullptr;
    QToolButton *sbSobre = nullptr;
    QToolButton *sbtAtualizar = nullptr;
    QToolButton *sbOpen = nullptr; // hidden: "Abrir trecho"
    QToolButton *sbAbrirGrav = nullptr; // hidden: "Abrir Gravação"

    // Notebook and its pages.
    QStackedWidget *Notebook = nullptr;
    QWidget *pagePacientes = nullptr;
    QWidget *pageExames = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edBuscaNome = nullptr;
    QLineEdit *edBuscaSobrenome = nullptr;
    QLineEdit *edBuscaID1 = nullptr;
    QLineEdit *edBuscaID2 = nullptr;
    QTableView *dbgPacientes = nullptr;
    QPushButton *sbMonitora = nullptr;
    QPushButton *sbExamesAnteriores = nullptr;
    QPushButton *sbtExcluirPac = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QToolButton *sbTodos = nullptr;
    QToolButton *sbSemLaudo = nullptr;
    QToolButton *sbComLaudo = nullptr;
    QToolButton *sbExternos = nullptr;
    QComboBox *cbBuscaIndica = nullptr;
    platform::ui::TMaskEdit *medSelecDe = nullptr;
    platform::ui::TMaskEdit *medSelecA = nullptr;
    QPushButton *sbtOK = nullptr;
    QLineEdit *edBuscaOrigem = nullptr;
    QTableView *dbgExames = nullptr;
    QPushButton *sbAbrirEx = nullptr;
    QPushButton *sbEvolucao = nullptr;
    QPushButton *sbExcluirEx = nullptr;
    QPushButton *sbIncluirEx = nullptr;
    QPushButton *sbImprimirEx = nullptr;
    QPushButton *sbExportarEx = nullptr;

    /// Colours stRodape yellow while its text is an alert (text 466, reports awaiting, or the
    /// e-mail sender at work), with the face colour otherwise: the colour follows the text.
    void ColourStatusByText();

    // Status bar and mail icons.
    QStatusBar *stRodape = nullptr;
    QLabel *imMail = nullptr;
    QLabel *imNotMail = nullptr;
    QLabel *imMailOut = nullptr;
    QLabel *imNotMOut = nullptr;
    QLabel *imExIn = nullptr;
    QLabel *imExOut = nullptr;

    // The tables of the program (the main window is its data module) and the grids' models.
    platform::dbase::Cursor *tbPacientes = nullptr;
    platform::dbase::Cursor *tbExames = nullptr;
    platform::dbase::Cursor *tbTrechos = nullptr;
    platform::dbase::Cursor *tbUsers = nullptr;
    platform::dbase::TableModel *dsPacientes = nullptr;
    platform::dbase::TableModel *dsExames = nullptr;

    /// Closes the four tables and points them at ConfigRecord.DatabaseDir.
    void PointTablesAtDatabaseDir();
    /// The refresh of the three exam tables (Pacientes, Exames, Trechos): each one's pending
    /// edit posted and its buffers flushed, all three closed, pointed at ConfigRecord.DatabaseDir
    /// and opened again, so that they see what the store wrote; the selected patient and exam
    /// stay selected while their rows are there. False with the first failure.
    [[nodiscard]] bool ReopenExamTables(QString *error);
    /// Opens the four tables (Pacientes, Exames, Trechos, Users); false with the reason.
    [[nodiscard]] bool OpenTables(QString *error);
    /// Creates the tables that are missing in the database folder (an existing table, Users.dbf
    /// with its users above all, is never replaced).
    [[nodiscard]] bool CreateMissingTables(QString *error);
    /// The login of the first activation, the session lock and the close query; true when the
    /// user logged in.
    bool ShowLogin();

    /// The open dialog of "Abrir Trecho...", made the first time the command opens it (null
    /// until then).
    QFileDialog *dlgOpen = nullptr;
    /// dlgOpen, made when it is not there yet.
    QFileDialog *openDialog();

    // Timers.
    QTimer *tmrExit = nullptr;
    QTimer *tmrLogOut = nullptr;
    QTimer *tmrBusca = nullptr;
    QTimer *tmrAtualiza = nullptr;

    /// Client width and height as the layout rules count them (tool bar, pages and status bar).
    int clientWidth() const;
    int clientHeight() const;

private:
    void buildMenus();
    void buildToolBar(QWidget *client);
    void buildPatientsPage();
    void buildExamsPage();
    void buildStatusBar();
    void layoutControls(bool withMailIcons);
    bool firstActivation();
    /// The fallback store's synchronisation in network operation (argument 0 at the start, 1
    /// after the close query's login); a table failure is shown and the caller goes on. Returns
    /// the error it showed (empty when none).
    QString syncFallbackStore(int argument);
    void buildTables();
    void showPatientCount();
    /// The patient and the exam the grids are on, by IdPaciente and IdExame.
    struct SelectedRows
    {
        std::optional<qint64> idPaciente;
        QString idExame;
        std::optional<qint64> examIdPaciente; // a key stands once per patient: both name the exam
    };
    SelectedRows selectedRows() const;
    /// Puts the grids back on rows (a row that is gone leaves its grid where it is).
    void reselectRows(const SelectedRows &rows);
    void setIdentifierColumns();

    void searchEditChanged(QLineEdit *edit);
    void resetExamFilterLine();
    ExamStatusButton statusButtonDown() const;
    void applyExamFilter(const QString &filter);
    void statusButtonClick(ExamStatusButton button);
    /// The common ending of the two previous-exams openers.
    void previousExamsEnding();

    QWidget *m_client = nullptr;
    TMainTables *m_tables = nullptr; // the data module the four table cursors live in
    bool m_settingSearchTexts = false;
    QString m_lastRefreshError;
};

extern TMainForm *MainForm;

// Program-wide values of the main window.
extern char StartFolder[512];
extern uint8_t FirstActivation;
extern uint8_t FirstRunRebuild;
extern uint8_t ViewerMode;
extern double MsPerSample;
extern int MaintenanceCountdown;
extern uint8_t MaintenanceBusy;
extern uint8_t QuietImport;
extern uint8_t ReportsAwaiting;
extern int SearchDelayTicks;

/// The about box.
class TfrmSobre : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmSobre(QWidget *parent = nullptr);
    void FormActivate() override;

    QLabel *Image1 = nullptr;
    QLabel *lbNomeSp = nullptr;
    QLabel *lbNotice = nullptr;
    QPushButton *btOK = nullptr;
};

extern TfrmSobre *frmSobre;
