#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

// "Alterar Título": asked when a capture is renamed to the title another stretch of the exam
// already bears. "Substituir o trecho existente" returns 6 (the other stretch is replaced),
// "Salvar este trecho com outro nome" returns 2 (the title is given back).
class TfrmAltTexto : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmAltTexto(QWidget *parent = nullptr);

    /// Label1 names the new title, ExamHeader.StretchTitle.
    void FormActivate() override;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *btSubstituir = nullptr;
    QPushButton *btOutroNome = nullptr;
};

extern TfrmAltTexto *frmAltTexto;
