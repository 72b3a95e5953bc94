/*
 * Shows the clinic's names, address, logo and two printing flags from ConfigRecord and lets the
 * user change them. The texts and flags are only loaded here, by FormActivate; storing them is
 * left to whoever opened the dialog. The logo path takes another way: btLoadLogoClick and
 * btApagarClick write it into the record at once, and no earlier value is kept for Cancel to
 * restore. For a new logo, takeLogo checks the name and path and copies the picture into CONFIG if
 * needed, and LoadClinicLogo then redraws from the record.
 */
#include "shell/forms/frm_conflogo.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "shell/config_record.h"
#include "shell/forms/clinic_logo.h"
#include "shell/list_file.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmConflogo *frmConflogo = nullptr;

namespace fs = platform::fs;

TfrmConflogo::TfrmConflogo(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmConflogo"));
    auto *layout = new QVBoxLayout(this);

    gbClinica = new QGroupBox(this);
    auto *clinic = new QGridLayout(gbClinica);
    // Takes the member pointers by reference, so each call both creates the two widgets and fills
    // in the members that FormActivate uses later.
    const auto row = [&](QLabel *&label, QLineEdit *&edit, int maxLength, int at) {
        label = new QLabel(gbClinica);
        edit = new QLineEdit(gbClinica);
        edit->setMaxLength(maxLength);
        clinic->addWidget(label, at, 0);
        clinic->addWidget(edit, at, 1);
    };
    row(Label1, edNomeFantasia, 40, 0);
    row(Label2, edRazaoSocial, 80, 1);
    row(Label3, edEndereco, 80, 2);
    layout->addWidget(gbClinica);

    gbLogo = new QGroupBox(QStringLiteral(" Logo "), this);
    // The group has no layout to give it a size, so it is worked out from the logo box. QRect's
    // right() is 40 + 430 - 1 = 469 and bottom() is 57 + 156 - 1 = 212, which makes 510 by 228: 40
    // pixels free on the right, as on the left, and 15 below.
    gbLogo->setMinimumSize(LogoBoxDesign.right() + 41, LogoBoxDesign.bottom() + 16);
    imLogoMain = new QLabel(gbLogo);
    imLogoMain->setGeometry(LogoBoxDesign);
    imLogoMain->setAlignment(Qt::AlignCenter);
    btLoadLogo = new QPushButton(gbLogo);
    // Placed by hand above the logo box: the buttons end at 22 + 28 = 50 and the box starts at 57.
    btLoadLogo->setGeometry(LogoBoxDesign.left(), 22, 100, 28);
    btApagar = new QPushButton(gbLogo);
    btApagar->setGeometry(LogoBoxDesign.left() + 110, 22, 100, 28);
    layout->addWidget(gbLogo);

    ckbTimbrado = new QCheckBox(this);
    ckbEnvelopeVazado = new QCheckBox(this);
    layout->addWidget(ckbTimbrado);
    layout->addWidget(ckbEnvelopeVazado);

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancel = new QPushButton(this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addStretch();
    layout->addLayout(buttons);

    SetDefaultButton(btOK);
    connectResultButton(btOK, platform::ui::mrOk);
    connectResultButton(btCancel, platform::ui::mrCancel);
    connect(btLoadLogo, &QPushButton::clicked, this, &TfrmConflogo::btLoadLogoClick);
    // Closing with the OK result means that the texts and flags typed so far are stored along with
    // the removal.
    connectResultButton(btApagar, platform::ui::mrOk, [this] { btApagarClick(); });

    // Kept in a replaceable function so that the choice can be made without a real file dialog.
    // The filter is written as text and mask pairs split by bars, which toQtFileFilter turns into
    // Qt's form.
    dlgLogo = [this](const QString &current) {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Logo"), current,
            platform::ui::toQtFileFilter(QStringLiteral(
                "All (*.bmp;*.wmf)|*.bmp;*.wmf|Bitmaps (*.bmp)|*.bmp|Metafiles (*.wmf)|*.wmf")));
    };
    resize(560, 560);
}

void TfrmConflogo::FormActivate()
{
    setWindowTitle(uiText(TextSettings) + u' ' + uiText(TextInstitutional)); // "Institucional"
    gbClinica->setTitle(uiText(62)); // " Dados da Clínica "
    Label1->setText(uiText(63)); // "Nome Fantasia:"
    Label2->setText(uiText(64)); // "Razão Social:"
    Label3->setText(uiText(TextAddress)); // "Endereço:"
    btLoadLogo->setText(uiText(TextSearch));
    btApagar->setText(uiText(TextDelete)); // "Apagar"
    ckbTimbrado->setText(uiText(591)); // "Imprimir laudo em papel timbrado"
    ckbEnvelopeVazado->setText(uiText(589)); // "Imprimir laudo com identificação ..."
    btCancel->setText(uiText(TextCancel));
    using platform::bytes::fieldView;
    using platform::bytes::fromCp1252;
    edNomeFantasia->setText(fromCp1252(fieldView(ConfigRecord.TradeName)));
    edRazaoSocial->setText(fromCp1252(fieldView(ConfigRecord.CompanyName)));
    edEndereco->setText(fromCp1252(fieldView(ConfigRecord.Address)));
    // Any nonzero byte counts as set, here and for the letterhead flag.
    ckbEnvelopeVazado->setChecked(ConfigRecord.WindowEnvelope != 0);
    ckbTimbrado->setChecked(ConfigRecord.Letterhead != 0);
    LoadClinicLogo(imLogoMain, LogoBoxDesign);
}

// Expects a bare file name; a path with folders would not equal any of the fixed names. The mask
// covers the numbered or otherwise varying names, such as CFG1.DAT.
bool IsProgramConfigFile(const QString &fileName)
{
    const char *const own[] = {ConfigFileName,       LastExamNumberFileName, FirstRunAdminFileName,
                               ListIndica.fileName,  ListRespons.fileName,   ListRitmos.fileName,
                               ListMedicam.fileName, ListTitulos.fileName};
    for (const char *name : own) {
        if (fileName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return fs::matchesMask(QStringLiteral("CFG*.DAT"), fileName);
}

namespace {

// A path the settings' logo field holds: Windows-1252 text of at most its length less the NUL.
bool fitsLogoPath(const QString &path)
{
    // Encodability is tested first, because a character outside Windows-1252 could not be read
    // back from the record and the path would then name another file.
    return platform::bytes::isCp1252Encodable(path)
        && std::size_t(platform::bytes::toCp1252(path).size()) < sizeof ConfigRecord.LogoPath;
}

bool inConfigFolder(const QString &path)
{
    // Canonical paths resolve links and "..", so different spellings of the folder compare equal.
    // They are empty for a folder that does not exist, hence the test below: two missing folders
    // must not count as a match. A subfolder of CONFIG counts as outside.
    const QString folder = QFileInfo(path).absoluteDir().canonicalPath();
    const QString config
        = QDir(fs::dataPath(QString::fromLatin1(fs::ConfigFolder))).canonicalPath();
    return !folder.isEmpty() && folder == config;
}

} // namespace

void TfrmConflogo::btLoadLogoClick()
{
    imLogoMain->setGeometry(LogoBoxDesign);
    const QString current = platform::bytes::fromCp1252(ConfigRecord.LogoPath);
    // Calling an empty std::function would throw, so an unset dlgLogo is treated like a cancelled
    // choice.
    const QString chosen = dlgLogo ? dlgLogo(current) : QString();
    if (chosen.isEmpty())
        return;
    if (const auto logo = takeLogo(chosen)) {
        const QByteArray bytes = platform::bytes::toCp1252(*logo);
        // Both paths that takeLogo can return have passed fitsLogoPath, so the text fits the field
        // whole.
        platform::bytes::setField(ConfigRecord.LogoPath,
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    // Runs after a refusal too, and then draws the logo the record still names.
    LoadClinicLogo(imLogoMain, LogoBoxDesign);
}

// The name and length checks come before the copy, so a refusal by them leaves CONFIG unchanged.
// For example, marca.bmp from another folder becomes MARCA.BMP in CONFIG, and that path is
// returned.
std::optional<QString> TfrmConflogo::takeLogo(const QString &chosen)
{
    // Each refusal says what happened; the log keeps the detail.
    const auto refuse = [this](const QString &path, const QString &shown, const QString &why) {
        qWarning("logo %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        platform::ui::messageBox(this, shown, uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
        return std::nullopt;
    };
    const auto tooLong = [&](const QString &path) {
        return refuse(path,
                      ownText(OwnTextId::LogoPathNotStorable).arg(QDir::toNativeSeparators(path)),
                      QStringLiteral("a path the settings cannot hold"));
    };
    // A picture already in CONFIG is not copied onto itself, and the reserved names need no check
    // because nothing is written.
    if (inConfigFolder(chosen)) {
        if (!fitsLogoPath(chosen))
            return tooLong(chosen);
        return chosen;
    }
    // Only the copy is named in capitals; the chosen file is read under its own name.
    const QString name = QFileInfo(chosen).fileName().toUpper();
    const auto target = fs::checkedJoin(fs::dataPath(QString::fromLatin1(fs::ConfigFolder)), name);
    // The join is tested first, and its outcome also picks the message: no target means the name
    // was refused as such, while a valid target such as CFG1.DAT means it is reserved.
    if (!target || IsProgramConfigFile(name))
        return refuse(
            chosen,
            ownText(target ? OwnTextId::LogoNameReserved : OwnTextId::LogoNameRefused).arg(name),
            QStringLiteral("not a name a logo can take in CONFIG"));
    // The length of the copy's path counts here, not that of the chosen file, since only the
    // copy's path is stored. A picture deep in other folders can still be taken.
    if (!fitsLogoPath(*target))
        return tooLong(*target);
    QString error;
    // The user is shown lastFailureMessage, read right after the failed copy, and the log gets the
    // text in error.
    if (!fs::copyFile(chosen, *target, &error))
        return refuse(*target, ownText(OwnTextId::LogoNotCopied).arg(lastFailureMessage()), error);
    return *target;
}

// Does not redraw the picture as btLoadLogoClick does: the button's OK result closes the dialog,
// and the next FormActivate loads the logo anew.
void TfrmConflogo::btApagarClick()
{
    platform::bytes::setField(ConfigRecord.LogoPath, "");
}
