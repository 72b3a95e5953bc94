/*
 * Gives settings tests a new data root with a saved configuration, an empty current user and
 * recorded message boxes, each answered with OK. The windows are made once per suite and shared by
 * its tests, so SetUp and TearDown reset the globals and hooks around each one. WhenShown lets a
 * test act on a window that opens later, from a timer.
 */
#include "tests/support/forms/settings_fixture.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "platform/ui/folder_chooser.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "shell/text_table.h"
#include "shell/users.h"

#include <QWidget>

namespace testsupport {

QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

WhenShown::WhenShown(QWidget *window, std::function<void()> act)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this, window, act = std::move(act)] {
        if (!window->isVisible())
            return;
        // Stopped before act runs, since act may enter an event loop in which another tick would
        // call it again.
        m_timer.stop();
        shown = true;
        act();
    });
    m_timer.start(5);
}

SettingsFixture::SettingsFixture(LeadLabelCopier copyLeadLabels)
    : m_copyLeadLabels(copyLeadLabels)
{ }

void SettingsFixture::SetUpTestSuite()
{
    s_forms = createForms();
}

void SettingsFixture::TearDownTestSuite()
{
    s_forms.reset();
}

void SettingsFixture::SetUp()
{
    root = std::make_unique<TempRoot>();
    QString error;
    ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
    ConfigRecord = {};
    LoadConfigRecord(root->path(), m_copyLeadLabels);
    // Saved at once so that settingsFile has a file to read before the test changes a setting.
    ASSERT_TRUE(SaveConfigRecord(&error)) << error.toStdString();
    CurrentUser = {};
    boxes.clear();
    boxCaptions.clear();
    boxIcons.clear();
    platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                           platform::ui::MsgIcon icon, platform::ui::MsgButtons) {
        boxes << text;
        boxCaptions << caption;
        boxIcons.push_back(int(icon));
        return platform::ui::mrOk;
    });
}

void SettingsFixture::TearDown()
{
    // The message hook captures this fixture and must not outlive it.
    platform::ui::setMessageBoxHook({});
    platform::ui::setFolderChooserHook({});
    platform::fs::setWriteFaultHook({});
    ConfigRecord = {};
    CurrentUser = {};
    SelectTextTable(0);
    root.reset();
}

QByteArray SettingsFixture::settingsFile()
{
    return readFile(ConfigFilePath(QString::fromLatin1(ConfigFileName)));
}

} // namespace testsupport
