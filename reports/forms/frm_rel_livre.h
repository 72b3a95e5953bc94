#pragma once

#include "platform/rtf/rtf.h"
#include "platform/ui/form.h"

#include <QString>
#include <QTextCursor>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class TRichEdit;

/// The free-format report ("Relatório com formatação livre") of the current exam: a rich-text
/// editor over the exam's ".RTF" file (FreeReportPath, the report's stem in the exam folder),
/// with fonts, sizes, styles, alignment, bullets and indents, stock phrases with an undo of the
/// last one, the exam's measurements as text, report models of the CONFIG folder and printing
/// under the clinic's letterhead. Created once; shown modally from the report window. Read-only
/// while ReportLocked is set and in viewer mode, which writes nothing. User-interface thread.
class TfrmRelLivre : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmRelLivre(QWidget *parent = nullptr);

    void FormActivate() override;
    /// Closing after a change asks text 422: Yes saves (a failed save keeps the window), No
    /// discards, Cancel stays.
    bool FormCloseQuery() override;

    /// "Salvar": the editor to FreeReportPath, then the outbox copy under automatic
    /// telemedicine; false (shown) when the file was not written. Nothing while read-only.
    bool btOKClick();
    /// "Imprimir": an open strip sheet printed first, the print dialog, then one job per copy.
    /// Printing does not save.
    void btImprimirClick();
    void btLerModeloClick();
    void btSalvarModeloClick();
    void btLerFraseClick();
    void btBuscarFraseClick();
    void btInserirClick();
    void sbtUndoClick();
    /// A key typed in cbFrases (Enter as '\r').
    void cbFrasesKeyPress(QChar key);
    void cbFrasesChange();
    void cbFrasesClick();
    void cbFrasesDropDown();
    void cbFrasesExit();
    void reLivreChange();
    void reLivreSelectionChange();
    void reLivreResizeRequest(int contentHeight);
    void cbFontNameChange();
    void cbFontSizeChange();
    void sbtFontClick();
    void sbtBoldClick();
    void sbtItalicClick();
    void sbtUnderlineClick();
    void sbtNumberingClick();
    void sbtLeftJClick();
    void sbtCenterJClick();
    void sbtRightJClick();
    void sbtIncIndentClick();
    void sbtDecIndentClick();
    void sbtCopiarClick();
    void sbtRecortarClick();
    void sbtColarClick();

    /// cbFontSize := the sizes of the font named in cbFontName; the entry equal to size
    /// selected (none when no entry equals it).
    void FillFontSizes(int size);
    void FillModelAndPhraseLists();
    /// Prints the editor's content once (one print job, its error shown): page by page into
    /// the text rectangle (2/3 in, 4/3 in to 23/3 in, 32/3 in of the printer's resolution),
    /// each page under the letterhead frame unless ConfigRecord.Letterhead; false when the
    /// printer failed.
    bool PrintFreeReport();

    /// True while the editor may not be changed.
    bool ReadOnly() const { return m_readOnly; }

    // Editor state for the whole run.
    uint8_t Modified = 0; ///< the content changed since the activation or the last save
    int32_t UndoPosition = -1; ///< where the last phrase was inserted; -1: nothing to undo
    uint8_t PhraseListOpen = 0; ///< the phrase list was dropped down

    QLabel *lbHeader = nullptr;
    TRichEdit *reLivre = nullptr;
    QComboBox *cbFontName = nullptr;
    QComboBox *cbFontSize = nullptr;
    QToolButton *sbtFont = nullptr;
    QToolButton *sbtBold = nullptr;
    QToolButton *sbtItalic = nullptr;
    QToolButton *sbtUnderline = nullptr;
    QToolButton *sbtLeftJ = nullptr;
    QToolButton *sbtCenterJ = nullptr;
    QToolButton *sbtRightJ = nullptr;
    QToolButton *sbtNumbering = nullptr;
    QToolButton *sbtIncIndent = nullptr;
    QToolButton *sbtDecIndent = nullptr;
    QToolButton *sbtCopiar = nullptr;
    QToolButton *sbtRecortar = nullptr;
    QToolButton *sbtColar = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *stPaginas = nullptr;
    QGroupBox *gbModelos = nullptr;
    QComboBox *cbModelos = nullptr;
    QPushButton *btLerModelo = nullptr;
    QPushButton *btSalvarModelo = nullptr;
    QGroupBox *gbFrases = nullptr;
    QComboBox *cbFrases = nullptr;
    QPushButton *btLerFrase = nullptr;
    QPushButton *btBuscarFrase = nullptr;
    QToolButton *sbtUndo = nullptr;
    QGroupBox *gbParametros = nullptr;
    QListWidget *lbParametros = nullptr;
    QPushButton *btInserir = nullptr;
    QPushButton *btImprimir = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void buildSide();
    void setCaptions();
    void setEditable(bool editable);
    /// Finishes a pending layout of the editor (the keys typed meanwhile typed), so that an
    /// action works on the whole report as typed.
    void settleEditor();
    /// settleEditor(), then true when the editor takes no edit of the buttons (read-only).
    bool editorLocked();
    void insertAtCaret(const QString &text);
    void insertPhrase();
    void applyCharFormat(const QTextCharFormat &format);
    bool selectionHas(bool (*test)(const QTextCharFormat &)) const;
    void toggleStyle(QToolButton *button, bool (*test)(const QTextCharFormat &),
                     void (*set)(QTextCharFormat &, bool));
    void setAlignment(Qt::Alignment alignment);
    void moveIndent(int twips);
    [[nodiscard]] bool saveEditorTo(const QString &path, QString *error);
    /// How reading a file into the editor went.
    enum class Load {
        Read, ///< in the editor (what it could not show told once)
        Refused, ///< shown with its reason; the editor is empty and may replace the file
        Kept, ///< no RTF, or not readable: shown, and the file must stay as it is
    };
    /// isReport: the exam's free report (a refusal says that a save replaces it), else a model.
    Load loadReport(const QString &path, bool isReport = true);

    bool m_readOnly = false;
    platform::rtf::ReadNotes m_readNotes; // of the last file read
    QTextCursor m_undoStart; // follows the inserted phrase's start through later edits
    QString m_undoText; // the phrase as the editor holds it (paragraph breaks as U+2029)
};

extern TfrmRelLivre *frmRelLivre;
