// The recording page and the recording review page of the monitoring window.
#include "acquisition/forms/monitor12.h"

#include "acquisition/acquisition_state.h"
#include "shell/forms/placeholder_windows.h"
#include "shell/ui_text.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

QLabel *makeValuePanel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

void TMonitor12::buildRecordingPages()
{
    pageGravacao = new QWidget;
    pageGravacao->setObjectName(QStringLiteral("Gravacao"));
    pageAnalisaGrav = new QWidget;
    pageAnalisaGrav->setObjectName(QStringLiteral("Analisa_Grav"));
    Notebook->addWidget(pageGravacao);
    Notebook->addWidget(pageAnalisaGrav);

    panTiFCGrav = makeValuePanel(pageGravacao);
    cbCFGrav = new QComboBox(pageGravacao);
    panFCGrav = makeValuePanel(pageGravacao);
    gbGrav = new QGroupBox(pageGravacao);
    btJanGrav = new QPushButton(gbGrav);
    cbSensGrav = new QComboBox(gbGrav);
    cbVelGrav = new QComboBox(gbGrav);
    cbZoomGrav = new QComboBox(gbGrav);
    cbDerivGrav = new QComboBox(gbGrav);
    lblTExame = new QLabel(pageGravacao);
    pnTExame = makeValuePanel(pageGravacao);
    lblTBloco = new QLabel(pageGravacao);
    pnTBloco = makeValuePanel(pageGravacao);
    lblPaginas = new QLabel(pageGravacao);
    pnPaginas = makeValuePanel(pageGravacao);
    lblMaximo = new QLabel(pageGravacao);
    lblBlocos = new QLabel(pageGravacao);
    pnBlocos = makeValuePanel(pageGravacao);
    lblMarcas = new QLabel(pageGravacao);
    pnMarcas = makeValuePanel(pageGravacao);
    lblF1F12 = new QLabel(pageGravacao);
    pnGravando = makeValuePanel(pageGravacao);
    mmGravInt = new QPlainTextEdit(pageGravacao);
    btInterInic = new QPushButton(pageGravacao);
    btFimGrav = new QPushButton(pageGravacao);

    gbAnaGrav = new QGroupBox(pageAnalisaGrav);
    Label3 = new QLabel(gbAnaGrav);
    btRecuaBloco = new QPushButton(QStringLiteral("<"), gbAnaGrav);
    pnBloco = makeValuePanel(gbAnaGrav);
    btAvancaBloco = new QPushButton(QStringLiteral(">"), gbAnaGrav);
    btRecuaPagina = new QPushButton(QStringLiteral("<"), gbAnaGrav);
    Panel1 = makeValuePanel(gbAnaGrav);
    btAvancaPagina = new QPushButton(QStringLiteral(">"), gbAnaGrav);
    btMarcaAnt = new QPushButton(QStringLiteral("<"), gbAnaGrav);
    Panel2 = makeValuePanel(gbAnaGrav);
    btProximaMarca = new QPushButton(QStringLiteral(">"), gbAnaGrav);
    lbTextoMarca = new QLabel(pageAnalisaGrav);
    cbSensAnaGrav = new QComboBox(pageAnalisaGrav);
    cbZoomAnaGrav = new QComboBox(pageAnalisaGrav);
    cbDerivAnaGrav = new QComboBox(pageAnalisaGrav);
    btImprimeGrav = new QPushButton(pageAnalisaGrav);
    btCapturaGrav = new QPushButton(pageAnalisaGrav);
    btAnalRR = new QPushButton(QStringLiteral("&An\u00e1lise RR"), pageAnalisaGrav);
    btAnalRR->hide();
    btFimAnaGrav = new QPushButton(pageAnalisaGrav);
}

void TMonitor12::layoutRecordingPages() { }

void TMonitor12::btGravaClick()
{
    ShowNotAvailable(this, uiText(183).remove(QLatin1Char('&')));
}

void TMonitor12::btInterInicClick() { }
void TMonitor12::btFimGravClick() { }
void TMonitor12::cbSensGravChange() { }
void TMonitor12::cbVelGravChange() { }
void TMonitor12::cbDerivGravChange() { }
void TMonitor12::cbZoomGravChange() { }
void TMonitor12::btJanGravClick() { }
void TMonitor12::cbCFGravChange() { }
void TMonitor12::btAvancaPaginaClick() { }
void TMonitor12::btRecuaPaginaClick() { }
void TMonitor12::btAvancaBlocoClick() { }
void TMonitor12::btRecuaBlocoClick() { }
void TMonitor12::btProximaMarcaClick() { }
void TMonitor12::btMarcaAntClick() { }
void TMonitor12::cbDerivAnaGravChange() { }
void TMonitor12::cbZoomAnaGravChange() { }
void TMonitor12::cbSensAnaGravChange() { }
void TMonitor12::btImprimeGravClick() { }
void TMonitor12::btAnalRRClick() { }
void TMonitor12::btFimAnaGravClick() { }
void TMonitor12::ShowReviewPage() { }
void TMonitor12::SelectCaptureWindow(int, int) { }
void TMonitor12::btCapturaGravClick() { }
void TMonitor12::btCapAdjacenteClick() { }
void TMonitor12::btCapVoltaAdjacenteClick() { }
void TMonitor12::returnToReview() { }
void TMonitor12::startReview() { }
void TMonitor12::addMark(int) { }
