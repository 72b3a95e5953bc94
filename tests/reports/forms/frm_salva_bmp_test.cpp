// The page image export of the capture page: the type chooser and its results, the save
// dialog's proposed name, the saved files, and a file that cannot be written.
#include "reports/forms/frm_salva_bmp.h"

#include "acquisition/forms/capture_windows.h"
#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_tipo_imagem.h"
#include "tests/reports/twelve_lead_fixture.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// One message box caught by the hook, with text and caption kept apart so that a test can compare
// each by itself.
struct Box
{
    QString text;
    QString caption;
};

// The windows are built once for the suite, while the message hook and the list of boxes start
// fresh for each test.
class ImageExport : public TwelveLeadStretch
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void SetUpTestSuite() { forms = testsupport::createForms(); }
    static void TearDownTestSuite() { forms.reset(); }

    void SetUp() override
    {
        TwelveLeadStretch::SetUp();
        boxes.clear();
        // The hook stands in for the user: it records the box and answers OK at once, so an export
        // that reports an error does not wait for a click. It holds this, so it must not outlive
        // the test object.
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            boxes.push_back({text, caption});
            return int(platform::ui::mrOk);
        });
    }
    void TearDown() override
    {
        // Removed first, because the fixture the hook points to is destroyed after this method.
        platform::ui::setMessageBoxHook({});
        TwelveLeadStretch::TearDown();
    }

    // Runs the chooser and presses button (or closes the window) once it is shown.
    static int choose(QPushButton *button)
    {
        // The timer has to be running before the chooser opens, since the press must come while
        // ChooseImageType is still waiting for its answer.
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
            // A tick that comes before the window is up does nothing, and the next one, 5 ms
            // later, tries again.
            if (!frmTipoImagem->isVisible())
                return;
            if (button)
                button->click();
            else
                frmTipoImagem->close();
            // The timer is inside its own timeout signal here, so its deletion is left to the
            // event loop. A further tick before then finds the window hidden and returns.
            timer->deleteLater();
        });
        timer->start(5);
        // Dereferenced without a check: closing the window must also give a value, mrCancel, and
        // not an empty result.
        return *ChooseImageType(nullptr);
    }

    std::vector<Box> boxes;
};

} // namespace

TEST_F(ImageExport, TheChooserAndItsResults)
{
    EXPECT_EQ(frmTipoImagem->size(), QSize(377, 144));
    EXPECT_EQ(choose(frmTipoImagem->BitBtn1), 7); // "BMP"
    EXPECT_EQ(frmTipoImagem->windowTitle(), QStringLiteral("Escolha o tipo de arquivo de imagem"));
    EXPECT_EQ(frmTipoImagem->Label1->text(),
              QStringLiteral("Selecione o tipo de arquivo desejado"));
    EXPECT_EQ(choose(frmTipoImagem->BitBtn2), 6); // "JPG"
    // Closed: neither 7 nor 6, so the capture page saves a JPEG.
    EXPECT_EQ(choose(nullptr), platform::ui::mrCancel);
}

TEST_F(ImageExport, TheSaveDialogProposesASafeName)
{
    QTemporaryDir dir;
    // The slash between A and B would be read as a folder separator, so it becomes an underscore.
    // The space and the underscores already there stay.
    EXPECT_EQ(ProposedImageName(QStringLiteral("0000000077_A/B_ECG 2_2")),
              QStringLiteral("0000000077_A_B_ECG 2_2"));
    // The dialog has no parent, so the unique_ptr is its owner. The last argument picks BMP when
    // true and JPEG when false.
    std::unique_ptr<QFileDialog> bmp(
        MakeImageSaveDialog(nullptr, QStringLiteral("0000000077_A/B_T_1"), dir.path(), true));
    // Joining the list makes a second selected file show up as a difference, and plain strings
    // keep a failure readable.
    EXPECT_EQ(bmp->selectedFiles().join(u'|').toStdString(),
              QDir(dir.path()).filePath(QStringLiteral("0000000077_A_B_T_1.BMP")).toStdString());
    EXPECT_EQ(bmp->defaultSuffix(), QStringLiteral("BMP"));
    EXPECT_EQ(bmp->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(bmp->nameFilters(), QStringList {QStringLiteral("BMP (*.bmp *.BMP)")});
    std::unique_ptr<QFileDialog> jpg(
        MakeImageSaveDialog(nullptr, QStringLiteral("x"), dir.path(), false));
    EXPECT_EQ(jpg->defaultSuffix(), QStringLiteral("JPG"));
    EXPECT_EQ(jpg->nameFilters(), QStringList {QStringLiteral("JPEG (*.jpg *.jpeg *.JPG *.JPEG)")});
    EXPECT_EQ(jpg->selectedFiles().join(u'|').toStdString(),
              QDir(dir.path()).filePath(QStringLiteral("x.JPG")).toStdString());
}

TEST_F(ImageExport, BothLayoutsInBothFormats)
{
    QTemporaryDir dir;
    sineOnEveryLead(300);
    // The four pairs of format and layout, each with a file name of its own so that no case reads
    // back the file of another.
    const struct
    {
        bool bmp, rows;
        const char *name;
    } cases[] = {{true, false, "a.BMP"},
                 {true, true, "b.BMP"},
                 {false, false, "c.JPG"},
                 {false, true, "d.JPG"}};
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(SaveCaptureImage(nullptr, c.bmp, c.rows, 4200, path)) << c.name;
        EXPECT_EQ(ExportImagePath, path);
        // The file is read back from disk, so the size and depth below are those of what was
        // written, not of the image in memory.
        const QImage read(path);
        ASSERT_FALSE(read.isNull()) << c.name;
        EXPECT_EQ(read.size(), QSize(1920, 2700));
        if (c.bmp) {
            // One bit a pixel: 1920 / 8 = 240 bytes a row, already a multiple of four and so
            // without padding. 240 * 2700 = 648000, plus 62 bytes of file header (14), info header
            // (40) and two palette entries (8).
            EXPECT_EQ(QFileInfo(path).size(), 648062);
            EXPECT_EQ(read.depth(), 1);
        }
    }
    // The first sample handed to SaveCaptureImage is still in the window after the last case.
    EXPECT_EQ(frmSalvaBMP->FirstSample, 4200);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ImageExport, AFileThatCannotBeWrittenIsSaidAndLeavesNoFile)
{
    QTemporaryDir dir;
    // A folder that is a plain file: no user can write into it.
    const QString notAFolder = dir.filePath(QStringLiteral("SAIDA"));
    ASSERT_TRUE(testsupport::writeFile(notAFolder, "x"));
    const QString path = notAFolder + QStringLiteral("/page.BMP");
    EXPECT_FALSE(SaveCaptureImage(nullptr, true, false, 10000, path));
    // Asserted, not just expected, because the next lines index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, platform::bytes::fromCp1252(GetText(16)));
    EXPECT_TRUE(boxes[0].text.startsWith(platform::bytes::fromCp1252(GetText(137))));
    EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(path)));
    // Hidden files are listed too, so a leftover partial file with a dot name would also fail the
    // test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("SAIDA")});
}
