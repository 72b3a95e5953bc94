/*
 * Turns a mask of digit places and literals into a list of slots plus a Qt input mask, and
 * converts between what the line edit displays and the text the program reads and writes.
 * SetEditMask builds both from the same pass over the pattern, so slot i describes display
 * position i. Text, SetText and BlankText walk those slots, and the flag for keeping literals
 * decides whether literals count in the program's text.
 */
#include "platform/ui/mask_edit.h"

namespace platform::ui {

TMaskEdit::TMaskEdit(const QString &editMask, QWidget *parent)
    : QLineEdit(parent)
{
    SetEditMask(editMask);
}

void TMaskEdit::SetEditMask(const QString &editMask)
{
    m_mask = editMask;
    QString pattern = editMask;
    m_keepLiterals = true;
    m_blank = u'_';
    const QStringList parts = editMask.split(u';');
    // A mask without semicolons is all pattern and keeps the defaults. In "!99/99/9999;0;_" the
    // second part drops the literals and the third gives the blank.
    if (parts.size() >= 2) {
        pattern = parts[0];
        m_keepLiterals = parts[1] != QStringLiteral("0");
    }
    if (parts.size() >= 3 && !parts[2].isEmpty())
        m_blank = parts[2].at(0);
    m_slots.clear();
    QString qtMask;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'!' || c == u'>' || c == u'<')
            continue; // alignment and case directives carry no place
        if (c == u'\\' && i + 1 < pattern.size()) {
            m_slots.append({pattern[++i], false});
            qtMask += u'\\';
            qtMask += pattern[i];
            continue;
        }
        if (c == u'0' || c == u'9') {
            m_slots.append({QChar(), true});
            // Qt: '0' digit permitted. Every place may stay empty while typing; validators of
            // the program decide what a complete value is.
            qtMask += u'0';
            continue;
        }
        m_slots.append({c, false});
        // Escape characters that are mask letters in Qt's language.
        if (QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\").contains(c))
            qtMask += u'\\';
        qtMask += c;
    }
    setInputMask(qtMask + u';' + m_blank);
    // Must follow the new slots and input mask, since SetText lays the empty text out by them.
    Clear();
}

QString TMaskEdit::Text() const
{
    const QString shown = displayText();
    QString out;
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        const Slot &s = m_slots[i];
        if (!s.isDigit) {
            if (m_keepLiterals)
                out += s.literal;
            continue;
        }
        // Positions beyond the display read as blanks, so the result has one character per kept
        // slot: "1_/02/____" gives "1 /02/    ".
        const QChar c = i < shown.size() ? shown[i] : QChar(u' ');
        out += (c == m_blank || !c.isDigit()) ? QChar(u' ') : c;
    }
    return out;
}

void TMaskEdit::SetText(const QString &text)
{
    QString display;
    qsizetype pos = 0;
    for (const Slot &s : m_slots) {
        if (!s.isDigit) {
            display += s.literal;
            // A literal is consumed only if it is there, so "01022024" and "01/02/2024" both fill
            // a date mask that keeps literals.
            if (m_keepLiterals && pos < text.size() && text[pos] == s.literal)
                ++pos;
            continue;
        }
        const QChar c = pos < text.size() ? text[pos] : QChar(u' ');
        // Advances even when the character is no digit, so a blank in the text holds its place and
        // later digits don't shift left.
        ++pos;
        display += c.isDigit() ? c : m_blank; // the blank keeps the place empty where it is
    }
    setText(display);
}

void TMaskEdit::Clear()
{
    SetText(QString());
}

QString TMaskEdit::BlankText() const
{
    QString out;
    for (const Slot &s : m_slots) {
        if (s.isDigit)
            out += u' ';
        else if (m_keepLiterals)
            out += s.literal;
    }
    return out;
}

} // namespace platform::ui
