#pragma once

#include "platform/ui/notice_window.h"

class QLabel;
class QProgressBar;

// The closing notice ("Exame encerrado e salvo"): its users set Label1, step pbAvisoFim from 0
// to 100 while they finish the exam, and hide it.
class TfrmAvisoFim : public platform::ui::TNoticeWindow
{
    Q_OBJECT
public:
    explicit TfrmAvisoFim(QWidget *parent = nullptr);

    void FormCreate();
    /// Caption text 30 of the current text table; centred on the screen.
    void FormActivate() override;

    QLabel *Label1 = nullptr;
    QProgressBar *pbAvisoFim = nullptr; ///< 0..100
};

extern TfrmAvisoFim *frmAvisoFim;
