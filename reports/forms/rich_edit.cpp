#include "reports/forms/rich_edit.h"

#include "platform/rtf/rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>

namespace {

// Other programs name RTF on the clipboard in one of these ways.
const char *const RtfMimeTypes[] = {"text/rtf", "application/rtf", "text/richtext"};

QByteArray rtfOf(const QMimeData *source)
{
    for (const char *type : RtfMimeTypes) {
        const QString name = QString::fromLatin1(type);
        if (source->hasFormat(name))
            return source->data(name);
    }
    return QByteArray();
}

} // namespace

TRichEdit::TRichEdit(QWidget *parent)
    : QTextEdit(parent)
    , m_layoutPoll(new QTimer(this))
{
    setAcceptRichText(false); // HTML never enters; RTF comes through insertFromMimeData
    setTabChangesFocus(false);
    m_layoutPoll->setInterval(15);
    connect(m_layoutPoll, &QTimer::timeout, this, &TRichEdit::checkLayout);
    watchLayout(document());
}

void TRichEdit::watchLayout(QTextDocument *doc)
{
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TRichEdit::contentSizeChanged, Qt::UniqueConnection);
    // A change (the content cleared) makes the look at the layout begin again.
    connect(doc, &QTextDocument::contentsChange, this, [this] { m_laidOutTo = QTextBlock(); });
    // After the edit that changed the text, not inside it.
    connect(doc, &QTextDocument::contentsChange, this, &TRichEdit::placeDecimalMarks,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

// The decimal stops of the changed paragraphs follow the mark their text now has, after an edit
// (not after an undo: the undo steps hold the stops as they were). The placing is an undo step
// of its own.
void TRichEdit::placeDecimalMarks(int from, int /*removed*/, int added)
{
    QTextDocument *doc = document();
    if (m_layoutPending || sender() != doc)
        return;
    if (doc->isRedoAvailable())
        return; // an undo (an edit clears the redo steps)
    const int end = std::min(from + std::max(added, 0), doc->characterCount() - 1);
    for (QTextBlock b = doc->findBlock(std::max(from, 0)); b.isValid() && b.position() <= end;
         b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (!platform::rtf::placeDecimalMark(f, b.text()))
            continue;
        QTextCursor(b).setBlockFormat(f);
    }
}

void TRichEdit::setEditable(bool editable)
{
    m_editable = editable;
    if (!m_layoutPending)
        applyEditable();
}

void TRichEdit::applyEditable()
{
    setReadOnly(!m_editable);
    // The text edit gives a document it takes undo only when it is editable at that moment.
    if (document()->isUndoRedoEnabled() != m_editable)
        document()->setUndoRedoEnabled(m_editable);
    setTextInteractionFlags(m_editable ? Qt::TextEditorInteraction
                                       : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TRichEdit::checkLayout()
{
    if (!m_layoutPending)
        return;
    // The layout lays paragraphs out in their order; each look goes on from where the last one
    // stopped and asks the layout nothing (its size would lay the rest out at once).
    if (!m_laidOutTo.isValid())
        m_laidOutTo = document()->begin();
    while (m_laidOutTo.isValid() && m_laidOutTo.layout() && m_laidOutTo.layout()->lineCount() > 0)
        m_laidOutTo = m_laidOutTo.next();
    if (m_laidOutTo.isValid())
        return;
    layoutComplete();
}

void TRichEdit::layoutComplete()
{
    m_layoutPending = false;
    m_layoutPoll->stop();
    // Until the kept keys are typed, what comes meanwhile is kept behind them: an input method
    // commits the text it was composing as the editor turns editable.
    m_typingKept = true;
    applyEditable();
    // The whole size once more: the estimate is the laid-out document's.
    emit contentSizeChanged(document()->documentLayout()->documentSize());
    // What was typed meanwhile, as it was typed.
    while (!m_typedAhead.empty()) {
        std::vector<std::unique_ptr<QEvent>> typed;
        typed.swap(m_typedAhead);
        for (const std::unique_ptr<QEvent> &e : typed) {
            if (e->type() == QEvent::KeyPress)
                typeKey(static_cast<QKeyEvent *>(e.get()));
            else if (e->type() == QEvent::InputMethod)
                QTextEdit::inputMethodEvent(static_cast<QInputMethodEvent *>(e.get()));
        }
    }
    m_typingKept = false;
    emit layoutFinished();
}

void TRichEdit::finishLayout()
{
    if (!m_layoutPending)
        return;
    // Asking the layout for the document's size lays out all that it has not laid out yet.
    (void)document()->documentLayout()->documentSize();
    m_laidOutTo = QTextBlock();
    layoutComplete();
}

void TRichEdit::mousePressEvent(QMouseEvent *event)
{
    if (!m_layoutPending) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    // The place pressed, in the text as shown now; it follows the keys typed before the press
    // (text typed in front of it moves it on).
    const QPoint pressed = event->position().toPoint();
    QTextCursor at = cursorForPosition(pressed);
    const QRect shown = cursorRect(at);
    finishLayout();
    // The keys may have moved the view (Ctrl+End): the place pressed comes back under the mouse,
    // and the press is given there.
    QRect now = cursorRect(at);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + now.top() - shown.top());
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + now.left() - shown.left());
    now = cursorRect(at);
    QMouseEvent press(event->type(), QPointF(now.left(), now.center().y()), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers(),
                      event->pointingDevice());
    QTextEdit::mousePressEvent(&press);
    event->setAccepted(press.isAccepted());
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_layoutPending || m_typingKept) {
        m_typedAhead.emplace_back(event->clone());
        event->accept();
        return;
    }
    typeKey(event);
}

void TRichEdit::typeKey(QKeyEvent *event)
{
    // Return in an empty paragraph of a format of its own (tab stops, indents, alignment) makes
    // a paragraph of the same format, as in a word processor; the text edit would only clear
    // the format. In a bullet list it ends the list, as there.
    QTextCursor c = textCursor();
    const bool newParagraph
        = event->matches(QKeySequence::InsertParagraphSeparator) && !isReadOnly();
    if (newParagraph && !c.hasSelection() && c.block().length() == 1 && !c.currentList()) {
        editWithOnePageBreak([&] {
            c.insertBlock(c.blockFormat(), currentCharFormat());
            setTextCursor(c);
        });
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (newParagraph)
        editWithOnePageBreak([&] { QTextEdit::keyPressEvent(event); });
    else
        QTextEdit::keyPressEvent(event);
}

void TRichEdit::editWithOnePageBreak(const std::function<void()> &edit)
{
    const int from = textCursor().selectionStart();
    QTextCursor step(document());
    step.beginEditBlock();
    edit();
    const int to = textCursor().selectionEnd();
    QTextBlock b = document()->findBlock(from);
    for (b = b.next(); b.isValid() && b.position() <= to; b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (!(f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            continue;
        f.setPageBreakPolicy(f.pageBreakPolicy() & ~QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(b).setBlockFormat(f);
    }
    step.endEditBlock();
}

void TRichEdit::insertLines(const QString &text)
{
    editWithOnePageBreak([&] { textCursor().insertText(text); });
    ensureCursorVisible();
}

void TRichEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_layoutPending && !m_typingKept) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    // Only what the input method commits is kept: its preedit shows nothing meanwhile.
    if (!event->commitString().isEmpty()) {
        auto *commit = new QInputMethodEvent;
        commit->setCommitString(event->commitString());
        m_typedAhead.emplace_back(commit);
    }
    event->accept();
}

QString TRichEdit::rtfMimeType()
{
    return QString::fromLatin1(RtfMimeTypes[0]);
}

QByteArray TRichEdit::rtf() const
{
    return platform::rtf::writeRtf(*document());
}

bool TRichEdit::setRtf(const QByteArray &bytes, QString *error, platform::rtf::ReadNotes *notes)
{
    QTextDocument *old = document();
    auto *read = new QTextDocument(this);
    read->setDefaultFont(old->defaultFont());
    read->setDocumentMargin(old->documentMargin());
    // The editor's width from the first layout step on: without it the step lays each paragraph
    // out as one line, at a cost that grows with the square of its length.
    read->setPageSize(old->pageSize());
    if (!platform::rtf::readRtf(bytes, *read, error, notes)) {
        delete read;
        return false;
    }
    // Keys typed for the content shown before are not this one's.
    m_typedAhead.clear();
    // The layout's first step runs inside setDocument: the size is followed from it on. The
    // editor is read-only until the last step, its edits kept till then.
    watchLayout(read);
    m_layoutPending = true;
    m_laidOutTo = QTextBlock();
    setReadOnly(true);
    // An earlier read's document is this editor's to delete; its first one goes with
    // setDocument (asked before, since setDocument may delete it).
    const bool ours = old->parent() == this;
    setDocument(read);
    if (ours)
        delete old;
    // The same layout, unless the editor gave the document one of its own.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TRichEdit::contentSizeChanged, Qt::UniqueConnection);
    setTextCursor(QTextCursor(document()));
    m_layoutPoll->start();
    checkLayout();
    return true;
}

void TRichEdit::clear()
{
    m_typedAhead.clear();
    QTextEdit::clear();
    // The layout that was awaited was the cleared content's: the empty editor waits for none.
    if (m_layoutPending) {
        m_layoutPending = false;
        m_layoutPoll->stop();
        applyEditable();
        emit layoutFinished();
    }
}

void TRichEdit::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    // In the document's coordinates, as QTextEdit draws it (left to right).
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QPainter painter(viewport());
    painter.translate(-scroll);
    platform::rtf::drawBullets(painter, *document(), QRectF(event->rect().translated(scroll)),
                               palette().brush(QPalette::Text), 1.0 / platform::rtf::TwipsPerPixel);
}

bool TRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return !rtfOf(source).isEmpty() || source->hasText();
}

void TRichEdit::insertFromMimeData(const QMimeData *source)
{
    const QByteArray bytes = rtfOf(source);
    if (!bytes.isEmpty()) {
        QTextDocument read;
        read.setDefaultFont(document()->defaultFont());
        QString error;
        platform::rtf::ReadNotes notes;
        if (platform::rtf::readRtf(bytes, read, &error, &notes)) {
            editWithOnePageBreak(
                [&] { textCursor().insertFragment(QTextDocumentFragment(&read)); });
            ensureCursorVisible();
            emit rtfInserted(notes);
            return;
        }
    }
    if (source->hasText()) {
        editWithOnePageBreak([&] { textCursor().insertText(source->text()); });
        ensureCursorVisible();
    }
}

QMimeData *TRichEdit::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    const QTextDocumentFragment selection = textCursor().selection();
    QTextDocument copy;
    copy.setDefaultFont(document()->defaultFont());
    QTextCursor(&copy).insertFragment(selection);
    mime->setData(rtfMimeType(), platform::rtf::writeRtf(copy));
    QString text = selection.toPlainText();
    text.replace(QChar(0x2028), QLatin1Char('\n'));
    mime->setText(text);
    return mime;
}
