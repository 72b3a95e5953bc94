/*
 * Declares a TListEditorForm child whose memo pointer refers to the memo the base class makes and
 * owns.
 */
#pragma once

#include "shell/forms/list_editor.h"

/// The medication list editor ("MEDICAM.TXT").
class TfrmMedicamentos : public TListEditorForm
{
    Q_OBJECT
public:
    explicit TfrmMedicamentos(QWidget *parent = nullptr);
    void FormActivate() override;

    QPlainTextEdit *mmMedicamentos = nullptr;
    QLabel *Label1 = nullptr;
};

extern TfrmMedicamentos *frmMedicamentos;
