// The lines of a memo as the control breaks them: the same lines as a memo on the screen lays
// out, for its own line ends and its word wrap, in any font and width.
#include "reports/render/memo_lines.h"

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The lines a shown memo's own layout holds.
QStringList shownLines(QPlainTextEdit &memo)
{
    // A block is one paragraph of the text, and its layout holds the pieces it wraps into, so a
    // paragraph wrapped twice adds three entries. The layout has lines only once the memo has laid
    // the text out, so callers show it first.
    QStringList lines;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << b.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

} // namespace

// A line end closes a line instead of opening the next: "a\n\n" gives "a" and one empty line, and
// an empty text gives no lines. QPlainTextEdit would show a further empty block after a final line
// end, so no text in the wrapping test ends with one.
TEST(MemoLines, OwnLineEndsAndEmptyTexts)
{
    const QFont font;
    struct Case
    {
        const char *name;
        QString text;
        QStringList lines;
    } cases[] = {
        {"empty", QString(), {}},
        {"one line", u"abc"_qs, {u"abc"_qs}},
        {"a line end at the end opens no line", u"abc\n"_qs, {u"abc"_qs}},
        {"CR LF as the record holds it", u"a\r\nb"_qs, {u"a"_qs, u"b"_qs}},
        {"empty lines count", u"\n\nc"_qs, {QString(), QString(), u"c"_qs}},
        {"two line ends at the end", u"a\n\n"_qs, {u"a"_qs, QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reports::render::memoLines(c.text, font, 400), c.lines);
        // Five pixels is too narrow for "abc", so equal results show that false turns wrapping
        // off.
        EXPECT_EQ(reports::render::memoLines(c.text, font, 5, false), c.lines);
    }
}

TEST(MemoLines, WrapsAsAMemoOnTheScreen)
{
    const QString words = QStringLiteral(
        "Ritmo sinusal com frequ\u00eancia card\u00edaca normal, eixo el\u00e9trico "
        "dentro dos limites da normalidade e repolariza\u00e7\u00e3o ventricular sem "
        "altera\u00e7\u00f5es.");
    const QString cases[] = {
        words,
        words + u'\n' + words.left(30) + QStringLiteral("\n\n") + words.right(40),
        QString(120, u'W'), // one word wider than the memo: broken anywhere
        QStringLiteral("a   b      c          d               e                    f"),
    };
    for (const int pointSize : {8, 11}) {
        for (const int width : {140, 233, 400}) {
            QPlainTextEdit memo;
            QFont font = memo.font();
            font.setPointSize(pointSize);
            memo.setFont(font);
            // A scroll bar appearing for a long text would narrow the viewport and change the
            // wrapping.
            memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo.resize(width, 200);
            memo.show();
            for (const QString &text : cases) {
                SCOPED_TRACE(testing::Message() << pointSize << " pt, " << width
                                                << " px: " << text.left(20).toStdString());
                memo.setPlainText(text);
                // Lets pending resize and layout events run before the width and lines are read.
                QCoreApplication::processEvents();
                const qreal textWidth
                    = memo.viewport()->width() - 2 * memo.document()->documentMargin();
                const QStringList expected = shownLines(memo);
                // Guards against comparing with a memo not yet laid out: a text with three line
                // ends must show at least four lines.
                EXPECT_GT(expected.size(), text.count(u'\n'));
                EXPECT_EQ(reports::render::memoLines(text, font, textWidth), expected);
            }
        }
    }
}
