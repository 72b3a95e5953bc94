#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

/// The frame the five list editors share: labels above a memo, then OK (modal result OK) and
/// btCancela. Each editor names its memo and labels and sets their texts at activation; the
/// memo is loaded and saved by the editor command of the exam settings dialog.
class TListEditorForm : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TListEditorForm(QWidget *parent = nullptr);

    /// The editor's memo (mmIndica, mmRitmos ...).
    QPlainTextEdit *editorMemo() const { return m_memo; }
    /// Replaces the memo's contents (the command's load; not held to the typing limit).
    void setMemoText(const QString &text);

    /// OK: closes with mrOk unless the editor refuses the memo (it then shows why and sets
    /// mrNone back).
    virtual void btOKClick() { }

    QPushButton *btOK = nullptr;
    QPushButton *btCancela = nullptr;

protected:
    /// A label above the memo, in the order of the calls.
    QLabel *addLabel();
    /// Limits the memo to maxChars characters typed or pasted in all (0: no limit).
    void setMemoLimit(int maxChars);
    /// The caption of the OK and cancel buttons, from the current text table.
    void setButtonTexts();

private:
    void memoChanged();

    QVBoxLayout *m_labels = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    int m_limit = 0;
    qsizetype m_lastLength = 0;
};
