#pragma once

#include "shell/forms/list_editor.h"

/// The capture title list editor ("TITULOS.TXT", at most 400 characters): the built-in first
/// title stands above the memo.
class TfrmTitulos : public TListEditorForm
{
    Q_OBJECT
public:
    explicit TfrmTitulos(QWidget *parent = nullptr);
    void FormActivate() override;
    /// Refuses a title with a character its label forbids (titles become parts of file names).
    void btOKClick() override;

    QPlainTextEdit *mmTitulos = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label1 = nullptr;
};

extern TfrmTitulos *frmTitulos;
