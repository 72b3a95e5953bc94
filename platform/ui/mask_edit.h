#pragma once

#include <QLineEdit>

// A masked edit that keeps the program's mask language ("!99/99/9999;1;_": '0' a required
// digit, '9' an optional digit, other characters literals; ";1" keeps the literals in the text,
// ";0" leaves them out; the last part is the character shown in empty places) and its text
// shape: an empty place reads as a blank, so an untouched date reads "  /  /    ".
namespace platform::ui {

class TMaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TMaskEdit(const QString &editMask, QWidget *parent = nullptr);

    /// Replaces the mask (the text is cleared).
    void SetEditMask(const QString &editMask);
    QString EditMask() const { return m_mask; }

    /// The text in the program's shape: blanks in empty places, literals only when kept.
    QString Text() const;
    /// Sets the text from the program's shape (with or without the literals, as the mask keeps
    /// them); characters that do not fit a place leave it empty.
    void SetText(const QString &text);
    /// Empties every place.
    void Clear();
    /// The text with every place empty ("  /  /    " for a kept-literal date).
    QString BlankText() const;

private:
    struct Slot
    {
        QChar literal;
        bool isDigit;
    };
    QList<Slot> m_slots;
    QString m_mask;
    bool m_keepLiterals = true;
    QChar m_blank = u'_';
};

} // namespace platform::ui
