/*
 * Declares a TListEditorForm child with four labels above the memo; its pointers refer to widgets
 * the base class creates and Qt deletes with the form.
 */
#pragma once

#include "shell/forms/list_editor.h"

/// The responsible-physician list editor ("RESPONS.TXT").
class TfrmResponsaveis : public TListEditorForm
{
    Q_OBJECT
public:
    explicit TfrmResponsaveis(QWidget *parent = nullptr);
    void FormActivate() override;

    QPlainTextEdit *mmResponsaveis = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
};

extern TfrmResponsaveis *frmResponsaveis;
