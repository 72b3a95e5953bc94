// The telemedicine dialog: its activation from the settings (with its corrections in memory),
// its OK with the folder and sub-choice checks and the stores, its choosers, and the
// "Telemedicina" command that shows it and saves only the exchange fields.
#include "exchange/forms/frm_tele_med.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/folder_chooser.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/text_table.h"
#include "shell/users.h"
#include "tests/support/forms/settings_fixture.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace {

using platform::bytes::fieldToQString;
using testsupport::T;
using testsupport::WhenShown;

// Converts to Windows-1252 before filling the field, so accented folder names are stored as single
// bytes. The array size comes from the argument, so only a real char array is accepted, never a
// pointer.
template<std::size_t N>
void setText(char (&field)[N], const QString &text)
{
    const QByteArray bytes = platform::bytes::toCp1252(text);
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Unchecks a radio button even inside its exclusive group (a choice not made yet).
void uncheck(QRadioButton *b)
{
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
    // lifted for the change. Turning it back on checks nothing by itself, and the group stays
    // without a choice. The button must belong to a QButtonGroup, because the pointer is used
    // without a test.
    QButtonGroup *group = b->group();
    group->setExclusive(false);
    b->setChecked(false);
    group->setExclusive(true);
}

// Drives the one shared dialog against the global ConfigRecord. A test first sets the fields it
// needs, then calls shown(), whose activation reads them into the controls, then changes controls
// and calls pressOk(), and at last compares ConfigRecord or the settings file.
class TeleMed : public testsupport::SettingsFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only leaves that function; the macro makes this one
        // stop too.
        ASSERT_NO_FATAL_FAILURE(SettingsFixture::SetUp());
        CurrentUser.Rights = RightAdmin;
        // A station with an acronym of its own: the notice of the default one where stations
        // share exams is the system settings' tests' own.
        platform::bytes::setField(ConfigRecord.StationName, "CLIN-2");
    }
    void TearDown() override
    {
        // The dialog's messages are errors without an icon.
        for (int i = 0; i < boxCaptions.size(); ++i) {
            // Covers the boxes of the whole test: the tests that call boxes.clear() leave
            // boxCaptions and boxIcons alone, so the two lists must stay in step, one entry per
            // box.
            EXPECT_EQ(boxCaptions[i], T(16));
            EXPECT_EQ(boxIcons[std::size_t(i)], int(platform::ui::MsgIcon::None));
        }
        frmTeleMed->Hide();
        // The "Telemedicina" command leaves this timer running, so it is stopped before the base
        // fixture takes its state down.
        MainForm->tmrAtualiza->stop();
        SettingsFixture::TearDown();
    }

    // Shows the dialog (its activation runs) without a modal loop.
    static TfrmTeleMed &shown()
    {
        // Showing a window that is already visible does nothing in Qt, so it is hidden first.
        // Without this the second case of a loop would still see the controls of the first.
        frmTeleMed->Hide();
        frmTeleMed->Show();
        QApplication::processEvents();
        return *frmTeleMed;
    }
    // Presses OK: true when the dialog accepted.
    static bool pressOk(TfrmTeleMed &d)
    {
        // The click runs the OK handler before it returns, so the result can be read at once. An
        // mrOk from an earlier press must not survive into a later one: the folder test expects
        // refusals right after accepted runs.
        d.btOK->click();
        return d.ModalResult() == platform::ui::mrOk;
    }
};

// Only mode 1 keeps ReportingCentre; the others reset it to 0, as mode 2 with centre 1 shows.
// Modes without a meaning here, 4 and 200, become 0, which is asking before sending with manual
// import.
TEST_F(TeleMed, ActivationShowsTheRoleAndCorrectsTheSettings)
{
    // The values index the roles array in the loop below, so both must keep the same order.
    enum Role { Off, Terminal, Centre, Manual };
    struct Case
    {
        uint8_t mode, centre, webShare;
        Role role;
        QRadioButton *TfrmTeleMed::*outgoing; // nullptr: not set by the activation
        QRadioButton *TfrmTeleMed::*incoming;
        bool webShown;
        uint8_t modeAfter, centreAfter;
    };
    const Case cases[] = {
        {0x55, 1, 1, Off, nullptr, nullptr, false, 0x55, 0},
        {1, 0, 1, Terminal, nullptr, nullptr, false, 1, 0},
        {1, 1, 0, Centre, nullptr, nullptr, false, 1, 1},
        {1, 1, 1, Centre, nullptr, nullptr, true, 1, 1},
        {2, 1, 1, Manual, &TfrmTeleMed::rbSaidaManualPerg, &TfrmTeleMed::rbManualEntradaAuto, false,
         2, 0},
        {0, 1, 0, Manual, &TfrmTeleMed::rbSaidaManualPerg, &TfrmTeleMed::rbTudoManual, false, 0, 0},
        {3, 0, 0, Manual, &TfrmTeleMed::rbSaidaManualSemPerg, &TfrmTeleMed::rbManualEntradaAuto,
         false, 3, 0},
        {5, 0, 0, Manual, &TfrmTeleMed::rbSaidaManualSemPerg, &TfrmTeleMed::rbTudoManual, false, 5,
         0},
        {4, 1, 0, Manual, &TfrmTeleMed::rbSaidaManualPerg, &TfrmTeleMed::rbTudoManual, false, 0, 0},
        {200, 0, 0, Manual, &TfrmTeleMed::rbSaidaManualPerg, &TfrmTeleMed::rbTudoManual, false, 0,
         0},
    };
    for (const Case &c : cases) {
        // Without the cast a uint8_t would be printed as a character: 0x55 would appear as "U".
        SCOPED_TRACE(int(c.mode));
        ConfigRecord.TelemedMode = c.mode;
        ConfigRecord.ReportingCentre = c.centre;
        ConfigRecord.WebShare = c.webShare;
        TfrmTeleMed &d = shown();
        QRadioButton *const roles[]
            = {d.rbSemTelemed, d.rbTerminalAuto, d.rbCentralAuto, d.rbManual};
        // All four buttons are compared, so a role left checked by the previous case also fails.
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(roles[r]->isChecked(), r == c.role) << r;
        if (c.outgoing) {
            EXPECT_TRUE((d.*c.outgoing)->isChecked());
            EXPECT_TRUE((d.*c.incoming)->isChecked());
        }
        EXPECT_EQ(d.ckbWEBShare->isChecked(), c.webShown);
        EXPECT_EQ(ConfigRecord.TelemedMode, c.modeAfter);
        EXPECT_EQ(ConfigRecord.ReportingCentre, c.centreAfter);
        EXPECT_EQ(d.windowTitle(), T(456));
        EXPECT_EQ(d.size(), QSize(992, 566)) << "the texts fit the design's size";
    }

    // Mode 4 stays corrected in memory after a cancelled dialog; the file still holds it.
    ConfigRecord.TelemedMode = 4;
    // Saved before the dialog opens, so the file holds 4 while the activation turns the value in
    // memory into 0. Byte 4839 of the file is the mode.
    ASSERT_TRUE(SaveConfigRecord(nullptr));
    frmTeleMed->Hide();
    // Must exist before ShowModal, which does not return until something closes the dialog.
    WhenShown when(frmTeleMed, [] { frmTeleMed->btCancelar->click(); });
    EXPECT_EQ(frmTeleMed->ShowModal(), platform::ui::mrCancel);
    EXPECT_TRUE(when.shown);
    EXPECT_EQ(ConfigRecord.TelemedMode, 0);
    EXPECT_EQ(uint8_t(settingsFile()[4839]), 4);
}

TEST_F(TeleMed, OkStoresTheRoleAndClearsTheSender)
{
    struct Case
    {
        const char *what;
        QRadioButton *TfrmTeleMed::*role;
        QRadioButton *TfrmTeleMed::*outgoing;
        QRadioButton *TfrmTeleMed::*incoming;
        // These two are the boxes ticked before OK; the four numbers after them are what
        // ConfigRecord must hold afterwards.
        bool web, network;
        uint8_t mode, centre, webShare, networkImport;
    };
    // Web sharing is ticked in four rows but stored only for the centre. Network import is ticked
    // in "off" too and still stored as 0. The two manual pairs give the mode: ask gives 2 with
    // automatic import and 0 without, on demand gives 3 and 5.
    const Case cases[] = {
        {"off", &TfrmTeleMed::rbSemTelemed, nullptr, nullptr, true, true, 0x55, 0, 0, 0},
        {"capture station", &TfrmTeleMed::rbTerminalAuto, nullptr, nullptr, true, true, 1, 0, 0, 1},
        {"centre sharing", &TfrmTeleMed::rbCentralAuto, nullptr, nullptr, true, false, 1, 1, 1, 0},
        {"centre", &TfrmTeleMed::rbCentralAuto, nullptr, nullptr, false, true, 1, 1, 0, 1},
        {"ask, automatic in", &TfrmTeleMed::rbManual, &TfrmTeleMed::rbSaidaManualPerg,
         &TfrmTeleMed::rbManualEntradaAuto, true, false, 2, 0, 0, 0},
        {"ask, manual in", &TfrmTeleMed::rbManual, &TfrmTeleMed::rbSaidaManualPerg,
         &TfrmTeleMed::rbTudoManual, false, false, 0, 0, 0, 0},
        {"on demand, automatic in", &TfrmTeleMed::rbManual, &TfrmTeleMed::rbSaidaManualSemPerg,
         &TfrmTeleMed::rbManualEntradaAuto, false, true, 3, 0, 0, 1},
        {"on demand, manual in", &TfrmTeleMed::rbManual, &TfrmTeleMed::rbSaidaManualSemPerg,
         &TfrmTeleMed::rbTudoManual, false, false, 5, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts as a sharing centre with the sender enabled, so an expected 0 proves
        // that OK wrote it.
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.ReportingCentre = 1;
        ConfigRecord.WebShare = 1;
        ConfigRecord.MailSenderEnabled = 1;
        TfrmTeleMed &d = shown();
        (d.*c.role)->setChecked(true);
        if (c.outgoing) {
            (d.*c.outgoing)->setChecked(true);
            (d.*c.incoming)->setChecked(true);
        }
        d.ckbWEBShare->setChecked(c.web);
        d.ckbTelemedEmRede->setChecked(c.network);
        EXPECT_TRUE(pressOk(d));
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_EQ(ConfigRecord.TelemedMode, c.mode);
        EXPECT_EQ(ConfigRecord.ReportingCentre, c.centre);
        EXPECT_EQ(ConfigRecord.WebShare, c.webShare);
        EXPECT_EQ(ConfigRecord.NetworkImport, c.networkImport);
        EXPECT_EQ(ConfigRecord.MailSenderEnabled, 0);
    }
}

TEST_F(TeleMed, AManualRoleNeedsOneChoiceOfEachPair)
{
    // The first round lacks the outgoing choice, the second the incoming one.
    for (QRadioButton *TfrmTeleMed::*missing :
         {&TfrmTeleMed::rbSaidaManualPerg, &TfrmTeleMed::rbTudoManual}) {
        ConfigRecord.TelemedMode = 3;
        ConfigRecord.ReportingCentre = 0;
        ConfigRecord.MailSenderEnabled = 1;
        ConfigRecord.NetworkImport = 0;
        TfrmTeleMed &d = shown();
        // Set after the activation, which would have reset it for mode 3. The 0 expected below is
        // therefore the work of OK.
        ConfigRecord.ReportingCentre = 1;
        // Mode 3 preselects the opposite choice in both pairs. These two are checked first so that
        // unchecking one really leaves its pair empty while the other stays complete.
        d.rbSaidaManualPerg->setChecked(true);
        d.rbTudoManual->setChecked(true);
        uncheck(d.*missing);
        d.ckbTelemedEmRede->setChecked(true);
        boxes.clear();
        EXPECT_FALSE(pressOk(d));
        EXPECT_EQ(boxes, QStringList {T(590)});
        // The focus goes to the outgoing choice even when the incoming one is missing.
        EXPECT_EQ(d.focusWidget(), d.rbSaidaManualPerg);
        EXPECT_EQ(ConfigRecord.TelemedMode, 3) << "the mode keeps its value";
        // What comes before the role's check is stored already.
        EXPECT_EQ(ConfigRecord.ReportingCentre, 0);
        EXPECT_EQ(ConfigRecord.MailSenderEnabled, 0);
        EXPECT_EQ(ConfigRecord.NetworkImport, 1);
    }
}

TEST_F(TeleMed, FoldersMustBeNamedWithoutTheSixCharacters)
{
    struct Case
    {
        QString folder;
        bool accepted;
    };
    // The last three cases show the limits of the check: a trailing space, a relative path and a
    // folder that does not exist all pass.
    const QString base = root->file("ENTRADA");
    const Case cases[] = {
        {QString(), false},
        {base + QStringLiteral("?"), false},
        {base + QStringLiteral("|x"), false},
        {QStringLiteral("a*b"), false},
        {QStringLiteral("<pasta>"), false},
        {QStringLiteral("\"pasta\""), false},
        {base + QStringLiteral(" "), true},
        {QStringLiteral("ENTRADA/remota"), true},
        {root->file("n\u00e3o existe"), true},
    };
    for (QLineEdit *TfrmTeleMed::*edit :
         {&TfrmTeleMed::edDirDefaultEntrada, &TfrmTeleMed::edDirDefaultSaida}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.folder.toStdString());
            ConfigRecord.TelemedMode = 1;
            // AlertSound serves as a marker: 0 in the settings, 1 in the dialog. It stays 0 after
            // a refusal, so the folder check must come before every store, unlike the check of the
            // manual choices.
            ConfigRecord.AlertSound = 0;
            TfrmTeleMed &d = shown();
            d.cbAtivaBeep->setCurrentIndex(1);
            (d.*edit)->setText(c.folder);
            boxes.clear();
            EXPECT_EQ(pressOk(d), c.accepted);
            EXPECT_EQ(boxes, c.accepted ? QStringList() : QStringList {T(58)});
            if (!c.accepted) {
                EXPECT_EQ(d.focusWidget(), d.*edit);
                EXPECT_EQ(ConfigRecord.AlertSound, 0) << "nothing is stored";
            } else {
                EXPECT_EQ(ConfigRecord.AlertSound, 1);
            }
        }
    }
}

TEST_F(TeleMed, AnAlertSoundNoItemShowsIsStoredAs255)
{
    // The list has items 0 and 1 only, so 2 selects nothing and the index is -1, which becomes 255
    // in a byte.
    ConfigRecord.AlertSound = 2;
    TfrmTeleMed &d = shown();
    EXPECT_EQ(d.cbAtivaBeep->currentIndex(), -1);
    EXPECT_EQ(d.cbAtivaBeep->count(), 2);
    EXPECT_TRUE(pressOk(d));
    EXPECT_EQ(ConfigRecord.AlertSound, 255);
    ConfigRecord.AlertSound = 1;
    EXPECT_EQ(shown().cbAtivaBeep->currentText(), QStringLiteral("Sempre"));
}

TEST_F(TeleMed, EachChooserStartsInItsOwnLastChoice)
{
    const QString in = root->file("IN"), out = root->file("OUT");
    ASSERT_TRUE(QDir().mkpath(in) && QDir().mkpath(out));
    QStringList starts;
    // One answer per click, in click order; nullopt stands for a cancelled chooser. A fifth call
    // would find the list empty.
    QList<std::optional<QString>> answers = {in, out, std::nullopt, std::nullopt};
    platform::ui::setFolderChooserHook([&](const QString &caption, const QString &start) {
        EXPECT_EQ(caption, T(436));
        starts << start;
        return answers.takeFirst();
    });
    TfrmTeleMed &d = shown();
    const QString startE = QDir::homePath();
    d.btSelDirE->click();
    d.btSelDirS->click();
    EXPECT_EQ(d.edDirDefaultEntrada->text(), in);
    EXPECT_EQ(d.edDirDefaultSaida->text(), out);
    // The typed text differs from the last chosen folder, so the third start shows which one the
    // chooser uses: still the chosen one. Cancelling must leave the typed text in place.
    d.edDirDefaultEntrada->setText(QStringLiteral("typed"));
    d.btSelDirE->click(); // cancelled
    d.btSelDirS->click(); // cancelled
    EXPECT_EQ(d.edDirDefaultEntrada->text(), QStringLiteral("typed"));
    ASSERT_EQ(starts.size(), 4);
    EXPECT_EQ(starts[2], in);
    EXPECT_EQ(starts[3], out);
}

TEST_F(TeleMed, TheCommandSavesOnlyTheExchangeFields)
{
    // Values the dialog changes, then the save the command's OK is compared with.
    setText(ConfigRecord.InboxDir, root->file("ENTRADA"));
    setText(ConfigRecord.OutboxDir, root->file("SAIDA"));
    ConfigRecord.TelemedMode = 3;
    ConfigRecord.ReportingCentre = 0;
    ConfigRecord.AlertSound = 0;
    ConfigRecord.MailSenderEnabled = 1;
    ConfigRecord.WebShare = 0;
    ConfigRecord.NetworkImport = 0;
    // Both files must come from the same save routine, so that the command's changes are the only
    // differences.
    ASSERT_TRUE(SaveConfigRecord(nullptr));
    const QByteArray before = settingsFile();
    const QString in = root->file("REMOTA/ENTRADA"), out = root->file("REMOTA/SAIDA");
    WhenShown when(frmTeleMed, [&] {
        TfrmTeleMed &d = *frmTeleMed;
        d.rbCentralAuto->setChecked(true);
        d.ckbWEBShare->setChecked(true);
        d.ckbTelemedEmRede->setChecked(true);
        d.cbAtivaBeep->setCurrentIndex(1);
        d.edDirDefaultEntrada->setText(in);
        d.edDirDefaultSaida->setText(out);
        d.btOK->click();
    });
    // The image and the countdown are put in states the command must change, so the checks after
    // it cannot pass by chance.
    MainForm->imNotMOut->hide();
    MaintenanceCountdown = 5;
    MainForm->miTelemedicinaClick();
    ASSERT_TRUE(when.shown);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // isHidden() asks about the widget's own state, so it works even when the main window is not
    // on screen.
    EXPECT_FALSE(MainForm->imNotMOut->isHidden());
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    const QByteArray after = settingsFile();
    // Equal sizes are required before the fixed offsets below can be compared or indexed.
    ASSERT_EQ(after.size(), before.size());
    // Outside the exchange fields the two saves are equal.
    const std::pair<int, int> fields[] = {{3639, 600}, {4239, 600}, {4839, 1}, {4840, 1},
                                          {4853, 1},   {5456, 1},   {5459, 1}, {5462, 1}};
    // Each field is zeroed in copies of both files with the same length, so later offsets do not
    // move. The folders fill 3639 to 4238 and 4239 to 4838, and the mode follows at 4839. A new
    // field stored by the dialog needs an entry here too.
    QByteArray maskedBefore = before, maskedAfter = after;
    for (const auto &[offset, size] : fields) {
        maskedBefore.replace(offset, size, QByteArray(size, '\0'));
        maskedAfter.replace(offset, size, QByteArray(size, '\0'));
    }
    EXPECT_EQ(testsupport::hexDiff(maskedBefore, maskedAfter), "");
    // Compares the path and its closing zero only; what follows in the 600 bytes is not checked.
    EXPECT_EQ(after.mid(3639, in.size() + 1), QFile::encodeName(in) + '\0');
    EXPECT_EQ(after.mid(4239, out.size() + 1), QFile::encodeName(out) + '\0');
    EXPECT_EQ(uint8_t(after[4839]), 1);
    EXPECT_EQ(uint8_t(after[4840]), 1);
    EXPECT_EQ(uint8_t(after[4853]), 1);
    // The only flag expected to be 0: the sender was enabled before the command, and OK disables
    // it.
    EXPECT_EQ(uint8_t(after[5456]), 0);
    EXPECT_EQ(uint8_t(after[5459]), 1);
    EXPECT_EQ(uint8_t(after[5462]), 1);

    // Cancel leaves the file as it is.
    WhenShown cancel(frmTeleMed, [] { frmTeleMed->btCancelar->click(); });
    MainForm->miTelemedicinaClick();
    ASSERT_TRUE(cancel.shown);
    EXPECT_EQ(settingsFile(), after);
}

} // namespace
