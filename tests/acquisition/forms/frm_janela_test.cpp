/*
 * Drives the dialog through its real controls and checks what OK and Cancel leave in three places:
 * the global ExamHeader, the global ConfigRecord and the lead visibility file in the data root.
 * One set of forms serves the whole suite, so SetUp has to put the shared state back before each
 * test. run() queues a script, opens the dialog modally and lets the script act inside the modal
 * loop. The tests then compare the stored bytes, labels, window type and recorded messages with
 * what the page and type allow.
 */
#include "acquisition/forms/frm_janela.h"

#include "acquisition/forms/monitor12.h"
#include "acquisition/lead_visibility.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/ui_text.h"
#include "store/exam_header.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using platform::ui::mrCancel;
using platform::ui::mrOk;

namespace {

QString visibilityFile()
{
    return ConfigFilePath(QString::fromLatin1(LeadVisibilityFileName));
}

class JanelaTest : public ::testing::Test
{
protected:
    static inline std::unique_ptr<testsupport::Forms> forms;
    static void TearDownTestSuite() { forms.reset(); }
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        forms = testsupport::createForms();
    }

    void SetUp() override
    {
        const char *labels[12]
            = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
        // Tests overwrite labels in this global header ("D1", "XY"), so all twelve are written
        // again.
        for (int k = 0; k < 12; ++k)
            std::strcpy(ExamHeader.LeadLabels[k], labels[k]);
        std::memset(ExamHeader.LeadHidden, 0, sizeof ExamHeader.LeadHidden);
        // Type 1 is the one in which the lead boxes are enabled and OK writes the file.
        ConfigRecord.WindowType = 1;
        Monitor12->SetPage(TMonitor12::PageMonitora);
        // Comes after the labels are restored, so that the combos do not keep a text typed by an
        // earlier test.
        Monitor12->RefillLeadCombos();
        // A file left over would make the cases that expect none fail.
        QFile::remove(visibilityFile());
        messages.clear();
        platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                               platform::ui::MsgIcon, platform::ui::MsgButtons) {
            messages << caption + QStringLiteral(": ") + text;
            return mrOk;
        });
    }

    void TearDown() override
    {
        // The hook holds a pointer to this fixture, which is destroyed after each test.
        platform::ui::setMessageBoxHook({});
        // Cleared here so that a failed write set up by one test cannot reach the next, even when
        // an assertion ends that test early.
        platform::fs::setWriteFaultHook({});
    }

    // Shows the dialog, lets act change it, presses OK (and Cancel when OK did not close it).
    int run(const std::function<void()> &act)
    {
        // ShowModal blocks, so the script is queued first and fires from the modal loop, with the
        // dialog already on screen.
        QTimer::singleShot(0, frmJanela, [this, act] {
            act();
            frmJanela->btOk->click();
            // Still visible means that OK was refused; without the Cancel click ShowModal would
            // not return.
            if (frmJanela->isVisible()) {
                stayedOpen = true;
                frmJanela->btCancelar->click();
            }
        });
        // Still ahead of the script, which cannot run before the modal loop delivers the timer.
        stayedOpen = false;
        return frmJanela->ShowModal();
    }

    // One raw byte per lead: 0 shown, 55 hidden.
    static QByteArray hidden()
    {
        return QByteArray(reinterpret_cast<const char *>(ExamHeader.LeadHidden), 12);
    }

    QStringList messages;
    bool stayedOpen = false;
};

} // namespace

TEST_F(JanelaTest, HidingTheChestLeadsWritesTheFile)
{
    const int result = run([] {
        EXPECT_EQ(frmJanela->windowTitle(), uiText(93));
        EXPECT_EQ(frmJanela->selectedType(), 1);
        EXPECT_TRUE(frmJanela->ckD[0]->isEnabled());
        EXPECT_TRUE(frmJanela->edD[0]->isEnabled());
        frmJanela->sbtPrecordiais->click(); // V1 checked: all six off
        frmJanela->edD[0]->setText(QStringLiteral("D1"));
    });
    EXPECT_EQ(result, mrOk);
    // V1 to V6 are indices 6 to 11, so six zeros are followed by six bytes of 55.
    const QByteArray expected = QByteArray(6, '\0') + QByteArray(6, char(55));
    EXPECT_EQ(testsupport::hexDiff(expected, hidden()), "");
    EXPECT_EQ(testsupport::hexDiff(expected, testsupport::readFile(visibilityFile())), "");
    EXPECT_STREQ(ExamHeader.LeadLabels[0], "D1");
    EXPECT_EQ(Monitor12->cbCanalFreq->itemText(0), QStringLiteral("D1"));
    EXPECT_EQ(ConfigRecord.WindowType, 1);

    // The next exam reads it back; a missing or short file shows the leads it does not cover.
    uint8_t next[12];
    // 9 is neither shown nor hidden, so a byte the load leaves untouched would be noticed.
    std::memset(next, 9, sizeof next);
    ASSERT_TRUE(LoadLeadVisibility(next));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(next), 12), expected);
    // Three bytes cover I, II and III only; the other nine must come back as 0, although the last
    // load left 55 in six of them.
    ASSERT_TRUE(testsupport::writeFile(visibilityFile(), QByteArray(3, char(55))));
    ASSERT_TRUE(LoadLeadVisibility(next));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(next), 12),
              QByteArray(3, char(55)) + QByteArray(9, '\0'));
    QFile::remove(visibilityFile());
    // False, yet the array is still cleared: the three 55s of the short file must be gone.
    EXPECT_FALSE(LoadLeadVisibility(next));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(next), 12), QByteArray(12, '\0'));
}

// What OK stores, by the page the monitoring window shows and the type chosen.
TEST_F(JanelaTest, DecisionTable)
{
    struct Case
    {
        const char *name;
        int page;
        int startType;
        int chosenType; // -1: leave as shown
        int uncheck; // lead whose box is unchecked, -1 none, 99 all
        int result;
        bool storesVisibility; // LeadHidden and WindowType change
        bool storesLabels;
        bool writesFile;
    } cases[] = {
        {"live, simultaneous", 0, 1, -1, 3, mrOk, true, true, true},
        {"live, separate: boxes disabled, states kept", 0, 1, 0, 3, mrOk, true, true, false},
        {"live, one lead", 0, 0, 2, -1, mrOk, true, true, false},
        {"capture, simultaneous", 1, 1, -1, 5, mrOk, true, true, true},
        {"recording page: labels fixed, no file", 2, 1, -1, 4, mrOk, true, false, false},
        {"review page", 3, 1, -1, 4, mrOk, true, false, false},
        {"no lead on: refused", 0, 1, -1, 99, mrCancel, false, false, false},
    };
    for (const Case &c : cases) {
        // Each case starts afresh; the page and type are set afterwards because SetUp resets both.
        SetUp();
        Monitor12->SetPage(c.page);
        ConfigRecord.WindowType = uint8_t(c.startType);
        const int result = run([&c] {
            EXPECT_EQ(frmJanela->rbTipo[2]->isVisibleTo(frmJanela), c.page != 1) << c.name;
            EXPECT_EQ(frmJanela->edD[0]->isEnabled(), c.page <= 1) << c.name;
            if (c.uncheck == 99)
                for (QCheckBox *box : frmJanela->ckD)
                    box->setChecked(false);
            else if (c.uncheck >= 0)
                frmJanela->ckD[c.uncheck]->setChecked(false);
            // Follows the unchecking, since a type other than 1 disables the boxes. In the second
            // case lead 3 is unchecked, type 0 is chosen, and byte 3 must still become 55.
            if (c.chosenType >= 0)
                frmJanela->selectType(c.chosenType);
            EXPECT_EQ(frmJanela->ckD[0]->isEnabled(), frmJanela->selectedType() == 1) << c.name;
            // setText also works on a disabled field, so on pages 2 and 3 the label "II" survives
            // only if OK ignores the text.
            frmJanela->edD[1]->setText(QStringLiteral("XY"));
        });
        EXPECT_EQ(result, c.result) << c.name;
        QByteArray expectedHidden(12, '\0');
        // The refused case has uncheck 99, which storesVisibility keeps from being used as an
        // index.
        if (c.storesVisibility && c.uncheck >= 0)
            expectedHidden[c.uncheck] = char(55);
        EXPECT_EQ(hidden(), expectedHidden) << c.name;
        // The one-lead case goes from 0 to 2; cases with -1 keep their starting type.
        EXPECT_EQ(ConfigRecord.WindowType,
                  c.storesVisibility && c.chosenType >= 0 ? c.chosenType : c.startType)
            << c.name;
        EXPECT_STREQ(ExamHeader.LeadLabels[1], c.storesLabels ? "XY" : "II") << c.name;
        EXPECT_EQ(QFile::exists(visibilityFile()), c.writesFile) << c.name;
        if (c.writesFile) {
            EXPECT_EQ(testsupport::readFile(visibilityFile()), expectedHidden) << c.name;
        }
        EXPECT_EQ(stayedOpen, c.result != mrOk) << c.name;
        const QStringList expectedMessages = c.uncheck == 99
            ? QStringList {uiText(16) + QStringLiteral(": ") + uiText(104)}
            : QStringList {};
        EXPECT_EQ(messages, expectedMessages) << c.name;
    }
}

// The button follows V1: the first click finds it checked and clears all six, the second finds it
// clear and checks them again.
TEST_F(JanelaTest, PrecordiaisTwiceCancelAndWriteFailure)
{
    int result = run([] {
        frmJanela->sbtPrecordiais->click();
        for (int k = 6; k < 12; ++k)
            EXPECT_FALSE(frmJanela->ckD[k]->isChecked());
        frmJanela->sbtPrecordiais->click();
        for (int k = 0; k < 12; ++k)
            EXPECT_TRUE(frmJanela->ckD[k]->isChecked());
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(hidden(), QByteArray(12, '\0'));

    // Cancel stores nothing.
    QTimer::singleShot(0, frmJanela, [] {
        // Queued directly, because run() would press OK first.
        frmJanela->ckD[2]->setChecked(false);
        frmJanela->btCancelar->click();
    });
    EXPECT_EQ(frmJanela->ShowModal(), mrCancel);
    EXPECT_EQ(hidden(), QByteArray(12, '\0'));

    // A file that cannot be written: no message, the choice holds, the old file stays.
    const QByteArray old(12, char(55));
    // All 55, unlike the single hidden lead chosen below, so any rewrite of the file would show.
    ASSERT_TRUE(testsupport::writeFile(visibilityFile(), old));
    // Only the rename step is made to fail; the steps before it go through, and the old file must
    // survive them.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep step) { return step != platform::fs::WriteStep::Rename; });
    result = run([] { frmJanela->ckD[2]->setChecked(false); });
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(messages.isEmpty());
    // The running exam takes the choice from the header, which is updated even though the file was
    // not.
    EXPECT_EQ(uint8_t(ExamHeader.LeadHidden[2]), 55);
    EXPECT_EQ(testsupport::readFile(visibilityFile()), old);
}
