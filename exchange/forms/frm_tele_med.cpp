#include "exchange/forms/frm_tele_med.h"

#include "shell/forms/placeholder_windows.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QLineEdit>
#include <QVBoxLayout>

TfrmTeleMed *frmTeleMed = nullptr;

namespace {

std::function<int(TfrmTeleMed &)> &teleMedSeam()
{
    static std::function<int(TfrmTeleMed &)> seam;
    return seam;
}

} // namespace

TfrmTeleMed::TfrmTeleMed(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmTeleMed"));
    setWindowTitle(QStringLiteral("frmTeleMed"));
    auto *layout = new QVBoxLayout(this);
    edDirDefaultEntrada = new QLineEdit(this);
    edDirDefaultSaida = new QLineEdit(this);
    for (QLineEdit *e : {edDirDefaultEntrada, edDirDefaultSaida}) {
        e->setMaxLength(599);
        layout->addWidget(e);
    }
    resize(520, 120);
}

void setTeleMedSeam(std::function<int(TfrmTeleMed &)> seam)
{
    teleMedSeam() = std::move(seam);
}

int ShowTeleMed(QWidget *owner)
{
    if (teleMedSeam())
        return teleMedSeam()(*frmTeleMed);
    ShowNotAvailable(owner, uiText(TextTelemedicine).remove(u'&'));
    return platform::ui::mrCancel;
}
