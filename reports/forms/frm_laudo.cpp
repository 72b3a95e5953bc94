#include "reports/forms/frm_laudo.h"

#include "shell/forms/list_fill.h"

#include <QComboBox>
#include <QLineEdit>

TfrmLaudo *frmLaudo = nullptr;

namespace {

QComboBox *physicianList(QWidget *parent, int maxLength, int y)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setMaxLength(maxLength);
    box->setGeometry(20, y, 360, 24);
    return box;
}

} // namespace

TfrmLaudo::TfrmLaudo(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmLaudo"));
    setWindowTitle(QStringLiteral("frmLaudo"));
    cbIndicacao = physicianList(this, 40, 20);
    cbResponsavel = physicianList(this, 35, 60);
    resize(420, 200);
    FormCreate();
}

void TfrmLaudo::FormCreate()
{
    RefillFromListFile(cbResponsavel, ListRespons);
    RefillFromListFile(cbIndicacao, ListIndica);
}
