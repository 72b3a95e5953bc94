#include "reports/forms/rich_edit.h"

#include "platform/rtf/rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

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
{
    setAcceptRichText(false); // HTML never enters; RTF comes through insertFromMimeData
    setTabChangesFocus(false);
    watchLayout();
}

void TRichEdit::watchLayout()
{
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TRichEdit::contentSizeChanged);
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
    if (!platform::rtf::readRtf(bytes, *read, error, notes)) {
        delete read;
        return false;
    }
    // An earlier read's document is this editor's to delete; its first one goes with
    // setDocument (asked before, since setDocument may delete it).
    const bool ours = old->parent() == this;
    setDocument(read);
    if (ours)
        delete old;
    watchLayout();
    setTextCursor(QTextCursor(document()));
    return true;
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
        if (platform::rtf::readRtf(bytes, read, &error)) {
            textCursor().insertFragment(QTextDocumentFragment(&read));
            ensureCursorVisible();
            return;
        }
    }
    if (source->hasText()) {
        textCursor().insertText(source->text());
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
