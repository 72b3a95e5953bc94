#include "exchange/forms/mail_sender.h"

#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/main_form.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>
#include <spawn.h>

extern char **environ;

namespace {

std::vector<std::string> g_started;

// Starts a short-lived stand-in instead of the sender, remembering what was asked for.
int64_t fakeStarter(const char *program, const char *const argv[])
{
    g_started.push_back(std::string(program) + " " + argv[1]);
    pid_t pid = -1;
    const char *const sleeper[] = {"/bin/sleep", "0.3", nullptr};
    if (::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char *const *>(sleeper),
                      environ)
        != 0)
        return -1;
    return pid;
}

} // namespace

TEST(MailSender, StartsWaitsAndBringsTheCycleForward)
{
    testsupport::TempRoot root;
    platform::ui::setMessageBoxHook([](const QString &, const QString &, platform::ui::MsgIcon,
                                       platform::ui::MsgButtons) { return platform::ui::mrOk; });
    FirstActivation = 0; // no start-up work: only the window's parts are needed here
    const auto forms = testsupport::createForms();
    TMainForm &form = *MainForm;
    form.show();
    setMailSenderStarter(fakeStarter);

    // Nothing waits in the outbox: nothing happens.
    MaintenanceCountdown = 60;
    KickMailSender();
    EXPECT_TRUE(g_started.empty());
    EXPECT_EQ(MaintenanceCountdown, 60);

    // Exams wait, the sender is disabled: the next cycle is brought forward only.
    form.imExOut->show();
    ConfigRecord.MailSenderEnabled = 0;
    KickMailSender();
    EXPECT_TRUE(g_started.empty());
    EXPECT_EQ(MaintenanceCountdown, 31);
    EXPECT_TRUE(form.imMailOut->isVisible());
    EXPECT_EQ(OutboxBlink, 1);

    // Enabled outside network operation: starts the station's sender with "rw" from the start
    // folder, then waits for it at the next kick.
    ConfigRecord.MailSenderEnabled = 1;
    ConfigRecord.NetworkMode = 0;
    ConfigRecord.ReportingCentre = 0;
    KickMailSender();
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_TRUE(g_started[0].ends_with("/vornap.exe rw")) << g_started[0];
    EXPECT_GT(MailSenderProcess, 0);
    EXPECT_EQ(MaintenanceCountdown, 31);
    KickMailSender();
    EXPECT_EQ(g_started.size(), 1u) << "no second sender while one runs";
    EXPECT_EQ(MailSenderProcess, -1);
    EXPECT_EQ(MaintenanceCountdown, 1);
    EXPECT_TRUE(form.stRodape->currentMessage().isEmpty());

    // A failed start is silent and leaves no handle, so the next cycle tries again.
    setMailSenderStarter([](const char *, const char *const[]) -> int64_t { return -1; });
    ConfigRecord.ReportingCentre = 1;
    KickMailSender();
    EXPECT_EQ(MailSenderProcess, -1);
    setMailSenderStarter(nullptr);
    platform::ui::setMessageBoxHook({});
    ConfigRecord.MailSenderEnabled = 0;
}
