#pragma once

#include "platform/ui/folder_chooser.h"
#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

/// The version-5 stretch folder of the conversion ("Converter da V5 para V6"): its OK refuses an
/// empty path, one with ? * < > | or ", and the data root's fallback store, and stores the text
/// in ConfigRecord.Version5StretchDir in every case.
class TfrmConv5to6 : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmConv5to6(QWidget *parent = nullptr);

    /// Captions from the current text table; the edit shows ConfigRecord.Version5StretchDir.
    void FormActivate() override;
    /// "...": the folder chooser, which starts where it was last confirmed during the run.
    void btSelDirTClick();
    /// OK: both checks (the dialog stays open when one refuses), then the text into the record.
    void btOKClick();

    QLabel *Label6 = nullptr;
    QLineEdit *edDirDefaultTrechos = nullptr;
    QPushButton *btSelDirT = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancelar = nullptr;

private:
    platform::ui::FolderChooser m_chooser;
};

extern TfrmConv5to6 *frmConv5to6;
