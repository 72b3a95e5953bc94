#pragma once

#include "shell/forms/list_editor.h"

/// The referrer list editor ("INDICA.TXT"): its four instruction labels are shown only while
/// the reports print "Dr" before the referrer.
class TfrmIndica : public TListEditorForm
{
    Q_OBJECT
public:
    explicit TfrmIndica(QWidget *parent = nullptr);
    void FormActivate() override;

    QPlainTextEdit *mmIndica = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
};

extern TfrmIndica *frmIndica;
