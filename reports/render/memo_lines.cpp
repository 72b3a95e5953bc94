/*
 * Splits a text into memo lines by unifying its line ends, cutting at them and, with wrap, letting
 * QTextLayout find the breaks inside each paragraph.
 */
#include "reports/render/memo_lines.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

namespace reports::render {

QStringList memoLines(const QString &text, const QFont &font, qreal textWidth, bool wrap)
{
    QString plain = text;
    // CR LF must go first; otherwise the next replacement would turn each pair into two line ends.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    QStringList paragraphs = plain.split(u'\n');
    // split leaves an empty last entry here: "a\n" gives "a" and "", and only "a" stays, while
    // "a\n\n" keeps one blank line.
    if (plain.isEmpty() || plain.endsWith(u'\n'))
        paragraphs.removeLast();
    QStringList lines;
    for (const QString &paragraph : std::as_const(paragraphs)) {
        if (!wrap || paragraph.isEmpty()) {
            lines.append(paragraph);
            continue;
        }
        // The memo's own layout: its font, its word wrap, the whole text width for each line.
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where the line breaks, so it must be set before textLength is
            // read.
            line.setLineWidth(textWidth);
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace reports::render
