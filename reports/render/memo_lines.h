#pragma once

#include <QString>
#include <QStringList>

class QFont;

// The lines of a memo as the memo control breaks them, for a control on the screen and for one
// never shown (the report's printed lines, the line limits of the report memos, the phrase
// list). Qt Gui only; user-interface thread.
namespace reports::render {

/// The lines of text laid out in font across textWidth pixels: each of the text's own lines
/// ("\n" or CR LF; a line end at the very end opens no further line, an empty text has none),
/// and with wrap each one broken as the memo's word wrap breaks it (at word boundaries, inside
/// a word only when it is longer than the width). A line keeps its trailing blanks.
QStringList memoLines(const QString &text, const QFont &font, qreal textWidth, bool wrap = true);

} // namespace reports::render
