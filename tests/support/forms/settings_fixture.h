#pragma once

#include "shell/config_record.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace testsupport {

/// Text n of the Portuguese text table.
QString T(int n);

/// Acts on a window once it is up (modal loops run the event loop); stops with this object.
class WhenShown
{
public:
    WhenShown(QWidget *window, std::function<void()> act);
    bool shown = false;

private:
    QTimer m_timer;
};

/// The fixture of the settings windows' tests: the program's windows once per suite; for each
/// test a fresh data root with its folders, the settings made from the defaults (the lead labels
/// copied by the given copier), saved and loaded, no user, and every message box answered OK
/// with its text, caption and icon kept. TearDown clears the hooks, the settings, the user and
/// the text table and removes the root.
class SettingsFixture : public ::testing::Test
{
protected:
    explicit SettingsFixture(LeadLabelCopier copyLeadLabels = nullptr);

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    /// The settings file as it is on disk.
    static QByteArray settingsFile();

    std::unique_ptr<TempRoot> root;
    QStringList boxes; // the texts of the message boxes shown, in order
    QStringList boxCaptions;
    std::vector<int> boxIcons; // platform::ui::MsgIcon of each

private:
    static inline std::unique_ptr<Forms> s_forms;
    LeadLabelCopier m_copyLeadLabels;
};

} // namespace testsupport
