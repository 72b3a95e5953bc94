#pragma once

#include "platform/ui/notice_window.h"

class QLabel;
class QProgressBar;

// The network notice: shown while exam files travel to or from the shared store. Never modal:
// the working code makes it visible, repaints it as it goes and hides it; the recording copies
// move its bar.
class TfrmAvisoRede : public platform::ui::TNoticeWindow
{
    Q_OBJECT
public:
    explicit TfrmAvisoRede(QWidget *parent = nullptr);

    void FormCreate();
    /// Caption text 30, Label1 text 46 of the current text table; centred on the screen.
    void FormActivate() override;

    QLabel *Label1 = nullptr;
    QProgressBar *pbGravaRede = nullptr; ///< 0..100
};

extern TfrmAvisoRede *frmAvisoRede;
