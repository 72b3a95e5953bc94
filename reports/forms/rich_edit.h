#pragma once

#include "platform/rtf/rtf.h"

#include <QByteArray>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

// The rich-text editor of the free report: a text edit whose files, clipboard and drops are
// RTF in the rich-edit control's dialect (platform/rtf). Pasted and dropped content is plain
// text or RTF only: no picture, HTML or object ever enters a report. User-interface thread.
class TRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);

    /// The content as RTF.
    QByteArray rtf() const;
    /// Replaces the content with RTF (blank bytes: an empty report); false with error and
    /// notes->refusal (content unchanged) when readRtf refuses it. notes tells what was dropped.
    /// The file is read into a document of its own that then takes the editor's place, laid out
    /// step by step as the editor shows it: no layout runs while it is read.
    [[nodiscard]] bool setRtf(const QByteArray &bytes, QString *error,
                              platform::rtf::ReadNotes *notes = nullptr);

    /// Empties the editor. Keys typed for the content shown before are dropped with it (they are
    /// not typed into what comes next), and a layout still awaited for it is awaited no more.
    void clear();

    /// The MIME type of RTF on the clipboard.
    static QString rtfMimeType();

    /// Editable (TextEditorInteraction) or read-only and selectable. While a layout is pending
    /// the editor stays read-only and takes this when the layout is complete.
    void setEditable(bool editable);
    bool editable() const { return m_editable; }
    /// True while the layout of the document setRtf read still runs its steps: the editor takes
    /// no edit meanwhile (a change would end the layout with the rest never laid out); keys
    /// and input typed meanwhile are kept and applied, in their order, once it is complete.
    bool layoutPending() const { return m_layoutPending; }
    /// Lays out at once what the layout of a document setRtf read has not laid out yet, then
    /// types the keys and input kept meanwhile, in their order: an action on the content (a save,
    /// a print, a button) works on the whole report with what was typed. Nothing when no layout
    /// is pending.
    void finishLayout();

    /// Inserts text at the caret in one edit, its line ends ('\n') beginning paragraphs of the
    /// caret's paragraph format; only the first paragraph of the edit keeps a page break.
    void insertLines(const QString &text);

signals:
    /// The laid-out size of the content changed (the document's layout, whichever it is), from
    /// the layout's first step on; once more with the whole size when the layout is complete.
    void contentSizeChanged(const QSizeF &size);
    /// The layout of a document setRtf read is complete and the keys typed meanwhile applied.
    void layoutFinished();
    /// RTF was pasted or dropped in: notes tells what it held that the editor does not show.
    void rtfInserted(const platform::rtf::ReadNotes &notes);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    /// A press while the layout is pending lands where it was pressed in the text as shown,
    /// after the keys typed before it.
    void mousePressEvent(QMouseEvent *event) override;
    /// Qt's drawing, then the bullets where the rich-edit control puts them.
    void paintEvent(QPaintEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void watchLayout(QTextDocument *doc);
    void applyEditable();
    void checkLayout();
    /// The layout is complete: the editor takes edits and the kept keys are typed.
    void layoutComplete();
    void typeKey(QKeyEvent *event);
    /// Runs edit, an insertion at the caret, as one undo step in which only the first paragraph
    /// it touches keeps a page break (a paragraph the insertion makes takes the caret's
    /// paragraph's format, a break before it included).
    void editWithOnePageBreak(const std::function<void()> &edit);
    void placeDecimalMarks(int from, int removed, int added);

    bool m_editable = true;
    bool m_layoutPending = false;
    bool m_typingKept = false; // the keys kept during a layout are being typed
    QTimer *m_layoutPoll = nullptr;
    QTextBlock m_laidOutTo; // the first paragraph not yet seen laid out
    std::vector<std::unique_ptr<QEvent>> m_typedAhead; // keys and input, in their order
};
