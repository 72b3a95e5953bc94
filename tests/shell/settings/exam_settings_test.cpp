// The exam settings dialog behind "Configurar > Exame" and its five list editors.
#include "acquisition/forms/monitor12.h"
#include "analysis/forms/frm_medidas.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_laudo.h"
#include "shell/config_record.h"
#include "shell/forms/frm_config.h"
#include "shell/forms/frm_indica.h"
#include "shell/forms/frm_medicamentos.h"
#include "shell/forms/frm_responsaveis.h"
#include "shell/forms/frm_ritmos.h"
#include "shell/forms/frm_titulos.h"
#include "shell/forms/main_form.h"
#include "shell/screen_colours.h"
#include "shell/text_table.h"
#include "shell/users.h"
#include "store/exam_header.h"
#include "store/forms/frm_dados_exame.h"
#include "tests/support/forms/settings_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using testsupport::T;
using testsupport::WhenShown;

// The path is worked out at each call and not cached, so it follows the data folder in force when
// a test asks for it.
QString configFile(const char *name)
{
    return QDir(platform::fs::dataPath(platform::fs::ConfigFolder)).filePath(name);
}

// Takes the texts in list order, blank entries included, so one comparison checks order, count and
// empty items together.
QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The helpers below only open a window and run act on it; they don't close it. Each act therefore
// has to end by clicking OK or Cancel itself, as the tests here do.
class ExamSettings : public testsupport::SettingsFixture
{
protected:
    ExamSettings()
        : SettingsFixture(CopyLeadLabelsToHeader)
    { }

    // Runs the command with act on the shown dialog; false when the dialog never came up.
    static bool runConfig(const std::function<void(TfrmConfig &)> &act)
    {
        // The watcher must exist before the command runs, because act has to work on the dialog
        // while it is up. The result is read only after the command has returned.
        WhenShown when(frmConfig, [act] { act(*frmConfig); });
        MainForm->cmdConfigClick();
        return when.shown;
    }

    // Runs an editor button with act on the shown editor; false when it never came up.
    static bool runEditor(void (TfrmConfig::*button)(), QWidget *editor,
                          const std::function<void()> &act)
    {
        // Calls the button's handler directly on frmConfig, so an editor can be tested without
        // opening the settings dialog first.
        WhenShown when(editor, act);
        (frmConfig->*button)();
        return when.shown;
    }
};

} // namespace

TEST_F(ExamSettings, OkCopiesEveryControlIntoTheSettingsFile)
{
    // Each number is both the index picked in a combo box and the byte expected in the file, so
    // one row drives the input and the check.
    struct Case
    {
        const char *name;
        int screenGrid, measureGrid, printGrid, background, reportColour, recordingStart, dr,
            windowType, logout;
        bool locked;
    };
    // The mixed row tells neighbouring fields apart: with screenGrid 1 and measureGrid 0, or dr 0
    // and windowType 1, swapped fields fail, while the first two rows would hide such a swap.
    const Case cases[] = {
        {"first items", 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"last items", 1, 1, 2, 2, 1, 1, 1, 1, 5, true},
        {"mixed", 1, 0, 1, 1, 0, 1, 0, 1, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each case, since the file already holds what the case before it stored.
        const QByteArray before = settingsFile();
        ASSERT_EQ(before.size(), qsizetype(ConfigRecordSize));
        QByteArray expected = before;
        ASSERT_TRUE(runConfig([&](TfrmConfig &d) {
            for (int i = 0; i < 12; ++i) {
                d.edD[std::size_t(i)]->setText(QStringLiteral("L%1").arg(i + 1));
                // The accented letter makes a wrong text encoding show up, as it must be stored as
                // the single byte E9.
                d.edF[std::size_t(i)]->setText(QStringLiteral("Marca %1 \u00e9").arg(i + 1));
            }
            d.cbReticTela->setCurrentIndex(c.screenGrid);
            d.cbReticulado->setCurrentIndex(c.measureGrid);
            d.cbReticImpr->setCurrentIndex(c.printGrid);
            d.cbCorFundo->setCurrentIndex(c.background);
            d.cbCorRelat->setCurrentIndex(c.reportColour);
            d.cbIniciaGrav->setCurrentIndex(c.recordingStart);
            d.cbDrIndica->setCurrentIndex(c.dr);
            d.cbTipoJanela->setCurrentIndex(c.windowType);
            d.cbTLogOut->setCurrentIndex(c.logout);
            d.ckbNaoEditaExameN->setChecked(c.locked);
            d.btOK->click();
        }));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        // The bytes the copy-back writes; everything else stays as it was.
        expected[213] = char(c.reportColour);
        // This byte is expected to be 85 in each case, whatever the controls hold.
        expected[214] = char(85);
        expected[215] = char(c.windowType);
        for (int i = 0; i < 12; ++i) {
            const QByteArray mark
                = platform::bytes::toCp1252(QStringLiteral("Marca %1 \u00e9").arg(i + 1));
            // Each mark has a slot of 26 bytes: 25 characters and a terminating zero. The last one
            // starts at 216 + 26 * 11 = 502 and ends just before 528, where the lead labels begin.
            // Only the text and its zero are replaced, so old bytes behind a shorter mark must
            // survive the save.
            expected.replace(216 + 26 * i, mark.size() + 1, mark + '\0');
            const QByteArray lead = QStringLiteral("L%1").arg(i + 1).toLatin1().left(3);
            // Label slots are 4 bytes wide. "L1" replaces three bytes and leaves the fourth alone,
            // while "L12" fills its slot from 572 to 575, right up to the measure grid byte at
            // 576.
            expected.replace(528 + 4 * i, lead.size() + 1, lead + '\0');
        }
        expected[576] = char(c.measureGrid);
        expected[577] = char(c.background);
        expected[578] = char(c.printGrid);
        expected[579] = char(c.recordingStart);
        expected[3037] = char(c.screenGrid);
        expected[4854] = char(c.dr);
        expected[4855] = char(c.logout);
        expected[5457] = char(c.locked ? 1 : 0);
        const QByteArray written = settingsFile();
        // Comparing the whole file also catches a write to a byte that no control owns.
        EXPECT_EQ(testsupport::hexDiff(expected, written), "");
        EXPECT_EQ(StartWindowType, c.windowType);
        EXPECT_EQ(platform::bytes::fieldView(ExamHeader.LeadLabels[11]), "L12")
            << "the current exam takes the labels at once";
    }
}

TEST_F(ExamSettings, DialogShowsTheRecordAndCancelChangesNothing)
{
    // Values other than 0, so that a control left on its first item or unchecked fails the checks
    // below.
    ConfigRecord.Background = 1;
    ConfigRecord.DrBeforeReferrer = 1;
    ConfigRecord.PrintGrid = 2;
    ConfigRecord.ExamNumberLocked = 1;
    ASSERT_TRUE(SaveConfigRecord(nullptr));
    // Has to come after the save above, otherwise the record just set up would itself count as a
    // change.
    const QByteArray before = settingsFile();
    const TConfigRecord memory = ConfigRecord;
    ASSERT_TRUE(runConfig([](TfrmConfig &d) {
        EXPECT_EQ(d.windowTitle(), T(61));
        EXPECT_EQ(items(d.cbDrIndica), QStringList({T(72), T(71)})) << "Sim before N\u00e3o";
        EXPECT_EQ(items(d.cbReticImpr), QStringList({T(71), T(73), T(74)}));
        EXPECT_EQ(items(d.cbTLogOut).size(), 6);
        EXPECT_EQ(d.cbCorFundo->currentIndex(), 1);
        EXPECT_EQ(d.cbDrIndica->currentIndex(), 1);
        EXPECT_EQ(d.cbReticImpr->currentIndex(), 2);
        EXPECT_TRUE(d.ckbNaoEditaExameN->isChecked());
        EXPECT_EQ(d.edD[0]->text(), platform::bytes::fieldToQString(ConfigRecord.LeadLabels[0]));
        // The limits match the slots in the file: 3 characters plus a zero make the 4 bytes of a
        // label, and 25 plus a zero the 26 bytes of a mark.
        EXPECT_EQ(d.edD[0]->maxLength(), 3);
        EXPECT_EQ(d.edF[0]->maxLength(), 25);
        EXPECT_EQ(items(d.cbCanalSerial), QStringList({QStringLiteral("USB")}));
        EXPECT_EQ(d.cbCanalSerial->currentIndex(), 0);
        // These checks mean something only while the dialog is up, because Qt reports a widget
        // inside a hidden window as not visible anyway.
        EXPECT_FALSE(d.gbCanalSerial->isVisible());
        EXPECT_FALSE(d.ckbNaoConfLaudo->isVisible());
        EXPECT_FALSE(d.cbCorFundo->isEditable());
        // Changes a text, a list and a check box before cancelling, so the comparisons after the
        // dialog cover each kind of control.
        d.edD[0]->setText(QStringLiteral("XX"));
        d.cbCorFundo->setCurrentIndex(2);
        d.ckbNaoEditaExameN->setChecked(false);
        d.btCancel->click();
    }));
    EXPECT_EQ(settingsFile(), before);
    // Compares the whole record in memory, since an unchanged file alone would not show that
    // Cancel left the live settings untouched.
    EXPECT_EQ(std::memcmp(&memory, &ConfigRecord, sizeof ConfigRecord), 0);
}

TEST_F(ExamSettings, ValuesOutsideTheListsShowNoSelectionAndStore255)
{
    // The logout list has six items, 0 to 5, so 9 matches none of them.
    ConfigRecord.LogoutTime = 9;
    ConfigRecord.Background = 7;
    ASSERT_TRUE(SaveConfigRecord(nullptr));
    // Clearing the record first proves that the odd values come back from the file and are not
    // left over in memory.
    ConfigRecord = {};
    LoadConfigRecord(root->path(), CopyLeadLabelsToHeader);
    ASSERT_TRUE(runConfig([](TfrmConfig &d) {
        EXPECT_EQ(d.cbTLogOut->currentIndex(), -1);
        EXPECT_EQ(d.cbCorFundo->currentIndex(), -1);
        d.btOK->click();
    }));
    const QByteArray file = settingsFile();
    // No selection is index -1, which becomes 255 in one unsigned byte. The cast is needed because
    // char may be signed, and the byte would then read as -1.
    EXPECT_EQ(uint8_t(file[4855]), 255);
    EXPECT_EQ(uint8_t(file[577]), 255);
    EXPECT_EQ(ConfigRecord.LogoutTime, 255);
}

TEST_F(ExamSettings, TheDialogShowsTheStartTypeAndOkStoresItInBoth)
{
    // The two variables start out different, so the index shown reveals which one the dialog
    // reads. Selecting 0, which neither holds, then proves that OK writes both.
    StartWindowType = 1;
    ConfigRecord.WindowType = 2; // the monitoring window was left in its third type
    ASSERT_TRUE(runConfig([](TfrmConfig &d) {
        EXPECT_EQ(d.cbTipoJanela->currentIndex(), 1);
        d.cbTipoJanela->setCurrentIndex(0);
        d.btOK->click();
    }));
    EXPECT_EQ(StartWindowType, 0);
    EXPECT_EQ(ConfigRecord.WindowType, 0);
    EXPECT_EQ(settingsFile()[215], char(0));
}

TEST_F(ExamSettings, WhiteBackgroundTakesEffectAtOnce)
{
    ASSERT_TRUE(runConfig([](TfrmConfig &d) {
        d.cbCorFundo->setCurrentIndex(2); // "Branco"
        d.btOK->click();
    }));
    EXPECT_EQ(ScreenBackgroundColour, 0xFFFFFFu);
    // On white, entry 1 must equal its print colour, while entry 0 is checked against a value of
    // its own.
    EXPECT_EQ(LeadColourTable[1], LeadPrintColors[1]);
    EXPECT_EQ(LeadColourTable[0], 0x00C000u);
}

TEST_F(ExamSettings, AFailedSaveShowsText18AndKeepsTheFile)
{
    const QByteArray before = settingsFile();
    // The hook is asked about each step of a write, and answering false makes that step fail. Here
    // only the Write step fails.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Write; });
    ASSERT_TRUE(runConfig([](TfrmConfig &d) {
        d.cbCorFundo->setCurrentIndex(2);
        d.btOK->click();
    }));
    // The hook outlives the dialog, so it has to be removed or later saves would fail too.
    platform::fs::setWriteFaultHook({});
    EXPECT_EQ(boxes, QStringList({T(18)}));
    EXPECT_EQ(settingsFile(), before);
    EXPECT_EQ(ConfigRecord.Background, 2) << "the new values stay in effect in memory";
}

TEST_F(ExamSettings, RightsOfTheCommandAndTheEditorButtons)
{
    struct Case
    {
        uint8_t login;
        int32_t rights;
        bool opens;
    };
    // With login off, no rights are needed. With login on, 1 is not enough, but 2, 4 or 8 alone
    // each open the dialog and the editors.
    const Case cases[] = {{0, 0, true}, {1, 1, false}, {1, 2, true}, {1, 4, true}, {1, 8, true}};
    struct Button
    {
        void (TfrmConfig::*click)();
        QWidget *editor;
    };
    // The editors are kept as plain widgets next to the handler that opens them, so one loop can
    // apply the same rights to all five.
    const Button buttons[] = {{&TfrmConfig::btMedicamClick, frmMedicamentos},
                              {&TfrmConfig::btRitmosClick, frmRitmos},
                              {&TfrmConfig::btIndicaClick, frmIndica},
                              {&TfrmConfig::btResponsClick, frmResponsaveis},
                              {&TfrmConfig::btTitulosClick, frmTitulos}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "login " << int(c.login) << " rights " << c.rights);
        ConfigRecord.LoginRequired = c.login;
        CurrentUser.Rights = c.rights;
        // Taken per case, because the cases that do open the dialog store a new background.
        const QByteArray before = settingsFile();
        boxes.clear();
        const bool opened = runConfig([](TfrmConfig &d) {
            d.cbCorFundo->setCurrentIndex(2);
            d.btOK->click();
        });
        EXPECT_EQ(opened, c.opens);
        // A refusal must show text 489 exactly once, and an allowed command must show nothing.
        EXPECT_EQ(boxes, c.opens ? QStringList() : QStringList({T(489)}));
        if (!c.opens) {
            EXPECT_EQ(settingsFile(), before);
        }
        for (const Button &b : buttons) {
            boxes.clear();
            const bool shown = runEditor(b.click, b.editor, [&b] {
                // Cancel closes the editor without saving, so the loop leaves the list files
                // alone.
                static_cast<TListEditorForm *>(b.editor)->btCancela->click();
            });
            EXPECT_EQ(shown, c.opens);
            EXPECT_EQ(boxes, c.opens ? QStringList() : QStringList({T(489)}));
        }
    }
}

TEST_F(ExamSettings, EditorSavesItsLinesWithCrLfInWindows1252)
{
    ASSERT_TRUE(runEditor(&TfrmConfig::btMedicamClick, frmMedicamentos, [] {
        frmMedicamentos->mmMedicamentos->setPlainText(QStringLiteral("Ana\n\nJos\u00e9"));
        frmMedicamentos->btOK->click();
    }));
    EXPECT_EQ(testsupport::readFile(configFile("MEDICAM.TXT")),
              QByteArray::fromHex("416E610D0A0D0A4A6F73E90D0A"));
    // The list is refilled by the same OK. The line ending after the last entry must not add a
    // fourth, empty item.
    EXPECT_EQ(items(frmDadosExame->lbMedicamentos),
              QStringList({QStringLiteral("Ana"), QString(), QStringLiteral("Jos\u00e9")}));
}

TEST_F(ExamSettings, AnUneditedOkKeepsTheFileAndCancelKeepsEverything)
{
    const QByteArray file("Dr. Ant\xf4nio\r\nDra. B\xe1rbara\r\n");
    ASSERT_TRUE(testsupport::writeFile(configFile("INDICA.TXT"), file));
    ASSERT_TRUE(runEditor(&TfrmConfig::btIndicaClick, frmIndica, [] {
        // Loading drops the final line ending and saving puts it back, which is why an unedited OK
        // gives the same bytes.
        EXPECT_EQ(frmIndica->mmIndica->toPlainText(),
                  QStringLiteral("Dr. Ant\u00f4nio\nDra. B\u00e1rbara"));
        frmIndica->btOK->click();
    }));
    EXPECT_EQ(testsupport::readFile(configFile("INDICA.TXT")), file);
    // Taken after the first OK has refilled the lists. The checks at the end compare three lists
    // with this one copy, so they also prove that the three agree.
    const QStringList lists = items(MainForm->cbBuscaIndica);

    ASSERT_TRUE(runEditor(&TfrmConfig::btIndicaClick, frmIndica, [] {
        frmIndica->mmIndica->setPlainText(QStringLiteral("Outro"));
        frmIndica->btCancela->click();
    }));
    EXPECT_EQ(testsupport::readFile(configFile("INDICA.TXT")), file);
    EXPECT_EQ(items(MainForm->cbBuscaIndica), lists);
    EXPECT_EQ(items(frmLaudo->cbIndicacao), lists);
    EXPECT_EQ(items(frmDadosExame->cbIndicacao), lists);
}

TEST_F(ExamSettings, EachEditorRefillsItsListsWithTheirBuiltInItems)
{
    const QString long30 = QStringLiteral("Fibrila\u00e7\u00e3o atrial de alta resposta").left(30);
    struct Case
    {
        const char *name;
        void (TfrmConfig::*click)();
        TListEditorForm *editor;
        QString memo;
        // A function and not a value, because the lists must be read after the editor has saved.
        std::function<QList<QStringList>()> lists;
        QList<QStringList> expected;
    };
    const QString e1 = QStringLiteral("Entrada um"), e2 = QStringLiteral("Entrada dois");
    const Case cases[] = {
        {"rhythms",
         &TfrmConfig::btRitmosClick,
         frmRitmos,
         long30 + QStringLiteral("\r\n\r\nFlutter"),
         [] { return QList<QStringList>({items(frmMedidas->cbRitmo)}); },
         {{T(24), T(25), T(26), long30.left(20), QString(), QStringLiteral("Flutter")}}},
        {"referrers",
         &TfrmConfig::btIndicaClick,
         frmIndica,
         e1 + u'\n' + e2,
         [] {
             // One referrer file feeds three lists in different windows, and a single OK must
             // refresh them all.
             return QList<QStringList>({items(frmLaudo->cbIndicacao),
                                        items(frmDadosExame->cbIndicacao),
                                        items(MainForm->cbBuscaIndica)});
         },
         {{e1, e2}, {e1, e2}, {e1, e2}}},
        {"responsible",
         &TfrmConfig::btResponsClick,
         frmResponsaveis,
         e1,
         [] { return QList<QStringList>({items(frmLaudo->cbResponsavel)}); },
         {{e1}}},
        {"titles",
         &TfrmConfig::btTitulosClick,
         frmTitulos,
         e2 + u'\n',
         [] { return QList<QStringList>({items(Monitor12->edCapTitulo)}); },
         {{T(596), e2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runEditor(c.click, c.editor, [&c] {
            c.editor->editorMemo()->setPlainText(c.memo);
            c.editor->btOK->click();
        }));
        // Built-in items come first: three for rhythms and one for titles, with none for the other
        // two. A blank line inside the text stays as an empty item, but the line break that ends
        // the titles text adds nothing.
        EXPECT_EQ(c.lists(), c.expected);
    }
}

TEST_F(ExamSettings, TheReferrerEditorShowsItsLabelsOnlyWithDrPrinted)
{
    // The order matters: 0 fills the labels, so the pass with 1 also proves that they are emptied
    // again when the editor is next opened.
    for (const uint8_t dr : {uint8_t(0), uint8_t(1)}) {
        ConfigRecord.DrBeforeReferrer = dr;
        ASSERT_TRUE(runEditor(&TfrmConfig::btIndicaClick, frmIndica,
                              [] { frmIndica->btCancela->click(); }));
        EXPECT_EQ(frmIndica->windowTitle(), T(61) + QStringLiteral(" - ") + T(340));
        EXPECT_EQ(frmIndica->Label1->text(), dr == 0 ? T(341) : QString());
        EXPECT_EQ(frmIndica->Label4->text(), dr == 0 ? T(343) : QString());
        EXPECT_EQ(frmIndica->btCancela->text(), T(35));
    }
}

TEST_F(ExamSettings, AListFileThatCannotBeWrittenKeepsFileAndLists)
{
    const QByteArray file("Sinus\r\n");
    ASSERT_TRUE(testsupport::writeFile(configFile("RITMOS.TXT"), file));
    const QStringList before = items(frmMedidas->cbRitmo);
    // Fails the rename and lets the earlier steps succeed, so the new text has been written but
    // must not replace the old file.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Rename; });
    ASSERT_TRUE(runEditor(&TfrmConfig::btRitmosClick, frmRitmos, [] {
        frmRitmos->mmRitmos->setPlainText(QStringLiteral("Novo"));
        frmRitmos->btOK->click();
    }));
    platform::fs::setWriteFaultHook({});
    ASSERT_EQ(boxes.size(), 1);
    // Only the start of the message and the file name are checked, so the rest of its wording is
    // left open.
    EXPECT_TRUE(boxes[0].startsWith(T(137))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("RITMOS.TXT")));
    EXPECT_EQ(testsupport::readFile(configFile("RITMOS.TXT")), file);
    // The lists must follow the file: when the save fails they keep their old items and don't pick
    // up "Novo".
    EXPECT_EQ(items(frmMedidas->cbRitmo), before);
}

TEST_F(ExamSettings, TheTitleEditorHoldsTypingTo400Characters)
{
    ASSERT_TRUE(runEditor(&TfrmConfig::btTitulosClick, frmTitulos, [] {
        frmTitulos->setMemoText(QString());
        frmTitulos->mmTitulos->insertPlainText(QString(390, u'a'));
        frmTitulos->mmTitulos->insertPlainText(QString(20, u'b'));
        // Of the 20 letters added to 390 only 10 fit. The insertion is cut at the limit, not
        // refused as a whole.
        EXPECT_EQ(frmTitulos->mmTitulos->toPlainText(), QString(390, u'a') + QString(10, u'b'));
        frmTitulos->btCancela->click();
    }));
}

TEST_F(ExamSettings, TheTitleEditorRefusesWhatItsLabelForbids)
{
    ASSERT_TRUE(testsupport::writeFile(configFile("TITULOS.TXT"), "Repouso\r\n"));
    // Between them these strings hold the nine characters that Windows does not allow in file
    // names.
    for (const char *bad : {"A/B", "A\\B", "Pos: 1", "Fim?", "D1 <V1>", "\"x\"", "a|b", "2*"}) {
        SCOPED_TRACE(bad);
        boxes.clear();
        bool stayed = false;
        ASSERT_TRUE(runEditor(&TfrmConfig::btTitulosClick, frmTitulos, [&] {
            // A good title stands before the bad one, so a check that looked only at the first
            // line would not pass.
            frmTitulos->setMemoText(QStringLiteral("Repouso\n") + QString::fromLatin1(bad));
            frmTitulos->btOK->click();
            // Noted inside the callback, before Cancel closes the window. By the time runEditor
            // returns, the editor is gone from the screen either way.
            stayed = frmTitulos->isVisible();
            frmTitulos->btCancela->click();
        }));
        EXPECT_TRUE(stayed);
        EXPECT_EQ(boxes, QStringList({T(387)}));
        EXPECT_EQ(testsupport::readFile(configFile("TITULOS.TXT")), "Repouso\r\n");
    }
    boxes.clear();
    ASSERT_TRUE(runEditor(&TfrmConfig::btTitulosClick, frmTitulos, [] {
        // Accents, hyphens, digits and spaces remain allowed, which guards against a check that
        // refuses too much.
        frmTitulos->setMemoText(QStringLiteral("Repouso\nP\u00f3s-esfor\u00e7o - 2 min"));
        frmTitulos->btOK->click();
    }));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(testsupport::readFile(configFile("TITULOS.TXT")),
              "Repouso\r\nP\xf3s-esfor\xe7o - 2 min\r\n");
}

TEST_F(ExamSettings, TheMeasureAndReportWindowsFillTheirListsAtCreation)
{
    // The first line ending closes the rhythm and the second closes an empty line, so the list
    // below ends with one blank item.
    ASSERT_TRUE(testsupport::writeFile(configFile("RITMOS.TXT"), "Flutter atrial\r\n\r\n"));
    ASSERT_TRUE(testsupport::writeFile(configFile("RESPONS.TXT"), "Dra. Ana\r\n"));
    ASSERT_TRUE(testsupport::writeFile(configFile("INDICA.TXT"), "Dr. Rui\r\nDr. Lu\r\n"));
    // New windows are built here, after the files are written, because the lists are filled during
    // construction.
    TfrmMedidas medidas;
    EXPECT_EQ(items(medidas.cbRitmo),
              QStringList({T(24), T(25), T(26), QStringLiteral("Flutter atrial"), QString()}));
    // The same 20 characters at which the rhythm editor's long entry is cut when it reaches this
    // list.
    EXPECT_EQ(medidas.cbRitmo->lineEdit()->maxLength(), 20);
    TfrmLaudo laudo;
    EXPECT_EQ(items(laudo.cbResponsavel), QStringList({QStringLiteral("Dra. Ana")}));
    EXPECT_EQ(items(laudo.cbIndicacao),
              QStringList({QStringLiteral("Dr. Rui"), QStringLiteral("Dr. Lu")}));
    EXPECT_EQ(laudo.cbIndicacao->lineEdit()->maxLength(), 40);
    EXPECT_EQ(laudo.cbResponsavel->lineEdit()->maxLength(), 35);
}
