/*
 * Edits the stock phrases: picking an identifier loads its text into the memo, and the buttons
 * save, delete or print. The phrases are read and written through the reports functions; the list
 * holds identifiers only. m_loaded remembers which phrase the memo came from, so that a second
 * click on the same entry does not throw away unsaved edits. FormActivate rebuilds the list but
 * leaves the memo and m_loaded alone, so work survives closing and reopening the window.
 */
#include "reports/forms/frm_frases.h"

#include "platform/bytes/cp1252.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_report.h"
#include "reports/phrases.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

// The constructor does not set this pointer, so building a window is not enough to make it
// non-null.
TfrmFrases *frmFrases = nullptr;

using platform::ui::messageBox;
using platform::ui::MsgIcon;

namespace {

// The memo's length as the file keeps it: each line break is CR LF, two characters.
int storedLength(const QString &text)
{
    // "ab", a line break and "cd" are five characters here and six in the file.
    return int(platform::bytes::toCp1252(text).size() + text.count(u'\n'));
}

} // namespace

TfrmFrases::TfrmFrases(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmFrases"));
    Label1 = new QLabel(this);
    Label1->setGeometry(176, 8, 200, 18);
    edIdentFrase = new QLineEdit(this);
    edIdentFrase->setGeometry(176, 28, 130, 24);
    edIdentFrase->setMaxLength(reports::PhraseIdentifierMaxChars);
    lbFrases = new QListWidget(this);
    lbFrases->setGeometry(8, 8, 156, 326);
    lbFrases->setSortingEnabled(true);
    Label2 = new QLabel(this);
    Label2->setGeometry(176, 62, 200, 18);
    mmFrase = new QPlainTextEdit(this);
    mmFrase->setGeometry(176, 82, 399, 212);
    mmFrase->setTabChangesFocus(true);
    btSalvar = new QPushButton(this);
    btSalvar->setGeometry(176, 302, 126, 30);
    btApagar = new QPushButton(this);
    btApagar->setGeometry(312, 302, 126, 30);
    btImprimir = new QPushButton(this);
    btImprimir->setGeometry(449, 302, 126, 30);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setGeometry(312, 342, 126, 30);
    BitBtn1 = new QPushButton(this);
    BitBtn1->setGeometry(449, 342, 126, 30);
    // Enter in the identifier field must not press one of these buttons by default.
    for (QPushButton *b : {btSalvar, btApagar, btImprimir, btOK, BitBtn1})
        b->setAutoDefault(false);
    setFixedSize(583, 380);

    // The clicked item is not passed on; lbFrasesClick asks the list for its current one. Moving
    // through the list with the arrow keys loads nothing.
    connect(lbFrases, &QListWidget::itemClicked, this, [this] { lbFrasesClick(); });
    connect(btSalvar, &QPushButton::clicked, this, &TfrmFrases::btSalvarClick);
    connect(btApagar, &QPushButton::clicked, this, &TfrmFrases::btApagarClick);
    connect(btImprimir, &QPushButton::clicked, this, &TfrmFrases::btImprimirClick);
    connectResultButton(btOK, platform::ui::mrOk);
    connectResultButton(BitBtn1, platform::ui::mrCancel);
    // The memo holds 212 characters as the file keeps them; typing or pasting more is cut.
    connect(mmFrase, &QPlainTextEdit::textChanged, this, [this] {
        if (storedLength(mmFrase->toPlainText()) <= reports::PhraseMaxChars)
            return;
        // The text is cut backwards from the cursor, so what was just typed or pasted goes and the
        // text behind it stays.
        QTextCursor cursor = mmFrase->textCursor();
        // Deleting changes the text too; the blocker keeps this handler from being entered again
        // by its own deletions.
        const QSignalBlocker quiet(mmFrase);
        while (storedLength(mmFrase->toPlainText()) > reports::PhraseMaxChars
               && cursor.position() > 0)
            cursor.deletePreviousChar();
        mmFrase->setTextCursor(cursor);
    });
}

void TfrmFrases::FormActivate()
{
    setWindowTitle(uiText(TextPhrases));
    Label1->setText(uiText(88)); // "Identificação:"
    Label2->setText(uiText(89)); // "Frase:"
    btApagar->setText(uiText(TextDelete));
    btImprimir->setText(uiText(TextPrint));
    btSalvar->setText(uiText(92)); // "Salvar"
    BitBtn1->setText(uiText(TextCancel));
    // Clearing also drops the current item, so after an activation an entry must be clicked before
    // it can be deleted.
    lbFrases->clear();
    lbFrases->addItems(reports::phraseIdentifiers());
}

void TfrmFrases::lbFrasesClick()
{
    const QListWidgetItem *item = lbFrases->currentItem();
    if (!item)
        return;
    const QString id = item->text();
    // Clicking the phrase already loaded keeps the unsaved edits of the memo.
    if (id.compare(m_loaded, Qt::CaseInsensitive) != 0 || m_loaded.isEmpty()) {
        QString text;
        if (reports::readPhrase(id, &text)) {
            // With the signal live, the length limit would cut a stored phrase that is longer than
            // the memo allows.
            const QSignalBlocker quiet(mmFrase);
            mmFrase->setPlainText(text);
        }
        m_loaded = id;
    }
    // Set even when the phrase was already loaded, so a click also undoes a changed identifier.
    edIdentFrase->setText(id);
}

void TfrmFrases::btSalvarClick()
{
    const QString id = edIdentFrase->text();
    if (id.isEmpty())
        return;
    bool existed = false;
    QString error;
    if (!reports::savePhrase(id, mmFrase->toPlainText(), &existed, &error)) {
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        messageBox(this, uiText(281), uiText(TextErrorCaption),
                   MsgIcon::Error); // "Não conseguiu salvar a frase"
    } else if (!existed) {
        // Upper and lower case count as the same identifier: saving "abc" beside a listed "ABC"
        // adds no second entry.
        bool listed = false;
        for (int i = 0; i < lbFrases->count(); ++i)
            listed = listed || lbFrases->item(i)->text().compare(id, Qt::CaseInsensitive) == 0;
        if (!listed)
            lbFrases->addItem(id);
    }
    m_loaded = id;
}

void TfrmFrases::btApagarClick()
{
    QListWidgetItem *item = lbFrases->currentItem();
    // An item can be current without being selected; both are asked for, so nothing is deleted
    // that the user does not see marked.
    if (!item || !item->isSelected()) {
        messageBox(this, uiText(280), uiText(TextErrorCaption),
                   MsgIcon::Error); // "Não há frase selecionada para apagar"
        return;
    }
    QString error;
    if (!reports::deletePhrase(item->text(), &error))
        qWarning("%s", qPrintable(error)); // the entry leaves the list; it returns next time
    // takeItem removes the entry from the list and hands over its ownership, so it has to be
    // deleted here. The item must not be used after this.
    delete lbFrases->takeItem(lbFrases->row(item));
    // With no phrase counted as loaded, the next click on an entry reads it, whatever its name.
    m_loaded.clear();
    edIdentFrase->clear();
    mmFrase->clear();
}

void TfrmFrases::btImprimirClick()
{
    frmReport->PrintCopies(this, [] { return frmReport->PrintPhraseList(); });
}
