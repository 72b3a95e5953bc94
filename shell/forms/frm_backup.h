#pragma once

#include "platform/ui/form.h"

class QLabel;

/// The session backup's progress window: never modal, shown by RunSessionBackup while it copies,
/// counting the copies.
class TfrmBackup : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmBackup(QWidget *parent = nullptr);

    /// Caption text 313, Label1 text 314, Label2 text 315 of the current text table; centred on
    /// the screen.
    void FormActivate() override;
    /// Shows count in pnCount and paints it at once.
    void ShowCount(int count);

    QLabel *Label1 = nullptr;
    QLabel *pnCount = nullptr; ///< black, yellow bold digits, lowered bevel
    QLabel *Label2 = nullptr;
};

extern TfrmBackup *frmBackup;

/// The session backup: shows frmBackup, copies the database folder's table files and the exam
/// folders the backup folder lacks (store::BackupSession), the count shown after each copy, and
/// hides the window. A failure shows text 304 (caption 16, owned by the main window) and ends
/// the backup; the caller goes on in every case.
void RunSessionBackup();
