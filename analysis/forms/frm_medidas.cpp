#include "analysis/forms/frm_medidas.h"

#include "shell/forms/list_fill.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

TfrmMedidas *frmMedidas = nullptr;

TfrmMedidas::TfrmMedidas(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmMedidas"));
    setWindowTitle(QStringLiteral("frmMedidas"));
    cbRitmo = new QComboBox(this);
    cbRitmo->setEditable(true);
    cbRitmo->setInsertPolicy(QComboBox::NoInsert);
    cbRitmo->lineEdit()->setMaxLength(20);
    cbRitmo->setGeometry(20, 20, 220, 24);
    resize(420, 200);
    FormCreate();
}

void TfrmMedidas::FormCreate()
{
    {
        const QSignalBlocker quiet(cbRitmo);
        cbRitmo->clear();
        cbRitmo->addItems(
            {uiText(TextSinusRhythm), uiText(TextSinusTachycardia), uiText(TextJunctionalRhythm)});
    }
    AppendListFile(cbRitmo, ListRitmos);
}
