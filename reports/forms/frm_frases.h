#pragma once

#include "platform/ui/form.h"

#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

/// The stock phrases editor ("Frases"): lists the phrase files of the CONFIG folder, shows,
/// creates, overwrites and deletes them. Created once; shown modally from the main window's
/// "Frases" and the report windows' "Ver/Editar", which take edIdentFrase after OK.
/// User-interface thread.
class TfrmFrases : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmFrases(QWidget *parent = nullptr);

    /// Captions, and the list of phrases anew; the memo, the identifier and the phrase last
    /// loaded keep what they held.
    void FormActivate() override;
    void lbFrasesClick();
    void btSalvarClick();
    void btApagarClick();
    void btImprimirClick();

    /// The identifier of the phrase last loaded into the memo (empty: none).
    QString LoadedIdentifier() const { return m_loaded; }

    QLabel *Label1 = nullptr;
    QLineEdit *edIdentFrase = nullptr;
    QListWidget *lbFrases = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *mmFrase = nullptr;
    QPushButton *btApagar = nullptr;
    QPushButton *btImprimir = nullptr;
    QPushButton *btSalvar = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *BitBtn1 = nullptr;

private:
    QString m_loaded;
};

extern TfrmFrases *frmFrases;
