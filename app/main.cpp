// TALMO: the program entry creates the program's windows in their fixed order and runs the loop.
#include "acquisition/forms/frm_alt_texto.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "platform/ui/ui_util.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/frm_cad_users.h"
#include "shell/forms/main_form.h"
#include "shell/forms/placeholder_windows.h"
#include "store/forms/frm_aviso_fim.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/frm_dados_exame.h"
#include "store/forms/frm_paciente.h"

int main(int argc, char **argv)
{
    platform::ui::TApplication app(argc, argv);
    platform::ui::setProgramName(QStringLiteral("TALMO"));

    MainForm = new TMainForm;
    Monitor12 = new TMonitor12;
    frmConfig = new TfrmConfig;
    frmPaciente = new TfrmPaciente;
    frmAuxilio = new TfrmAuxilio;
    frmLaudo = new TfrmLaudo;
    frmReport = new TfrmReport;
    frmFrases = new TfrmFrases;
    frmAviso = new TfrmAviso;
    frmRitmos = new TfrmRitmos;
    frmResponsaveis = new TfrmResponsaveis;
    frmJanela = new TfrmJanela;
    frmTira = new TfrmTira;
    frmAviso2 = new TfrmAviso2;
    frmCamposId = new TfrmCamposId;
    frmAvisoRede = new TfrmAvisoRede;
    frmSalvaBMP = new TfrmSalvaBMP;
    frmSobre = new TfrmSobre;
    frmExamesAnteriores = new TfrmExamesAnteriores;
    frmDadosExame = new TfrmDadosExame;
    frmAbertura = new TfrmAbertura;
    frmBackup = new TfrmBackup;
    frmIndica = new TfrmIndica;
    frmCartao = new TfrmCartao;
    frmConflogo = new TfrmConflogo;
    frmRelLivre = new TfrmRelLivre;
    frmSalvaModelo = new TfrmSalvaModelo;
    frmMedicamentos = new TfrmMedicamentos;
    frmCadUsers = new TfrmCadUsers;
    frmMedidas = new TfrmMedidas;
    frmAvisoFim = new TfrmAvisoFim;
    frmTeleMed = new TfrmTeleMed;
    frmConv5to6 = new TfrmConv5to6;
    AnaliseRR = new TAnaliseRR;
    frmImprimeRR = new TfrmImprimeRR;
    PlotaTrecho = new TPlotaTrecho;
    frmTrechoRR = new TfrmTrechoRR;
    ConfirmaEdit = new TConfirmaEdit;
    frmTipoImagem = new TfrmTipoImagem;
    frmTitulos = new TfrmTitulos;
    BatMedioAutoMed = new TBatMedioAutoMed;
    frmAltTexto = new TfrmAltTexto;

    MainForm->show();
    return app.exec();
}
