#pragma once

#include "shell/forms/list_editor.h"

/// The rhythm list editor ("RITMOS.TXT"): the three built-in rhythms stand above the memo.
class TfrmRitmos : public TListEditorForm
{
    Q_OBJECT
public:
    explicit TfrmRitmos(QWidget *parent = nullptr);
    void FormActivate() override;

    QPlainTextEdit *mmRitmos = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
};

extern TfrmRitmos *frmRitmos;
