#pragma once

#include "platform/rtf/rtf.h"

#include <QByteArray>
#include <QString>
#include <QTextEdit>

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

    /// The MIME type of RTF on the clipboard.
    static QString rtfMimeType();

signals:
    /// The laid-out size of the content changed (the document's layout, whichever it is).
    void contentSizeChanged(const QSizeF &size);

protected:
    /// Qt's drawing, then the bullets where the rich-edit control puts them.
    void paintEvent(QPaintEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void watchLayout();
};
