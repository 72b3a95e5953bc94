/*
 * Edits the folder kept in ConfigRecord.Version5StretchDir in a small dialog. FormActivate copies
 * the record's text into the edit, btSelDirTClick can replace it with a chosen folder, and
 * btOKClick tests it and writes it back as code page 1252 bytes. No conversion runs here; the
 * outcome is left in the record and in the modal result.
 */
#include "store/forms/frm_conv5to6.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/system_checks.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmConv5to6 *frmConv5to6 = nullptr;

namespace {

// Code page 1252 takes one byte a character, so 599 characters leave one of the 600 bytes for the
// terminating zero.
constexpr int Conv5FolderLimit = 599; // the 600-byte folder field

} // namespace

TfrmConv5to6::TfrmConv5to6(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmConv5to6"));
    auto *layout = new QGridLayout(this);
    // The window follows the layout's size hint, so it grows or shrinks when FormActivate sets
    // captions of another length.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Label6 = new QLabel(this);
    edDirDefaultTrechos = new QLineEdit(this);
    edDirDefaultTrechos->setMaxLength(Conv5FolderLimit);
    edDirDefaultTrechos->setMinimumWidth(460);
    btSelDirT = new QPushButton(QStringLiteral("..."), this);
    btSelDirT->setFixedWidth(36);
    Label1 = new QLabel(this);
    Label1->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancelar = new QPushButton(this);
    // An auto-default button in a dialog takes over Enter while it has the focus; switched off,
    // Enter stays with btOK.
    for (QPushButton *b : {btSelDirT, btOK, btCancelar})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {btOK, btCancelar}) {
        b->setMinimumWidth(110);
        buttons->addWidget(b);
    }
    layout->addWidget(Label6, 0, 0, 1, 2);
    layout->addWidget(edDirDefaultTrechos, 1, 0);
    layout->addWidget(btSelDirT, 1, 1);
    layout->addWidget(Label1, 2, 0, 1, 2);
    layout->addLayout(buttons, 3, 0, 1, 2);
    SetDefaultButton(btOK);
    connectOkButton(btOK, [this] { btOKClick(); });
    connectResultButton(btCancelar, platform::ui::mrCancel);
    connect(btSelDirT, &QPushButton::clicked, this, &TfrmConv5to6::btSelDirTClick);
}

void TfrmConv5to6::FormActivate()
{
    setWindowTitle(uiText(TextConvertV5));
    Label6->setText(uiText(53)); // "Caminho dos trechos na V5.0:"
    Label1->setText(uiText(540)); // "Esta operação não é reversível! Faça backup dos..."
    btCancelar->setText(uiText(TextCancel));
    // Reloaded on activation, so a text typed earlier and then cancelled is dropped.
    edDirDefaultTrechos->setText(platform::bytes::fieldToQString(ConfigRecord.Version5StretchDir));
    edDirDefaultTrechos->setFocus();
    platform::ui::CentreOnScreen(this);
}

void TfrmConv5to6::btSelDirTClick()
{
    // Without a chosen folder the optional is empty and the typed path stays.
    if (const auto folder = m_chooser.choose(this, uiText(TextChooseFolder)))
        edDirDefaultTrechos->setText(*folder);
}

void TfrmConv5to6::btOKClick()
{
    using platform::ui::messageBox;
    using platform::ui::MsgIcon;
    const QString text = edDirDefaultTrechos->text();
    // Both checks are made, the second also after the first refused.
    if (!shell::isWellFormedFolder(text)) {
        messageBox(this, uiText(TextBadPath), uiText(TextErrorCaption), MsgIcon::Error);
        edDirDefaultTrechos->setFocus();
        SetModalResult(platform::ui::mrNone);
    }
    const QString fallback
        = platform::fs::dataPath(QString::fromLatin1(platform::fs::FallbackFolder));
    if (text.compare(fallback, Qt::CaseInsensitive) == 0) {
        // "Este caminho é reservado. Escolha outro para salvar trechos!"
        messageBox(this, uiText(59), uiText(TextErrorCaption), MsgIcon::Error);
        edDirDefaultTrechos->setFocus();
        SetModalResult(platform::ui::mrNone);
    }
    const QByteArray bytes = platform::bytes::toCp1252(text);
    // The view points into bytes, which therefore has to live until the call returns.
    platform::bytes::setField(ConfigRecord.Version5StretchDir,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}
