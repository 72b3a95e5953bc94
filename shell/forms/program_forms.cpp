/*
 * Creates the program's windows in one fixed order and deletes them in the reverse order. Both
 * passes expand the same list, TALMO_PROGRAM_FORMS, so a window added there is created and deleted
 * without further edits here, and its place in the list sets both moments. The windows are held in
 * global pointers, which createInto fills and destroy empties. CreateForms overwrites those
 * pointers without looking at them, so a second call needs DestroyForms in between. It also sets
 * the source of the message-box button texts, and does so before the first window is built, so
 * that a box opened by a constructor can already use them.
 */
#include "shell/forms/program_forms.h"

#include "acquisition/forms/frm_alt_texto.h"
#include "acquisition/forms/frm_auxilio.h"
#include "acquisition/forms/frm_janela.h"
#include "acquisition/forms/monitor12.h"
#include "analysis/forms/analise_rr.h"
#include "analysis/forms/bat_medio_auto_med.h"
#include "analysis/forms/confirma_edit.h"
#include "analysis/forms/frm_imprime_rr.h"
#include "analysis/forms/frm_medidas.h"
#include "analysis/forms/frm_trecho_rr.h"
#include "analysis/forms/plota_trecho.h"
#include "exchange/forms/frm_tele_med.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_aviso.h"
#include "reports/forms/frm_aviso2.h"
#include "reports/forms/frm_cartao.h"
#include "reports/forms/frm_frases.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_rel_livre.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/frm_salva_bmp.h"
#include "reports/forms/frm_salva_modelo.h"
#include "reports/forms/frm_tipo_imagem.h"
#include "reports/forms/frm_tira.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/frm_backup.h"
#include "shell/forms/frm_cad_users.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/frm_config.h"
#include "shell/forms/frm_conflogo.h"
#include "shell/forms/frm_indica.h"
#include "shell/forms/frm_medicamentos.h"
#include "shell/forms/frm_responsaveis.h"
#include "shell/forms/frm_ritmos.h"
#include "shell/forms/frm_titulos.h"
#include "shell/forms/main_form.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/forms/frm_aviso_fim.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/frm_conv5to6.h"
#include "store/forms/frm_dados_exame.h"
#include "store/forms/frm_exames_anteriores.h"
#include "store/forms/frm_paciente.h"

#include <vector>

// The windows in the program's order; each global instance names its class.
#define TALMO_PROGRAM_FORMS(X)                                                                     \
    X(MainForm)                                                                                    \
    X(Monitor12)                                                                                   \
    X(frmConfig)                                                                                   \
    X(frmPaciente)                                                                                 \
    X(frmAuxilio)                                                                                  \
    X(frmLaudo)                                                                                    \
    X(frmReport)                                                                                   \
    X(frmFrases)                                                                                   \
    X(frmAviso)                                                                                    \
    X(frmRitmos)                                                                                   \
    X(frmResponsaveis)                                                                             \
    X(frmJanela)                                                                                   \
    X(frmTira)                                                                                     \
    X(frmAviso2)                                                                                   \
    X(frmCamposId)                                                                                 \
    X(frmAvisoRede)                                                                                \
    X(frmSalvaBMP)                                                                                 \
    X(frmSobre)                                                                                    \
    X(frmExamesAnteriores)                                                                         \
    X(frmDadosExame)                                                                               \
    X(frmAbertura)                                                                                 \
    X(frmBackup)                                                                                   \
    X(frmIndica)                                                                                   \
    X(frmCartao)                                                                                   \
    X(frmConflogo)                                                                                 \
    X(frmRelLivre)                                                                                 \
    X(frmSalvaModelo)                                                                              \
    X(frmMedicamentos)                                                                             \
    X(frmCadUsers)                                                                                 \
    X(frmMedidas)                                                                                  \
    X(frmAvisoFim)                                                                                 \
    X(frmTeleMed)                                                                                  \
    X(frmConv5to6)                                                                                 \
    X(AnaliseRR)                                                                                   \
    X(frmImprimeRR)                                                                                \
    X(PlotaTrecho)                                                                                 \
    X(frmTrechoRR)                                                                                 \
    X(ConfirmaEdit)                                                                                \
    X(frmTipoImagem)                                                                               \
    X(frmTitulos)                                                                                  \
    X(BatMedioAutoMed)                                                                             \
    X(frmAltTexto)

namespace {

// The class to build comes from the type of the pointer itself: for a global declared as a pointer
// to T, Form is T and a T is made, which is why the list needs names only. Each class must have a
// constructor that can be called without arguments. The pointer is passed by reference so that the
// global is set and not a copy. Until the constructor returns, the global keeps its earlier value,
// unless the constructor sets it.
template<typename Form>
void createInto(Form *&instance)
{
    // Some constructors set their global instance themselves; the assignment agrees.
    instance = new Form;
}

// Accepts a null pointer, as deleting null does nothing: a window that was not created, or is
// already gone, is passed over. A window deleted elsewhere must have had its global cleared by
// then, because a pointer left behind would be deleted a second time.
template<typename Form>
void destroy(Form *&instance)
{
    Form *form = instance;
    // Cleared before the delete, so that code run by the destructor and testing the global finds
    // null and not a window half taken down. The local copy keeps the address for the delete.
    instance = nullptr;
    delete form;
}

} // namespace

// Runs through the list from top to bottom, so a constructor can use the windows listed above its
// own, while those below it are not made yet. Moving an entry therefore changes what its
// constructor can reach. If a constructor throws, the windows made before it stay in their
// globals, where DestroyForms can still delete them.
void CreateForms()
{
    // Message-box buttons speak the language of the text table in use.
    platform::ui::setMessageButtonTexts([](platform::ui::MsgButton button) {
        // The text is looked up when the function is called and is not stored here. The function
        // captures nothing, so it can be kept after CreateForms returns.
        switch (button) {
        case platform::ui::MsgButton::Yes:
            return uiText(39); // "&Sim"
        case platform::ui::MsgButton::No:
            return uiText(40); // "&Não"
        case platform::ui::MsgButton::Cancel:
            return uiText(TextCancel);
        // Ok takes its text from the return below the switch, a fixed word that does not come from
        // the table. As there is no default label, a MsgButton value added later would also read
        // "OK" until it gets its own case.
        case platform::ui::MsgButton::Ok:
            break;
        }
        return QStringLiteral("OK");
    });
// X(frmLaudo) becomes the statement createInto(frmLaudo); here. The semicolon belongs to this
// macro because the entries of the list have only blanks between them.
#define TALMO_CREATE(instance) createInto(instance);
    TALMO_PROGRAM_FORMS(TALMO_CREATE)
#undef TALMO_CREATE
}

// The list can only be expanded from top to bottom, so the deletions are first gathered as steps
// and then run from the last to the first: frmAltTexto goes first and MainForm last. A destructor
// can thus still use the windows created before its own.
void DestroyForms()
{
    // Plain function pointers are enough, since a lambda that captures nothing converts to one and
    // the globals can be named inside it directly.
    std::vector<void (*)()> steps;
// The global is read when the step runs, not when it is stored. If deleting one window clears the
// global of another, the later step finds null and does nothing.
#define TALMO_DESTROY(instance) steps.push_back([] { destroy(instance); });
    TALMO_PROGRAM_FORMS(TALMO_DESTROY)
#undef TALMO_DESTROY
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        (*step)();
}
