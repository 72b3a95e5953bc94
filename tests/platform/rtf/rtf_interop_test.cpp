// Our RTF as another reader sees it: Debian's unrtf turns a written report into HTML, which
// must hold the same paragraphs, the same text and the same bold, italic and underline.
#include "platform/rtf/rtf.h"

#include "tests/support/test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Each paragraph as its characters, each followed by its styles ("b", "i", "u"), blanks left
// out (HTML folds them).
QStringList styledParagraphs(const QTextDocument &doc, bool splitOnLineBreaks)
{
    QStringList out;
    QString current;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QString styles = QString::fromLatin1(f.fontWeight() > QFont::Medium ? "b" : "")
                + QString::fromLatin1(f.fontItalic() ? "i" : "")
                + QString::fromLatin1(f.fontUnderline() ? "u" : "");
            for (const QChar c : it.fragment().text()) {
                if (splitOnLineBreaks && c == QChar(0x2028)) {
                    out << current;
                    current.clear();
                    continue;
                }
                if (c.isSpace())
                    continue;
                current += c;
                if (!styles.isEmpty())
                    current += QLatin1Char('[') + styles + QLatin1Char(']');
            }
        }
        if (!splitOnLineBreaks) {
            out << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

TEST(RtfInterop, UnrtfReadsOurReports)
{
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    ASSERT_FALSE(unrtf.isEmpty()) << "unrtf is missing (scripts/setup.sh installs it)";

    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat plain;
    plain.setFontFamilies({QStringLiteral("Arial")});
    plain.setFontPointSize(10);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic = plain;
    italic.setFontItalic(true);
    QTextCharFormat underline = plain;
    underline.setFontUnderline(true);
    QTextCharFormat all = bold;
    all.setFontItalic(true);
    all.setFontUnderline(true);
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centre);
    c.insertText(QStringLiteral("Relatório de ECG"), bold);
    c.insertBlock(QTextBlockFormat(), plain);
    c.insertText(QStringLiteral("Ritmo sinusal, "), plain);
    c.insertText(QStringLiteral("sem alterações"), italic);
    c.insertText(QStringLiteral(" da "), plain);
    c.insertText(QStringLiteral("repolarização"), underline);
    c.insertText(QStringLiteral(" (ç é ã €)."), plain);
    c.insertBlock(QTextBlockFormat(), plain);
    c.insertText(QStringLiteral("Conclusão: "), plain);
    c.insertText(QStringLiteral("normal"), all);

    testsupport::TempRoot root;
    const QString path = root.file(QStringLiteral("laudo.rtf"));
    ASSERT_TRUE(testsupport::writeFile(path, platform::rtf::writeRtf(doc)));

    QProcess p;
    p.start(unrtf, {QStringLiteral("--html"), path});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QTextDocument html;
    html.setHtml(QString::fromUtf8(p.readAllStandardOutput()));

    // unrtf ends each paragraph with a line break.
    QStringList seen = styledParagraphs(html, true);
    while (!seen.isEmpty() && seen.last().isEmpty())
        seen.removeLast();
    EXPECT_EQ(seen.join(QLatin1Char('|')).toStdString(),
              styledParagraphs(doc, false).join(QLatin1Char('|')).toStdString());
}

} // namespace
