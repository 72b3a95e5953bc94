#pragma once

#include "platform/ui/form.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class QWidget;

namespace platform::dbase {
class TableModel;
}
namespace platform::ui {
class TMaskEdit;
}

/// The report window ("Laudo"): the report of the current exam (ReportRecord) with its
/// anamnesis, the exam's stretches or the latest measurements, the conclusions with stock
/// phrases and the signer, and the commands to conclude, release, open or delete a stretch,
/// start a new capture, open the free report and end the exam. Created once and reused; shown
/// modally, it returns 1 (end the exam), 6 (a stored stretch was read into the ring), 7 (a new
/// capture) or 2 (back). User-interface thread.
class TfrmLaudo : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmLaudo(QWidget *parent = nullptr);

    /// The creation fill: "RESPONS.TXT" into cbResponsavel, then "INDICA.TXT" into
    /// cbIndicacao, each list cleared only when its file opens.
    void FormCreate();
    /// Prepares the window from the record, the exam's tables and the settings at each showing.
    void FormActivate() override;

    // Commands.
    void btImprimeClick();
    void sbtPrintPreviewClick();
    void btLeFraseClick();
    void btBuscaClick();
    void imNotPrintDadCliClick();
    void imNotPrintMedicamClick();
    void imNotPrintTabTrechosClick();
    void imNotPrintMedidas1TrechoClick();
    void sbtLiberaEdClick();
    void sbtConcluiLaudoClick();
    void btOKClick();
    void btAbrirClick();
    void btExcluirClick();
    void btAbrirRecenteClick();
    void sbtRelatLivreClick();

    /// Key filters (a typed character, Enter as '\r'): false when the key is refused.
    bool medIdadeKeyPress(QChar key);
    bool mmDadosClinicosKeyPress(QChar key);
    bool mmMedicamentosKeyPress(QChar key);
    bool mmConComKeyPress(QChar key);
    bool cbFrasesKeyPress(QChar key);

    /// The window's controls into ReportRecord; an invalid implant date shows text 226 and the
    /// copying goes on.
    void StoreReportFields();
    /// Saves ReportRecord (file, outbox copy, exam row); false when the file was not written.
    bool SaveReport();

    /// The lines of a memo of this window as it breaks them (shown or not).
    static QStringList MemoLines(const QPlainTextEdit *memo);

    // Title row.
    QLabel *Label45 = nullptr;
    QComboBox *cbTitulo = nullptr;

    // Anamnesis.
    QScrollArea *scbAnamnese = nullptr;
    QWidget *pnAnamnese = nullptr; // the scroll box's contents
    QLabel *Label38 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *edNExame = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edPaciente = nullptr;
    QLabel *Label11 = nullptr;
    platform::ui::TMaskEdit *medData = nullptr;
    QLabel *Label28 = nullptr;
    platform::ui::TMaskEdit *medHora = nullptr;
    QGroupBox *gbIndicacao = nullptr;
    QLabel *Label25 = nullptr;
    QComboBox *cbIndicacao = nullptr; // referring physicians, at most 40 characters
    QLabel *Label44 = nullptr;
    QComboBox *cbSexo = nullptr;
    QLabel *Label29 = nullptr;
    QLineEdit *medIdade = nullptr;
    QLabel *Label30 = nullptr;
    QLineEdit *medMeses = nullptr;
    QLabel *Label35 = nullptr;
    QLabel *Label31 = nullptr;
    QLineEdit *medPeso = nullptr;
    QLineEdit *medGramas = nullptr;
    QLabel *Label26 = nullptr;
    platform::ui::TMaskEdit *medEstatura = nullptr;
    QLabel *Label33 = nullptr;
    QLineEdit *edMarcapasso = nullptr;
    QLabel *Label36 = nullptr;
    platform::ui::TMaskEdit *medDataImplan = nullptr;
    QLabel *lbCampo1 = nullptr;
    QLineEdit *edIdentCampo1 = nullptr;
    QLabel *lbCampo2 = nullptr;
    QLineEdit *edIdentCampo2 = nullptr;
    QLabel *lbCampo3 = nullptr;
    QLineEdit *edIdentCampo3 = nullptr;
    QToolButton *imPrintDadCli = nullptr;
    QToolButton *imNotPrintDadCli = nullptr;
    QLabel *Label23 = nullptr;
    QPlainTextEdit *mmDadosClinicos = nullptr;
    QToolButton *imPrintMedicam = nullptr;
    QToolButton *imNotPrintMedicam = nullptr;
    QLabel *Label37 = nullptr;
    QPlainTextEdit *mmMedicamentos = nullptr;

    // Stretches.
    QScrollArea *scbMedTrechos = nullptr;
    QWidget *pnTrechos = nullptr; // the scroll box's contents
    QLabel *Label3 = nullptr;
    QToolButton *imPrintTabTrechos = nullptr;
    QToolButton *imNotPrintTabTrechos = nullptr;
    QLabel *Label4 = nullptr;
    QToolButton *imPrintMedidas1Trecho = nullptr;
    QToolButton *imNotPrintMedidas1Trecho = nullptr;
    QLabel *Label5 = nullptr;
    QTableView *dbgTrechos = nullptr;
    platform::dbase::TableModel *dsTrechos = nullptr;
    QPushButton *btNovo = nullptr;
    QPushButton *btAbrir = nullptr;
    QPushButton *btExcluir = nullptr;
    QWidget *pnMedidas1Trecho = nullptr;
    QLabel *Label43 = nullptr;
    QLabel *lbRitmo = nullptr;
    QLabel *Label41 = nullptr;
    QLabel *lbFC = nullptr;
    QLabel *Label15 = nullptr;
    QLabel *lbPS = nullptr;
    QLabel *lbPD = nullptr;
    QGroupBox *gbSegmentos = nullptr;
    QLabel *lbSegP = nullptr;
    QLabel *lbSegPR = nullptr;
    QLabel *lbSegQRS = nullptr;
    QLabel *lbSegQT = nullptr;
    QLabel *lblQTc = nullptr;
    QGroupBox *gbAngulos = nullptr;
    QLabel *lbSAP = nullptr;
    QLabel *lbSAQRS = nullptr;
    QLabel *Label20 = nullptr;
    QLabel *Label21 = nullptr;
    QPushButton *btAbrirRecente = nullptr;

    // Conclusions and commands.
    QWidget *Panel2 = nullptr;
    QLabel *Label40 = nullptr;
    QLabel *Label22 = nullptr;
    QPlainTextEdit *mmConCom = nullptr;
    QGroupBox *gbFrases = nullptr;
    QComboBox *cbFrases = nullptr;
    QPushButton *btLerFrase = nullptr;
    QPushButton *btBuscarFrase = nullptr;
    QGroupBox *gbResponsavel = nullptr;
    QLabel *Label24 = nullptr;
    QComboBox *cbResponsavel = nullptr; // responsible physicians, at most 35 characters
    QLabel *stResponsavel = nullptr;
    QPushButton *sbtLiberaEd = nullptr;
    QPushButton *sbtConcluiLaudo = nullptr;
    QPushButton *btImprime = nullptr;
    QPushButton *sbtPrintPreview = nullptr;
    QPushButton *sbtRelatLivre = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildAnamnesis();
    void buildStretches();
    void buildConclusions();
    void setCaptions();
    void applyLock();
    void setEditable(bool editable);
    void showRecord();
    void showLatestMeasures();
    void fillPhraseList();
    void placeClinicalBlocks();
    void placeWindowByScreen();
    void showStretchArea();
    void layoutAreas();
    bool saveChecks();
    bool mayEdit() const;
    void fillPrintedLines();
    void fitStretchColumns(const QString (&titles)[11]);
    void refreshPatientControls();
    bool memoKeyPress(QPlainTextEdit *memo, QChar key, int maxLines, int warningText);
    void setMemoText(QPlainTextEdit *memo, const QString &text);
    void writePrintOptions();
    void endNotice();
    void scrollAnamnesis(int position);

    bool m_examFound = false;
    // The last SaveReport found the report file changed by another station and kept it.
    bool m_keptChangedReport = false;
    bool m_smallScreen = false;
    int m_clientHeight = 0;
};

extern TfrmLaudo *frmLaudo;
