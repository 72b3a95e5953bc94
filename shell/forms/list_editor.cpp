/*
 * Builds the window the list editors share and holds its memo to an optional length. Derived
 * constructors add labels through addLabel and may set a limit; memoChanged then compares the new
 * length with the last one. Where the text changes with signals blocked, m_lastLength must be
 * brought up to date by hand.
 */
#include "shell/forms/list_editor.h"

#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

TListEditorForm::TListEditorForm(QWidget *parent)
    : TForm(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_labels = new QVBoxLayout;
    m_labels->setSpacing(2);
    layout->addLayout(m_labels);
    m_memo = new QPlainTextEdit(this);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setMinimumSize(420, 260);
    layout->addWidget(m_memo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancela = new QPushButton(this);
    for (QPushButton *b : {btOK, btCancela}) {
        b->setAutoDefault(false); // Enter makes a new line in the memo
        b->setMinimumWidth(100);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btCancela, platform::ui::mrCancel);
    connect(m_memo, &QPlainTextEdit::textChanged, this, &TListEditorForm::memoChanged);
    resize(520, 420);
}

QLabel *TListEditorForm::addLabel()
{
    auto *label = new QLabel(this);
    m_labels->addWidget(label);
    return label;
}

void TListEditorForm::setMemoLimit(int maxChars)
{
    m_limit = maxChars;
    m_lastLength = m_memo->toPlainText().size();
}

void TListEditorForm::setMemoText(const QString &text)
{
    // Without the blocked signals memoChanged would cut a loaded text that is longer than the
    // limit.
    const QSignalBlocker quiet(m_memo);
    m_memo->setPlainText(text);
    m_lastLength = m_memo->toPlainText().size();
}

void TListEditorForm::setButtonTexts()
{
    btOK->setText(QStringLiteral("OK"));
    btCancela->setText(uiText(TextCancel));
}

void TListEditorForm::memoChanged()
{
    const qsizetype length = m_memo->toPlainText().size();
    // Only typing and pasting are held to the limit; a longer file loaded by the command is
    // shown whole.
    if (m_limit > 0 && length > m_limit && length > m_lastLength) {
        // Only new characters are taken back. With limit 400, a paste from 398 to 403 loses min(3,
        // 5) = 3; in a loaded text of 450, one typed character loses min(51, 1) = 1.
        const qsizetype excess = std::min(length - m_limit, length - m_lastLength);
        QTextCursor cursor = m_memo->textCursor();
        const QSignalBlocker quiet(m_memo);
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(excess));
        cursor.removeSelectedText();
        m_memo->setTextCursor(cursor);
        m_lastLength = m_memo->toPlainText().size();
        return;
    }
    m_lastLength = length;
}
